// Frames that compose only what changed: after a run of partial updates the
// kept picture equals a whole composition of the same state, and a progress
// step that moves no pixel and no character asks for no frame at all.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"
#include "ui/progress_ctl.h"
#include "ui/trans_window.h"
#include "ui/ui_messages.h"

namespace {

using ui_test::Pixel;
using ui_test::PixelAt;

constexpr int kWidth = 492, kHeight = 402;

class PartialFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.CreateFromSkin(nullptr, L"ENGUIMAINWINDOW"));
    SendMessageW(window_.hwnd(), WM_SIZE, 0, MAKELPARAM(kWidth, kHeight));
    ui_test::ShowOnlyTheStartPanel(&window_);
    window_.FindElement(L"id_panel_main")->SetVisible(false);
    window_.FindElement(L"id_panel_download")->SetVisible(true);
    bar_ = static_cast<CProgressCtl*>(window_.FindElement(L"id_progress_download"));
    status_ = window_.FindElement(L"id_static_downing");
    // Laid out without a height in the skin: its text is drawn all the same.
    shutdown_ = window_.FindElement(L"id_static_tryshutdown");
    ASSERT_NE(nullptr, bar_);
    ASSERT_NE(nullptr, status_);
    ASSERT_NE(nullptr, shutdown_);
    bar_->SetProgress(0.25);
    ui_test::DropPosted(window_.hwnd());
    RECT area;
    ASSERT_TRUE(window_.ComposeFrame(100, &area));
  }
  void TearDown() override { ui_test::DropPosted(window_.hwnd()); }

  // The frame requests queued since the last call: (count, how many of
  // them ask for the whole window).
  std::pair<size_t, size_t> TakeRequests() {
    std::vector<MSG> posted = ui_test::TakePosted(window_.hwnd(), UM_LAYERED_REDRAW);
    size_t whole = 0;
    for (const MSG& msg : posted)
      if (msg.wParam != kRedrawDamaged) ++whole;
    return {posted.size(), whole};
  }

  // Pixels of the kept picture that differ from a whole composition of the
  // present state, and the first of them.
  int DifferencesFromWhole(std::wstring* first) {
    void* fresh = nullptr;
    ScopedBitmap whole = window_.ComposeBitmap(100, &fresh);
    DIBSECTION kept = {};
    if (!whole || !fresh || !window_.picture() ||
        GetObjectW(window_.picture(), sizeof(kept), &kept) != sizeof(kept) ||
        !kept.dsBm.bmBits) {
      ADD_FAILURE() << "no picture";
      return -1;
    }
    int differences = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        Pixel a = PixelAt(kept.dsBm.bmBits, kWidth, x, y), b = PixelAt(fresh, kWidth, x, y);
        if (a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a) continue;
        if (differences++ == 0)
          *first = L"(" + std::to_wstring(x) + L"," + std::to_wstring(y) + L") kept " +
                   std::to_wstring(a.r) + L"," + std::to_wstring(a.g) + L"," +
                   std::to_wstring(a.b) + L"," + std::to_wstring(a.a) + L" whole " +
                   std::to_wstring(b.r) + L"," + std::to_wstring(b.g) + L"," +
                   std::to_wstring(b.b) + L"," + std::to_wstring(b.a);
      }
    }
    return differences;
  }

  void SetText(CBaseElementCtl* element, const std::wstring& text) {
    element->SetTitle(text);
    element->Redraw(true);
  }

  CTransWindow window_;
  CProgressCtl* bar_ = nullptr;
  CBaseElementCtl* status_ = nullptr;
  CBaseElementCtl* shutdown_ = nullptr;
};

TEST_F(PartialFrameTest, PartialFramesGiveTheWholeCompositionsPixels) {
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"bar forward", [&] { bar_->SetProgress(0.6); }},
      {"bar back", [&] { bar_->SetProgress(0.1); }},
      {"bar full", [&] { bar_->SetProgress(1.0); }},
      {"longer status",
       [&] { SetText(status_, L"Downloading... 1234.5 MB of 2345.6 MB, a much longer line"); }},
      {"shorter status", [&] { SetText(status_, L"Wait"); }},
      {"status hidden", [&] { status_->SetVisible(false); }},
      {"status shown", [&] { status_->SetVisible(true); }},
      {"bar hidden", [&] { bar_->SetVisible(false); }},
      {"bar shown at another place", [&] { bar_->SetProgress(0.42); bar_->SetVisible(true); }},
      {"zero-height text shown", [&] { shutdown_->SetVisible(true); }},
      {"zero-height text longer", [&] { SetText(shutdown_, L"Installing... Please wait!~ Still"); }},
      {"zero-height text shorter", [&] { SetText(shutdown_, L"Hm"); }},
      {"zero-height text hidden", [&] { shutdown_->SetVisible(false); }},
      {"two at once", [&] { bar_->SetProgress(0.9); SetText(status_, L"Installing..."); }},
  };
  const RECT whole = {0, 0, kWidth, kHeight};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    auto [requests, whole_requests] = TakeRequests();
    EXPECT_GT(requests, 0u) << "no frame asked for";
    EXPECT_EQ(0u, whole_requests) << "the whole window asked for";
    RECT area = {};
    ASSERT_TRUE(window_.ComposeFrame(100, &area));
    EXPECT_FALSE(EqualRect(&area, &whole)) << "composed the whole window";
    std::wstring first;
    EXPECT_EQ(0, DifferencesFromWhole(&first)) << "first at " << std::string(first.begin(), first.end());
  }
}

TEST_F(PartialFrameTest, ProgressAsksForAFrameOnlyWhenAPixelOrACharacterChanges) {
  // The track is 405 pixels at 100 %; the text shows tenths of a percent.
  struct Case {
    double from, to;
    bool frame;
  } cases[] = {
      {0.5, 0.500001, false},  // same width, same "50.0%"
      {0.5, 0.5004, false},
      {0.0, 0.0004, false},    // nothing filled, "0.0%"
      {0.5, 0.501, true},      // "50.1%"
      {0.49875, 0.49880, true},  // 201 to 202 pixels, "49.9%" both
      {0.4, 0.4, false},
      {0.9, 0.1, true},
  };
  for (const Case& c : cases) {
    bar_->SetProgress(c.from);
    TakeRequests();
    bar_->SetProgress(c.to);
    EXPECT_EQ(c.frame, TakeRequests().first > 0) << c.from << " to " << c.to;
    EXPECT_EQ(c.to, bar_->progress()) << "the bar keeps the latest fraction";
  }
}

TEST_F(PartialFrameTest, NothingDamagedComposesNothingAndAResizeComposesAll) {
  RECT area;
  EXPECT_FALSE(window_.ComposeFrame(100, &area)) << "composed without damage";
  const RECT small = {10, 10, 20, 20};
  window_.RequestLayeredRedraw(small);
  ui_test::DropPosted(window_.hwnd());
  ASSERT_TRUE(window_.ComposeFrame(100, &area));
  EXPECT_TRUE(EqualRect(&area, &small));
  // Another constant alpha is a change of every pixel on the screen.
  bar_->SetProgress(0.7);
  ASSERT_TRUE(window_.ComposeFrame(50, &area));
  EXPECT_EQ(kWidth, area.right - area.left);
  EXPECT_EQ(kHeight, area.bottom - area.top);
}

}  // namespace
