/*
 * Registers the dialog operations with the dispatcher and chooses what shows the dialogs: GTK, or
 * in the harness a scripted backend. One backend and one DialogFolders are made per registration
 * and shared by the handlers, so a folder remembered by one call is there for the next. The
 * harness controls hold the same two objects, which is how a queued answer reaches the next
 * dialog. Open and save reply later through a Responder, while message returns its reply directly.
 */
#include "platform/services/dialog/dialog_service.h"

#include <memory>

namespace corvalinde {

namespace {

void AddHarnessControls(Dispatcher& dispatcher, const std::shared_ptr<ScriptedDialogBackend>& script,
                        const std::shared_ptr<DialogFolders>& folders) {
  dispatcher.AddHarnessControl("dialog.script", [script](const Call& call) {
    auto operation = call.args.find("operation");
    if (operation == call.args.end() || !operation->is_string()) {
      return Reply::Error("dialog.script needs {\"operation\": \"open\" or \"save\", \"answer\": ...}");
    }
    // A missing answer counts as null: the dialog closes without a choice.
    const json answer = call.args.contains("answer") ? call.args["answer"] : json(nullptr);
    if (auto queued = script->Script(operation->get<std::string>(), answer); !queued.ok()) {
      return Reply::Error(queued.error());
    }
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("dialog.messages", [script](const Call&) { return Reply::Json(script->TakeMessages()); });
  dispatcher.AddHarnessControl("dialog.requests", [script](const Call&) { return Reply::Json(script->TakeRequests()); });
  dispatcher.AddHarnessControl("dialog.reset", [script, folders](const Call&) {
    script->Reset();
    // Remembered folders go too, or one test's choice would move the next test's starting folder.
    folders->Forget();
    return Reply::Json(nullptr);
  });
}

}  // namespace

void RegisterDialogService(Dispatcher& dispatcher, const HostEnvironment& env) {
  auto folders = std::make_shared<DialogFolders>();
  std::shared_ptr<DialogBackend> backend;
  if (env.harness) {
    // Kept under its concrete type first, as the controls need Script and the Take methods, which
    // DialogBackend lacks.
    auto script = std::make_shared<ScriptedDialogBackend>();
    AddHarnessControls(dispatcher, script, folders);
    backend = script;
  } else {
    backend = std::make_shared<GtkDialogBackend>();
  }
  dispatcher.AddAsyncOperation("dialog", "open", [env, backend, folders](const Call& call, Responder respond) {
    dialog_ops::Open(env, *backend, folders, call, std::move(respond));
  });
  dispatcher.AddAsyncOperation("dialog", "save", [env, backend, folders](const Call& call, Responder respond) {
    dialog_ops::Save(env, *backend, folders, call, std::move(respond));
  });
  dispatcher.AddOperation("dialog", "message", Runs::kInline,
                          [backend](const Call& call) { return dialog_ops::Message(*backend, call); });
}

}  // namespace corvalinde
