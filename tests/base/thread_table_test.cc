// The thread table: posts from any thread find the named threads' loops
// there, and find nothing once a loop is gone.

#include "base/thread_table.h"

#include <gtest/gtest.h>

#include "base/message_loop.h"
#include "base/thread.h"
#include "tests/base/test_util.h"

namespace {

using testing_util::ProbeTask;
using testing_util::Recorder;
using Strings = std::vector<std::string>;

// A post as the controller makes it: only to a loop the table still has.
void PostIfThere(int thread_id, base::scoped_refptr<Task> task) {
  if (base::MessageLoop* loop = base::ThreadLoop(thread_id)) loop->PostNow(task);
}

TEST(ThreadTableTest, AStoppedThreadsLoopIsNoLongerFound) {
  base::Thread thread;
  ASSERT_TRUE(thread.Start());
  base::RegisterThreadLoop(base::kThreadFile, thread.loop());
  ASSERT_EQ(base::ThreadLoop(base::kThreadFile), thread.loop());
  thread.Stop();
  ASSERT_EQ(base::ThreadLoop(base::kThreadFile), nullptr) << "the table kept the ended loop";

  // A late post is dropped, its task released unrun.
  Recorder rec;
  PostIfThere(base::kThreadFile, ProbeTask(&rec, "late"));
  EXPECT_EQ(rec.entries(), (Strings{"~late"}));
}

// The UI loop lives on the stack of the first thread and ends with its scope.
TEST(ThreadTableTest, ALoopEndingWithItsScopeIsNoLongerFound) {
  {
    base::MessageLoop ui_loop(base::MessageLoop::kLoopUi);
    base::RegisterThreadLoop(base::kThreadUi, &ui_loop);
    ASSERT_EQ(base::ThreadLoop(base::kThreadUi), &ui_loop);
  }
  EXPECT_EQ(base::ThreadLoop(base::kThreadUi), nullptr) << "the table kept the ended loop";
}

// A loop clears only its own entries: one registered in its place stays.
TEST(ThreadTableTest, AnEndingLoopLeavesOtherEntries) {
  base::MessageLoop later(base::MessageLoop::kLoopDefault);
  {
    base::MessageLoop earlier(base::MessageLoop::kLoopDefault);
    base::RegisterThreadLoop(base::kThreadFile, &earlier);
    base::RegisterThreadLoop(base::kThreadIo, &earlier);
    base::RegisterThreadLoop(base::kThreadFile, &later);
  }
  EXPECT_EQ(base::ThreadLoop(base::kThreadFile), &later);
  EXPECT_EQ(base::ThreadLoop(base::kThreadIo), nullptr);
  base::RegisterThreadLoop(base::kThreadFile, nullptr);
}

}  // namespace
