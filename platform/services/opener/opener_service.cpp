/*
 * Chooses once, at registration, who receives the hand-offs: a recorder that harness controls can
 * read and script, or the desktop launcher. The operations share that one launcher, so in the
 * harness the controls see what the operations handed over.
 */
#include "platform/services/opener/opener_service.h"

namespace corvalinde {

void RegisterOpenerService(Dispatcher& dispatcher, const HostEnvironment& env) {
  std::shared_ptr<Launcher> launcher;
  if (env.harness) {
    auto recorder = std::make_shared<RecordingLauncher>();
    dispatcher.AddHarnessControl("opener.opened", [recorder](const Call&) { return Reply::Json(recorder->Take()); });
    dispatcher.AddHarnessControl("opener.script_failure", [recorder](const Call& call) {
      const auto it = call.args.find("error");
      // Checked before anything changes: {"error": 5} is refused and the earlier script stays in
      // force, while a missing key or null clears it.
      if (it != call.args.end() && !it->is_null() && !it->is_string()) return Reply::Error("error: a text or null");
      recorder->ScriptFailure(it == call.args.end() || it->is_null() ? std::nullopt
                                                                     : std::optional<std::string>(it->get<std::string>()));
      return Reply::Json(nullptr);
    });
    dispatcher.AddHarnessControl("opener.reset", [recorder](const Call&) {
      recorder->Take();
      recorder->ScriptFailure(std::nullopt);
      return Reply::Json(nullptr);
    });
    launcher = recorder;
  } else {
    launcher = std::make_shared<SystemLauncher>();
  }
  using Operation = Reply (*)(const HostEnvironment&, Launcher&, const Call&);
  const std::pair<const char*, Operation> operations[] = {
      {"open_url", opener_ops::OpenUrl},
      {"open_path", opener_ops::OpenPath},
      {"reveal_item_in_dir", opener_ops::RevealItemInDir},
  };
  for (const auto& [name, operation] : operations) {
    // The handler keeps its own copy of env and a share of the launcher, since it runs long after
    // this function has returned.
    dispatcher.AddOperation("opener", name, Runs::kWait, [env, launcher, operation = operation](const Call& call) {
      return operation(env, *launcher, call);
    });
  }
}

}  // namespace corvalinde
