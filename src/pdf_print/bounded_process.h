// Running a program to its end, with a bound on how long it may take.
//
// The program starts in a process group of its own, with the host's standard
// streams and environment (plus the given overrides) and no shell in
// between. When it has ended, when the bound is reached, or when the caller
// asks to stop, the whole group is killed, so that helpers a browser leaves
// behind cannot outlive the call. The program also gets a parent-death
// signal: it is killed when the host dies, even by SIGKILL.
//
//   auto run = RunBounded({"/usr/bin/chromium", "--headless", url}, 120s);
//   if (!run.ok()) ...                 // could not be started: errno text
//   if (run->timed_out || !run->exited || run->exit_status != 0) ...
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/common/result.h"

namespace corvalinde::pdf_print {

struct ProcessOutcome {
  bool timed_out = false;  // the bound was reached and the group killed
  bool stopped = false;    // the caller asked to stop and the group was killed
  bool exited = false;     // ended by exit() rather than by a signal, and waited for
  int exit_status = -1;    // valid when `exited`
};

struct ProcessOptions {
  std::chrono::milliseconds bound{120000};
  std::stop_token stop;                   // a stop request ends the program at once
  std::vector<std::string> environment;   // "NAME=value" entries that replace or add to the host's
};

// Starts argv[0] (an absolute path) with `argv` and waits for it, at most
// options.bound. Returns the system's description of the error when the
// program cannot be started (nothing is started once a stop was requested:
// "cancelled"). A program that could not be waited for (its status was
// taken by someone else) is reported as not `exited`, never as a success.
// Blocks the calling thread; thread-safe.
Result<ProcessOutcome> RunBounded(const std::vector<std::string>& argv, const ProcessOptions& options);

// Starts argv[0] as RunBounded does (own process group, parent-death signal,
// `environment` over the host's) and leaves it running; the descriptors of
// `inherited` become its descriptors 3, 4, ... Its pid, or the system's text.
Result<pid_t> StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::vector<int>& inherited);

// Kills the whole group of a program from StartProgram and waits for it.
void EndProgram(pid_t pid);

}  // namespace corvalinde::pdf_print
