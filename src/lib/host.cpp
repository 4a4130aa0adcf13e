// Assembly of the host: services in their registration order, then commands.
#include "src/lib/host.h"

#include <sodium.h>

#include <thread>

#include "platform/folders/folders.h"
#include "src/email_client/open_email_client.h"
#include "src/pdf_image/optimize_image.h"
#include "src/pdf_print/print_html_to_pdf.h"
#include "platform/services/biometry/biometry_service.h"
#include "platform/services/credentials/credential_store.h"
#include "platform/services/vault/vault_service.h"
#include "src/lib/keyring_commands.h"
#include "src/lib/account_db_commands.h"

namespace corvalinde {

Result<std::unique_ptr<Host>> BuildHost(bool harness) {
  using R = Result<std::unique_ptr<Host>>;
  if (sodium_init() < 0) return R::Error("libsodium could not be initialised");
  auto app_data = folders::AppData();
  if (!app_data.ok()) return R::Error(app_data.error());
  auto local_data = folders::LocalData();
  if (!local_data.ok()) return R::Error("could not resolve app local data path");

  auto host = std::make_unique<Host>();
  host->env.app_data = *app_data;
  host->env.local_data = *local_data;
  host->env.harness = harness;
  host->capability = main_window_capability(*app_data);
  host->env.capability = host->capability.get();
  host->pool = std::make_unique<WorkerPool>(std::max(4u, std::thread::hardware_concurrency()));
  host->dispatcher = std::make_unique<Dispatcher>(*host->pool, host->capability.get());
  Dispatcher& d = *host->dispatcher;

  // The program's own commands.
  pdf_print::RegisterPrintHtmlToPdf(d, host->env);
  pdf_image::RegisterOptimizeImageForPdf(d, host->env);
  email_client::RegisterOpenEmailClient(d, host->env);
  // One credential store for the refresh token and the protected data.
  auto credentials = CreateCredentialStore(d, host->env);
  RegisterBiometryService(d, host->env, credentials);  // service 7
  RegisterKeyringCommands(d, credentials);
  RegisterAccountDbCommands(d, host->env);
  return host;
}

Status setup_app(Host& host) { return RegisterVaultService(*host.dispatcher, host.env); }

}  // namespace corvalinde
