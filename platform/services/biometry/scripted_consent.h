// ScriptedConsent: the harness's Consent, answered from a script.
//
// Harness controls (never reachable from a page):
//   "biometry.script"  {available?: bool, answer?: "allow"|"cancel"|"deny"} -> null
//        sets whether consent is available and how every later prompt is
//        answered, until the next script (at start: unavailable, "allow")
//   "biometry.prompts" {} -> [{reason, cancelTitle}, ...]  the prompts asked so far
//   "biometry.reset"   {} -> null  back to the start state, prompts forgotten
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/services/biometry/consent.h"

namespace corvalinde {

class Dispatcher;

class ScriptedConsent final : public Consent {
 public:
  ConsentResult Check() override;
  ConsentResult Ask(const std::string& reason, const std::string& cancel_title) override;

  static void AddHarnessControls(Dispatcher& dispatcher, std::shared_ptr<ScriptedConsent> consent);

 private:
  struct Prompt {
    std::string reason, cancel_title;
  };
  std::mutex mutex_;
  bool available_ = false;
  ConsentAnswer answer_ = ConsentAnswer::kGranted;
  std::vector<Prompt> prompts_;
};

}  // namespace corvalinde
