/*
 * Turns the page's open, save and message calls into dialogs on a DialogBackend and their outcome
 * into replies. Open and Save first parse the options, so a malformed call is refused before a
 * dialog shows; then DialogFolders::Place sets the starting folder, and the backend gets a handler
 * that runs once the dialog has closed. That handler remembers the folder, grants the picked paths
 * to the capability and only then responds. A dialog closed without a choice answers null and
 * changes neither the folders nor the grants.
 */
#include "platform/bridge/args.h"
#include "platform/bridge/permissions.h"
#include "platform/services/dialog/dialog_folders.h"
#include "platform/services/dialog/dialog_service.h"
#include "platform/services/operation_args.h"

namespace corvalinde::dialog_ops {

namespace {

// A dialog closed without a choice, or one that answered an empty list.
bool NothingPicked(const Result<PickedPaths>& picked) { return !*picked || (*picked)->empty(); }

Result<std::vector<FileFilter>> Filters(const Call& call, const json& options) {
  using R = Result<std::vector<FileFilter>>;
  std::vector<FileFilter> filters;
  auto it = options.find("filters");
  // Absent and null both mean no filters, which is not an error.
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return R::Error(args::Invalid(call, "filters", "expected a list"));
  for (const json& item : *it) {
    // The contains checks must come first: reading a missing key of a const json with [] is not
    // allowed.
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("extensions") ||
        !item["extensions"].is_array()) {
      return R::Error(args::Invalid(call, "filters", "expected {name, extensions} items"));
    }
    FileFilter filter{item["name"].get<std::string>(), {}};
    for (const json& extension : item["extensions"]) {
      if (!extension.is_string()) return R::Error(args::Invalid(call, "filters", "expected text extensions"));
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

Result<FileDialogOptions> ParseOptions(const Call& call) {
  using R = Result<FileDialogOptions>;
  auto options = op_args::Options(call);
  if (!options.ok()) return R::Error(options.error());
  FileDialogOptions parsed;
  auto title = op_args::OptionText(call, "title");
  if (!title.ok()) return R::Error(title.error());
  parsed.title = title->value_or("");
  auto default_path = op_args::OptionText(call, "defaultPath");
  if (!default_path.ok()) return R::Error(default_path.error());
  parsed.default_path = default_path->value_or("");
  // Each flag is off unless given; a value of the wrong type fails the whole call.
  for (auto [key, flag] : {std::pair{"multiple", &parsed.multiple}, std::pair{"directory", &parsed.directory},
                           std::pair{"recursive", &parsed.recursive}}) {
    auto value = op_args::OptionBool(call, key, false);
    if (!value.ok()) return R::Error(value.error());
    *flag = *value;
  }
  auto filters = Filters(call, *options);
  if (!filters.ok()) return R::Error(filters.error());
  parsed.filters = std::move(*filters);
  return parsed;
}

}  // namespace

void Open(const HostEnvironment& env, DialogBackend& backend, std::shared_ptr<DialogFolders> folders, const Call& call,
          Responder respond) {
  auto options = ParseOptions(call);
  if (!options.ok()) return respond(Reply::Error(options.error()));
  // The handler keeps this bare pointer, so the capability must outlive an open dialog. When it is
  // null, paths are answered without a grant.
  const Capability* capability = env.capability;
  // Must run before the options are copied for the handler: Remember needs the proposed name set
  // here to arrive at the same key.
  folders->Place(*options, "open");
  const FileDialogOptions opts = *options;
  // The handler may run long after this function has returned, so it holds copies of the options
  // and the responder, and a share of the folders.
  backend.Open(opts, [capability, opts, folders, respond](Result<PickedPaths> picked) {
    if (!picked.ok()) return respond(Reply::Error(picked.error()));
    if (NothingPicked(picked)) return respond(Reply::Json(nullptr));
    // Of several picked files, the first one decides the remembered folder.
    folders->Remember(opts, "open", (*picked)->front());
    json paths = json::array();
    for (const auto& path : **picked) {
      // Granted before the page hears of it, so its next call may use it.
      if (capability && opts.directory) capability->paths().GrantFolder(path, opts.recursive);
      if (capability && !opts.directory) capability->paths().GrantFile(path);
      paths.push_back(path.string());
    }
    // One pick of /a/x.jpg answers ["/a/x.jpg"] with multiple and "/a/x.jpg" without; front() has
    // an element because empty picks returned above.
    respond(Reply::Json(opts.multiple ? paths : paths.front()));
  });
}

void Save(const HostEnvironment& env, DialogBackend& backend, std::shared_ptr<DialogFolders> folders, const Call& call,
          Responder respond) {
  auto options = ParseOptions(call);
  if (!options.ok()) return respond(Reply::Error(options.error()));
  FileDialogOptions opts = *options;
  // Cleared before Place, as these mean nothing to a save. A directory flag left on would make the
  // key "save:folder" and have Remember keep the file's own path as a folder.
  opts.multiple = opts.directory = opts.recursive = false;
  folders->Place(opts, "save");
  const Capability* capability = env.capability;
  backend.Save(opts, [capability, opts, folders, respond](Result<PickedPaths> picked) {
    if (!picked.ok()) return respond(Reply::Error(picked.error()));
    if (NothingPicked(picked)) return respond(Reply::Json(nullptr));
    const auto& path = (*picked)->front();
    folders->Remember(opts, "save", path);
    // Granted before the reply, so the page can write to the path as soon as it learns it.
    if (capability) capability->paths().GrantFile(path);
    respond(Reply::Json(path.string()));
  });
}

Reply Message(DialogBackend& backend, const Call& call) {
  auto message = args::Text(call, "message");
  if (!message.ok()) return Reply::Error(message.error());
  auto title = op_args::OptionText(call, "title");
  if (!title.ok()) return Reply::Error(title.error());
  auto kind = op_args::OptionText(call, "kind");
  if (!kind.ok()) return Reply::Error(kind.error());
  MessageOptions options{*message, title->value_or(""), kind->value_or("info")};
  // Checked before the backend is called, so a message of an unknown kind is refused without a
  // box.
  if (options.kind != "info" && options.kind != "warning" && options.kind != "error") {
    return Reply::Error(args::Invalid(call, "kind", "expected \"info\", \"warning\" or \"error\""));
  }
  backend.Message(options);
  return Reply::Json(nullptr);
}

}  // namespace corvalinde::dialog_ops
