// Assembly of the host: services in their registration order, then commands.
#include "src/lib/host.h"

#include <sodium.h>

#include "platform/folders/folders.h"
#include "platform/services/biometry/biometry_service.h"
#include "platform/services/credentials/credential_store.h"
#include "platform/services/dialog/dialog_service.h"
#include "platform/services/fs/fs_service.h"
#include "platform/services/http/http_service.h"
#include "platform/services/opener/opener_service.h"
#include "platform/services/os/os_service.h"
#include "platform/services/path/path_service.h"
#include "platform/services/resources/resources_service.h"
#include "platform/services/sql/sql_service.h"
#include "platform/services/vault/vault_service.h"
#include "src/email_client/open_email_client.h"
#include "src/lib/account_db_commands.h"
#include "src/lib/keyring_commands.h"
#include "src/lib/refresh_exchange.h"
#include "src/pdf_image/optimize_image.h"
#include "src/pdf_print/print_html_to_pdf.h"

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
  host->dispatcher = std::make_unique<Dispatcher>(host->capability.get());
  Dispatcher& d = *host->dispatcher;

  // One credential store for the refresh token and the protected data. It is
  // reached on the page's first call, not on a thread at start: a GIO client
  // made while WebKit registers its types on the main thread can deadlock in
  // GLib's type system.
  auto credentials = CreateCredentialStore(d, host->env);

  // Platform services, in their registration order; the window state (8) is
  // kept by the window itself, the vault (9) comes with the setup hook.
  RegisterDialogService(d, host->env);                 // 1
  RegisterOpenerService(d, host->env);                 // 2
  sql::RegisterSqlService(d, host->env);               // 3
  RegisterFsService(d, host->env);                     // 4
  http::RegisterHttpService(d, host->env);             // 5
  RegisterOsService(d, host->env);                     // 6
  RegisterBiometryService(d, host->env, credentials);  // 7
  RegisterPathService(d, host->env);
  RegisterResourcesService(d, host->env);

  // The program's own commands.
  RegisterKeyringCommands(d, credentials);
  RegisterRefreshExchange(d, credentials);
  pdf_print::RegisterPrintHtmlToPdf(d, host->env);
  pdf_image::RegisterOptimizeImageForPdf(d, host->env);
  pdf_image::RegisterCompressPhoto(d, host->env);
  email_client::RegisterOpenEmailClient(d, host->env);
  RegisterAccountDbCommands(d, host->env);
  return host;
}

Status setup_app(Host& host) { return RegisterVaultService(*host.dispatcher, host.env); }

}  // namespace corvalinde
