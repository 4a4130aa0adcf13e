// Consent: asking the person at the computer to confirm that it is them,
// the Linux stand-in for a Windows Hello verification.
//
// The program asks polkit (polkit_consent.h); the harness answers from a
// script (scripted_consent.h).
#pragma once

#include <string>

namespace corvalinde {

enum class ConsentAnswer {
  kGranted,      // the person confirmed
  kCancelled,    // the person dismissed the prompt
  kDenied,       // the confirmation failed or was refused
  kUnavailable,  // nobody can be asked here (no authority, action or agent)
};

struct ConsentResult {
  ConsentAnswer answer = ConsentAnswer::kUnavailable;
  std::string detail;  // why, for kUnavailable and kDenied; may be empty
};

class Consent {
 public:
  virtual ~Consent() = default;
  // Whether a confirmation can be asked at all; kGranted or kUnavailable,
  // without asking anybody. Returns within a few seconds.
  virtual ConsentResult Check() = 0;
  // Asks for a confirmation, showing `reason`; blocks until the person
  // answers (call it on a worker thread).
  virtual ConsentResult Ask(const std::string& reason, const std::string& cancel_title) = 0;
};

}  // namespace corvalinde
