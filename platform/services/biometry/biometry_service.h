// The user-verification service on the bridge: "plugin:biometry|<operation>",
// the Linux stand-in for Windows Hello and its protected data.
//
// Consent is asked through Consent (polkit in the program, a script in the
// harness); protected data lives in the CredentialStore (the Secret
// Service), one entry per domain and name: service "<domain>.biometry",
// user "<name>". Operations run as long waits (Runs::kWait): a prompt waits
// for the person.
//
// Operations and answer shapes (arguments are a JSON object):
//   status       {}                                  -> {isAvailable: bool, error?: text, errorCode?: text}
//        isAvailable false carries error (why) and errorCode "biometryNotAvailable"
//   authenticate {reason, cancelTitle?}              -> null
//   has_data     {domain, name}                      -> bool
//   get_data     {domain, name, reason, cancelTitle?} -> {domain, name, data: text}
//        asks for consent first; rejects when nothing is stored (before asking)
//   set_data     {domain, name, data: text}          -> null (replaces earlier data)
//   remove_data  {domain, name}                      -> null (also when nothing is stored)
// Rejections are texts for the person (through errorMessage on the page):
//   kNotAvailableText, kCancelledText, kDeniedText, kNoDataText, each
//   possibly followed by " (" detail ")"; store failures as the store's text.
#pragma once

#include <memory>

#include "platform/bridge/call.h"
#include "platform/services/biometry/consent.h"
#include "platform/services/credentials/credential_store.h"

namespace corvalinde {

class Dispatcher;
struct HostEnvironment;

inline constexpr const char* kNotAvailableText =
    "La vérification de l'utilisateur n'est pas disponible sur ce poste.";
inline constexpr const char* kCancelledText = "Vérification annulée.";
inline constexpr const char* kDeniedText = "Vérification refusée.";
inline constexpr const char* kNoDataText = "Aucune donnée protégée n'est enregistrée.";

class BiometryService {
 public:
  BiometryService(std::shared_ptr<Consent> consent, std::shared_ptr<CredentialStore> store);

  Reply ReadStatus(const Call& call);
  Reply Authenticate(const Call& call);
  Reply HasData(const Call& call);
  Reply GetData(const Call& call);
  Reply SetData(const Call& call);
  Reply RemoveData(const Call& call);

 private:
  // Asks for consent; the rejection reply when it was not given.
  std::optional<Reply> RequireConsent(const Call& call);

  std::shared_ptr<Consent> consent_;
  std::shared_ptr<CredentialStore> store_;
};

// Registers the six operations: polkit consent in the program, scripted
// consent with its "biometry.*" harness controls when env.harness.
void RegisterBiometryService(Dispatcher& dispatcher, const HostEnvironment& env,
                             std::shared_ptr<CredentialStore> store);

}  // namespace corvalinde
