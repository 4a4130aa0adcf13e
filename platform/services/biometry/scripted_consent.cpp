// Scripted consent of the harness and its controls.
#include "platform/services/biometry/scripted_consent.h"

#include "platform/bridge/dispatcher.h"

namespace corvalinde {

ConsentResult ScriptedConsent::Check() {
  std::lock_guard lock(mutex_);
  if (!available_) return {ConsentAnswer::kUnavailable, "scripted: unavailable"};
  return {ConsentAnswer::kGranted, ""};
}

ConsentResult ScriptedConsent::Ask(const std::string& reason, const std::string& cancel_title) {
  std::lock_guard lock(mutex_);
  if (!available_) return {ConsentAnswer::kUnavailable, "scripted: unavailable"};
  // Recorded before the answer is given, so cancelled and denied prompts are listed too. Requests
  // made while unavailable returned above and leave no trace.
  prompts_.push_back({reason, cancel_title});
  return {answer_, answer_ == ConsentAnswer::kDenied ? "scripted: denied" : ""};
}

void ScriptedConsent::AddHarnessControls(Dispatcher& dispatcher,
                                         std::shared_ptr<ScriptedConsent> consent) {
  dispatcher.AddHarnessControl("biometry.script", [consent](const Call& call) {
    auto available = call.args.find("available");
    auto answer = call.args.find("answer");
    // Both arguments are checked before anything is stored, so a rejected script changes nothing:
    // {"available": true, "answer": "maybe"} leaves consent unavailable if it was so before.
    if (available != call.args.end() && !available->is_boolean()) {
      return Reply::Error("`available` must be a boolean");
    }
    ConsentAnswer next = ConsentAnswer::kGranted;
    if (answer != call.args.end()) {
      // A value that is not a string becomes an empty text and ends in the error branch.
      const std::string a = answer->is_string() ? answer->get<std::string>() : "";
      if (a == "allow") next = ConsentAnswer::kGranted;
      else if (a == "cancel") next = ConsentAnswer::kCancelled;
      else if (a == "deny") next = ConsentAnswer::kDenied;
      else return Reply::Error("`answer` must be allow, cancel or deny");
    }
    std::lock_guard lock(consent->mutex_);
    // An argument left out keeps its earlier setting, so a test can change the answer alone.
    if (available != call.args.end()) consent->available_ = available->get<bool>();
    if (answer != call.args.end()) consent->answer_ = next;
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("biometry.prompts", [consent](const Call&) {
    std::lock_guard lock(consent->mutex_);
    json list = json::array();
    for (const auto& p : consent->prompts_) {
      list.push_back({{"reason", p.reason}, {"cancelTitle", p.cancel_title}});
    }
    return Reply::Json(list);
  });
  dispatcher.AddHarnessControl("biometry.reset", [consent](const Call&) {
    std::lock_guard lock(consent->mutex_);
    // These values repeat the member initializers of the class and have to be changed together
    // with them.
    consent->available_ = false;
    consent->answer_ = ConsentAnswer::kGranted;
    consent->prompts_.clear();
    return Reply::Json(nullptr);
  });
}

}  // namespace corvalinde
