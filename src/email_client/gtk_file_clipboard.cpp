// A list of files on the GTK clipboard (see gtk_file_clipboard.h).
#include "src/email_client/gtk_file_clipboard.h"

#include <gtk/gtk.h>

namespace corvalinde::email_client {

namespace {

// Each value goes out as the `info` of a target entry and comes back in ServeFileList, where it
// picks the text form.
enum Target : guint { kUriList, kGnomeCopiedFiles };

// Runs at each request for the contents, not when the list is set, so `data` must still be alive
// then.
void ServeFileList(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto& uris = *static_cast<const std::vector<std::string>*>(data);
  const std::string text = info == kUriList ? UriListText(uris) : GnomeCopiedFilesText(uris);
  // The 8 is the bits per unit, plain bytes. GTK copies them, so `text` may end with this call.
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

// GTK calls this once the clipboard's contents are replaced or cleared; no request can need the
// list after that.
void ForgetFileList(GtkClipboard*, gpointer data) {
  delete static_cast<std::vector<std::string>*>(data);
}

}  // namespace

std::string UriListText(const std::vector<std::string>& uris) {
  std::string text;
  for (const auto& uri : uris) text += uri + "\r\n";
  return text;
}

std::string GnomeCopiedFilesText(const std::vector<std::string>& uris) {
  std::string text = "copy";
  for (const auto& uri : uris) text += "\n" + uri;
  return text;
}

bool SetClipboardFileList(const std::vector<std::filesystem::path>& files) {
  if (gdk_display_get_default() == nullptr) return false;
  // On the heap because requests arrive after this function has returned. Until GTK accepts the
  // list, each early return has to delete it.
  auto* uris = new std::vector<std::string>();
  for (const auto& file : files) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // One path without a URI, such as a relative one, refuses the whole list before the clipboard
    // is touched, so its earlier contents stay.
    if (uri == nullptr) {
      delete uris;
      return false;
    }
    uris->push_back(uri);
    g_free(uri);
  }
  static const GtkTargetEntry kTargets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopiedFiles},
  };
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // When this fails GTK does not call ForgetFileList, so the list is still ours to delete.
  if (!gtk_clipboard_set_with_data(clipboard, kTargets, G_N_ELEMENTS(kTargets), ServeFileList,
                                   ForgetFileList, uris)) {
    delete uris;
    return false;
  }
  // A clipboard manager may keep the list after the program ends.
  gtk_clipboard_set_can_store(clipboard, kTargets, G_N_ELEMENTS(kTargets));
  return true;
}

}  // namespace corvalinde::email_client
