// Dispatcher: routes a page's call to a host command or a platform operation.
//
// Host commands are bare names ("print_html_to_pdf"), matched byte for byte,
// and need no grant. Platform operations are "plugin:<service>|<operation>"
// and run only after the permission set allowed them (authorizeCall).
//
//   Dispatcher d(capability);
//   d.AddCommand("keyring_get_refresh", Runs::kWait, [](const Call& c) { ... });
//   d.AddOperation("fs", "read_file", Runs::kTask, ReadFile);
//   d.Handle(std::move(call), respond);
//   ...
//   d.Shutdown();  // at exit
//
// Registration happens before the first call; Handle() is thread-safe after.
#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/bridge/call.h"
#include "platform/bridge/worker_pool.h"

namespace corvalinde {

class Capability;

// Where a synchronous handler runs.
enum class Runs {
  kInline,  // on the thread that delivered the call (the GTK main loop): short work only
  kTask,    // on a worker thread: short work (files, images), never blocks the window
  // On a thread of its own lane: work that waits on something outside the
  // program (a prompt, a browser, the keyring, the clipboard), so that file
  // and SQL calls never queue behind it. It should end early once
  // stopping() is requested.
  kWait,
};

using SyncHandler = std::function<Reply(const Call&)>;
// An asynchronous handler answers through `respond` when it is done, from any thread.
using AsyncHandler = std::function<void(const Call&, Responder respond)>;

class Dispatcher {
 public:
  // `capability` may be null only in tests that exercise dispatch alone:
  // then every platform operation is refused. Short tasks share at most
  // `task_threads` threads; long waits get as many as they need (up to a
  // large bound).
  explicit Dispatcher(const Capability* capability, unsigned task_threads = DefaultTaskThreads());
  // Shuts down (see Shutdown), then forgets the handlers.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // max(4, the number of cores).
  static unsigned DefaultTaskThreads();

  void AddCommand(const std::string& name, Runs runs, SyncHandler handler);
  void AddOperation(const std::string& service, const std::string& operation, Runs runs,
                    SyncHandler handler);
  // `runs`: where the handler starts (kInline or kTask); it answers later
  // from any thread. kTask for a handler that may write or flush a file
  // before it returns.
  void AddAsyncOperation(const std::string& service, const std::string& operation,
                         AsyncHandler handler, Runs runs = Runs::kInline);

  // Checks the call (permission set for platform operations, the command
  // table for host commands) and runs it. `respond` is called exactly once.
  // A refused call runs nothing.
  void Handle(Call call, Responder respond) const;

  // Adds `release`, run when the page that made the calls is gone (reloaded
  // or replaced): what a page holds between calls (transfers, handles) is
  // let go, since nobody will come back for it. Registration time only.
  void OnPageGone(std::function<void()> release);
  // Runs every release added with OnPageGone. Thread-safe.
  void PageGone() const;

  // At exit: asks running long waits to stop (stopping()), drops the calls
  // not started yet (they are never answered) and waits for the running
  // ones. Later calls run only inline handlers. Main thread; idempotent.
  void Shutdown();
  // Requested once Shutdown() began: long waits (prompts, browsers,
  // keyring) give up instead of holding the exit.
  std::stop_token stopping() const { return stop_.get_token(); }

  // Test controls of the harness ("dialog.script_open", "opener.opened", ...):
  // reachable only through the harness's /control/ route, never from a page.
  // "harness.reset" runs every control whose name ends in ".reset", then
  // PageGone(): each test starts as a fresh page. "harness.page_gone" runs
  // PageGone() alone: the page reloaded.
  void AddHarnessControl(const std::string& name, SyncHandler handler);
  void HandleHarnessControl(const std::string& name, Call call, Responder respond) const;

  const Capability* capability() const { return capability_; }

 private:
  struct Entry {
    Runs runs = Runs::kInline;
    SyncHandler sync;
    AsyncHandler async;
  };
  void Run(const Entry& entry, Call call, Responder respond) const;

  const Capability* capability_;
  std::map<std::string, Entry> commands_;                         // host commands
  std::map<std::string, std::map<std::string, Entry>> services_;  // service -> operation
  std::map<std::string, SyncHandler> harness_controls_;
  std::vector<std::function<void()>> page_gone_;
  std::stop_source stop_;
  // Last, so that they are destroyed first: their threads are joined while
  // the handlers that tasks run still exist.
  mutable WorkerPool tasks_;
  mutable WorkerPool waits_;
};

}  // namespace corvalinde
