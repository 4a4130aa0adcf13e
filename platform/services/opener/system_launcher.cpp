/*
 * Hands addresses and files to the desktop through GIO. Paths first become file URIs; these go to
 * the default program or, to show an item, to the file manager over the session bus, with the
 * parent folder as the fallback. GLib errors are turned into Status texts and freed on the way.
 */
#include <gio/gio.h>

#include "platform/services/opener/launch_failure.h"
#include "platform/services/opener/launcher.h"

namespace corvalinde {

namespace {

// Longest wait for the file manager's answer; after 5 seconds the call fails and the folder is
// opened instead.
constexpr int kFileManagerTimeoutMs = 5000;

// The message of `error` (freed), as a failed Status.
Status Failure(GError* error) {
  // Copied before the error is freed, because the message belongs to it.
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return Status::Error(text);
}

// "file:///..." for `path`, or an error text.
Result<std::string> FileUri(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) return Result<std::string>::Error(Failure(error).error());
  std::string text = uri;
  g_free(uri);
  return text;
}

Status LaunchUri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Status::Ok();
  // Must come before g_error_free, as it is given the error itself.
  std::string reason = LaunchFailureReason(error, uri);
  g_error_free(error);
  return Status::Error(std::move(reason));
}

Status ShowItemInFileManager(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return Failure(error);
  // "^as" in the format below reads strings up to a null pointer, so the array needs this end
  // mark.
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs,
      nullptr, &error);
  // Released before the result is looked at, so that success and failure both give the connection
  // back.
  g_object_unref(bus);
  if (!result) return Failure(error);
  g_variant_unref(result);
  return Status::Ok();
}

}  // namespace

Status SystemLauncher::OpenUrl(const std::string& url) { return LaunchUri(url); }

Status SystemLauncher::LaunchPath(const std::filesystem::path& path) {
  auto uri = FileUri(path);
  if (!uri.ok()) return Status::Error(uri.error());
  return LaunchUri(*uri);
}

Status SystemLauncher::ShowPath(const std::filesystem::path& path) { return ShowInFileManagerOrFolder(path); }

Status ShowInFileManagerOrFolder(const std::filesystem::path& path) {
  auto uri = FileUri(path);
  if (!uri.ok()) return Status::Error(uri.error());
  // The reason of a failure here is dropped; the caller gets the outcome of the fallback. For
  // "/a/b.pdf" that opens "/a", without b.pdf selected.
  if (ShowItemInFileManager(*uri).ok()) return Status::Ok();
  // No file manager on the bus: open the folder that holds the item.
  auto folder = FileUri(path.parent_path());
  if (!folder.ok()) return Status::Error(folder.error());
  return LaunchUri(*folder);
}

}  // namespace corvalinde
