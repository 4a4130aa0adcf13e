// A chosen crash of the harness, for tests of what a killed program leaves
// behind: with CORVALINDE_HARNESS_CRASH_AT="<command> <n> [<text>]" in its
// environment, the harness kills itself (SIGKILL: nothing more runs, no
// file is closed cleanly) when the n-th call of <command> whose JSON
// arguments hold <text> arrives, before that call runs.
//
//   CORVALINDE_HARNESS_CRASH_AT="plugin:fs|rename 3"          // the third rename
//   CORVALINDE_HARNESS_CRASH_AT="plugin:sql|execute 1 COMMIT"  // at the first commit
#pragma once

#include "platform/bridge/call.h"

namespace corvalinde {

// Kills the process when `call` is the chosen one; returns otherwise.
// Thread-safe; without the variable it only reads it once.
void CrashIfChosen(const Call& call);

}  // namespace corvalinde
