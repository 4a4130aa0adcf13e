// Running a program with a bound on its duration (see bounded_process.h).
#include "src/pdf_print/bounded_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

extern char** environ;

namespace corvalinde::pdf_print {

namespace {

// The host's environment, with `overrides` in place of the entries they name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('=') + 1);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&](const std::string& o) { return o.rfind(name, 0) == 0; });
    if (!replaced) merged.emplace_back(text);
  }
  merged.insert(merged.end(), overrides.begin(), overrides.end());
  return merged;
}

std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
  std::vector<char*> raw;
  raw.reserve(texts.size() + 1);
  for (const auto& text : texts) raw.push_back(const_cast<char*>(text.c_str()));
  raw.push_back(nullptr);
  return raw;
}

// The child between fork and exec: async-signal-safe calls only. The child
// leads a new process group, dies with the host (also when the host is
// killed: the parent-death signal survives exec), starts with an empty
// signal mask and default signal actions, and reports a failed exec through
// `error_pipe`. The descriptors of `inherited` (none of them below 3 + their
// count) become its descriptors 3, 4, ...
[[noreturn]] void BecomeProgram(char* const argv[], char* const envp[], pid_t host, int error_pipe,
                                const std::vector<int>& inherited) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != host) _exit(127);  // the host died before the signal was set
  setpgid(0, 0);
  for (size_t i = 0; i < inherited.size(); ++i) {
    if (dup2(inherited[i], static_cast<int>(3 + i)) < 0) _exit(127);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0], argv, envp);
  const int err = errno;
  while (write(error_pipe, &err, sizeof err) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Starts the program; its pid, or the errno of the failed start.
Result<pid_t> Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::vector<int>& inherited = {}) {
  const std::vector<std::string> env = MergedEnvironment(environment);
  const std::vector<char*> raw_argv = NullTerminated(argv);
  const std::vector<char*> raw_env = NullTerminated(env);
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return Result<pid_t>::Error(std::strerror(errno));
  const pid_t host = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(error_pipe[0]);
    BecomeProgram(raw_argv.data(), raw_env.data(), host, error_pipe[1], inherited);
  }
  const int fork_error = errno;
  close(error_pipe[1]);
  if (pid < 0) {
    close(error_pipe[0]);
    return Result<pid_t>::Error(std::strerror(fork_error));
  }
  setpgid(pid, pid);  // also from here, so that the group exists before any kill
  // The pipe closes on a successful exec; a failed one writes its errno.
  int exec_error = 0;
  ssize_t n;
  while ((n = read(error_pipe[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close(error_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return Result<pid_t>::Error(std::strerror(exec_error));
  }
  return pid;
}

// True once `pid` has ended, or when it cannot be waited for; the process is
// left unreaped (a zombie keeps its id, so the group id cannot be reused
// before the group is killed).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc == -1 && errno == EINTR);
  return rc == -1 || info.si_pid == pid;
}

// The wait status of `pid`, or nullopt when it cannot be had (the child was
// reaped elsewhere, for instance with SIGCHLD ignored).
std::optional<int> Reap(pid_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace

Result<pid_t> StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::vector<int>& inherited) {
  // Copies out of the way of the numbers they take in the child.
  std::vector<int> copies;
  for (const int fd : inherited) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3 + static_cast<int>(inherited.size()));
    if (copy < 0) {
      const int err = errno;
      for (const int c : copies) close(c);
      return Result<pid_t>::Error(std::strerror(err));
    }
    copies.push_back(copy);
  }
  auto started = Start(argv, environment, copies);
  for (const int c : copies) close(c);
  return started;
}

void EndProgram(pid_t pid) {
  kill(-pid, SIGKILL);
  Reap(pid);
}

Result<ProcessOutcome> RunBounded(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (options.stop.stop_requested()) return Result<ProcessOutcome>::Error("cancelled");
  auto started = Start(argv, options.environment);
  if (!started.ok()) return Result<ProcessOutcome>::Error(started.error());
  const pid_t pid = *started;

  ProcessOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + options.bound;
  auto pause = std::chrono::milliseconds(2);
  while (!HasEnded(pid)) {
    if (options.stop.stop_requested()) {
      outcome.stopped = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);  // the hung or stopped program, or what it left running
  const std::optional<int> status = Reap(pid);
  if (!outcome.timed_out && !outcome.stopped && status && WIFEXITED(*status)) {
    outcome.exited = true;
    outcome.exit_status = WEXITSTATUS(*status);
  }
  return outcome;
}

}  // namespace corvalinde::pdf_print
