// The host command `print_html_to_pdf`: one HTML document to one PDF file,
// printed by a headless Chromium-family browser.
//
// The document goes to a private temporary folder (mode 0700, removed after
// the print), the browser prints it without its own header and footer lines,
// and the call succeeds once the browser has exited with status 0 and the
// PDF exists.
//
//   PrintOptions options;                       // PATH search, 120 s bound
//   Status printed = PrintHtmlToPdf(html, "/…/CR-3.pdf", options);
#pragma once

#include <chrono>
#include <filesystem>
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
    "Microsoft Edge ou Google Chrome est requis pour générer le PDF (moteur Chromium, parité "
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

  PrintOptions();
};

// The browser's arguments after the program path: the print options, a
// private profile folder, and the document's file URL last.
std::vector<std::string> BrowserArguments(const std::string& output_path,
                                          const std::filesystem::path& profile_dir,
                                          const std::string& document_url, bool running_as_root);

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

// Registers `print_html_to_pdf` {html, outputPath} -> null, run as a task.
// The output path must be inside the application folder ("forbidden path: ").
void RegisterPrintHtmlToPdf(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace corvalinde::pdf_print
