// The main window's slide-show banner and the logo over it, drawn on top of
// the skin's background (the installer's window and the skin preview).
//
// Thread affinity: ui_thread, inside a window's composition.

#ifndef APP_BANNER_H_
#define APP_BANNER_H_

#include "app/app_layer.h"

#include <windows.h>

#include "ui/display_scale.h"

// Banner pictures APP1..APP6 in the resources, shown in turn.
constexpr int kBannerPictures = 6;

// The picture shown before |picture| (1..kBannerPictures).
int PreviousBannerPicture(int picture);

// Draws banner |picture| into its strip at the top of the window, blended
// over the previous one at |alpha| (255: the picture alone), then the logo,
// at the window's display |scale|.
void DrawBanner(HDC dc, int picture, int alpha, const DisplayScale& scale);
// The strip DrawBanner's pictures cover, in the window's client pixels at
// |scale|: all a step of the slide show changes.
RECT BannerArea(const DisplayScale& scale);

#endif  // APP_BANNER_H_
