// Renders skinned windows to PNG files for review:
//   skin_preview.exe OUTPUT_FOLDER
// at 100 %, 150 % (NAME_150.png) and 200 % (NAME_200.png).
// Composes, off-screen and exactly as the window shows them, the main window
// with each of its four panels and the dialog in its two modes, in the
// language of the system (run it under a Chinese locale for the Chinese
// skins and fonts).

#include <windows.h>
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <string>
#include <vector>

#include "app/app_global.h"
#include "app/banner.h"
#include "app/install_location.h"
#include "app/size_line.h"
#include "app/ui_up_date.h"
#include "base/message_loop.h"
#include "base/thread_table.h"
#include "sys/sys_info.h"
#include "ui/button_ctl.h"
#include "ui/check_box_ctl.h"
#include "ui/gdi_resource.h"
#include "ui/layered_edit_ctl.h"
#include "ui/progress_ctl.h"
#include "ui/static_ctl.h"
#include "ui/toolkit_host.h"
#include "ui/trans_window.h"

namespace {

const wchar_t* const kPanels[] = {L"id_panel_main", L"id_panel_userdef", L"id_panel_download",
                                  L"id_panel_complete"};

bool SavePng(HBITMAP bitmap, void* bits, const std::wstring& path) {
  BITMAP info = {};
  GetObjectW(bitmap, sizeof(info), &info);
  // The composed picture is premultiplied BGRA, which is what PARGB expects.
  Gdiplus::Bitmap image(info.bmWidth, info.bmHeight, info.bmWidth * 4,
                        PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
  CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  return image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

bool Render(CTransWindow& window, const std::wstring& path) {
  void* bits = nullptr;
  ScopedBitmap bitmap = window.ComposeBitmap(100, &bits);
  return bitmap && SavePng(bitmap.get(), bits, path);
}

// Draws the slide-show banner and logo the way the installer's main window
// adds them to its background.
class PreviewMainWindow : public CTransWindow {
 protected:
  void DrawBackground(HDC dc) override {
    CTransWindow::DrawBackground(dc);
    DrawBanner(dc, 1, 255, scale());
  }
};

// The size line at the bar's 42 % (of which the download is 80 %).
const DownloadReading kPreviewReading = {1679887405, 3199785533, 12.3 * 1024 * 1024, false};

// File name suffix of a scale: none at 100 %.
std::wstring ScaleSuffix(int dpi) {
  return dpi == kBaseDpi ? L"" : L"_" + std::to_wstring(dpi * 100 / kBaseDpi);
}

int RenderAt(const std::wstring& folder, bool chinese, int dpi) {
  int failures = 0;
  DisplayScale scale(dpi);
  std::wstring prefix = chinese ? L"UI" : L"ENGUI";
  std::wstring suffix = (chinese ? L"_zh" : L"_en") + ScaleSuffix(dpi);
  PreviewMainWindow main;
  if (!main.CreateFromSkin(nullptr, (prefix + L"MAINWINDOW").c_str())) return 1;
  main.ChangeScale(scale, nullptr);
  for (const wchar_t* panel : kPanels) {
    // The custom panel is taller: the window grows to 492 x 472 for it.
    int width = scale.Point(492);
    int height = scale.Point(wcscmp(panel, L"id_panel_userdef") == 0 ? 472 : 402);
    SetWindowPos(main.hwnd(), nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(main.hwnd(), WM_SIZE, 0, MAKELPARAM(width, height));
    for (const wchar_t* other : kPanels)
      if (CBaseElementCtl* e = main.FindElement(other)) e->SetVisible(other == panel);
    if (CBaseElementCtl* e = main.FindElement(L"id_static_tryshutdown")) e->SetVisible(false);
    if (auto* p = static_cast<CProgressCtl*>(main.FindElement(L"id_progress_download")))
      p->SetProgress(0.42);
    if (auto* c = static_cast<CCheckBoxCtl*>(main.FindElement(L"id_checkbox"))) c->SetChecked(true);
    if (auto* c = static_cast<CCheckBoxCtl*>(main.FindElement(L"id_checkbox_shortcut")))
      c->SetChecked(true);
    if (auto* s = static_cast<CStaticCtl*>(main.FindElement(L"id_static_downing_size")))
      s->SetTitle(SizeLineText(kPreviewReading, chinese));
    if (CBaseElementCtl* e = main.FindElement(L"id_static_patherror")) e->SetVisible(false);
    if (CBaseElementCtl* e = main.FindElement(L"id_edit_installpath"))
      e->SetTitle(L"C:\\Users\\Player\\AppData\\Roaming\\ORVChina");
    std::wstring name = panel;
    name = name.substr(name.rfind(L'_') + 1);
    if (!Render(main, folder + L"\\main_" + name + suffix + L".png")) ++failures;
  }
  // The installer's own dialog, so the preview shows what each mode shows.
  Global().is_chinese = chinese;
  for (CUIUpDate::Mode mode : {CUIUpDate::kModeConfirm, CUIUpDate::kModeMessage}) {
    CUIUpDate dialog;
    dialog.set_mode(mode);
    if (!dialog.Create(nullptr)) return 1;
    dialog.ChangeScale(scale, nullptr);
    SendMessageW(dialog.hwnd(), WM_SIZE, 0, MAKELPARAM(scale.Point(382), scale.Point(232)));
    if (mode == CUIUpDate::kModeMessage)
      dialog.SetMessage(ShortageText(chinese, 5905580032ull));
    std::wstring name = mode == CUIUpDate::kModeConfirm ? L"confirm" : L"shortage";
    if (!Render(dialog, folder + L"\\dialog_" + name + suffix + L".png")) ++failures;
  }
  return failures;
}

// At 100 %, and at 150 % and 200 % as a window on such a display lays
// itself out.
int RenderAll(const std::wstring& folder) {
  int failures = 0;
  bool chinese = IsChineseLanguage(GetSystemDefaultLangID());
  for (int dpi : {kBaseDpi, kBaseDpi * 3 / 2, kBaseDpi * 2}) failures += RenderAt(folder, chinese, dpi);
  return failures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  SetResourceModule(GetModuleHandleW(nullptr));
  base::MessageLoop ui_loop(base::MessageLoop::kLoopUi);
  base::RegisterThreadLoop(base::kThreadUi, &ui_loop);
  CGDIResource::Instance().Initialize();
  int failures = RenderAll(argv[1]);
  CGDIResource::Instance().Shutdown();
  return failures == 0 ? 0 : 1;
}
