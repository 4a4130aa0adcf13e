// The host command `open_email_client`: hands a prepared e-mail to the
// default mail client, with its attachments on the clipboard to be pasted.
//
// Attachments are resolved first (the first one missing ends the call before
// anything is touched). Without attachments only the mailto: URL is opened;
// with them the message goes to the mail program with the files attached
// where it takes them on its command line; else the file list goes on the
// clipboard, else the first file is shown in the file manager; when that
// fails too, the answer says so and names the files to attach by hand.
//
//   RecordingDesktopLauncher desktop;
//   auto text = OpenEmailWithAttachments(request, desktop, capability.paths());
#pragma once

#include <string>
#include <vector>

#include "platform/common/result.h"
#include "src/email_client/desktop_launcher.h"
#include "src/email_client/mailto.h"

namespace corvalinde {
class Dispatcher;
class PathAccess;
struct HostEnvironment;
}  // namespace corvalinde

namespace corvalinde::email_client {

inline constexpr char kMailOpened[] = "Client mail ouvert.";
inline constexpr char kMailOpenedWithAttachments[] = "Client mail ouvert : fichier joint au message.";
inline constexpr char kMailOpenedPasteAttachment[] =
    "Client mail ouvert. PDF copié : collez-le en pièce jointe avec Ctrl+V dans le message.";
inline constexpr char kMailOpenedAttachFromFolder[] =
    "Client mail ouvert. Joignez le PDF depuis le dossier ouvert (pièce jointe non auto).";
// The first line of the answer when no folder could be shown either.
inline constexpr char kMailOpenedAttachByHand[] =
    "Client mail ouvert. Joignez le PDF à la main (pièce jointe non auto).";
inline constexpr char kFolderNotOpened[] = "Impossible d'ouvrir le dossier du PDF : ";

struct EmailRequest {
  MailFields fields;
  std::vector<std::string> attachments;  // file paths; blank entries are skipped
};

// The canonical paths of the non-blank attachments, in order. Errors:
// "Pièce jointe introuvable : <attachment>" when nothing is there,
// "Pièce jointe introuvable (<attachment>) : <system error>" when it cannot
// be resolved, "forbidden path: <path>" outside the allowed folders or on a
// held database file (judged by ResolveInScope).
Result<std::vector<fs::path>> ResolveAttachments(const std::vector<std::string>& attachments,
                                                 const PathAccess& paths);

// Opens the mailto: URL of `fields`. Error: "Impossible d'ouvrir le client
// mail : " + the launcher's description.
Status OpenMailto(const MailFields& fields, DesktopLauncher& desktop);

// The whole hand-off; returns the text for the user. A recipient that is not
// a plain address (mail_addresses.h) refuses it with kRefusedAddress and the
// address, before anything is started. When the mail client cannot be opened,
// the error ends with one line "Fichier à joindre : <path>" per attachment;
// when it opened but neither the clipboard nor the file manager took the
// files, the answer is kMailOpenedAttachByHand, a line kFolderNotOpened +
// the launcher's description, and those same lines.
// Blocking: run it on a worker.
Result<std::string> OpenEmailWithAttachments(const EmailRequest& request, DesktopLauncher& desktop,
                                             const PathAccess& paths);

// Registers `open_email_client` {to, cc, bcc, subject, body, attachments}
// -> user text, run as a long wait. In the harness the desktop is recorded, and
// the controls "email.launched", "email.script_launch_failure",
// "email.script_file_manager_failure", "email.script_clipboard_failure",
// "email.script_attachments" and "email.reset" are added.
void RegisterOpenEmailClient(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace corvalinde::email_client
