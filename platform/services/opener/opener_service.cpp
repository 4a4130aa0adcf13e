#include "platform/services/opener/opener_service.h"

namespace corvalinde {

void RegisterOpenerService(Dispatcher& dispatcher, const HostEnvironment& env) {
  std::shared_ptr<Launcher> launcher;
  if (env.harness) {
    auto recorder = std::make_shared<RecordingLauncher>();
    dispatcher.AddHarnessControl("opener.opened", [recorder](const Call&) { return Reply::Json(recorder->Take()); });
    dispatcher.AddHarnessControl("opener.reset", [recorder](const Call&) {
      recorder->Take();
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
    dispatcher.AddOperation("opener", name, Runs::kWait, [env, launcher, operation = operation](const Call& call) {
      return operation(env, *launcher, call);
    });
  }
}

}  // namespace corvalinde
