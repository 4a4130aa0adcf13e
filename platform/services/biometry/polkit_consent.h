// PolkitConsent: Consent through polkit (org.freedesktop.PolicyKit1 on the
// system bus, GDBus).
//
// It asks CheckAuthorization for the action
// "fr.corvalinde.desktop.unlock-saved-login" (allow_active auth_self,
// installed from config/fr.corvalinde.desktop.policy into
// /usr/share/polkit-1/actions/) for this process's system-bus name, with
// user interaction allowed: the session's authentication agent asks for the
// user's own password. Unavailable when the system bus, the authority or the
// action is missing, or when no agent answers. A stop request (the program is
// closing) cancels a prompt still waiting: the answer is then kCancelled.
#pragma once

#include <stop_token>

#include "platform/services/biometry/consent.h"

namespace corvalinde {

inline constexpr const char* kConsentActionId = "fr.corvalinde.desktop.unlock-saved-login";

class PolkitConsent final : public Consent {
 public:
  explicit PolkitConsent(std::stop_token stop = {}) : stop_(std::move(stop)) {}
  ConsentResult Check() override;
  ConsentResult Ask(const std::string& reason, const std::string& cancel_title) override;

 private:
  const std::stop_token stop_;
};

}  // namespace corvalinde
