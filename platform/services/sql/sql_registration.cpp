// Wires the SQL service into the dispatcher with the program's scope.
#include <memory>

#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/services/host_environment.h"
#include "platform/services/sql/sql_connection.h"
#include "platform/services/sql/sql_service.h"

namespace corvalinde::sql {

void RegisterSqlService(Dispatcher& dispatcher, const HostEnvironment& env) {
  const Capability* capability = env.capability;
  // Shared by the handlers: the service lives as long as the dispatcher.
  auto service = std::make_shared<SqlService>(env.app_data, [capability](const fs::path& p, Judge judge) {
    return capability != nullptr ? ResolveInScope(capability->paths(), p, judge) : std::nullopt;
  });
  // Asynchronous operations are handed over on the delivering thread, in
  // the page's order; each connection keeps that order.
  dispatcher.AddAsyncOperation("sql", "load", [service](const Call& c, Responder r) { service->Load(c, std::move(r)); });
  dispatcher.AddAsyncOperation("sql", "execute", [service](const Call& c, Responder r) { service->Execute(c, std::move(r)); });
  dispatcher.AddAsyncOperation("sql", "execute_batch",
                               [service](const Call& c, Responder r) { service->ExecuteBatch(c, std::move(r)); });
  dispatcher.AddAsyncOperation("sql", "execute_rows",
                               [service](const Call& c, Responder r) { service->ExecuteRows(c, std::move(r)); });
  dispatcher.AddAsyncOperation("sql", "execute_group",
                               [service](const Call& c, Responder r) { service->ExecuteGroup(c, std::move(r)); });
  dispatcher.AddAsyncOperation("sql", "select", [service](const Call& c, Responder r) { service->Select(c, std::move(r)); });
  dispatcher.AddAsyncOperation("sql", "select_batch",
                               [service](const Call& c, Responder r) { service->SelectBatch(c, std::move(r)); });
  dispatcher.AddAsyncOperation("sql", "backup", [service](const Call& c, Responder r) { service->Backup(c, std::move(r)); });
  dispatcher.AddAsyncOperation("sql", "close", [service](const Call& c, Responder r) { service->Close(c, std::move(r)); });
  // A page that goes away leaves no transaction, and so no lock, behind.
  dispatcher.OnPageGone([service] { service->PageGone(); });
  if (!env.harness) return;
  // Tests shorten the idle limit of transactions ({ms}); "sql.reset" restores it.
  dispatcher.AddHarnessControl("sql.idle_transaction_limit", [service](const Call& call) {
    auto ms = call.args.find("ms");
    if (ms == call.args.end() || !ms->is_number_integer() || ms->get<int64_t>() <= 0) {
      return Reply::Error("sql.idle_transaction_limit: expected {ms: a positive integer}");
    }
    service->SetIdleTransactionLimit(std::chrono::milliseconds(ms->get<int64_t>()));
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("sql.reset", [service](const Call&) {
    service->SetIdleTransactionLimit(kIdleTransactionLimit);
    return Reply::Json(nullptr);
  });
}

}  // namespace corvalinde::sql
