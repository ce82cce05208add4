/*
 * Holds one atomic loop pointer per named thread id, so any thread can look up, register or clear
 * a loop without a lock.
 */
#include "base/thread_table.h"

#include <atomic>

namespace base {

namespace {

std::atomic<MessageLoop*> g_thread_loops[kThreadCount] = {};

}  // namespace

MessageLoop* ThreadLoop(int thread_id) {
  if (thread_id < 0 || thread_id >= kThreadCount) return nullptr;
  return g_thread_loops[thread_id].load();
}

void RegisterThreadLoop(int thread_id, MessageLoop* loop) {
  if (thread_id < 0 || thread_id >= kThreadCount) return;
  g_thread_loops[thread_id].store(loop);
}

void UnregisterThreadLoop(MessageLoop* loop) {
  for (std::atomic<MessageLoop*>& entry : g_thread_loops) {
    MessageLoop* expected = loop;
    // Swaps to null only where the entry still equals |loop|; an entry a newer loop registered is
    // left alone.
    entry.compare_exchange_strong(expected, nullptr);
  }
}

}  // namespace base
