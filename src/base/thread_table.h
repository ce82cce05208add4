// The three named threads' loops, by id. Entries are written at start-up,
// before any thread that reads them posts. A loop clears its own entries
// when its destruction begins (MessageLoop's destructor), so a post after
// that finds none rather than a destroyed loop.
//
// Thread affinity: any thread. A poster that found a loop must still not
// outlive it: the threads that post are stopped before the loops they post
// to end.

#ifndef BASE_THREAD_TABLE_H_
#define BASE_THREAD_TABLE_H_

namespace base {

class MessageLoop;

enum ThreadId { kThreadUi = 0, kThreadIo = 1, kThreadFile = 2, kThreadCount = 3 };

// Null for an id nobody registered (or out of range), and once the
// registered loop is being destroyed.
MessageLoop* ThreadLoop(int thread_id);
void RegisterThreadLoop(int thread_id, MessageLoop* loop);
// Clears every entry that holds |loop|; entries registered to another loop
// since stay.
void UnregisterThreadLoop(MessageLoop* loop);

}  // namespace base

#endif  // BASE_THREAD_TABLE_H_
