// The host command `open_email_client` (see open_email_client.h).
#include "src/email_client/open_email_client.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/bridge/args.h"
#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/bridge/scoped_path.h"
#include "platform/services/host_environment.h"
#include "src/email_client/mail_addresses.h"

namespace corvalinde::email_client {

namespace {

// realpath(3): the canonical absolute path, links followed; errno on failure.
Result<fs::path> Canonical(const std::string& path) {
  // The caller's buffer spares a free(), and a path that does not fit in it fails with an errno
  // like other failures.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return Result<fs::path>::Error(std::strerror(errno));
  return fs::path(resolved);
}

// One line "Fichier à joindre : <path>" per file, each after a line break.
std::string FilesToAttach(const std::vector<fs::path>& files) {
  // The break comes before each line, so the result can be appended straight to a message, and no
  // files give an empty string.
  std::string lines;
  for (const auto& file : files) lines += "\nFichier à joindre : " + file.string();
  return lines;
}

// The `error` argument of a scripted failure: a text, or null (or absent) to end it.
Result<std::optional<std::string>> ScriptedError(const Call& call) {
  using R = Result<std::optional<std::string>>;
  // The outer Result says whether the argument was usable, the inner optional whether a failure is
  // to be scripted. So {"error": 3} is an error, while {"error": null} and {} both succeed with an
  // empty optional.
  const auto it = call.args.find("error");
  if (it == call.args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return R::Error("error: a text or null");
  return std::optional<std::string>(it->get<std::string>());
}

json RecordJson(const RecordingDesktopLauncher::Record& record) {
  return {{"clipboard", record.clipboard}, {"opened", record.opened}, {"shown", record.shown}, {"composed", record.composed}};
}

// Each handler captures its own copy of the shared pointer, so the recorder lives as long as the
// handlers do. It must be the same object the command uses, or the scripts would have no effect on
// it.
void AddHarnessControls(Dispatcher& dispatcher, std::shared_ptr<RecordingDesktopLauncher> desktop) {
  dispatcher.AddHarnessControl("email.launched", [desktop](const Call&) {
    return Reply::Json(RecordJson(desktop->Recorded()));
  });
  dispatcher.AddHarnessControl("email.script_launch_failure", [desktop](const Call& call) {
    auto error = ScriptedError(call);
    // A bad argument returns before the recorder is touched, so the failure scripted earlier stays
    // in force.
    if (!error.ok()) return Reply::Error(error.error());
    desktop->ScriptLaunchFailure(std::move(*error));
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("email.script_file_manager_failure", [desktop](const Call& call) {
    auto error = ScriptedError(call);
    if (!error.ok()) return Reply::Error(error.error());
    desktop->ScriptFileManagerFailure(std::move(*error));
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("email.script_clipboard_failure", [desktop](const Call& call) {
    // Called without "fail", the control turns the failure on; {"fail": false} turns it off.
    desktop->ScriptClipboardFailure(call.args.value("fail", true));
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("email.script_attachments", [desktop](const Call& call) {
    desktop->ScriptAttachments(call.args.value("accept", true));
    return Reply::Json(nullptr);
  });
  dispatcher.AddHarnessControl("email.reset", [desktop](const Call&) {
    desktop->Reset();
    return Reply::Json(nullptr);
  });
}

}  // namespace

Result<std::vector<fs::path>> ResolveAttachments(const std::vector<std::string>& attachments,
                                                 const PathAccess& paths) {
  using R = Result<std::vector<fs::path>>;
  // All or nothing: the first bad attachment returns an error and the paths collected so far are
  // dropped.
  std::vector<fs::path> kept;
  for (const auto& attachment : attachments) {
    const std::string trimmed(TrimWhiteSpace(attachment));
    if (trimmed.empty()) continue;
    std::error_code ec;
    // The error_code overload does not throw. It follows links, so a dangling link counts as
    // absent.
    const bool present = fs::exists(trimmed, ec);
    auto resolved = Canonical(trimmed);
    // Something is there but has no canonical path, so the system's reason is added to tell this
    // case from a plain missing file.
    if (present && !resolved.ok()) {
      return R::Error("Pièce jointe introuvable (" + trimmed + ") : " + resolved.error());
    }
    // The second look, at the canonical path, also catches a file that went away after it was
    // resolved.
    if (!resolved.ok() || !fs::exists(*resolved, ec)) {
      return R::Error("Pièce jointe introuvable : " + trimmed);
    }
    // The check must use the canonical path: a link inside an allowed folder that points outside
    // is then judged by its target. The same path is kept below, so the launcher receives what was
    // checked and not the link.
    if (!ResolveInScope(paths, *resolved)) return R::Error("forbidden path: " + resolved->string());
    kept.push_back(*resolved);
  }
  return kept;
}

Status OpenMailto(const MailFields& fields, DesktopLauncher& desktop) {
  Status opened = desktop.OpenUri(BuildMailtoUrl(fields));
  if (!opened.ok()) return Status::Error("Impossible d'ouvrir le client mail : " + opened.error());
  return Status::Ok();
}

Result<std::string> OpenEmailWithAttachments(const EmailRequest& request, DesktopLauncher& desktop,
                                             const PathAccess& paths) {
  using R = Result<std::string>;
  // Comes first because the fields go to the mail program on both routes, composing and mailto:.
  // The attachments follow, and only then is the desktop used.
  if (auto refused = FirstRefusedAddress(request.fields)) return R::Error(kRefusedAddress + *refused);
  auto files = ResolveAttachments(request.attachments, paths);
  if (!files.ok()) return R::Error(files.error());

  // Also reached when the request listed only blank attachments, since those were dropped while
  // resolving.
  if (files->empty()) {
    if (auto opened = OpenMailto(request.fields, desktop); !opened.ok()) return R::Error(opened.error());
    return std::string(kMailOpened);
  }
  // True ends the hand-off, as the message is already open with its files; opening the mailto: URL
  // as well would give a second message. False moves on to the clipboard.
  if (desktop.ComposeWithAttachments(request.fields, *files)) return std::string(kMailOpenedWithAttachments);
  // Filled before the mail client opens, so the files are ready to paste when the window appears.
  // The outcome is only used after the launch, because a failed launch gives the same error either
  // way.
  const bool on_clipboard = desktop.PutFilesOnClipboard(*files);
  if (auto opened = OpenMailto(request.fields, desktop); !opened.ok()) {
    // No mail program: say where the files are, to attach them by hand.
    return R::Error(opened.error() + FilesToAttach(*files));
  }
  if (on_clipboard) return std::string(kMailOpenedPasteAttachment);
  // Only the first file is shown, though there may be more. A failure here is still returned as a
  // success value, because the mail client did open.
  if (auto shown = desktop.ShowInFileManager(files->front()); !shown.ok()) {
    // No folder opened: say so, and where the files are, to attach them by hand.
    return std::string(kMailOpenedAttachByHand) + "\n" + kFolderNotOpened + shown.error() + FilesToAttach(*files);
  }
  return std::string(kMailOpenedAttachFromFolder);
}

void RegisterOpenEmailClient(Dispatcher& dispatcher, const HostEnvironment& env) {
  std::shared_ptr<DesktopLauncher> desktop;
  // The harness gets a recorder that also answers the controls; otherwise the real launcher is
  // built with the dispatcher's stopping().
  if (env.harness) {
    auto recording = std::make_shared<RecordingDesktopLauncher>();
    AddHarnessControls(dispatcher, recording);
    desktop = recording;
  } else {
    desktop = std::make_shared<GioDesktopLauncher>(dispatcher.stopping());
  }
  // Only the pointer is copied into the handler, so the capability must outlive the registered
  // command, while `env` itself need not.
  const Capability* capability = env.capability;
  dispatcher.AddCommand("open_email_client", Runs::kWait, [desktop, capability](const Call& call) {
    EmailRequest request;
    const std::pair<const char*, std::string*> texts[] = {
        {"to", &request.fields.to},         {"cc", &request.fields.cc},
        {"bcc", &request.fields.bcc},       {"subject", &request.fields.subject},
        {"body", &request.fields.body}};
    // The five texts are read in this order, and the first unusable one ends the call with its own
    // error before the desktop is used.
    for (const auto& [key, field] : texts) {
      auto value = args::Text(call, key);
      if (!value.ok()) return Reply::Error(value.error());
      *field = std::move(*value);
    }
    auto attachments = args::TextList(call, "attachments");
    if (!attachments.ok()) return Reply::Error(attachments.error());
    request.attachments = std::move(*attachments);
    // Without a capability there is nothing to judge paths with, so the command refuses even a
    // message that has no attachments.
    if (capability == nullptr) return Reply::Error("forbidden path: no file access");
    auto text = OpenEmailWithAttachments(request, *desktop, capability->paths());
    if (!text.ok()) return Reply::Error(text.error());
    return Reply::Json(*text);
  });
}

}  // namespace corvalinde::email_client
