/*
 * Base skin element. It loads id, texts and a 96-DPI design rectangle from XML, turns them into
 * device geometry with its DisplayScale, and keeps both. Clicks, presses and notifications are
 * posted to the host with this pointer, so the host can later call FireClick. Redraw asks a
 * layered host to repaint the union of what was last painted and the current bounds, and
 * NotePainted keeps that record. Relayout moves and sizes the element by its alignment and stretch
 * rules.
 */
#include "ui/element.h"

#include "ui/gdi_resource.h"
#include "ui/scoped_gdi.h"
#include "ui/skin_values.h"
#include "ui/toolkit_host.h"
#include "ui/ui_messages.h"
#include "ui/xml_helper.h"

// -1 when no callback is set.
int EventSlot::Fire() const { return callback ? callback() : -1; }

int EventSlot::FireOrPassId(const std::wstring& id) const {
  if (callback) return callback();
  if (id_callback) {
    id_callback(id);
    return 0;
  }
  return -1;
}

HBITMAP CBaseElementCtl::NamedImage(const wchar_t* name) {
  HMODULE module = ResourceModule();
  return CGDIResource::Instance().ImageFromResource(module, name);
}

HBITMAP CBaseElementCtl::ImageAttribute(TiXmlElement* node, const char* name) {
  std::wstring image = CXmlHelper::Attribute(node, name);
  // An empty attribute gives null without a resource lookup.
  return image.empty() ? nullptr : NamedImage(image.c_str());
}

CBaseElementCtl::CBaseElementCtl(HWND host, bool layered)
    : host_(host), cursor_(LoadCursorW(nullptr, IDC_ARROW)), layered_(layered) {}

void CBaseElementCtl::LoadAttributes(TiXmlElement* node) { LoadCommonAttributes(node); }

void CBaseElementCtl::LoadCommonAttributes(TiXmlElement* node) {
  id_ = CXmlHelper::Attribute(node, "id");
  name_ = CXmlHelper::Attribute(node, "name");
  title_ = CXmlHelper::Attribute(node, "title");
  tip_ = CXmlHelper::Attribute(node, "tip");
  style_ = CXmlHelper::IntAttribute(node, "style");
  style_ex_ = CXmlHelper::IntAttribute(node, "style_ex");
  design_x_ = CXmlHelper::IntAttribute(node, "left");
  design_y_ = CXmlHelper::IntAttribute(node, "top");
  design_width_ = CXmlHelper::IntAttribute(node, "width");
  design_height_ = CXmlHelper::IntAttribute(node, "height");
  // The qualified call runs this class's ApplyScale even where a derived class overrides it, using
  // whatever scale_ already holds.
  CBaseElementCtl::ApplyScale(scale_);
  LoadLayoutAttributes(node);
}

void CBaseElementCtl::ApplyScale(const DisplayScale& scale) {
  scale_ = scale;
  // By its edges: neighbours that met at 100 % still meet.
  RECT device = scale.Rect(GetDesignRect());
  x_ = device.left;
  y_ = device.top;
  width_ = device.right - device.left;
  height_ = device.bottom - device.top;
}

void CBaseElementCtl::LoadLayoutAttributes(TiXmlElement* node) {
  layout_.x_alignment = ParseSkinAlignment(CXmlHelper::Attribute(node, "xAlignment"), kAlignLeft);
  layout_.y_alignment = ParseSkinAlignment(CXmlHelper::Attribute(node, "yAlignment"), kAlignTop);
  layout_.x_stretch = ParseSkinStretch(CXmlHelper::Attribute(node, "xStretch"));
  layout_.y_stretch = ParseSkinStretch(CXmlHelper::Attribute(node, "yStretch"));
}

void CBaseElementCtl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // Only an actual change redraws.
  Redraw(true);
}

void CBaseElementCtl::SetRect(int left, int top, int right, int bottom) {
  SetPos(left, top, right - left, bottom - top);
}

// Sets device geometry only: the design rectangle is untouched and nothing is redrawn.
void CBaseElementCtl::SetPos(int x, int y, int width, int height) {
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
}

void CBaseElementCtl::SetDesignPos(int x, int y, int width, int height) {
  design_x_ = x;
  design_y_ = y;
  design_width_ = width;
  design_height_ = height;
}

RECT CBaseElementCtl::GetRect() const {
  // The offset applies only here; x_ and y_ stay unshifted.
  int left = x_ + offset_x_, top = y_ + offset_y_;
  return RECT{left, top, left + width_, top + height_};
}

RECT CBaseElementCtl::GetDesignRect() const {
  return RECT{design_x_, design_y_, design_x_ + design_width_, design_y_ + design_height_};
}

void CBaseElementCtl::Redraw(bool redraw) {
  if (!host_ || !redraw) return;
  if (layered_) {
    RECT now;
    // Without paint bounds, or when the host does not answer 1 to the damage message, a full
    // redraw is posted. When the union of old and new bounds is empty, nothing is posted.
    if (PaintBounds(&now)) {
      RECT damage;
      UnionRect(&damage, &painted_, &now);
      if (IsRectEmpty(&damage)) return;  // nothing shown before or now
      if (SendMessageW(host_, UM_LAYERED_DAMAGE, 0, reinterpret_cast<LPARAM>(&damage)) == 1) {
        PostMessageW(host_, UM_LAYERED_REDRAW, kRedrawDamaged, 100);
        return;
      }
    }
    PostMessageW(host_, UM_LAYERED_REDRAW, 0, 100);
  } else {
    RECT rect = GetRect();
    // A non-layered host invalidates the offset rectangle and erases it.
    InvalidateRect(host_, &rect, TRUE);
  }
}

void CBaseElementCtl::NotePainted(const RECT& clip) {
  RECT now;
  if (!PaintBounds(&now)) return;
  // Older pixels outside the clip are still on the picture.
  RECT left_over;
  // When the clip covered everything painted before, the old pixels are gone and the record
  // restarts from the current bounds. Otherwise the current bounds are added to it.
  bool cleared = IsRectEmpty(&painted_) ||
                 (UnionRect(&left_over, &clip, &painted_) && EqualRect(&left_over, &clip));
  if (cleared) painted_ = now;
  else UnionRect(&painted_, &painted_, &now);
}

int CBaseElementCtl::MeasureText(const std::wstring& text, HFONT font) const {
  ScopedGetDC dc(host_);
  ScopedSelectObject use_font(dc.get(), font);
  // Zero-initialised, so a failed measurement or empty text measures 0.
  SIZE size = {};
  GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void CBaseElementCtl::PostPress() {
  PostMessageW(host_, UM_ELEMENT_CHECKED, reinterpret_cast<WPARAM>(this), 0);
}

void CBaseElementCtl::PostClick() {
  PostMessageW(host_, UM_ELEMENT_CLICK, reinterpret_cast<WPARAM>(this), 0);
}

void CBaseElementCtl::PostNotify() {
  PostMessageW(host_, UM_ELEMENT_NOTIFY, reinterpret_cast<WPARAM>(this), 0);
}

void CBaseElementCtl::OnLButtonDown(UINT, int, int) {}
void CBaseElementCtl::OnLButtonUp(UINT, int, int) {}

void CBaseElementCtl::OnRButtonUp(UINT, int, int) {
  PostMessageW(host_, UM_ELEMENT_RCLICK, reinterpret_cast<WPARAM>(this), 0);
}

void CBaseElementCtl::OnMouseHover(UINT, int, int) { on_hover_.Fire(); }
void CBaseElementCtl::OnMouseLeave() { on_leave_.Fire(); }
void CBaseElementCtl::OnWheel(UINT, int, int, int) {}

void CBaseElementCtl::Relayout(int old_width, int old_height, int new_width, int new_height) {
  int x = x_, y = y_, w = width_, h = height_;
  // Right and bottom: the design position is the distance from that edge.
  if (layout_.x_alignment == kAlignRight) x = new_width - scale_.Point(design_x_);
  else if (layout_.x_alignment == kAlignCenter) x = (new_width - w) / 2;
  if (layout_.y_alignment == kAlignBottom) y = new_height - scale_.Point(design_y_);
  else if (layout_.y_alignment == kAlignCenter) y = (new_height - h) / 2;

  // Scale keeps the width's share of the window, skipped when the old width is 0. Fill keeps the
  // gap to the window's edges: width 300 in a window going from 400 to 500 becomes 400.
  if (layout_.x_stretch == kStretchScale && old_width != 0)
    w = static_cast<int>(static_cast<double>(w) * new_width / old_width);
  else if (layout_.x_stretch == kStretchFill)
    w = new_width + w - old_width;
  if (layout_.y_stretch == kStretchScale && old_height != 0)
    h = static_cast<int>(static_cast<double>(h) * new_height / old_height);
  else if (layout_.y_stretch == kStretchFill)
    h = new_height + h - old_height;
  // Plain fields: a container's Relayout moves its children itself.
  x_ = x;
  y_ = y;
  width_ = w;
  height_ = h;
}

bool CBaseElementCtl::PointInRect(int x, int y, int left, int top, int right, int bottom) {
  // All edges are inclusive, so a point on the right or bottom edge is inside.
  return left <= x && x <= right && top <= y && y <= bottom;
}

bool CBaseElementCtl::HitTest(int x, int y) const {
  // Hidden or disabled elements never hit.
  if (!visible_ || !enabled_) return false;
  RECT r = GetRect();
  return PointInRect(x, y, r.left, r.top, r.right, r.bottom);
}

// The base class fires only the callback, with no id fallback.
int CBaseElementCtl::FireClick() { return on_click_.Fire(); }
int CBaseElementCtl::FireRightClick() { return on_right_click_.Fire(); }

void CBaseElementCtl::OnHostMessage(UINT, WPARAM, LPARAM, bool*) {}
