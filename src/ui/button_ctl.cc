/*
 * Loads a push button from skin XML, follows its state through mouse events and draws it as an
 * image-strip frame, optional icons and a state-coloured caption. A press sets pressed_, shows the
 * pressed frame and fires the press slot at once. Leaving clears pressed_, so only a release that
 * follows an unbroken press posts a click, which the host handles later. Draw and DrawCaption
 * centre the icon and caption with the same arithmetic, so the caption starts just right of the
 * icon.
 */
#include "ui/button_ctl.h"

#include <algorithm>

#include "ui/gdi_resource.h"
#include "ui/xml_helper.h"

namespace {

// Used when there is no icon: the caption is centred in the whole button.
constexpr UINT kCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
// Used beside an icon: the caption starts at text.left instead of being centred.
constexpr UINT kCaptionBesideIconFormat = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;

// Strip frame of each state: normal 0, hover 1, pressed 2, disabled 3.
int FrameOf(int state) {
  // The enum values are not the frame order: kStatePressed is 1 but draws frame 2, and kStateHover
  // is 2 but draws frame 1. Any other value draws frame 0.
  switch (state) {
    case kStateHover: return 1;
    case kStatePressed: return 2;
    case kStateDisabled: return 3;
    default: return 0;
  }
}

}  // namespace

CButtonCtl::CButtonCtl(HWND host, bool layered) : CBaseElementCtl(host, layered) {
  type_tag_ = L"DirectButton";
}

void CButtonCtl::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  // The image is replaced only when the attribute names one, so an image set earlier, for example
  // by a derived constructor, survives. The icons below are overwritten with null when their
  // attribute is absent.
  if (HBITMAP image = ImageAttribute(node, "image")) image_ = image;
  icon_ = ImageAttribute(node, "icon");
  small_icon_ = ImageAttribute(node, "smallicon");
  text_color_ = ParseSkinColor(CXmlHelper::Attribute(node, "textcolor"));
  hover_color_ = ParseSkinColor(CXmlHelper::Attribute(node, "hovercolor"));
  down_color_ = ParseSkinColor(CXmlHelper::Attribute(node, "downcolor"));
  disabled_color_ = ParseSkinColor(CXmlHelper::Attribute(node, "discolor"));
  corner_ = ParseSkinQuad(CXmlHelper::Attribute(node, "corner"));
  hdelta_ = CXmlHelper::IntAttribute(node, "hdelta");
  // Any nonzero value selects the large font. Otherwise font_ keeps its value, which is -1 by
  // default.
  if (CXmlHelper::IntAttribute(node, "bigfont")) font_ = kFontLarge;
}

void CButtonCtl::SetState(int state) {
  // An unchanged state costs no redraw.
  if (state_ == state) return;
  state_ = state;
  Redraw(true);
}

void CButtonCtl::Enable(bool enable) { SetState(enable ? kStateNormal : kStateDisabled); }

void CButtonCtl::OnLButtonDown(UINT, int, int) {
  if (state_ == kStateDisabled) return;
  pressed_ = true;
  SetState(kStatePressed);
  // The press slot returns -1 when no callback is set.
  FirePressNow();
}

void CButtonCtl::OnMouseHover(UINT, int, int) {
  if (state_ == kStateDisabled) return;
  // pressed_ is still true only if the mouse has not left since the press, so the pressed look
  // returns only in that case.
  SetState(pressed_ ? kStatePressed : kStateHover);
}

void CButtonCtl::OnMouseLeave() {
  pressed_ = false;
  if (state_ != kStateDisabled) SetState(kStateNormal);
}

void CButtonCtl::OnLButtonUp(UINT, int, int) {
  if (!visible_ || state_ == kStateDisabled) return;
  // A click needs both a press that never left (pressed_) and a state that is still pressed. The
  // click is posted, not fired, so the host runs it after this handler returns.
  bool click = pressed_ && state_ == kStatePressed;
  SetState(kStateHover);
  if (click) PostClick();
  pressed_ = false;
}

// The callback is preferred; otherwise the id callback gets id_ and 0 is returned; with neither,
// -1.
int CButtonCtl::FireClick() { return on_click_.FireOrPassId(id_); }
int CButtonCtl::FireRightClick() { return on_right_click_.FireOrPassId(id_); }

COLORREF CButtonCtl::StateColor() const {
  switch (state_) {
    case kStateHover: return hover_color_;
    case kStatePressed: return down_color_;
    case kStateDisabled: return disabled_color_;
    default: return text_color_;
  }
}

// Splits the strip into four equal frames, across the width or, for a vertical strip, down the
// height. A 400x30 horizontal strip gives 100x30 frames, and frame 2 is taken from {200,0,300,30}.
void CButtonCtl::DrawStrip(HDC dc, int frame) {
  if (!image_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  SIZE size = CGDIResource::BitmapSize(image_);
  int fw = vertical_strip_ ? size.cx : size.cx / 4;
  int fh = vertical_strip_ ? size.cy / 4 : size.cy;
  RECT source = vertical_strip_ ? RECT{0, frame * fh, fw, (frame + 1) * fh}
                                : RECT{frame * fw, 0, (frame + 1) * fw, fh};
  RECT dest = {x_, y_, x_ + width_, y_ + height_};
  // Stretched by the display scale alone, a frame is no nine-grid.
  if (scale_.Point(fw) < width_ || scale_.Point(fh) < height_) {
    // When the scaled frame is smaller than the button (at 144 DPI a 100-pixel frame becomes 150,
    // short of a 200-pixel button), the frame is nine-grid stretched. A corner whose right equals
    // its left and whose bottom equals its top is replaced, and the replacement stays in corner_
    // for later draws.
    if (corner_.right == corner_.left && corner_.bottom == corner_.top) corner_ = Quad{3, 6, 3, 6};
    gdi.DrawNineGrid(dc, image_, dest, source, 255, corner_.left, corner_.top, corner_.right,
                     corner_.bottom, scale_);
  } else {
    // A frame at least as large as the button is blitted and scaled only by the display scale.
    gdi.Blit(dc, image_, dest, source, kBlendAlpha, scale_);
  }
}

// The text rectangle is pushed down by hdelta_. Caption widths are always measured with the normal
// font, whatever font_ selects.
void CButtonCtl::DrawCaption(HDC dc, COLORREF color) {
  if (title_.empty()) return;
  CGDIResource& gdi = CGDIResource::Instance();
  RECT text = {x_, y_ + scale_.Point(hdelta_), x_ + width_, y_ + height_};
  UINT format = kCaptionFormat;
  int icon_right = 0;
  int gap = scale_.Point(5);
  if (icon_) {
    int fw = scale_.Point(CGDIResource::BitmapSize(icon_).cx / 4);
    int caption = MeasureText(title_, gdi.Font(kFontNormal, scale_));
    if (caption > 0) caption += gap;
    // Repeats Draw's icon centring: with width_ 200, a 32-pixel icon and a 60-pixel caption plus a
    // 5-pixel gap (65), the icon starts 51 pixels in, icon_right is x_+83 and the text starts at
    // x_+88.
    icon_right = x_ + std::max(0, static_cast<int>((width_ - fw - caption) / 2)) + fw;
  } else if (small_icon_) {
    int iw = scale_.Point(CGDIResource::BitmapSize(small_icon_).cx);
    int caption = MeasureText(title_, gdi.Font(kFontNormal, scale_));
    // Unlike the strip icon, this has no clamp at 0 and adds the gap even for an empty caption,
    // again matching Draw.
    icon_right = x_ + (width_ - caption - iw - gap) / 2 + iw;
  }
  if (icon_ || small_icon_) {
    format = kCaptionBesideIconFormat;
    text.left = icon_right + gap;
    // A positive text_width_ also fixes the right edge, measured from the icon.
    if (text_width_ > 0) text.right = icon_right + scale_.Point(text_width_) + gap;
  }
  // A font_ of -1 means the normal font when the text is layered, and a null font (the DC's own)
  // for GDI text.
  FontKind kind = font_ < 0 ? kFontNormal : static_cast<FontKind>(font_);
  if (layered_) gdi.DrawPlusText(dc, title_, text, kind, scale_, color, format);
  else gdi.DrawGdiText(dc, title_, text, font_ < 0 ? nullptr : gdi.Font(kind, scale_), color, format);
}

// Draws back to front: strip, icon, small icon, then the caption on top. If both icons are set,
// both are drawn and the caption is placed by the strip icon's rule.
void CButtonCtl::Draw(HDC dc) {
  if (!visible_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  DrawStrip(dc, FrameOf(state_));
  if (icon_) {
    SIZE size = CGDIResource::BitmapSize(icon_);
    int fw = size.cx / 4;
    int dw = scale_.Point(fw), dh = scale_.Point(size.cy);
    int caption = MeasureText(title_, gdi.Font(kFontNormal, scale_));
    if (caption > 0) caption += scale_.Point(5);
    int ix = x_ + std::max(0, static_cast<int>((width_ - dw - caption) / 2));
    int iy = y_ + std::max(0, static_cast<int>((height_ - dh) / 2));
    // The icon is a four-frame strip too, and it shows the same frame as the background.
    int frame = FrameOf(state_);
    gdi.Blit(dc, icon_, RECT{ix, iy, ix + dw, iy + dh},
             RECT{frame * fw, 0, (frame + 1) * fw, size.cy}, kBlendAlpha, scale_);
  }
  if (small_icon_) {
    SIZE size = CGDIResource::BitmapSize(small_icon_);
    int dw = scale_.Point(size.cx), dh = scale_.Point(size.cy);
    int caption = MeasureText(title_, gdi.Font(kFontNormal, scale_));
    int ix = x_ + (width_ - caption - dw - scale_.Point(5)) / 2;
    int iy = y_ + (height_ - dh) / 2;
    // The small icon is a single image, drawn whole with no state frames.
    gdi.BlitWhole(dc, small_icon_, RECT{ix, iy, ix + dw, iy + dh}, kBlendAlpha, 255, scale_);
  }
  DrawCaption(dc, StateColor());
}
