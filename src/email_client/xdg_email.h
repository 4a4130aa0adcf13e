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

// The argument vector of `program` (xdg-email) for `fields` with `files`
// attached: each recipient after "--to", cc, bcc, subject and body each when
// its trimmed value is not empty, then "--attach" and each file. Every value
// is one argument of its own, after its option: no shell reads it.
std::vector<std::string> XdgEmailArguments(const std::string& program, const MailFields& fields,
                                           const std::vector<fs::path>& files);

// Starts `argv` (argv[0] an absolute path) without a shell and waits for its
// answer, at most `bound`. Ok when it exits with 0, or when it is still
// running at the bound (a mail program started in its place keeps running;
// it is reaped when it ends). Error: the start's failure, or "<program>:
// code <n>" / "<program>: signal <n>" for another ending. Blocking.
Status RunMailComposer(const std::vector<std::string>& argv, std::chrono::milliseconds bound);

}  // namespace corvalinde::email_client
