// The file dialog service ("plugin:dialog|open", "save", "message").
//
// A file picked in the open or save dialog is granted to the file system
// service until the program ends, before the page receives its path:
// picked files exactly, picked folders with their direct entries (or their
// whole tree when asked "recursive").
#pragma once

#include <memory>

#include "platform/bridge/dispatcher.h"
#include "platform/services/dialog/dialog_backend.h"
#include "platform/services/dialog/dialog_folders.h"
#include "platform/services/host_environment.h"

namespace corvalinde {

// Provides open, save and message. Open and save dialogs start where
// DialogFolders places them. In the harness (env.harness) the dialogs
// answer from a script, steered with these harness controls:
//   "dialog.script"   {"operation": "open"|"save", "answer": null | path | [paths]} -> null
//                     queues the answer of the next such dialog (null: closed
//                     without a choice); a dialog with nothing queued fails
//                     with "no scripted answer for the open dialog".
//   "dialog.messages" {} -> [{"message", "title", "kind"}] shown since the last read
//   "dialog.requests" {} -> [{"operation", "options"}] of the dialogs shown since the last read,
//                     the options with their "startFolder" and "proposedName"
//   "dialog.reset"    {} -> null: forgets queued answers, messages, requests
//                     and the folders chosen before
void RegisterDialogService(Dispatcher& dispatcher, const HostEnvironment& env);

namespace dialog_ops {
// {options?: {title, filters: [{name, extensions}], multiple, directory,
// recursive, defaultPath}} -> null (no choice), the picked path, or with
// multiple a list of paths.
void Open(const HostEnvironment& env, DialogBackend& backend, std::shared_ptr<DialogFolders> folders, const Call& call,
          Responder respond);
// {options?: {title, filters, defaultPath}} -> null or the chosen path.
void Save(const HostEnvironment& env, DialogBackend& backend, std::shared_ptr<DialogFolders> folders, const Call& call,
          Responder respond);
// {message, options?: {title, kind: "info"|"warning"|"error"}} -> null at
// once; the message box stays until the user closes it.
Reply Message(DialogBackend& backend, const Call& call);
}  // namespace dialog_ops

}  // namespace corvalinde
