// WorkerPool: threads for work that must not block the GTK main loop.
//
// Tasks start in submission order but may run at the same time and finish
// in any order. The destructor waits for queued tasks to finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvalinde {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`; thread-safe.
  void Submit(std::function<void()> task);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs `fn` on the GLib main context (the GTK thread in the program, the
// server loop in the harness): at once when called on that thread, else
// queued for its loop (never run once the loop has ended). Thread-safe.
void RunOnMainThread(std::function<void()> fn);

}  // namespace corvalinde
