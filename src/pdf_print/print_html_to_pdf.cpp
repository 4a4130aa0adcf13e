// The host command `print_html_to_pdf` (see print_html_to_pdf.h).
#include "src/pdf_print/print_html_to_pdf.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bridge/args.h"
#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/bridge/scoped_path.h"
#include "platform/common/write_file.h"
#include "platform/services/host_environment.h"
#include "src/pdf_print/bounded_process.h"
#include "src/pdf_print/print_browser.h"

namespace corvalinde::pdf_print {

namespace fs = std::filesystem;

namespace {

// Writes `data` to a new file (never an existing one or a link), mode 0600.
Status WriteNewFile(const fs::path& path, const std::string& data) {
  return WriteWholeFile(path, data, O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

// The whole content of the file at `path` (a link refused). Error: the system's text.
Result<std::string> ReadWholeFile(const fs::path& path) {
  // O_NOFOLLOW covers only the last component, where a link makes open fail; links in parent
  // folders are still followed. O_CLOEXEC keeps the descriptor out of programs executed meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::Error(std::strerror(errno));
  std::string data;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close, which may overwrite it. A read of 0 bytes is the end of the
      // file, so err stays 0 and the collected data is returned.
      const int err = n < 0 ? errno : 0;
      ::close(fd);
      if (err != 0) return Result<std::string>::Error(std::strerror(err));
      return data;
    }
    data.append(chunk, static_cast<size_t>(n));
  }
}

Result<std::string> FileUrl(const fs::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string text = error->message;
    g_error_free(error);
    return Result<std::string>::Error(text);
  }
  std::string result = uri;
  g_free(uri);
  return result;
}

fs::path DefaultTempRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  // A relative or empty TMPDIR is passed over for /tmp, since FileUrl later needs an absolute
  // path.
  return tmpdir != nullptr && tmpdir[0] == '/' ? fs::path(tmpdir) : fs::path("/tmp");
}

int64_t MillisecondsSinceEpoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // A clock set before 1970 gives a negative count; 0 keeps a minus sign out of the file name.
  return ms < 0 ? 0 : ms;
}

// The size test must come first: a string_view has no terminating null, so the comparison could
// otherwise run past its end. Only ASCII letters are folded, whatever the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

Result<PrivateTempFolder> PrivateTempFolder::Create(const fs::path& root) {
  // mkdtemp replaces the six X in place, so the pattern must be a writable string and holds the
  // real path afterwards. It makes only the last folder: a missing root is an error.
  std::string pattern = (root / "corvalinde-desktop-pdf-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return Result<PrivateTempFolder>::Error(std::strerror(errno));
  return PrivateTempFolder(pattern);
}

PrivateTempFolder::~PrivateTempFolder() {
  std::error_code ignored;
  // A moved-from object has an empty path, so only the last holder deletes the folder. The error
  // code overload reports a failed removal without throwing from the destructor.
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

Result<PrivateTempFolder> PrivateTempFolder::Create(const PrintOptions& options) {
  return Create(options.temp_root.empty() ? DefaultTempRoot() : options.temp_root);
}

Result<std::string> WriteDocument(const fs::path& folder, const std::string& html) {
  // The millisecond name needs no retry because each print has its own new folder; a second
  // document in the same folder and millisecond would be refused as existing.
  const fs::path document = folder / ("report-" + std::to_string(MillisecondsSinceEpoch()) + ".html");
  if (auto written = WriteNewFile(document, PrintableDocument(html)); !written.ok()) {
    return Result<std::string>::Error(written.error());
  }
  return FileUrl(document);
}

Status PrepareOutput(const std::string& output_path) {
  const fs::path output(output_path);
  std::error_code ec;
  // A bare name such as "o.pdf" has no parent, and create_directories would report an error for an
  // empty path.
  if (output.has_parent_path()) {
    fs::create_directories(output.parent_path(), ec);
    if (ec) return Status::Error(ec.message());
  }
  fs::remove(output, ec);  // an old PDF must not pass for a new one; failure ignored
  return Status::Ok();
}

Status PrintOutput::Prepare() const {
  if (folder < 0) return PrepareOutput(path);
  ::unlinkat(folder, fs::path(path).filename().c_str(), 0);  // an old PDF must not pass for a new one
  return Status::Ok();
}

Status PrintOutput::Write(std::string_view bytes) const {
  constexpr int kNew = O_CREAT | O_EXCL | O_NOFOLLOW;
  if (folder < 0) {
    Status written = WriteWholeFile(path, bytes, kNew, 0644);
    std::error_code ignored;
    if (!written.ok()) fs::remove(path, ignored);
    return written;
  }
  // Only the last component is used, "o.pdf" for "/a/b/o.pdf", and it is looked up in the opened
  // folder. The rest of the path is not walked again.
  const std::string name = fs::path(path).filename().string();
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CLOEXEC | kNew, 0644);
  // Returns before the unlink below, so a file that made the exclusive open fail stays in place.
  if (fd < 0) return Status::Error(std::strerror(errno));
  int err = 0;
  // write may take only part of the bytes: if it takes 4 of 10, the view shrinks to the last 6 and
  // the loop goes on. EINTR leaves err at 0 and so retries. Empty input creates an empty file.
  while (!bytes.empty() && err == 0) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  // close can report a write error that came late; an earlier error is kept, as it is the cause.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return Status::Ok();
  ::unlinkat(folder, name.c_str(), 0);
  return Status::Error(std::strerror(err));
}

// The order matters: the document's own "http-equiv" texts are changed before the policy is
// inserted, as the inserted meta element needs that very attribute intact.
std::string PrintableDocument(std::string html) {
  constexpr std::string_view kHttpEquiv = "http-equiv";
  for (size_t at = html.find_first_of("hH"); at != std::string::npos; at = html.find_first_of("hH", at + 1)) {
    // Offset 4 is the hyphen: "HTTP-Equiv" becomes "HTTP_Equiv". One character replaces another,
    // so the length and the scan position stay valid. The match is on plain text, so the same word
    // in a paragraph changes too.
    if (StartsWithNoCase(std::string_view(html).substr(at), kHttpEquiv)) html[at + 4] = '_';
  }
  size_t insert_at = 0;
  const size_t first = html.find_first_not_of(" \t\r\n\f");
  if (first != std::string::npos && StartsWithNoCase(std::string_view(html).substr(first), "<!doctype")) {
    // For "\n  <!DOCTYPE html>\n<p>x", first is 3, the ">" is at 17 and the insertion goes to 18.
    // A doctype that is never closed puts it at the end of the text; no doctype leaves it at 0,
    // ahead of any white space.
    const size_t end = html.find('>', first);
    insert_at = end == std::string::npos ? html.size() : end + 1;
  }
  html.insert(insert_at, std::string("<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"") +
                             kPrintedDocumentPolicy + "\">");
  return html;
}

std::vector<std::string> BrowserEnvironment(const fs::path& private_dir) {
  return {"XDG_CONFIG_HOME=" + (private_dir / "config").string(), "XDG_CACHE_HOME=" + (private_dir / "cache").string()};
}

// The effective user decides. The field is set once here and can be overridden afterwards, as the
// tests do.
PrintOptions::PrintOptions() : running_as_root(geteuid() == 0) {}

std::vector<std::string> HeadlessBrowserArguments(const fs::path& profile_dir, bool running_as_root) {
  std::vector<std::string> args = {
      "--headless",
      "--disable-gpu",
      "--run-all-compositor-stages-before-draw",
      "--user-data-dir=" + profile_dir.string(),
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Keep the browser away from the desktop keyring: it would prompt.
      "--password-store=basic",
  };
  if (running_as_root) args.push_back("--no-sandbox");
  return args;
}

std::vector<std::string> BrowserArguments(const std::string& output_path,
                                          const fs::path& profile_dir,
                                          const std::string& document_url, bool running_as_root) {
  std::vector<std::string> args = HeadlessBrowserArguments(profile_dir, running_as_root);
  // Chromium releases differ in which of the two header switches they know, so both are passed.
  args.insert(args.end(), {"--virtual-time-budget=15000", "--no-pdf-header-footer", "--print-to-pdf-no-header",
                           "--print-to-pdf=" + output_path, document_url});
  return args;
}

std::string QuotedPath(const std::string& path) {
  std::string quoted = "\"";
  // The bytes are taken as unsigned so that those of UTF-8 letters, 0x80 and above, are copied as
  // they are; as negative values they would pass for control characters.
  for (const unsigned char c : path) {
    switch (c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u{%x}", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

Status PrintHtmlToPdf(const std::string& html, const std::string& output_path,
                      const PrintOptions& options) {
  // The search comes before anything is written or deleted, so a missing browser leaves an older
  // PDF in place.
  const auto browser = FindChromiumBrowser(options.search);
  if (!browser) return Status::Error(kBrowserMissing);

  // This object lives until the function returns, on every path. The document, the profile and a
  // PDF printed into the folder must all have been used by then.
  auto temp = PrivateTempFolder::Create(options);
  if (!temp.ok()) return Status::Error(temp.error());
  auto url = WriteDocument(temp->path(), html);
  if (!url.ok()) return Status::Error(url.error());
  const PrintOutput output{output_path, options.output_folder};
  if (auto prepared = output.Prepare(); !prepared.ok()) return prepared;
  // The browser opens the file it prints to by its path: an output reached
  // through an opened folder is printed into the private folder first.
  const bool through_folder = output.folder >= 0;
  const std::string printed_path = through_folder ? (temp->path() / "printed.pdf").string() : output_path;

  std::vector<std::string> argv = {browser->string()};
  for (auto& arg : BrowserArguments(printed_path, temp->path() / "profile", *url,
                                    options.running_as_root)) {
    argv.push_back(std::move(arg));
  }
  auto run = RunBounded(argv, {options.bound, options.stop, BrowserEnvironment(temp->path())});
  if (!run.ok()) {
    return Status::Error("Impossible de lancer le navigateur Chromium (" +
                         QuotedPath(browser->string()) + ") : " + run.error());
  }
  // exit_status counts only when the process exited by itself; one ended by a signal has exited
  // false. This test comes before the look for the PDF, so a file left by a failed browser is not
  // taken as a success.
  if (run->timed_out || !run->exited || run->exit_status != 0) {
    return Status::Error(kBrowserFailed);
  }
  if (!fs::exists(fs::symlink_status(fs::path(printed_path)))) return Status::Error(kPdfNotCreated);
  if (!through_folder) return Status::Ok();
  // The PDF is held whole in memory between the private folder and the output folder.
  auto bytes = ReadWholeFile(printed_path);
  if (!bytes.ok()) return Status::Error(bytes.error());
  return output.Write(*bytes);
}

// The two commands and the page handler share one ReadyBrowsers through the shared pointer each
// captures. The capability is captured as a plain pointer, so it must outlive the commands.
void RegisterPrintHtmlToPdf(Dispatcher& dispatcher, const HostEnvironment& env) {
  const Capability* capability = env.capability;
  const std::stop_token stopping = dispatcher.stopping();
  auto ready = std::make_shared<ReadyBrowsers>(kReadyBrowserIdle);
  dispatcher.OnPageGone([ready] { ready->Clear(); });

  dispatcher.AddCommand("prepare_pdf_print", Runs::kWait, [ready, stopping](const Call&) {
    PrintOptions options;
    options.stop = stopping;
    // The deadline is on the steady clock, so a change of the system time does not move it.
    auto started = PrintBrowser::Start(options, std::chrono::steady_clock::now() + kReadyBrowserStart);
    if (!started.ok()) return Reply::Error(started.error());
    return Reply::Json(ready->Keep(std::move(*started)));
  });

  dispatcher.AddCommand("print_html_to_pdf", Runs::kWait, [capability, stopping, ready](const Call& call) {
    auto html = args::Text(call, "html");
    if (!html.ok()) return Reply::Error(html.error());
    auto output = args::Text(call, "outputPath");
    if (!output.ok()) return Reply::Error(output.error());
    auto browser_id = args::OptionalText(call, "browser");
    if (!browser_id.ok()) return Reply::Error(browser_id.error());
    // The output is judged once and its folder opened as judged: the print
    // lands in that folder whatever its path becomes.
    auto checked = capability != nullptr ? ResolveInScope(capability->paths(), fs::absolute(*output)) : std::nullopt;
    // A null capability allows no path at all. A relative output path is judged after being made
    // absolute from the current directory.
    if (!checked) return Reply::Error("forbidden path: " + *output);
    // The options carry only the descriptor's number, so this object must stay open until both
    // possible prints are over.
    const OpenFolder folder = MakeFolderOf(*checked);
    if (folder.fd() < 0) return Reply::Error(std::strerror(folder.error()));
    PrintOptions options;
    options.stop = stopping;
    options.output_folder = folder.fd();
    // The browser started ahead prints when it can; any failure of it falls
    // back on a browser started for this print alone.
    if (auto browser = ready->Take(*browser_id)) {
      // This attempt gets the full bound from now, and the fallback gets its own: with the default
      // of 120 s the two may take about 240 s.
      const Status printed =
          browser->Print(*html, *output, std::chrono::steady_clock::now() + options.bound, stopping, folder.fd());
      if (printed.ok()) return Reply::Json(nullptr);
      // Once the program is closing, no second browser is tried.
      if (stopping.stop_requested()) return Reply::Error(kBrowserFailed);
    }
    // With the folder set, only the last name of the output path is used from here on.
    Status printed = PrintHtmlToPdf(*html, *output, options);
    if (!printed.ok()) return Reply::Error(printed.error());
    return Reply::Json(nullptr);
  });
}

}  // namespace corvalinde::pdf_print
