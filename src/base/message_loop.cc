/*
 * A per-thread task loop. Posts from any thread append to |incoming_| under |lock_| and wake the
 * pump. On the loop's own thread, the pump drives RunWork and RunDelayedWork, which swap that list
 * into |work_| and run tasks one at a time. Delayed tasks pass through |work_| into the |delayed_|
 * heap, whose top sets the pump's next wake-up. Destruction unregisters the loop, drops pending
 * work, notifies observers, then runs the PostOnDestroy tasks.
 */
#include "base/message_loop.h"

#include "base/message_pump_default.h"
#include "base/message_pump_io.h"
#include "base/message_pump_ui.h"

namespace base {

namespace {

// Each thread sees its own pointer; Current() on a thread whose loop is gone returns null.
thread_local MessageLoop* g_current_loop = nullptr;

}  // namespace

MessageLoop::MessageLoop(int kind) : kind_(kind) {
  g_current_loop = this;
  switch (kind) {
    case kLoopDefault:
      pump_ = std::make_unique<MessagePumpDefault>();
      break;
    case kLoopUi:
      pump_ = std::make_unique<MessagePumpForUI>();
      break;
    case kLoopIo:
      pump_ = std::make_unique<MessagePumpForIO>();
      break;
    default:
      break;
  }
}

MessageLoop::~MessageLoop() {
  UnregisterThreadLoop(this);  // later posts through the table find nothing
  // Dropped twice: the reload between picks up posts that reached |incoming_| before the
  // unregistration, and they are discarded unrun.
  DropWorkAndDelayed();
  ReloadWorkList();
  DropWorkAndDelayed();

  if (!destruction_observers_.IsEmpty())
    destruction_observers_.Notify(&DestructionObserver::OnLoopDestroying);

  if (g_current_loop == this) g_current_loop = nullptr;

  TaskList on_destroy;
  {
    AutoLock hold(lock_);
    // The tasks are swapped out under the lock and run with it released.
    on_destroy.SwapEntries(destruction_);
  }
  while (!on_destroy.IsEmpty()) {
    QueuedTask entry = on_destroy.TakeFront();
    entry.task->Run();
  }
}

MessageLoop* MessageLoop::Current() { return g_current_loop; }

MessagePumpForUI* MessageLoop::ui_pump() const {
  return kind_ == kLoopUi ? static_cast<MessagePumpForUI*>(pump_.get()) : nullptr;
}

MessagePumpForIO* MessageLoop::io_pump() const {
  return kind_ == kLoopIo ? static_cast<MessagePumpForIO*>(pump_.get()) : nullptr;
}

void MessageLoop::PostDelayed(scoped_refptr<Task> task, Ticks delay) {
  QueuedTask entry;
  // A zero delay stores run time 0, which RunWork runs at once; any other delay becomes an
  // absolute tick count.
  entry.run_time = delay != 0 ? NowTicks() + delay : 0;
  entry.task = std::move(task);
  {
    AutoLock hold(lock_);
    incoming_.Append(std::move(entry));
  }
  pump_->Wake();
}

void MessageLoop::PostOnDestroy(scoped_refptr<Task> task) {
  QueuedTask entry;
  entry.task = std::move(task);
  AutoLock hold(lock_);
  destruction_.Append(std::move(entry));
}

void MessageLoop::PostQuit() {
  PostNow(MakeTask(WrapUnretained(this), &MessageLoop::Quit));
}

void MessageLoop::Quit() { pump_->Quit(); }

void MessageLoop::Run() {
  running_ = true;
  pump_->Run(this);
  running_ = false;
}

void MessageLoop::AddDestructionObserver(DestructionObserver* observer) {
  destruction_observers_.AddObserver(observer);
}

void MessageLoop::RemoveDestructionObserver(DestructionObserver* observer) {
  destruction_observers_.RemoveObserver(observer);
}

void MessageLoop::ReloadWorkList() {
  // Refills only once |work_| is empty, so the lock is taken once per batch, not per task.
  if (!work_.IsEmpty()) return;
  AutoLock hold(lock_);
  if (!incoming_.IsEmpty()) work_.SwapEntries(incoming_);
}

void MessageLoop::DropWorkAndDelayed() {
  work_.Clear();
  while (!delayed_.empty()) delayed_.pop();
}

bool MessageLoop::RunWork() {
  ReloadWorkList();
  while (!work_.IsEmpty()) {
    QueuedTask entry = work_.TakeFront();
    // Returns true after a single immediate task; delayed entries met on the way move to the heap
    // without counting as work.
    if (entry.run_time == 0) {
      entry.task->Run();
      return true;
    }
    Task* task = entry.task.get();
    Ticks run_time = entry.run_time;
    delayed_.push(std::move(entry));
    // The pump's wake time changes only when the new entry became the heap's top.
    if (delayed_.top().task.get() == task) pump_->WakeAt(run_time);
    if (work_.IsEmpty()) ReloadWorkList();
  }
  return false;
}

bool MessageLoop::RunDelayedWork(Ticks* next_run_time) {
  if (delayed_.empty()) {
    *next_run_time = 0;
    // An empty heap clears the cache, so the next delayed task reads the clock again.
    recent_time_ = 0;
    return false;
  }
  Ticks top_time = delayed_.top().run_time;
  // |recent_time_| caches the clock, which is read only when the top looks not yet due: top 100
  // against a cached 120 runs without a read.
  if (top_time > recent_time_) {
    recent_time_ = NowTicks();
    if (top_time > recent_time_) {
      *next_run_time = top_time;
      return false;
    }
  }
  QueuedTask entry = delayed_.top();
  delayed_.pop();
  if (!delayed_.empty()) *next_run_time = delayed_.top().run_time;
  entry.task->Run();
  return true;
}

}  // namespace base
