// The host command `print_html_to_pdf`: one HTML document to one PDF file,
// printed by a headless Chromium-family browser.
//
// The document goes to a private temporary folder (mode 0700, removed after
// the print) that also holds every file of the browser (profile,
// configuration, cache), and carries a policy that lets it load nothing but
// inline images, styles and fonts. The browser prints it without its own
// header and footer lines, and the call succeeds once the browser has
// exited with status 0 and the PDF exists.
//
//   PrintOptions options;                       // PATH search, 120 s bound
//   Status printed = PrintHtmlToPdf(html, "/…/CR-3.pdf", options);
#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/common/result.h"
#include "src/pdf_print/browser_search.h"

namespace corvalinde {
class Dispatcher;
struct HostEnvironment;
}  // namespace corvalinde

namespace corvalinde::pdf_print {

inline constexpr char kBrowserMissing[] =
    "Chromium (ou Google Chrome) est requis pour générer le PDF (moteur Chromium, parité "
    "mobile).";
inline constexpr char kBrowserFailed[] = "La génération PDF via le navigateur Chromium a échoué.";
inline constexpr char kPdfNotCreated[] = "Fichier PDF non créé.";

struct PrintOptions {
  BrowserSearch search = BrowserSearch::FromEnvironment();
  // A browser still running after this long is ended and the print fails.
  std::chrono::milliseconds bound = std::chrono::seconds(120);
  // Where the private temporary folder is made; empty: $TMPDIR, else /tmp.
  std::filesystem::path temp_root;
  // The browser's sandbox cannot start as root: it is switched off then only.
  bool running_as_root = false;
  // A stop request (the program is closing) ends the browser at once; no
  // browser is started after it.
  std::stop_token stop;
  // The output's folder as the command opened it after judging the output
  // path (see PrintOutput); -1: the output path is used as it is named.
  int output_folder = -1;

  PrintOptions();
};

// A folder made with mkdtemp (mode 0700) in options.temp_root (empty:
// $TMPDIR, else /tmp), removed with its content when destroyed.
class PrivateTempFolder {
 public:
  static Result<PrivateTempFolder> Create(const PrintOptions& options);
  static Result<PrivateTempFolder> Create(const std::filesystem::path& root);
  PrivateTempFolder(PrivateTempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ~PrivateTempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Writes PrintableDocument(html) to a new "report-<ms>.html" of `folder`
// (mode 0600, never over an existing file or link); gives its file URL.
Result<std::string> WriteDocument(const std::filesystem::path& folder, const std::string& html);

// Makes the output's folder and deletes an older file at `output_path`
// (a failed deletion ignored). Error: the system's text.
Status PrepareOutput(const std::string& output_path);

// The output of a print: the file `path` names, reached through `folder`
// (the folder the command opened, which holds it) when that is not -1, so
// that the print never follows a link swapped in after the command's check.
struct PrintOutput {
  std::string path;
  int folder = -1;

  // Deletes an older file (a failed deletion ignored); without a folder,
  // makes the folder first as PrepareOutput. Error: the system's text.
  Status Prepare() const;
  // Writes `bytes` as the new file, never over an existing file or through
  // a link; a failure leaves no file. Error: the system's text.
  Status Write(std::string_view bytes) const;
};

// The arguments every headless browser of ours starts with: no GPU, a
// private profile folder, no background traffic, no keyring, and no sandbox
// only when running as root (the browser refuses to start otherwise).
std::vector<std::string> HeadlessBrowserArguments(const std::filesystem::path& profile_dir, bool running_as_root);

// The browser's arguments after the program path: the headless ones, the
// print options, and the document's file URL last.
std::vector<std::string> BrowserArguments(const std::string& output_path,
                                          const std::filesystem::path& profile_dir,
                                          const std::string& document_url, bool running_as_root);

// The policy of the printed document: nothing is loaded but inline (data:)
// images, inline styles and inline fonts; no script, frame or other file.
inline constexpr char kPrintedDocumentPolicy[] =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:";

// `html` as it is printed: a UTF-8 character set and kPrintedDocumentPolicy
// come first (after a leading doctype, so that the document keeps its
// mode), and every "http-equiv" attribute of the document is made inert
// ("http_equiv"), since a refresh would take the browser to another local
// file, which a policy does not prevent.
std::string PrintableDocument(std::string html);

// The variables that keep the browser's own files (configuration, crash
// reports, cache) in `private_dir` instead of the user's folders.
std::vector<std::string> BrowserEnvironment(const std::filesystem::path& private_dir);

// "Impossible de lancer le navigateur Chromium (" + QuotedPath(p) + ") : …":
// the path between double quotes, with backslashes, quotes and control
// characters escaped by a backslash.
std::string QuotedPath(const std::string& path);

// Prints `html` to `output_path` (absolute). An existing file there is
// deleted first, also when the print then fails. Errors: kBrowserMissing;
// the system's text for a temporary file or output folder that cannot be
// made; the launch text; kBrowserFailed (non-zero exit, killed, or hung past
// the bound); kPdfNotCreated. Blocks for the browser's whole run.
Status PrintHtmlToPdf(const std::string& html, const std::string& output_path,
                      const PrintOptions& options);

// How long a browser started ahead may take to be ready, and then wait for
// its print before it is ended.
inline constexpr std::chrono::seconds kReadyBrowserStart{60};
inline constexpr std::chrono::seconds kReadyBrowserIdle{60};

// Registers `print_html_to_pdf` {html, outputPath, browser?} -> null, run as
// a long wait that ends when the dispatcher stops. The output path must be
// inside the application folder ("forbidden path: "). `browser`, the id
// given by `prepare_pdf_print`, has that browser print (it is then ended);
// without one, or when it is gone or fails, the print runs as PrintHtmlToPdf.
// Also registers `prepare_pdf_print` {} -> id: a browser started now for the
// print to come (see PrintBrowser), ended when unused after
// kReadyBrowserIdle or when the page goes. Its errors are PrintBrowser's.
void RegisterPrintHtmlToPdf(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace corvalinde::pdf_print
