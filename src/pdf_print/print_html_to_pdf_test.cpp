/*
 * Checks the print from its pure text helpers up to the registered commands. Many tests run a
 * shell script in place of the browser: it records what it was given or plays one outcome, and the
 * test then compares the files and the returned status. Others print with the installed Chromium
 * and read the PDF back with command line tools, and are skipped when these are missing. The
 * command tests send calls through a Dispatcher and wait for the reply. Files go to a scratch
 * folder made for each test or case, while changes to environment variables touch the whole
 * process and are undone before the assertions that could leave the test.
 */
#include "src/pdf_print/print_html_to_pdf.h"
#include "src/pdf_print/pdf_test_tools.h"

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/common/scratch_dir.h"
#include "platform/services/host_environment.h"

namespace corvalinde::pdf_print {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string rather than failing. The hung browser test
// relies on this for the /proc entry of a process that is gone.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A final newline adds no empty line, so output of one argument per line gives exactly one entry
// each, provided no argument holds a newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stand-in browser: a shell script named "chromium" in its own folder.
PrintOptions FakeBrowser(const ScratchDir& dir, const std::string& body) {
  const auto script = dir.Write("bin/chromium", "#!/bin/sh\n" + body);
  // Without the execute permission the script could not be started as a program.
  chmod(script.c_str(), 0755);
  PrintOptions options;
  // Only the script's folder and the name "chromium" are searched, so an installed browser cannot
  // be picked by mistake.
  options.search = {(dir.path() / "bin").string(), {"chromium"}, {}};
  options.temp_root = dir.path() / "tmp";
  fs::create_directories(options.temp_root);
  // Shorter than the default 120 s, so that a script that hangs fails its test soon.
  options.bound = 10s;
  return options;
}

// Script lines that set $out and $profile from the browser arguments.
const char kReadArgs[] =
    "for a in \"$@\"; do case \"$a\" in\n"
    "  --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";;\n"
    "  --user-data-dir=*) profile=\"${a#--user-data-dir=}\";;\n"
    "esac; done\n";

// The private folder is gone once the print returns, so the script copies the document and notes
// the arguments and the folder's mode while it runs. The test then compares those copies.
TEST(PrintHtmlToPdf, GivesTheBrowserThePrintArgumentsAndAPrivateCopyOfTheDocument) {
  ScratchDir dir;
  const fs::path log = dir.path() / "args.txt";
  const fs::path copy = dir.path() / "copy.html";
  const fs::path mode = dir.path() / "mode.txt";
  // The profile path is a child of the private folder, so dirname of it gives that folder. This
  // works on the text alone, even if the profile folder was never made.
  PrintOptions options = FakeBrowser(
      dir, std::string(kReadArgs) + "printf '%s\\n' \"$@\" > '" + log.string() + "'\n" +
               "cp \"$(dirname \"$profile\")\"/report-*.html '" + copy.string() + "'\n" +
               "stat -c %a \"$(dirname \"$profile\")\" > '" + mode.string() + "'\n" +
               "printf '%%PDF-1.4' > \"$out\"\n");
  options.temp_root = dir.path() / "tmp 50%#";  // must survive in the file URL
  fs::create_directories(options.temp_root);
  // Set by hand so that the argument count below also holds when the tests run as root.
  options.running_as_root = false;
  const std::string html = "<!doctype html><p>Réunion n°3 &amp; suite</p>";
  // The folder does not exist yet, so the print has to make it. The spaces show that the path
  // reaches the browser as one argument.
  const std::string output = (dir.path() / "new folder/CR 3.pdf").string();

  ASSERT_TRUE(PrintHtmlToPdf(html, output, options).ok());

  EXPECT_EQ(ReadAll(output), "%PDF-1.4");
  // Compares with the function's own result, which shows only that the file holds it; its exact
  // text is checked in ThePrintedDocumentCarriesThePolicyFirstAndNoRefresh.
  EXPECT_EQ(ReadAll(copy), PrintableDocument(html));
  EXPECT_EQ(ReadAll(mode), "700\n");
  EXPECT_TRUE(fs::is_empty(options.temp_root)) << "the temporary folder is removed";
  const auto args = Lines(ReadAll(log));
  // Ten arguments come from HeadlessBrowserArguments without the sandbox switch and five from
  // BrowserArguments, the URL included. "$@" leaves out the program path. A new browser switch
  // means changing this number.
  ASSERT_EQ(args.size(), 15u);
  EXPECT_EQ(args.front(), "--headless");
  for (const std::string& option :
       {std::string("--disable-gpu"), std::string("--run-all-compositor-stages-before-draw"),
        std::string("--virtual-time-budget=15000"), std::string("--no-pdf-header-footer"),
        std::string("--print-to-pdf-no-header"), "--print-to-pdf=" + output}) {
    EXPECT_EQ(std::count(args.begin(), args.end(), option), 1) << option;
  }
  EXPECT_EQ(std::count(args.begin(), args.end(), "--no-sandbox"), 0);
  const std::string url = args.back();
  // rfind with position 0 looks at the start only, so a result of 0 means "begins with". The
  // space, "%" and "#" of the folder name must appear as %20, %25 and %23.
  EXPECT_EQ(url.rfind("file://" + (dir.path() / "tmp%2050%25%23/corvalinde-desktop-pdf-").string(), 0),
            0u)
      << url;
  EXPECT_NE(url.find("/report-"), std::string::npos);
  EXPECT_EQ(url.substr(url.size() - 5), ".html");
}

TEST(PrintHtmlToPdf, SwitchesTheSandboxOffOnlyForRoot) {
  const auto as_user = BrowserArguments("/o.pdf", "/p", "file:///d.html", false);
  const auto as_root = BrowserArguments("/o.pdf", "/p", "file:///d.html", true);
  EXPECT_EQ(std::count(as_user.begin(), as_user.end(), "--no-sandbox"), 0);
  EXPECT_EQ(std::count(as_root.begin(), as_root.end(), "--no-sandbox"), 1);
  // The sandbox switch is added to the headless part, ahead of the print options, so the document
  // URL stays last.
  EXPECT_EQ(as_root.back(), "file:///d.html");
}

// Each case runs one script against an output that already holds an old PDF. The case with exit
// status 3 shows that a written file does not make up for a failed browser.
TEST(PrintHtmlToPdf, ReportsEachBrowserOutcomeWithItsText) {
  struct Case {
    const char* name;
    std::string script;
    std::string expected;  // empty: success
  };
  const std::vector<Case> cases = {
      {"exit 0 with a PDF", std::string(kReadArgs) + "echo x > \"$out\"\n", ""},
      {"exit 0 without a PDF", "exit 0\n", kPdfNotCreated},
      {"exit 3 after writing a PDF", std::string(kReadArgs) + "echo x > \"$out\"\nexit 3\n",
       kBrowserFailed},
      {"killed by a signal", "kill -9 $$\n", kBrowserFailed},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const PrintOptions options = FakeBrowser(dir, c.script);
    // Without this old file, the case that writes no PDF could not tell a forgotten deletion from
    // a correct print.
    const auto output = dir.Write("out/report.pdf", "old PDF");
    const Status printed = PrintHtmlToPdf("<p>x</p>", output, options);
    EXPECT_EQ(printed.ok() ? "" : printed.error(), c.expected) << c.name;
    // The browser failures are left out because the script with exit status 3 writes its own file
    // at the output. That leaves the case without a PDF for this check.
    if (!c.expected.empty() && c.expected != kBrowserFailed) {
      EXPECT_FALSE(fs::exists(output)) << c.name << ": the old PDF must not remain";
    }
  }
}

// The script starts a helper in the background, notes its process id and then hangs itself. Ending
// the shell alone would leave the helper asleep for 300 s, so the test looks for the helper
// afterwards.
TEST(PrintHtmlToPdf, EndsAHungBrowserAndWhatItStarted) {
  ScratchDir dir;
  const fs::path pid_file = dir.path() / "helper.pid";
  PrintOptions options =
      FakeBrowser(dir, "sleep 300 &\necho $! > '" + pid_file.string() + "'\nsleep 300\n");
  // Must leave the script time to write the helper's id, which is read below, yet stay well under
  // the 5 s limit.
  options.bound = 700ms;

  const auto started = std::chrono::steady_clock::now();
  const Status printed = PrintHtmlToPdf("<p>x</p>", (dir.path() / "o.pdf").string(), options);
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(printed.ok() ? "" : printed.error(), kBrowserFailed);
  EXPECT_LT(took, 5s);
  const pid_t helper = std::stoi(ReadAll(pid_file));
  // The signal takes effect a little after it is sent, so the helper gets a moment to end before
  // its state is read.
  std::this_thread::sleep_for(200ms);
  const std::string stat = ReadAll("/proc/" + std::to_string(helper) + "/stat");
  // In /proc/<pid>/stat the state letter follows the command name in parentheses, as in "123
  // (sleep) Z 1". A zombie has ended and only waits for its parent to collect it, so it counts as
  // gone.
  const bool gone_or_zombie = stat.empty() || stat.find(") Z ") != std::string::npos;
  EXPECT_TRUE(gone_or_zombie) << "the browser's helper still runs: " << stat;
  // Keeps a failed test from leaving a sleeping process behind.
  if (!gone_or_zombie) kill(helper, SIGKILL);
  EXPECT_TRUE(fs::is_empty(options.temp_root));
}

// Each part makes a different step of PrintHtmlToPdf fail, in the order of those steps except for
// the launch, and expects the text of that step.
TEST(PrintHtmlToPdf, FailsBeforePrintingWhenTheBrowserOrAFolderIsMissing) {
  ScratchDir dir;
  const std::string output = (dir.path() / "o.pdf").string();

  PrintOptions nothing = FakeBrowser(dir, "exit 0\n");
  // The search path is empty and the one candidate file does not exist, so nothing can be found.
  nothing.search = {"", {"chromium"}, {dir.path() / "none"}};
  EXPECT_EQ(PrintHtmlToPdf("", output, nothing).error(), kBrowserMissing);

  // The file has the execute permission, so the search accepts it, but it is neither a binary nor
  // a script with a "#!" line. The failure therefore comes from the launch, and the message must
  // name the path.
  const auto junk = dir.Write("junk/chromium", "not a program");
  chmod(junk.c_str(), 0755);
  PrintOptions unstartable = FakeBrowser(dir, "exit 0\n");
  unstartable.search = {"", {}, {junk}};
  EXPECT_EQ(PrintHtmlToPdf("", output, unstartable).error(),
            "Impossible de lancer le navigateur Chromium (\"" + junk.string() +
                "\") : Exec format error");

  const auto file = dir.Write("plain-file", "");
  PrintOptions bad_temp = FakeBrowser(dir, "exit 0\n");
  // mkdtemp cannot make a folder under a plain file, so the error comes from
  // PrivateTempFolder::Create.
  bad_temp.temp_root = file;
  EXPECT_EQ(PrintHtmlToPdf("", output, bad_temp).error(), "Not a directory");

  const PrintOptions fine = FakeBrowser(dir, "exit 0\n");
  // Here the temporary folder is fine and the output's parent is a plain file, so the error comes
  // from PrepareOutput, before the script would run.
  EXPECT_EQ(PrintHtmlToPdf("", (file / "o.pdf").string(), fine).error(), "Not a directory");
}

TEST(PrintHtmlToPdf, QuotesTheBrowserPathLikeTheSystemShowsIt) {
  EXPECT_EQ(QuotedPath("/usr/bin/chromium"), "\"/usr/bin/chromium\"");
  EXPECT_EQ(QuotedPath("a\\b\"c\nd\x01"), "\"a\\\\b\\\"c\\nd\\u{1}\"");
}

// The final "-" sends the text to standard output. The path stands between single quotes for the
// shell, so it must not contain one itself.
std::string PdfText(const std::string& pdf) { return CommandOutput("pdftotext -layout '" + pdf + "' -"); }

bool HavePrintTools() { return system("command -v pdftotext >/dev/null && command -v pdfimages >/dev/null") == 0; }

TEST(PrintHtmlToPdf, PrintsWithTheInstalledChromiumWithoutHeaderOrFooter) {
  if (!FindChromiumBrowser(BrowserSearch::FromEnvironment())) GTEST_SKIP() << "no Chromium installed";
  if (!HavePrintTools()) GTEST_SKIP() << "pdftotext missing";
  ScratchDir dir;
  const std::string output = (dir.path() / "CR.pdf").string();
  // Chromium's own header shows the title and its footer the URL and page number. The title is a
  // word found nowhere in the body, so seeing it in the PDF text can only mean a header was
  // printed.
  const std::string html =
      "<!doctype html><html><head><meta charset=utf-8><title>TitreDuDocument</title></head>"
      "<body><h1>Compte rendu de chantier</h1><p>Observation : reprise des enduits</p></body></html>";

  const Status printed = PrintHtmlToPdf(html, output, PrintOptions());
  ASSERT_TRUE(printed.ok()) << printed.error();

  const std::string text = PdfText(output);
  EXPECT_NE(text.find("Compte rendu de chantier"), std::string::npos) << text;
  EXPECT_NE(text.find("reprise des enduits"), std::string::npos) << text;
  EXPECT_EQ(text.find("TitreDuDocument"), std::string::npos) << "a header line was printed";
  EXPECT_EQ(text.find("file:"), std::string::npos) << "a footer line was printed";
  EXPECT_EQ(text.find("1/1"), std::string::npos) << "a page-number footer was printed";
}

std::string ImageList(const std::string& pdf) { return CommandOutput("pdfimages -list '" + pdf + "'"); }

// The first document tries to pull in an outside file through several elements and to run a
// script; the second tries to leave the page by a refresh. They are separate because a refresh
// that worked would replace the page and hide the other results.
TEST(PrintHtmlToPdf, ThePrintedDocumentShowsNothingButItsOwnInlineContent) {
  if (!FindChromiumBrowser(BrowserSearch::FromEnvironment())) GTEST_SKIP() << "no Chromium installed";
  if (!HavePrintTools()) GTEST_SKIP() << "pdftotext missing";
  ScratchDir dir;
  // The file really exists and its text is a marker, so the marker's absence from the PDF is not
  // due to a missing file.
  const std::string outside = "file://" + dir.Write("outside/secret.txt", "TEXTE-HORS-DOSSIER").string();
  const std::string red_dot =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  const std::string embeds =
      "<!doctype html><html><head><meta charset=utf-8><link rel=stylesheet href='" + outside + "'></head><body>"
      "<p>Visible</p><img style='width:40px;height:40px' src='" + red_dot + "'>"
      "<iframe src='" + outside + "'></iframe><object data='" + outside + "'></object>"
      "<embed src='" + outside + "'><img src='" + outside + "'>"
      "<script>document.write('SCRIPT-EXECUTE')</script></body></html>";
  // The attribute is in capitals so that the match in PrintableDocument has to ignore case.
  const std::string refresh =
      "<!doctype html><html><head><META HTTP-EQUIV=refresh content='0;url=" + outside + "'></head>"
      "<body><p>Visible</p></body></html>";
  for (const auto& [name, html] : {std::pair{"embeds", embeds}, std::pair{"refresh", refresh}}) {
    const std::string output = (dir.path() / (std::string(name) + ".pdf")).string();
    const Status printed = PrintHtmlToPdf(html, output, PrintOptions());
    ASSERT_TRUE(printed.ok()) << name << ": " << printed.error();
    const std::string text = PdfText(output);
    // Shows that the page itself was printed; without this, a blank PDF would pass the two checks
    // that follow.
    EXPECT_NE(text.find("Visible"), std::string::npos) << name << ": " << text;
    EXPECT_EQ(text.find("TEXTE-HORS-DOSSIER"), std::string::npos) << name << ": an outside file was shown";
    EXPECT_EQ(text.find("SCRIPT-EXECUTE"), std::string::npos) << name << ": a script ran";
  }
  // The inline image is still printed (two header lines, then one line per image).
  const std::string images = ImageList((dir.path() / "embeds.pdf").string());
  EXPECT_GE(std::count(images.begin(), images.end(), '\n'), 3) << images;
}

// Points the user's folder variables at empty scratch folders. The browser would write there if
// BrowserEnvironment did not give it other values, so both folders must still be empty after the
// print.
TEST(PrintHtmlToPdf, TheBrowserLeavesNothingInTheUsersFolders) {
  if (!FindChromiumBrowser(BrowserSearch::FromEnvironment())) GTEST_SKIP() << "no Chromium installed";
  ScratchDir dir;
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    // The value is copied because setenv may invalidate the pointer from getenv. An unset variable
    // is kept as an empty string, which the restoring line turns back into unset.
    saved.emplace_back(name, getenv(name) != nullptr ? getenv(name) : "");
    fs::create_directories(dir.path() / name);
    setenv(name, (dir.path() / name).c_str(), 1);
  }
  PrintOptions options;
  options.temp_root = dir.path() / "tmp";
  fs::create_directories(options.temp_root);
  const Status printed = PrintHtmlToPdf("<p>x</p>", (dir.path() / "o.pdf").string(), options);
  // Comes before the assertion below, which would leave the test at once and keep the changed
  // variables for the tests after it.
  for (const auto& [name, value] : saved) value.empty() ? unsetenv(name) : setenv(name, value.c_str(), 1);
  ASSERT_TRUE(printed.ok()) << printed.error();
  EXPECT_TRUE(fs::is_empty(dir.path() / "XDG_CONFIG_HOME")) << "the browser wrote into the user's configuration";
  EXPECT_TRUE(fs::is_empty(dir.path() / "XDG_CACHE_HOME")) << "the browser wrote into the user's cache";
  EXPECT_TRUE(fs::is_empty(options.temp_root));
}

TEST(PrintHtmlToPdf, ThePrintedDocumentCarriesThePolicyFirstAndNoRefresh) {
  // Written out here rather than taken from PrintableDocument, so a change to the inserted text
  // makes the test fail. Only the policy itself is shared.
  const std::string head =
      std::string("<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"") +
      kPrintedDocumentPolicy + "\">";
  // The cases cover the places the insertion can go: after a doctype, also one in capitals behind
  // white space, and at the start when there is none or the text is empty. In the refresh case the
  // document's attribute is changed while the inserted one stays whole.
  const std::pair<std::string, std::string> cases[] = {
      {"<!doctype html><html><body>x</body></html>", "<!doctype html>" + head + "<html><body>x</body></html>"},
      {"\n  <!DOCTYPE html>\n<p>x", "\n  <!DOCTYPE html>" + head + "\n<p>x"},
      {"<p>no doctype</p>", head + "<p>no doctype</p>"},
      {"<!doctype html><meta HTTP-Equiv=refresh content='0;url=file:///etc/passwd'>",
       "<!doctype html>" + head + "<meta HTTP_Equiv=refresh content='0;url=file:///etc/passwd'>"},
      {"", head},
  };
  for (const auto& [html, printed] : cases) EXPECT_EQ(PrintableDocument(html), printed) << html;
}

// Chromium does not share a profile folder between running instances, so this works only because
// each print has a profile in its own private folder.
TEST(PrintHtmlToPdf, TwoPrintsWithTheInstalledChromiumRunAtTheSameTime) {
  if (!FindChromiumBrowser(BrowserSearch::FromEnvironment())) GTEST_SKIP() << "no Chromium installed";
  ScratchDir dir;
  auto print = [&](const std::string& name) {
    return PrintHtmlToPdf("<p>" + name + "</p>", (dir.path() / (name + ".pdf")).string(), PrintOptions());
  };
  // std::launch::async forces a thread for each print. The default policy may put the work off
  // until get, and the prints would then run one after the other.
  auto first = std::async(std::launch::async, print, "premier");
  auto second = std::async(std::launch::async, print, "second");
  const Status a = first.get();
  const Status b = second.get();
  EXPECT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(b.ok()) << b.error();
  EXPECT_GT(fs::file_size(dir.path() / "premier.pdf"), 0u);
  EXPECT_GT(fs::file_size(dir.path() / "second.pdf"), 0u);
}

// Turns the reply callback into a plain return value, also for commands that answer from another
// thread. The callback holds a reference to the local promise, which is valid because get waits
// for the reply. A command that never replied would block the test.
Reply CallCommand(const Dispatcher& dispatcher, Call call) {
  std::promise<Reply> reply;
  dispatcher.Handle(std::move(call), [&reply](Reply r) { reply.set_value(std::move(r)); });
  return reply.get_future().get();
}

// Needs no browser: the arguments and the path are judged before any search for one.
TEST(PrintHtmlToPdf, CommandRefusesAnOutputOutsideTheApplicationFolder) {
  ScratchDir dir;
  auto capability = main_window_capability(dir.path() / "app");
  const HostEnvironment env{dir.path() / "app", dir.path() / "local", capability.get(), false};
  Dispatcher dispatcher{capability.get()};
  RegisterPrintHtmlToPdf(dispatcher, env);

  const std::string outside = (dir.path() / "elsewhere.pdf").string();
  const Reply refused = CallCommand(
      dispatcher, Call{"print_html_to_pdf", "main", true, {{"html", "<p/>"}, {"outputPath", outside}}});
  EXPECT_EQ(refused.body, "forbidden path: " + outside);
  EXPECT_FALSE(refused.ok());

  // The path is outside here too, yet the missing `html` is what gets reported, since the
  // arguments are read before the path is judged.
  const Reply no_html =
      CallCommand(dispatcher, Call{"print_html_to_pdf", "main", true, {{"outputPath", outside}}});
  EXPECT_FALSE(no_html.ok());
  EXPECT_NE(no_html.body.find("`html`"), std::string::npos) << no_html.body;
}

// A dispatcher with the print commands, the browser found on PATH.
struct PrintCommands {
  explicit PrintCommands(const ScratchDir& dir)
      : capability(main_window_capability(dir.path() / "app")),
        env{dir.path() / "app", dir.path() / "local", capability.get(), false},
        dispatcher(capability.get()) {
    RegisterPrintHtmlToPdf(dispatcher, env);
  }
  Reply Print(const std::string& output, const std::string& browser) {
    return CallCommand(dispatcher, Call{"print_html_to_pdf", "main", true,
                                        {{"html", "<p>x</p>"}, {"outputPath", output}, {"browser", browser}}});
  }
  // The order of the members matters: env and the dispatcher are given this capability's plain
  // pointer. It is built before them and destroyed after them.
  std::unique_ptr<Capability> capability;
  HostEnvironment env;
  Dispatcher dispatcher;
};

// A browser started ahead that answers its start and then quits: the print
// falls back on a browser started for it, which writes the PDF.
TEST(PrintHtmlToPdf, APreparedBrowserThatFailsFallsBackOnABrowserOfItsOwn) {
  ScratchDir dir;
  // One script plays both browsers. With --remote-debugging-pipe it sends three replies, each
  // ended by a null byte, on descriptor 4 and reads the commands from descriptor 3; otherwise it
  // writes the PDF. It needs bash because read -d is not in the plain POSIX shell.
  const auto script = dir.Write(
      "bin/chromium",
      std::string("#!/bin/bash\n") +
          "case \"$*\" in *--remote-debugging-pipe*)\n"
          "  printf '{\"id\":1,\"result\":{\"targetInfos\":[{\"targetId\":\"T\",\"type\":\"page\",\"url\":\"about:blank\"}]}}\\0{\"id\":2,\"result\":{\"sessionId\":\"S\"}}\\0"
          "{\"id\":3,\"sessionId\":\"S\",\"result\":{}}\\0' >&4\n"
          // Quits once its three start commands are read, not before: the
          // start must succeed, the print then meet a browser gone.
          "  for i in 1 2 3; do IFS= read -r -d '' _ <&3; done\n  exit 0;;\nesac\n" +
          kReadArgs + "printf '%%PDF-seul' > \"$out\"\n");
  chmod(script.c_str(), 0755);
  const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  // The script's folder goes in front of the old PATH: the script is found first, and other
  // programs can still be found.
  setenv("PATH", ((dir.path() / "bin").string() + ":" + path).c_str(), 1);
  PrintCommands commands(dir);
  const Reply prepared = CallCommand(commands.dispatcher, Call{"prepare_pdf_print", "main", true, {}});
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(prepared.ok()) << prepared.body;
  // The reply body is JSON, so the id arrives between quotes and has to be parsed before it is
  // sent back.
  const std::string id = nlohmann::json::parse(prepared.body).get<std::string>();
  // PATH is changed again because the print command builds new PrintOptions, and so searches anew
  // for the browser of the fallback.
  setenv("PATH", ((dir.path() / "bin").string() + ":" + path).c_str(), 1);
  const std::string output = (dir.path() / "app/cache/pdf-output/o.pdf").string();
  const Reply printed = commands.Print(output, id);
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(printed.ok()) << printed.body;
  // Only the script's branch without the debugging pipe writes this text, so it proves that the
  // fallback made the PDF.
  EXPECT_EQ(ReadAll(output), "%PDF-seul");
}

TEST(PrintHtmlToPdf, PrintsWithThePreparedBrowserOnceAndWithAnUnknownIdAlone) {
  if (!FindChromiumBrowser(BrowserSearch::FromEnvironment())) GTEST_SKIP() << "no Chromium installed";
  if (!HavePrintTools()) GTEST_SKIP() << "pdftotext missing";
  ScratchDir dir;
  PrintCommands commands(dir);
  const Reply prepared = CallCommand(commands.dispatcher, Call{"prepare_pdf_print", "main", true, {}});
  ASSERT_TRUE(prepared.ok()) << prepared.body;
  const std::string id = nlohmann::json::parse(prepared.body).get<std::string>();
  // The first print uses the prepared browser. The second sends the same id, which is used up by
  // then, and the third an id that was never given; both must still succeed through a browser of
  // their own.
  for (const std::string& browser : {id, id, std::string("inconnu")}) {
    const std::string output = (dir.path() / "app/cache/pdf-output/o.pdf").string();
    const Reply printed = commands.Print(output, browser);
    ASSERT_TRUE(printed.ok()) << printed.body;
    EXPECT_NE(PdfText(output).find("x"), std::string::npos);
  }
  const std::string outside = (dir.path() / "elsewhere.pdf").string();
  // The path is judged before the id is looked at, so sending an id does not change the refusal.
  EXPECT_EQ(commands.Print(outside, id).body, "forbidden path: " + outside);
}

}  // namespace
}  // namespace corvalinde::pdf_print
