// A list of files on the GTK clipboard, the way file managers copy files:
// as text/uri-list and as x-special/gnome-copied-files.
//
// The clipboard keeps serving the list while the GLib main loop runs, until
// another program takes the clipboard.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvalinde::email_client {

// "file:///…\r\n" per file (RFC 2483), and "copy\nfile:///…\nfile:///…".
std::string UriListText(const std::vector<std::string>& uris);
std::string GnomeCopiedFilesText(const std::vector<std::string>& uris);

// Takes the clipboard for `files` (absolute paths). Main thread only.
// Returns false when there is no display, a path has no file URI, or the
// clipboard refuses.
bool SetClipboardFileList(const std::vector<std::filesystem::path>& files);

}  // namespace corvalinde::email_client
