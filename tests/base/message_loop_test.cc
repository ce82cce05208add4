// Task order, quitting and destruction, on every kind of loop.

#include "base/message_loop.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/ticks.h"
#include "tests/base/test_util.h"

namespace {

using testing_util::Calls;
using testing_util::CountOf;
using testing_util::ProbeTask;
using testing_util::QuitTask;
using testing_util::Recorder;
using Strings = std::vector<std::string>;

// Ticks in one millisecond as these tests count them, so 30 * kMs reads as 30 ms and 3600 * 1000 *
// kMs as one hour.
constexpr base::Ticks kMs = 1000;

// Each TEST_P below runs once per loop kind passed by the instantiation further down, with
// GetParam() giving that kind to the MessageLoop constructor.
class MessageLoopKindTest : public testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    // A quit seen by the UI pump is reposted for outer loops; don't leak it
    // into the next test on this thread.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
  }
};

// PostQuit is queued behind the four tasks posted before it, so all four run before Run returns.
TEST_P(MessageLoopKindTest, ImmediateTasksRunInPostingOrderEvenIfPostedBeforeRun) {
  Recorder rec;
  base::MessageLoop loop(GetParam());
  // Constructing a loop makes it the current one for this thread, even before Run.
  EXPECT_EQ(base::MessageLoop::Current(), &loop);
  for (const char* name : {"a", "b", "c", "d"}) loop.PostNow(ProbeTask(&rec, name));
  loop.PostQuit();
  loop.Run();
  EXPECT_EQ(Calls(rec.entries()), (Strings{"a", "b", "c", "d"}));
}

// Delayed tasks run by due time, and two with the same delay keep their posting order
// ("10ms-first" before "10ms-second"); the immediate task goes ahead of every delayed one, and the
// quit at 40 ms comes after the last delayed task at 30 ms.
TEST_P(MessageLoopKindTest, DelayedTasksRunByRunTimeThenPostingOrder) {
  Recorder rec;
  base::MessageLoop loop(GetParam());
  loop.PostDelayed(ProbeTask(&rec, "30ms"), 30 * kMs);
  loop.PostDelayed(ProbeTask(&rec, "10ms-first"), 10 * kMs);
  loop.PostDelayed(ProbeTask(&rec, "20ms"), 20 * kMs);
  loop.PostDelayed(ProbeTask(&rec, "10ms-second"), 10 * kMs);
  loop.PostNow(ProbeTask(&rec, "now"));
  loop.PostDelayed(QuitTask(&rec, "quit"), 40 * kMs);
  loop.Run();
  EXPECT_EQ(Calls(rec.entries()),
            (Strings{"now", "10ms-first", "10ms-second", "20ms", "30ms", "quit"}));
}

// Run returns once the quitting task finishes, leaving "after" queued and unrun; running() is
// false again afterwards.
TEST_P(MessageLoopKindTest, QuitFromATaskStopsAfterThatTask) {
  Recorder rec;
  base::MessageLoop loop(GetParam());
  loop.PostNow(ProbeTask(&rec, "before"));
  loop.PostNow(QuitTask(&rec, "quit"));
  loop.PostNow(ProbeTask(&rec, "after"));
  loop.Run();
  EXPECT_EQ(Calls(rec.entries()), (Strings{"before", "quit"}));
  EXPECT_FALSE(loop.running());
}

// Run starts while the other thread is still posting, and only the quit can end it, so every one
// of the 50 earlier posts runs first, in order; "late" follows the quit and never runs.
TEST_P(MessageLoopKindTest, PostQuitFromAnotherThreadRunsEarlierTasksFirst) {
  Recorder rec;
  base::MessageLoop loop(GetParam());
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) loop.PostNow(ProbeTask(&rec, "t" + std::to_string(i)));
    loop.PostQuit();
    loop.PostNow(ProbeTask(&rec, "late"));
  });
  loop.Run();
  poster.join();
  Strings calls = Calls(rec.entries());
  // The size check is what shows that "late" was never called.
  ASSERT_EQ(calls.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(calls[i], "t" + std::to_string(i));
}

TEST_P(MessageLoopKindTest, DestructionReleasesPendingTasksUnrunThenRunsDestructionTasks) {
  Recorder rec;
  {
    base::MessageLoop loop(GetParam());
    // Due in an hour, so it is still waiting when the loop ends.
    loop.PostDelayed(ProbeTask(&rec, "delayed"), 3600 * 1000 * kMs);
    loop.PostNow(QuitTask(&rec, "quit"));
    loop.PostNow(ProbeTask(&rec, "pending"));
    loop.PostOnDestroy(ProbeTask(&rec, "on-destroy-1"));
    // A task bound to a retained Probe; its place among the destruction tasks shows they run in
    // posting order.
    loop.PostOnDestroy(MakeTask(base::WrapRetained(new testing_util::Probe(&rec, "current")),
                                &testing_util::Probe::Call));
    loop.PostOnDestroy(ProbeTask(&rec, "on-destroy-2"));
    loop.Run();
    // "delayed" waits in the heap, "pending" in the work list.
    EXPECT_EQ(Calls(rec.entries()), (Strings{"quit"}));
  }
  Strings all = rec.entries();
  // Each task left behind is released exactly once ("~" entry) and never called.
  for (const char* dropped : {"pending", "delayed"}) {
    EXPECT_EQ(CountOf(all, dropped), 0) << dropped;
    EXPECT_EQ(CountOf(all, std::string("~") + dropped), 1) << dropped;
  }
  EXPECT_EQ(Calls(all), (Strings{"quit", "on-destroy-1", "current", "on-destroy-2"}));
  // Once the loop is destroyed, this thread has no current loop.
  EXPECT_EQ(base::MessageLoop::Current(), nullptr);
}

class CurrentChecker {
 public:
  void Check() { current_in_destruction_task = base::MessageLoop::Current(); }
  // Starts non-null so the nullptr expectation passes only if Check really ran and saw no current
  // loop.
  base::MessageLoop* current_in_destruction_task = reinterpret_cast<base::MessageLoop*>(1);
};

class Watcher : public base::MessageLoop::DestructionObserver {
 public:
  explicit Watcher(Recorder* rec) : rec_(rec) {}
  void OnLoopDestroying() override {
    rec_->Add("observer");
    // Kept to show the loop is still current while observers are told.
    current_during_notice = base::MessageLoop::Current();
  }
  base::MessageLoop* current_during_notice = nullptr;

 private:
  Recorder* rec_;
};

// The pending task is released first, then each observer still registered is told, then the
// destruction tasks run; "removed" was taken off before destruction and adds no "observer" line,
// and by the time the destruction tasks run Current() is already null.
TEST_P(MessageLoopKindTest, ObserversHearOfDestructionAfterDropsAndBeforeDestructionTasks) {
  Recorder rec;
  Watcher watcher(&rec), removed(&rec);
  CurrentChecker checker;
  base::MessageLoop* loop_address = nullptr;
  {
    base::MessageLoop loop(GetParam());
    loop_address = &loop;
    loop.AddDestructionObserver(&watcher);
    loop.AddDestructionObserver(&removed);
    loop.RemoveDestructionObserver(&removed);
    loop.PostNow(ProbeTask(&rec, "never"));
    loop.PostOnDestroy(MakeTask(base::WrapUnretained(&checker), &CurrentChecker::Check));
    loop.PostOnDestroy(ProbeTask(&rec, "on-destroy"));
  }
  EXPECT_EQ(rec.entries(), (Strings{"~never", "observer", "on-destroy", "~on-destroy"}));
  EXPECT_EQ(watcher.current_during_notice, loop_address);
  EXPECT_EQ(checker.current_in_destruction_task, nullptr);
}

std::string KindName(const testing::TestParamInfo<int>& info) {
  switch (info.param) {
    case base::MessageLoop::kLoopDefault: return "Default";
    case base::MessageLoop::kLoopUi: return "Ui";
    // Any other kind value is named "Io".
    default: return "Io";
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MessageLoopKindTest,
                         testing::Values(base::MessageLoop::kLoopDefault,
                                         base::MessageLoop::kLoopUi,
                                         base::MessageLoop::kLoopIo),
                         KindName);

TEST(MessageLoopTest, ImmediateTaskMayOvertakeADueDelayedOne) {
  Recorder rec;
  base::MessageLoop loop(base::MessageLoop::kLoopDefault);
  // A delay of one tick, due almost at once.
  loop.PostDelayed(ProbeTask(&rec, "delayed"), 1);
  // The delayed task is due before the loop first runs: its time (at most
  // this reading + 1) has passed once the loop clock moves on.
  const base::Ticks posted_by = base::NowTicks();
  // Waits, for at most 10000 sleeps, until the clock has moved past the reading, so the delayed
  // task is surely due before Run starts.
  for (int i = 0; i < 10000 && base::NowTicks() <= posted_by; ++i) Sleep(1);
  ASSERT_GT(base::NowTicks(), posted_by) << "the loop clock stood still for 10 s";
  loop.PostNow(ProbeTask(&rec, "immediate"));
  loop.PostDelayed(QuitTask(&rec, "quit"), 20 * kMs);
  loop.Run();
  // The immediate task still runs before the delayed one that is already due.
  EXPECT_EQ(Calls(rec.entries()), (Strings{"immediate", "delayed", "quit"}));
}

}  // namespace
