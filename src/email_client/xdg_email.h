// Handing a message with its attachments to the desktop's mail program through
// the freedesktop `xdg-email --attach`, where that program reads attachments
// from its command line (Thunderbird, Evolution: xdg-email knows how to ask
// them). Other mail programs get only a mailto: URL from xdg-email, which
// carries no file: for them the caller keeps to the clipboard hand-off.
//
//   if (TakesAttachments(DefaultMailProgram())) {
//     auto sent = RunMailComposer(XdgEmailArguments("/usr/bin/xdg-email", fields, files), 5s);
//   }
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"
#include "src/email_client/mailto.h"

namespace corvalinde::email_client {

namespace fs = std::filesystem;

inline constexpr char kXdgEmail[] = "/usr/bin/xdg-email";

// True when `executable` (a path or a bare name) is a mail program whose
// command line xdg-email fills with attachments.
bool TakesAttachments(std::string_view executable);

// The executable of the desktop's default handler of mailto: URLs, or the
// empty text when there is none. Thread-safe (GIO).
std::string DefaultMailProgram();

// The message as the one mailto: URL that xdg-email is given: each
// recipient of to, cc and bcc (split at ";") a parameter of its own, then
// subject and body when their trimmed value is not empty, every value
// percent-encoded whole (PercentEncode: a quote, a comma or a backslash too).
// xdg-email passes its input through its shell's `echo` several times, which
// reads backslash escapes ("\0047" is a quote, "\c" ends the text), before it
// writes the values into the -compose syntax of Thunderbird-like programs
// (`to='…',subject=…,attachment='…'`); encoded, a value cannot leave its
// field there. The recipients must be plain addresses (mail_addresses.h):
// xdg-email decodes them inside that syntax.
std::string XdgEmailUrl(const MailFields& fields);

// The argument vector of `program` (xdg-email) for `fields` with `files`
// attached: "--utf8", XdgEmailUrl(fields), then "--attach" and each file.
// Every value is one argument of its own: no shell reads the command line.
std::vector<std::string> XdgEmailArguments(const std::string& program, const MailFields& fields,
                                           const std::vector<fs::path>& files);

// Starts `argv` (argv[0] an absolute path) without a shell and waits for its
// answer, at most `bound`. Ok when it exits with 0, or when it is still
// running at the bound (a mail program started in its place keeps running;
// it is reaped when it ends). Error: the start's failure, or "<program>:
// code <n>" / "<program>: signal <n>" for another ending. Blocking.
Status RunMailComposer(const std::vector<std::string>& argv, std::chrono::milliseconds bound);

}  // namespace corvalinde::email_client
