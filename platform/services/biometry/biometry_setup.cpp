// Registration of the user-verification service on the dispatcher.
#include "platform/bridge/dispatcher.h"
#include "platform/services/biometry/biometry_service.h"
#include "platform/services/biometry/polkit_consent.h"
#include "platform/services/biometry/scripted_consent.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

void RegisterBiometryService(Dispatcher& dispatcher, const HostEnvironment& env,
                             std::shared_ptr<CredentialStore> store) {
  // The scripted object is kept under its own type until its controls are added, because they need
  // more than the Consent interface offers.
  std::shared_ptr<Consent> consent;
  if (env.harness) {
    auto scripted = std::make_shared<ScriptedConsent>();
    ScriptedConsent::AddHarnessControls(dispatcher, scripted);
    consent = scripted;
  } else {
    // The dispatcher's stop token lets a closing program end a prompt that is still waiting for
    // the person.
    consent = std::make_shared<PolkitConsent>(dispatcher.stopping());
  }
  auto service = std::make_shared<BiometryService>(consent, std::move(store));
  using Op = Reply (BiometryService::*)(const Call&);
  const std::pair<const char*, Op> ops[] = {
      {"status", &BiometryService::ReadStatus},
      {"authenticate", &BiometryService::Authenticate},
      {"has_data", &BiometryService::HasData},
      {"get_data", &BiometryService::GetData},
      {"set_data", &BiometryService::SetData},
      {"remove_data", &BiometryService::RemoveData},
  };
  // Each handler holds its own copy of the service pointer, so the service lives as long as the
  // handlers registered here. The method pointer is copied as well, since the table is gone once
  // this function returns.
  for (const auto& [name, op] : ops) {
    dispatcher.AddOperation("biometry", name, Runs::kWait,
                            [service, op = op](const Call& call) { return ((*service).*op)(call); });
  }
}

}  // namespace corvalinde
