// The harness's chosen crash (see crash_point.h).
#include "platform/harness/crash_point.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace corvalinde {

namespace {

struct CrashPoint {
  std::string command;
  long count = 0;
  std::string text;
};

// The chosen point, read once; an empty command when none is chosen.
const CrashPoint& Chosen() {
  static const CrashPoint point = [] {
    CrashPoint p;
    const char* value = std::getenv("CORVALINDE_HARNESS_CRASH_AT");
    if (value == nullptr) return p;
    std::istringstream in(value);
    in >> p.command >> p.count;
    // Takes the rest of the line, so the text may contain spaces.
    std::getline(in >> std::ws, p.text);
    // A missing or unreadable count ends up as 0 and switches the crash off.
    if (p.count <= 0) p.command.clear();
    return p;
  }();
  return point;
}

std::atomic<long> seen{0};

}  // namespace

void CrashIfChosen(const Call& call) {
  const CrashPoint& point = Chosen();
  if (point.command.empty() || call.command != point.command) return;
  // dump() writes compact JSON, so the text must match without blanks after colons or commas.
  if (!point.text.empty() && call.args.dump().find(point.text) == std::string::npos) return;
  // Only matching calls advance the counter, and the atomic increment lets exactly one thread
  // reach the chosen number.
  if (++seen != point.count) return;
  std::fprintf(stderr, "harness: crashing at call %ld of %s\n", point.count, point.command.c_str());
  ::raise(SIGKILL);
}

}  // namespace corvalinde
