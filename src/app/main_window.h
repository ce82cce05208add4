// The installer's main window: the four panels (start, custom, download,
// completion), the user's input, the close rules' presentation with the
// confirm dialog and the refusing shake, the banner slide show and the
// taskbar button. The installation itself is the InstallFlow it owns; the
// window shows what the flow asks (InstallView) and forwards the user's
// actions to it.
//
// Thread affinity: ui_thread. Ownership: reference-counted; the utility
// window holds the first reference. It owns the flow and holds the
// platform the flow acts through.

#ifndef MAIN_WINDOW_H_
#define MAIN_WINDOW_H_

#include "app/app_layer.h"

#include <windows.h>
#include <shobjidl.h>

#include <memory>
#include <string>

#include "app/download_meter.h"
#include "app/install_flow.h"
#include "app/install_view.h"
#include "app/system_install_platform.h"
#include "base/ref_counted.h"
#include "sys/scoped_com.h"
#include "ui/trans_window.h"

class CUIUpDate;

class CUIMainWindowEx : public CTransWindow,
                        public InstallView,
                        public base::RefCountedThreadSafe<CUIMainWindowEx> {
 public:
  CUIMainWindowEx();

  // Creates the window from |skin_name| and plays the opening animation.
  bool CreateAndShow(const wchar_t* skin_name);

  // InstallView.
  void ShowPanel(Panel panel) override;
  void ShowPathError() override;
  void SetProgress(double fraction) override;
  void ShowArrived(int64_t arrived, int64_t total) override;
  void ShowInstalling() override;
  void ShowFailed() override;
  void ShowMessage(const std::wstring& text) override;
  bool ConfirmQuit() override;
  void Shake() override;
  void Close() override;
  InstallOptions ChosenOptions() override;

 protected:
  void AdjustCreateStyle(DWORD* style, DWORD* style_ex) override;
  void OnCreated() override;
  void OnClosed() override;
  void OnSessionEnding() override;
  void OnOpeningFinished() override;
  void DrawBackground(HDC dc) override;
  void OnTimer(UINT_PTR id) override;
  void OnPathChanged(WPARAM wparam) override;
  // System commands, ahead of the host's own handling; true when taken.
  bool OnSysCommand(WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  friend class base::RefCountedThreadSafe<CUIMainWindowEx>;
  ~CUIMainWindowEx() override;

  // Element helpers; a missing element is skipped.
  CBaseElementCtl* Find(const wchar_t* id) { return FindElement(id); }
  void Show(const wchar_t* id, bool visible);
  void EnableButton(const wchar_t* id, bool enable);
  bool IsChecked(const wchar_t* id);
  void BindClick(const wchar_t* id, void (CUIMainWindowEx::*handler)());
  // |width| and |height| in skin numbers (100 %).
  void ResizeTo(int width, int height);
  // The opening animation runs: the start panel's input is ignored.
  bool Opening() const { return flow_->state() == InstallFlow::State::kOpening; }

  // Handlers.
  void OnCloseRequest();
  void OnQuickInstall();
  void OnAgreementToggled();
  void OnOpenAgreement();
  void OnOpenPrivacy();
  void OnShowCustom();
  void OnMinimize();
  void OnBackToStart();
  void OnBrowse();
  void OnCustomInstall();
  void OnUseNow();
  void OnFinish();
  // Names the dialog's skin and drawn text in the milestone report.
  void ReportDialog(CUIUpDate* dialog);

  // The size line shows what the meter reads now, when that changed.
  void UpdateSizeLine();
  void StopSizeLine();

  void SlideStep();
  void ReleaseTaskbar();
  void SetTaskbarProgress(int value);
  void SetTaskbarState(TBPFLAG state);

  // Declared before the flow, which acts through it and goes first.
  base::scoped_refptr<SystemInstallPlatform> platform_;
  std::unique_ptr<InstallFlow> flow_;
  // Made on the first TaskbarButtonCreated, released in OnClosed.
  std::unique_ptr<ScopedComInit> taskbar_com_;
  ScopedCom<ITaskbarList4> taskbar_;
  int taskbar_value_ = -1;  // the progress value the button shows
  // The download's bytes over time, for the size line; its timer runs from
  // the first bytes to the end of the download.
  DownloadMeter meter_;
  bool size_line_timer_ = false;
  bool slide_fading_ = false;
  int slide_index_ = 1;
  int slide_alpha_ = 20;
  bool shake_active_ = false;
  RECT shake_origin_ = {};
  int shake_ticks_ = 0;
  int shake_phase_ = 0;
};

#endif  // MAIN_WINDOW_H_
