// A headless browser started ahead of a print, so that its start-up (most of
// a short print's time) runs while the caller still prepares the document.
//
// The browser runs in a private temporary folder (mode 0700, removed with
// it) and is driven through its DevTools pipe (descriptors 3 and 4): nothing
// listens on a port. Once started it holds one blank page; Print() loads the
// document (written to the private folder, with PrintableDocument's policy)
// and prints it as the command-line print does: backgrounds printed, the
// document's own page size, no header or footer lines.
//
//   auto browser = PrintBrowser::Start(options);        // a second or two
//   ...                                                 // build the HTML meanwhile
//   if (browser.ok()) Status s = (*browser)->Print(html, "/…/CR.pdf", deadline, stop);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/common/result.h"
#include "src/pdf_print/print_html_to_pdf.h"

namespace corvalinde::pdf_print {

class PrintBrowser {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Finds the browser, starts it and opens its blank page, waiting until
  // `deadline`. Errors: kBrowserMissing, the launch text, or a text saying
  // what the browser did not do.
  static Result<std::unique_ptr<PrintBrowser>> Start(const PrintOptions& options, Deadline deadline);

  // Ends the browser and everything it started, and removes its folder.
  ~PrintBrowser();
  PrintBrowser(const PrintBrowser&) = delete;
  PrintBrowser& operator=(const PrintBrowser&) = delete;

  // Prints `html` into the file at `output_path` (its folder made, an older
  // file deleted first). Fails, leaving no file there, when the browser does
  // not finish by `deadline`, when `stop` is requested, or when it reports
  // an error. Once per browser.
  // `output_folder`: see PrintOutput.
  Status Print(const std::string& html, const std::string& output_path, Deadline deadline, std::stop_token stop,
               int output_folder = -1);

 private:
  class Pipe;
  PrintBrowser(PrivateTempFolder folder, pid_t pid, std::unique_ptr<Pipe> pipe);
  // The id of the blank page the browser opened at start; a new blank page
  // when it lists none. Error: the browser's text, or why no answer came.
  Result<std::string> BlankPage(Deadline deadline, const std::stop_token& stop);

  PrivateTempFolder folder_;
  pid_t pid_;
  std::unique_ptr<Pipe> pipe_;
  std::string session_;  // the blank page's DevTools session
};

// Browsers started ahead and waiting for their print, each under an id of
// its own. One not taken within `idle` is ended, and so is the oldest when
// a new one would pass `capacity`: a page that asks and never prints cannot
// pile browsers up. Thread-safe.
class ReadyBrowsers {
 public:
  explicit ReadyBrowsers(std::chrono::milliseconds idle, size_t capacity = 2);
  // Ends every browser still waiting.
  ~ReadyBrowsers();

  // Keeps the browser; gives its id.
  std::string Keep(std::unique_ptr<PrintBrowser> browser);
  // The browser of `id`, now the caller's; null when there is none (unknown,
  // taken already, or ended).
  std::unique_ptr<PrintBrowser> Take(const std::string& id);
  // Ends every browser waiting (the page that asked for them is gone).
  void Clear();
  size_t size() const;

 private:
  struct Waiting {
    std::unique_ptr<PrintBrowser> browser;
    std::chrono::steady_clock::time_point until;
  };
  void EndIdle(std::stop_token stop);

  const std::chrono::milliseconds idle_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<uint64_t, Waiting> waiting_;  // by id: the oldest first
  uint64_t next_id_ = 1;
  std::jthread ender_;  // last: stopped and joined first
};

// The arguments of a browser driven through its DevTools pipe: those of the
// command-line print without the print switches (any of them would make the
// browser run that one command and quit), and a blank page in place of the
// document.
std::vector<std::string> PipeBrowserArguments(const std::filesystem::path& profile_dir, bool running_as_root);

}  // namespace corvalinde::pdf_print
