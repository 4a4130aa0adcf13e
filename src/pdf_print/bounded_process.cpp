// Running a program with a bound on its duration (see bounded_process.h).
#include "src/pdf_print/bounded_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace corvalinde::pdf_print {

namespace {

// posix_spawn attributes: a new process group led by the child, an empty
// signal mask and default signal actions (the host may block or handle some).
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

// True once `pid` has ended; the process is left unreaped (a zombie keeps
// its id, so the group id cannot be reused before the group is killed).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc == -1 && errno == EINTR);
  return rc == -1 || info.si_pid == pid;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return status;
}

}  // namespace

Result<ProcessOutcome> RunBounded(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds bound) {
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = 0;
  const int err = posix_spawn(&pid, raw[0], nullptr, &attributes.attr, raw.data(), environ);
  if (err != 0) return Result<ProcessOutcome>::Error(std::strerror(err));

  ProcessOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto pause = std::chrono::milliseconds(2);
  while (!HasEnded(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);  // the hung program, or what it left running
  const int status = Reap(pid);
  if (!outcome.timed_out && WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_status = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace corvalinde::pdf_print
