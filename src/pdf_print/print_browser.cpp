// A browser started ahead of a print (see print_browser.h).
#include "src/pdf_print/print_browser.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "src/pdf_print/bounded_process.h"

namespace corvalinde::pdf_print {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Either end of a pipe, closed once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The failure of a browser that has quit, whether its end of the pipe was
// found closed by a read or by a write.
constexpr char kBrowserStopped[] = "le navigateur s'est arrêté";

// write() that fails with EPIPE, rather than killing the host with SIGPIPE,
// when the browser has closed its end: the signal is blocked on this thread
// for the call, and one it raised is taken before it is unblocked.
ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t size) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return n;
}

constexpr auto kPollSlice = std::chrono::milliseconds(50);

int PollMs(PrintBrowser::Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kPollSlice).count());
}

}  // namespace

// The DevTools pipe: messages are JSON texts, each ended by a NUL byte.
// Commands carry an id that their answer repeats; events carry none.
class PrintBrowser::Pipe {
 public:
  Pipe(Fd to_browser, Fd from_browser) : to_(std::move(to_browser)), from_(std::move(from_browser)) {}

  // Sends `method` and waits for its answer; the events that come meanwhile
  // are kept for Await. Error: the browser's own error text, or why no answer came.
  Result<json> Call(const std::string& method, json params, const std::string& session, Deadline deadline,
                    const std::stop_token& stop) {
    const int id = ++last_id_;
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    if (auto sent = Send(message.dump(), deadline, stop); !sent.ok()) return Result<json>::Error(sent.error());
    for (;;) {
      auto next = Receive(deadline, stop);
      if (!next.ok()) return next;
      if (next->contains("id") && (*next)["id"] == id) {
        if (next->contains("error")) return Result<json>::Error(method + " : " + (*next)["error"].dump());
        return next->value("result", json::object());
      }
      if (next->contains("method")) events_.push_back(std::move(*next));
    }
  }

  // Drops the events kept so far: what follows is waited for afresh.
  void ForgetEvents() { events_.clear(); }

  // Waits for the event `method` of `session`.
  Status Await(const std::string& method, const std::string& session, Deadline deadline, const std::stop_token& stop) {
    for (;;) {
      const auto found = std::find_if(events_.begin(), events_.end(), [&](const json& event) {
        return event.value("method", "") == method && event.value("sessionId", "") == session;
      });
      if (found != events_.end()) {
        events_.erase(events_.begin(), found + 1);
        return Status::Ok();
      }
      const bool page_gone = std::any_of(events_.begin(), events_.end(), [](const json& event) {
        const std::string name = event.value("method", "");
        return name == "Target.detachedFromTarget" || name == "Inspector.detached";
      });
      if (page_gone) return Status::Error("la page du navigateur s'est fermée");
      auto next = Receive(deadline, stop);
      if (!next.ok()) return Status::Error(next.error());
      if (next->contains("method")) events_.push_back(std::move(*next));
    }
  }

 private:
  Status Send(std::string text, Deadline deadline, const std::stop_token& stop) {
    text.push_back('\0');
    size_t done = 0;
    while (done < text.size()) {
      if (auto ready = WaitFor(to_.get(), POLLOUT, deadline, stop); !ready.ok()) return ready;
      const ssize_t n = WriteWithoutSigpipe(to_.get(), text.data() + done, text.size() - done);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return Status::Error(errno == EPIPE ? kBrowserStopped : std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  Result<json> Receive(Deadline deadline, const std::stop_token& stop) {
    for (;;) {
      if (const size_t end = buffer_.find('\0'); end != std::string::npos) {
        json message = json::parse(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        buffer_.erase(0, end + 1);
        if (message.is_discarded() || !message.is_object()) return Result<json>::Error("réponse illisible du navigateur");
        return message;
      }
      if (auto ready = WaitFor(from_.get(), POLLIN, deadline, stop); !ready.ok()) return Result<json>::Error(ready.error());
      char chunk[1 << 16];
      const ssize_t n = read(from_.get(), chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return Result<json>::Error(std::strerror(errno));
      if (n == 0) return Result<json>::Error(kBrowserStopped);
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  static Status WaitFor(int fd, short events, Deadline deadline, const std::stop_token& stop) {
    for (;;) {
      if (stop.stop_requested()) return Status::Error("cancelled");
      if (std::chrono::steady_clock::now() >= deadline) return Status::Error("délai dépassé");
      pollfd entry{fd, events, 0};
      const int rc = poll(&entry, 1, PollMs(deadline));
      if (rc < 0 && errno != EINTR) return Status::Error(std::strerror(errno));
      if (rc > 0) return Status::Ok();  // ready, or closed: the read or write says which
    }
  }

  Fd to_;
  Fd from_;
  std::string buffer_;
  std::vector<json> events_;
  int last_id_ = 0;
};

std::vector<std::string> PipeBrowserArguments(const fs::path& profile_dir, bool running_as_root) {
  std::vector<std::string> args = HeadlessBrowserArguments(profile_dir, running_as_root);
  args.push_back("--remote-debugging-pipe");
  // The page opened at start: without one the browser opens its new-tab
  // page, a heavier page in a process of its own that the print never uses.
  args.push_back("about:blank");
  return args;
}

PrintBrowser::PrintBrowser(PrivateTempFolder folder, pid_t pid, std::unique_ptr<Pipe> pipe)
    : folder_(std::move(folder)), pid_(pid), pipe_(std::move(pipe)) {}

// The folder goes last, once nothing runs that could write into it.
PrintBrowser::~PrintBrowser() {
  pipe_.reset();
  EndProgram(pid_);
}

Result<std::unique_ptr<PrintBrowser>> PrintBrowser::Start(const PrintOptions& options, Deadline deadline) {
  using R = Result<std::unique_ptr<PrintBrowser>>;
  const auto browser = FindChromiumBrowser(options.search);
  if (!browser) return R::Error(kBrowserMissing);
  if (options.stop.stop_requested()) return R::Error("cancelled");
  auto temp = PrivateTempFolder::Create(options);
  if (!temp.ok()) return R::Error(temp.error());
  int to_browser[2];
  int from_browser[2];
  if (pipe2(to_browser, O_CLOEXEC) != 0) return R::Error(std::strerror(errno));
  Fd our_write(to_browser[1]);
  Fd its_read(to_browser[0]);
  if (pipe2(from_browser, O_CLOEXEC) != 0) return R::Error(std::strerror(errno));
  Fd our_read(from_browser[0]);
  Fd its_write(from_browser[1]);

  std::vector<std::string> argv = {browser->string()};
  for (auto& arg : PipeBrowserArguments(temp->path() / "profile", options.running_as_root)) argv.push_back(std::move(arg));
  auto pid = StartProgram(argv, BrowserEnvironment(temp->path()), {its_read.get(), its_write.get()});
  if (!pid.ok()) {
    return R::Error("Impossible de lancer le navigateur Chromium (" + QuotedPath(browser->string()) + ") : " + pid.error());
  }
  std::unique_ptr<PrintBrowser> started(
      new PrintBrowser(std::move(*temp), *pid, std::make_unique<Pipe>(std::move(our_write), std::move(our_read))));
  {
    // Closed here so that our reads see the end of the pipe when the browser dies.
    Fd drop_read = std::move(its_read);
    Fd drop_write = std::move(its_write);
  }

  auto target = started->BlankPage(deadline, options.stop);
  if (!target.ok()) return R::Error(target.error());
  auto attached = started->pipe_->Call("Target.attachToTarget", {{"targetId", *target}, {"flatten", true}}, "",
                                       deadline, options.stop);
  if (!attached.ok()) return R::Error(attached.error());
  started->session_ = attached->value("sessionId", "");
  if (auto enabled = started->pipe_->Call("Page.enable", json::object(), started->session_, deadline, options.stop); !enabled.ok()) {
    return R::Error(enabled.error());
  }
  return started;
}

Result<std::string> PrintBrowser::BlankPage(Deadline deadline, const std::stop_token& stop) {
  auto targets = pipe_->Call("Target.getTargets", json::object(), "", deadline, stop);
  if (!targets.ok()) return Result<std::string>::Error(targets.error());
  if (const auto infos = targets->find("targetInfos"); infos != targets->end() && infos->is_array()) {
    for (const json& info : *infos) {
      if (info.is_object() && info.value("type", "") == "page" && info.value("url", "") == "about:blank") {
        return info.value("targetId", "");
      }
    }
  }
  auto created = pipe_->Call("Target.createTarget", {{"url", "about:blank"}}, "", deadline, stop);
  if (!created.ok()) return Result<std::string>::Error(created.error());
  return created->value("targetId", "");
}

Status PrintBrowser::Print(const std::string& html, const std::string& output_path, Deadline deadline,
                           std::stop_token stop, int output_folder) {
  auto url = WriteDocument(folder_.path(), html);
  if (!url.ok()) return Status::Error(url.error());
  const PrintOutput output{output_path, output_folder};
  if (auto prepared = output.Prepare(); !prepared.ok()) return prepared;

  // Only a load that follows the navigation counts.
  pipe_->ForgetEvents();
  auto navigated = pipe_->Call("Page.navigate", {{"url", *url}}, session_, deadline, stop);
  if (!navigated.ok()) return Status::Error(navigated.error());
  if (navigated->contains("errorText")) return Status::Error((*navigated)["errorText"].dump());
  if (auto loaded = pipe_->Await("Page.loadEventFired", session_, deadline, stop); !loaded.ok()) return loaded;
  auto printed = pipe_->Call("Page.printToPDF", {{"printBackground", true}, {"preferCSSPageSize", true}}, session_, deadline, stop);
  if (!printed.ok()) return Status::Error(printed.error());

  const std::string data = printed->value("data", "");
  gsize length = 0;
  guchar* pdf = g_base64_decode(data.c_str(), &length);
  const std::string_view bytes(reinterpret_cast<const char*>(pdf), length);
  Status written = length == 0 ? Status::Error(kPdfNotCreated) : output.Write(bytes);
  g_free(pdf);
  return written;
}

ReadyBrowsers::ReadyBrowsers(std::chrono::milliseconds idle, size_t capacity)
    : idle_(idle), capacity_(std::max<size_t>(1, capacity)), ender_([this](std::stop_token stop) { EndIdle(stop); }) {}

ReadyBrowsers::~ReadyBrowsers() {
  ender_.request_stop();
  if (ender_.joinable()) ender_.join();
  Clear();
}

std::string ReadyBrowsers::Keep(std::unique_ptr<PrintBrowser> browser) {
  std::unique_ptr<PrintBrowser> evicted;  // ended outside the lock
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= capacity_) {
      evicted = std::move(waiting_.begin()->second.browser);
      waiting_.erase(waiting_.begin());
    }
    const uint64_t key = next_id_++;
    waiting_.emplace(key, Waiting{std::move(browser), std::chrono::steady_clock::now() + idle_});
    id = std::to_string(key);
  }
  changed_.notify_all();
  return id;
}

std::unique_ptr<PrintBrowser> ReadyBrowsers::Take(const std::string& id) {
  if (id.empty() || id.size() > 19 || id.find_first_not_of("0123456789") != std::string::npos) return nullptr;
  const uint64_t key = std::stoull(id);
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(key);
  if (found == waiting_.end()) return nullptr;
  auto browser = std::move(found->second.browser);
  waiting_.erase(found);
  return browser;
}

void ReadyBrowsers::Clear() {
  std::map<uint64_t, Waiting> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(waiting_);
  }
}

size_t ReadyBrowsers::size() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

void ReadyBrowsers::EndIdle(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (waiting_.empty()) {
      changed_.wait(lock, stop, [&] { return !waiting_.empty(); });
      continue;
    }
    // Every browser waits the same time from when it was kept: the oldest ends first.
    const auto oldest = waiting_.begin();
    if (oldest->second.until <= std::chrono::steady_clock::now()) {
      std::unique_ptr<PrintBrowser> ended = std::move(oldest->second.browser);
      waiting_.erase(oldest);
      lock.unlock();
      ended.reset();
      lock.lock();
      continue;
    }
    const auto until = oldest->second.until;  // a copy: the entry may be taken while this waits
    changed_.wait_until(lock, stop, until, [] { return false; });
  }
}

}  // namespace corvalinde::pdf_print
