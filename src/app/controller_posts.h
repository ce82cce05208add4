// How the controller hands work to ui_thread and file_thread: tasks posted
// to the loop in the thread table. A loop leaves the table as it is
// destroyed (the program is ending); a task posted after that is released
// unrun.
//
// Thread affinity: any thread.

#ifndef APP_CONTROLLER_POSTS_H_
#define APP_CONTROLLER_POSTS_H_

#include "app/app_layer.h"

#include "base/message_loop.h"
#include "base/task.h"
#include "base/thread_table.h"

// |delay| in microseconds.
inline void PostToUi(base::scoped_refptr<Task> task, base::Ticks delay = 0) {
  if (base::MessageLoop* loop = base::ThreadLoop(base::kThreadUi)) loop->PostDelayed(task, delay);
}

inline void PostToFile(base::scoped_refptr<Task> task) {
  if (base::MessageLoop* loop = base::ThreadLoop(base::kThreadFile)) loop->PostNow(task);
}

#endif  // APP_CONTROLLER_POSTS_H_
