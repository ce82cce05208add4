/*
 * Draws the installer's banner slide show and logo into a device context at the window's display
 * scale. Each step fades one resource picture over the picture before it, and then the logo is put
 * on top.
 */
#include "app/banner.h"

#include <string>

#include "ui/gdi_resource.h"
#include "ui/toolkit_host.h"

namespace {

constexpr RECT kStrip = {6, 6, 486, 246};  // the window's top, inside its frame
constexpr POINT kLogo = {16, 14};

HBITMAP Picture(int picture) {
  // Picture 3 loads the resource named APP3.
  std::wstring name = L"APP" + std::to_wstring(picture);
  return CGDIResource::Instance().ImageFromResource(ResourceModule(), name.c_str());
}

void DrawPicture(HDC dc, int picture, int alpha, const DisplayScale& scale) {
  CGDIResource::Instance().BlitWhole(dc, Picture(picture), scale.Rect(kStrip), kBlendAlpha, alpha,
                                     scale);
}

}  // namespace

RECT BannerArea(const DisplayScale& scale) { return scale.Rect(kStrip); }

// The count wraps around, so PreviousBannerPicture(1) is 6 and PreviousBannerPicture(4) is 3.
int PreviousBannerPicture(int picture) { return picture == 1 ? kBannerPictures : picture - 1; }

void DrawBanner(HDC dc, int picture, int alpha, const DisplayScale& scale) {
  // During a fade, the previous picture is drawn opaque first, so the new one blends over it.
  if (alpha < 255) DrawPicture(dc, PreviousBannerPicture(picture), 255, scale);
  DrawPicture(dc, picture, alpha, scale);
  CGDIResource& gdi = CGDIResource::Instance();
  HBITMAP logo = gdi.ImageFromResource(ResourceModule(), L"APPLOGO");
  SIZE size = CGDIResource::BitmapSize(logo);
  // The logo's own bitmap size is scaled as well as its position, and it is always drawn fully
  // opaque.
  gdi.BlitWhole(dc, logo, scale.Point(kLogo.x), scale.Point(kLogo.y), scale.Point(size.cx),
                scale.Point(size.cy), kBlendAlpha, 255, scale);
}
