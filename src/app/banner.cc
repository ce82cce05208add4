#include "app/banner.h"

#include <string>

#include "ui/gdi_resource.h"
#include "ui/toolkit_host.h"

namespace {

constexpr RECT kStrip = {6, 6, 486, 246};  // the window's top, inside its frame
constexpr POINT kLogo = {16, 14};

HBITMAP Picture(int picture) {
  std::wstring name = L"APP" + std::to_wstring(picture);
  return CGDIResource::Instance().ImageFromResource(ResourceModule(), name.c_str());
}

void DrawPicture(HDC dc, int picture, int alpha) {
  CGDIResource::Instance().BlitWhole(dc, Picture(picture), kStrip.left, kStrip.top,
                                     kStrip.right - kStrip.left, kStrip.bottom - kStrip.top,
                                     kBlendAlpha, alpha);
}

}  // namespace

int PreviousBannerPicture(int picture) { return picture == 1 ? kBannerPictures : picture - 1; }

void DrawBanner(HDC dc, int picture, int alpha) {
  if (alpha < 255) DrawPicture(dc, PreviousBannerPicture(picture), 255);
  DrawPicture(dc, picture, alpha);
  CGDIResource& gdi = CGDIResource::Instance();
  HBITMAP logo = gdi.ImageFromResource(ResourceModule(), L"APPLOGO");
  SIZE size = CGDIResource::BitmapSize(logo);
  gdi.BlitWhole(dc, logo, kLogo.x, kLogo.y, size.cx, size.cy, kBlendAlpha, 255);
}
