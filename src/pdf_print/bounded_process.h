// Running a program to its end, with a bound on how long it may take.
//
// The program starts in a process group of its own, with the host's standard
// streams and environment and no shell in between. When it has ended, or
// when the bound is reached, the whole group is killed, so that helpers a
// browser leaves behind cannot outlive the call.
//
//   auto run = RunBounded({"/usr/bin/chromium", "--headless", url}, 120s);
//   if (!run.ok()) ...                 // could not be started: errno text
//   if (run->timed_out || run->exit_status != 0) ...
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/common/result.h"

namespace corvalinde::pdf_print {

struct ProcessOutcome {
  bool timed_out = false;  // the bound was reached and the group killed
  bool exited = false;     // ended by exit() rather than by a signal
  int exit_status = -1;    // valid when `exited`
};

// Starts argv[0] (an absolute path) with `argv` and waits for it, at most
// `bound`. Returns the system's description of the error when the program
// cannot be started. Blocks the calling thread; thread-safe.
Result<ProcessOutcome> RunBounded(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds bound);

}  // namespace corvalinde::pdf_print
