// Routing of page calls to host commands and platform operations.
#include "platform/bridge/dispatcher.h"

#include "platform/bridge/permissions.h"
#include "platform/common/wipe.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace corvalinde {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
// Long waits each hold a thread; this only bounds a runaway page.
constexpr unsigned kMaxWaitThreads = 64;

}  // namespace

Dispatcher::Dispatcher(const Capability* capability, unsigned task_threads)
    : capability_(capability), tasks_(task_threads), waits_(kMaxWaitThreads) {}

Dispatcher::~Dispatcher() { Shutdown(); }

unsigned Dispatcher::DefaultTaskThreads() { return std::max(4u, std::thread::hardware_concurrency()); }

void Dispatcher::OnPageGone(std::function<void()> release) { page_gone_.push_back(std::move(release)); }

void Dispatcher::PageGone() const {
  for (const auto& release : page_gone_) release();
}

void Dispatcher::Shutdown() {
  stop_.request_stop();
  tasks_.Stop();
  waits_.Stop();
}

void Dispatcher::AddCommand(const std::string& name, Runs runs, SyncHandler handler) {
  commands_[name] = Entry{runs, std::move(handler), nullptr};
}

void Dispatcher::AddOperation(const std::string& service, const std::string& operation, Runs runs,
                              SyncHandler handler) {
  services_[service][operation] = Entry{runs, std::move(handler), nullptr};
}

void Dispatcher::AddAsyncOperation(const std::string& service, const std::string& operation,
                                   AsyncHandler handler, Runs runs) {
  services_[service][operation] = Entry{runs, nullptr, std::move(handler)};
}

void Dispatcher::AddHarnessControl(const std::string& name, SyncHandler handler) {
  harness_controls_[name] = std::move(handler);
}

namespace {

// Wipes the call's arguments once it is done with, whatever became of it: a
// pass phrase or a protected value must not stay in freed memory.
struct WipedAtEnd {
  Call& call;
  ~WipedAtEnd() {
    Wipe(call.args);
    Wipe(call.bytes);
  }
};

// Runs `body`; an exception escaping a handler rejects its call instead of
// ending the program (a command failure is never fatal).
template <typename Body>
void Guarded(Body&& body, const Responder& respond) {
  try {
    body();
  } catch (const std::exception& e) {
    respond(Reply::Error(std::string("internal error: ") + e.what()));
  } catch (...) {
    respond(Reply::Error("internal error"));
  }
}

}  // namespace

void Dispatcher::Run(const Entry& entry, Call call, Responder respond) const {
  const WipedAtEnd wiped{call};  // a task takes the call along: then it is empty here
  if (entry.runs == Runs::kInline) {
    if (entry.async) Guarded([&] { entry.async(call, respond); }, respond);
    else Guarded([&] { respond(entry.sync(call)); }, respond);
    return;
  }
  // The entry lives as long as the dispatcher, which outlives the pools' tasks.
  const Entry* handler = &entry;
  WorkerPool& lane = entry.runs == Runs::kWait ? waits_ : tasks_;
  lane.Submit([handler, call = std::move(call), respond = std::move(respond)]() mutable {
    const WipedAtEnd wiped{call};
    if (handler->async) Guarded([&] { handler->async(call, respond); }, respond);
    else Guarded([&] { respond(handler->sync(call)); }, respond);
  });
}

void Dispatcher::Handle(Call call, Responder respond) const {
  const WipedAtEnd wiped{call};  // a refused call; one that runs is moved on
  const std::string& name = call.command;
  if (name.compare(0, kPluginPrefix.size(), kPluginPrefix) != 0) {
    auto it = commands_.find(name);  // byte for byte, case-sensitive
    if (it == commands_.end()) {
      respond(Reply::Error("Command " + name + " not found"));
      return;
    }
    Run(it->second, std::move(call), std::move(respond));
    return;
  }

  if (capability_ == nullptr) {
    respond(Reply::Error("Command " + name + " not allowed by ACL"));
    return;
  }
  if (auto refused = authorizeCall(*capability_, call)) {
    respond(Reply::Error(*refused));
    return;
  }
  const std::string rest = name.substr(kPluginPrefix.size());
  const size_t bar = rest.find('|');
  const std::string key = rest.substr(0, bar);
  auto service = services_.find(key);
  if (service == services_.end()) {
    // A service the set grants but the host does not provide (window, menu,
    // tray, ...) answers like a missing operation.
    respond(Reply::Error(capability_->KnowsService(key) ? "Command " + name + " not found"
                                                        : "plugin " + key + " not found"));
    return;
  }
  auto op = bar == std::string::npos ? service->second.end() : service->second.find(rest.substr(bar + 1));
  if (op == service->second.end()) {
    respond(Reply::Error("Command " + name + " not found"));
    return;
  }
  Run(op->second, std::move(call), std::move(respond));
}

void Dispatcher::HandleHarnessControl(const std::string& name, Call call, Responder respond) const {
  if (name == "harness.reset") {
    // Every stand-in's "<service>.reset" control, so that tests start clean.
    for (const auto& [control, handler] : harness_controls_) {
      if (control.size() > 6 && control.compare(control.size() - 6, 6, ".reset") == 0) {
        Reply r = handler(call);
        if (!r.ok()) {
          respond(r);
          return;
        }
      }
    }
    PageGone();
    respond(Reply::Json(nullptr));
    return;
  }
  if (name == "harness.page_gone") {
    // The page reloaded, without resetting the stand-ins.
    PageGone();
    respond(Reply::Json(nullptr));
    return;
  }
  auto it = harness_controls_.find(name);
  if (it == harness_controls_.end()) {
    respond(Reply{404, "text/plain; charset=utf-8", "unknown control " + name});
    return;
  }
  respond(it->second(call));
}

}  // namespace corvalinde
