// The window host under its own messages: a frame held back by the pacing
// is drawn in every window, the dialog included; clicks during the opening
// animation reach no element; showing the running instance composes it;
// topmost and rounded corners come from the skin, whichever window it makes.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/utility_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/check_box_ctl.h"
#include "ui/scoped_gdi.h"
#include "ui/trans_window.h"
#include "ui/ui_messages.h"

namespace {

// Dispatches this thread's messages until |done| or |bound_ms| passed.
bool PumpUntil(const std::function<bool()>& done, DWORD bound_ms = 10000) {
  // |done| is checked before each wait, so an already-true condition returns at once; DWORD
  // subtraction keeps the elapsed time right across a tick-count wrap, and the 20 ms wait lets
  // posted messages and timers be dispatched even with no input.
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > bound_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

// Each DrawBackground call counts as one drawn frame; the base drawing still runs so the window is
// composed as usual.
class CountingWindow : public CTransWindow {
 public:
  int frames = 0;

 protected:
  void DrawBackground(HDC dc) override {
    ++frames;
    CTransWindow::DrawBackground(dc);
  }
};

TEST(FramePacingTest, AHeldFrameIsDrawnInTheMainWindowAndInTheDialog) {
  for (const wchar_t* skin : {L"ENGUIMAINWINDOW", L"ENGUICANNOTDOWN"}) {
    CountingWindow window;
    ASSERT_TRUE(window.CreateFromSkin(nullptr, skin)) << skin;
    ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
    // Waiting for a first frame with nothing held means the burst below starts while no frame is
    // being held back.
    ASSERT_TRUE(PumpUntil([&] { return window.frames > 0 && !window.frame_held(); }))
        << skin << ": no first frame";
    // Requests in quick succession: all but the first wait for the timer.
    for (int i = 0; i < 100 && !window.frame_held(); ++i)
      SendMessageW(window.hwnd(), UM_LAYERED_REDRAW, 0, 100);
    // The burst stops at the first request held back; if none of the 100 is held, the rest of the
    // test has nothing to check.
    ASSERT_TRUE(window.frame_held()) << skin << ": no request was held back";
    int drawn = window.frames;
    // The held frame must eventually be drawn, which raises the count and clears the hold.
    EXPECT_TRUE(PumpUntil([&] { return window.frames > drawn && !window.frame_held(); }))
        << skin << ": the held frame was never drawn (" << window.frames << " frames)";
    // And later requests are drawn again.
    drawn = window.frames;
    EXPECT_TRUE(PumpUntil([&] {
      // A new request is posted only while no frame has appeared yet, and each pass waits up to 20
      // ms for messages.
      if (window.frames == drawn) PostMessageW(window.hwnd(), UM_LAYERED_REDRAW, 0, 100);
      return window.frames > drawn;
    })) << skin;
    ui_test::DropPosted(window.hwnd());
  }
}

// A 300 by 200 pop-up with a 20-pixel title strip and a checkbox at client 50,100 to 150,120.
constexpr wchar_t kCheckBoxSkin[] =
    L"<window style=\"2248146944\" left=\"100\" top=\"100\" width=\"300\" height=\"200\" "
    L"titleHeight=\"20\">"
    L"<checkbox id=\"box\" left=\"50\" top=\"100\" width=\"100\" height=\"20\" title=\"Agree\"/>"
    L"</window>";

TEST(OpeningAnimationTest, ClicksDuringItReachNoElement) {
  CTransWindow window;
  ASSERT_TRUE(window.CreateFromText(nullptr, kCheckBoxSkin));
  auto* box = static_cast<CCheckBoxCtl*>(window.FindElement(L"box"));
  ASSERT_NE(nullptr, box);
  // The box starts checked, so a click that reached it would uncheck it.
  box->SetChecked(true);
  window.ShowAnimated(SW_SHOWNORMAL);
  // Without a running animation the first click would be an ordinary click and prove nothing, so
  // the test stops here.
  ASSERT_TRUE(window.animating()) << "no animation on this display";
  // 60,110 lies inside the checkbox and below the title strip; mouse messages take client
  // coordinates.
  LPARAM point = MAKELPARAM(60, 110);
  SendMessageW(window.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, point);
  SendMessageW(window.hwnd(), WM_LBUTTONUP, 0, point);
  EXPECT_TRUE(box->IsChecked()) << "a click during the animation toggled the box";

  ASSERT_TRUE(PumpUntil([&] { return !window.animating(); })) << "the animation never ended";
  // The same click afterwards does reach it.
  SendMessageW(window.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, point);
  SendMessageW(window.hwnd(), WM_LBUTTONUP, 0, point);
  EXPECT_FALSE(box->IsChecked());
  ui_test::DropPosted(window.hwnd());
}

TEST(ShowExistingTest, RestoresAndComposesTheWindow) {
  CTransWindow window;
  ASSERT_TRUE(window.CreateFromSkin(nullptr, L"ENGUIMAINWINDOW"));
  ShowWindow(window.hwnd(), SW_SHOWNORMAL);
  ShowWindow(window.hwnd(), SW_MINIMIZE);
  // Once the window is minimised the posted messages are dropped, so any redraw request found
  // afterwards comes from ShowExistingWindow alone.
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(window.hwnd()) != FALSE; }));
  ui_test::DropPosted(window.hwnd());

  ShowExistingWindow(window.hwnd());
  EXPECT_FALSE(IsIconic(window.hwnd()));
  std::vector<MSG> redraws = ui_test::TakePosted(window.hwnd(), UM_LAYERED_REDRAW);
  ASSERT_FALSE(redraws.empty()) << "no composition was asked for";
  // The last posted request must carry 100 in lParam, the same value the pacing test sends with
  // UM_LAYERED_REDRAW.
  EXPECT_EQ(100, redraws.back().lParam);
  ui_test::DropPosted(window.hwnd());
}

TEST(RootAttributesTest, TopmostAndRoundCornersComeFromTheSkin) {
  const std::wstring popup = L"<window style=\"2248146944\" width=\"200\" height=\"120\" ";
  const struct {
    const wchar_t* skin;  // a skin resource, or null for |text|
    std::wstring text;
    bool topmost, rounded;
  } cases[] = {
      {L"ENGUIMAINWINDOW", L"", true, false},  // topmost="1"
      {L"UIMAINWINDOW", L"", true, false},
      {L"ENGUICANNOTDOWN", L"", false, false},  // roundcorner="0"
      {L"UICANNOTDOWN", L"", false, false},
      {nullptr, popup + L"topmost=\"1\"/>", true, false},
      {nullptr, popup + L"roundcorner=\"1\"/>", false, true},
  };
  for (const auto& c : cases) {
    std::string what(c.text.begin(), c.text.end());
    if (c.skin) what = std::string(c.skin, c.skin + wcslen(c.skin));
    CTransWindow window;
    ASSERT_TRUE(c.skin ? window.CreateFromSkin(nullptr, c.skin)
                       : window.CreateFromText(nullptr, c.text))
        << what;
    RECT client;
    GetClientRect(window.hwnd(), &client);
    // The window is sent its own client size before the checks, so they see its state after a
    // layout pass.
    SendMessageW(window.hwnd(), WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
    LONG ex_style = GetWindowLongW(window.hwnd(), GWL_EXSTYLE);
    EXPECT_EQ(c.topmost, (ex_style & WS_EX_TOPMOST) != 0) << what;
    ScopedRegion region(CreateRectRgn(0, 0, 0, 0));
    // GetWindowRgn returns ERROR when the window has no region, so a region present here counts as
    // rounded corners.
    EXPECT_EQ(c.rounded, GetWindowRgn(window.hwnd(), region.get()) != ERROR) << what;
    ui_test::DropPosted(window.hwnd());
  }
}

}  // namespace
