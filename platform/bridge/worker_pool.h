// WorkerPool: threads for work that must not block the GTK main loop.
//
// A thread is started when a task arrives and every thread is busy, up to
// `max_threads`; beyond that, tasks wait in submission order. Tasks may run
// at the same time and finish in any order. Stop() drops the tasks that have
// not started and waits for the running ones; the destructor stops the pool.
//
//   WorkerPool pool(8);
//   pool.Submit([] { ReadTheFile(); });
//   pool.Stop();  // at exit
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
  explicit WorkerPool(unsigned max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`; thread-safe. A task submitted after Stop() is dropped.
  void Submit(std::function<void()> task);
  // Drops the queued tasks (never run, destroyed on the calling thread) and
  // waits for the running ones to return. Later calls do nothing. Not from
  // a task of this pool.
  void Stop();

 private:
  void Loop();

  const unsigned max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  unsigned idle_ = 0;  // threads waiting for a task
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs `fn` on the GLib main context (the GTK thread in the program, the
// server loop in the harness): at once when called on that thread, else
// queued for its loop (never run once the loop has ended). Thread-safe.
void RunOnMainThread(std::function<void()> fn);

}  // namespace corvalinde
