/*
 * Puts file choosers and message boxes on screen through GTK, without ever blocking for the user's
 * answer. Each public call copies its options into a lambda for RunOnMainThread, which builds the
 * dialog over the program's window and shows it. A file chooser's answer comes back later through
 * the "response" signal, whose callback turns the chosen names into paths and calls the handler. A
 * message box reports nothing back and destroys itself on its response.
 */
#include <gtk/gtk.h>

#include <cctype>
#include <memory>

#include "platform/bridge/worker_pool.h"
#include "platform/services/dialog/dialog_backend.h"

namespace corvalinde {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultMessageTitle = "Corvalinde";

// The program's window, to make the dialogs modal over it; null when none.
GtkWindow* ProgramWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = windows; it; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    // Dialogs are transient for the window; the window itself is not.
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
        gtk_window_get_transient_for(window) == nullptr) {
      // A visible candidate is kept while the search goes on for an active one; when none is
      // active, the last candidate listed wins.
      found = window;
      if (gtk_window_is_active(window)) break;
    }
  }
  // The caller owns the list but not the windows in it, so only the list is freed.
  g_list_free(windows);
  return found;
}

// "*.[jJ][pP][gG]": GTK compares patterns case-sensitively.
std::string CaseInsensitivePattern(const std::string& extension) {
  // Kept bare because "*.*" would leave out names without a dot, such as "README".
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    // std::isalpha is undefined for negative values, which a plain char can hold for bytes above
    // 127.
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      // Digits and other characters have no case to fold: "mp3" gives "*.[mM][pP]3".
      pattern += c;
    }
  }
  return pattern;
}

void ApplyOptions(GtkFileChooser* chooser, const FileDialogOptions& options, bool save) {
  for (const auto& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, CaseInsensitivePattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
  if (!options.start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, options.start_folder.c_str());
  if (save && !options.proposed_name.empty()) gtk_file_chooser_set_current_name(chooser, options.proposed_name.c_str());
}

// Takes over the handler that ShowFileChooser put on the heap, so it is freed on every path out.
// Any response but accept, or an accept that yields no file names, hands on an empty PickedPaths.
void OnFileChooserResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PickedHandler> done(static_cast<PickedHandler*>(data));
  PickedPaths picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<fs::path> paths;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = names; it; it = it->next) paths.emplace_back(static_cast<const char*>(it->data));
    // GTK gives the caller both the list and its strings; the paths hold their own copies by now.
    g_slist_free_full(names, g_free);
    if (!paths.empty()) picked = std::move(paths);
  }
  // Drops the reference that gtk_file_chooser_native_new gave us. The names must be read before
  // this, since the chooser may be gone after it.
  g_object_unref(dialog);
  (*done)(std::move(picked));
}

// Shows a file chooser; runs on the GTK thread.
void ShowFileChooser(const FileDialogOptions& options, GtkFileChooserAction action, PickedHandler done) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                             ProgramWindow(), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  } else {
    // GTK does not allow multiple selection in save mode.
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  }
  gtk_file_chooser_set_local_only(chooser, TRUE);
  ApplyOptions(chooser, options, save);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // This function returns before the user answers, so the handler must outlive it on the heap. It
  // is connected before the dialog is shown, so that no response can be missed.
  g_signal_connect(native, "response", G_CALLBACK(OnFileChooserResponse), new PickedHandler(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// A kind other than "warning" or "error", the empty one included, shows as information.
GtkMessageType MessageType(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

}  // namespace

void GtkDialogBackend::Open(const FileDialogOptions& options, PickedHandler done) {
  // The lambda is mutable because the handler is moved out of its capture, so it can be run only
  // once.
  RunOnMainThread([options, done = std::move(done)]() mutable {
    ShowFileChooser(options, options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                    std::move(done));
  });
}

void GtkDialogBackend::Save(const FileDialogOptions& options, PickedHandler done) {
  RunOnMainThread(
      [options, done = std::move(done)]() mutable { ShowFileChooser(options, GTK_FILE_CHOOSER_ACTION_SAVE, std::move(done)); });
}

void GtkDialogBackend::Message(const MessageOptions& options) {
  RunOnMainThread([options] {
    // The text goes through "%s" so that a percent sign in it, as in "50% done", is not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(ProgramWindow(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               MessageType(options.kind), GTK_BUTTONS_OK, "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.empty() ? kDefaultMessageTitle : options.title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  });
}

}  // namespace corvalinde
