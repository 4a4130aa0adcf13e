#include "src/pdf_print/print_browser.h"
#include "src/pdf_print/pdf_test_tools.h"

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/common/scratch_dir.h"

namespace corvalinde::pdf_print {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool HaveChromiumAndPdfTools() {
  return FindChromiumBrowser(BrowserSearch::FromEnvironment()).has_value() &&
         system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null") == 0;
}

PrintBrowser::Deadline In(std::chrono::seconds s) { return std::chrono::steady_clock::now() + s; }

PrintOptions InFolder(const ScratchDir& dir) {
  PrintOptions options;
  options.temp_root = dir.path() / "tmp";
  fs::create_directories(options.temp_root);
  return options;
}

// The same document through the browser started ahead and through the
// command-line print: the same pages, the same text, the same page size.
TEST(PrintBrowser, PrintsLikeTheCommandLinePrint) {
  if (!HaveChromiumAndPdfTools()) GTEST_SKIP() << "no Chromium or poppler tools";
  ScratchDir dir;
  const PrintOptions options = InFolder(dir);
  const std::string html =
      "<!doctype html><html><head><meta charset=utf-8><title>TitreDuDocument</title><style>"
      "@page{size:A4;margin:15mm}body{background:#eef}.box{background:#c33;height:30mm}"
      "section{break-after:page}</style></head><body><section><h1>Compte rendu n°3</h1>"
      "<div class=box></div></section><section><p>Page deux : réserves levées</p></section></body></html>";

  auto browser = PrintBrowser::Start(options, In(60s));
  ASSERT_TRUE(browser.ok()) << browser.error();
  const std::string ahead = (dir.path() / "out/ahead.pdf").string();
  const Status printed = (*browser)->Print(html, ahead, In(60s), {});
  ASSERT_TRUE(printed.ok()) << printed.error();
  const std::string alone = (dir.path() / "alone.pdf").string();
  ASSERT_TRUE(PrintHtmlToPdf(html, alone, options).ok());

  const auto info = [](const std::string& pdf) {
    std::string text = CommandOutput("pdfinfo '" + pdf + "' | grep -E '^(Pages|Page size)'");
    return text;
  };
  EXPECT_EQ(info(ahead), info(alone));
  EXPECT_NE(info(ahead).find("Pages:           2"), std::string::npos) << info(ahead);
  EXPECT_NE(info(ahead).find("(A4)"), std::string::npos) << info(ahead);
  const std::string text = CommandOutput("pdftotext -layout '" + ahead + "' -");
  EXPECT_EQ(text, CommandOutput("pdftotext -layout '" + alone + "' -"));
  EXPECT_NE(text.find("réserves levées"), std::string::npos) << text;
  EXPECT_EQ(text.find("TitreDuDocument"), std::string::npos) << "a header line was printed";
  // The background colours are printed, as the command-line print does.
  const std::string page = (dir.path() / "page").string();
  CommandOutput("pdftoppm -r 20 -f 1 -l 1 -png '" + ahead + "' '" + page + "'");
  EXPECT_TRUE(fs::exists(page + "-1.png"));

  browser->reset();
  EXPECT_TRUE(fs::is_empty(options.temp_root)) << "the browser's folder is removed";
}

TEST(PrintBrowser, ThePrintedDocumentShowsNothingButItsOwnContent) {
  if (!HaveChromiumAndPdfTools()) GTEST_SKIP() << "no Chromium or poppler tools";
  ScratchDir dir;
  const std::string outside = "file://" + dir.Write("outside/secret.txt", "TEXTE-HORS-DOSSIER").string();
  const std::string html = "<!doctype html><html><head><META HTTP-EQUIV=refresh content='0;url=" + outside +
                           "'></head><body><p>Visible</p><iframe src='" + outside +
                           "'></iframe><script>document.write('SCRIPT-EXECUTE')</script></body></html>";
  auto browser = PrintBrowser::Start(InFolder(dir), In(60s));
  ASSERT_TRUE(browser.ok()) << browser.error();
  const std::string output = (dir.path() / "o.pdf").string();
  ASSERT_TRUE((*browser)->Print(html, output, In(60s), {}).ok());
  const std::string text = CommandOutput("pdftotext '" + output + "' -");
  EXPECT_NE(text.find("Visible"), std::string::npos) << text;
  EXPECT_EQ(text.find("TEXTE-HORS-DOSSIER"), std::string::npos) << text;
  EXPECT_EQ(text.find("SCRIPT-EXECUTE"), std::string::npos) << text;
}

// A stand-in browser: a shell script named "chromium".
PrintOptions FakeBrowser(const ScratchDir& dir, const std::string& body) {
  const auto script = dir.Write("bin/chromium", "#!/bin/sh\n" + body);
  chmod(script.c_str(), 0755);
  PrintOptions options = InFolder(dir);
  options.search = {(dir.path() / "bin").string(), {"chromium"}, {}};
  return options;
}

TEST(PrintBrowser, StartFailsWithTheTextOfWhatWentWrong) {
  ScratchDir dir;
  PrintOptions missing = InFolder(dir);
  missing.search = {"", {"chromium"}, {dir.path() / "none"}};
  EXPECT_EQ(PrintBrowser::Start(missing, In(5s)).error(), kBrowserMissing);

  // Ends at once: the pipe closes before any answer.
  const auto quits = PrintBrowser::Start(FakeBrowser(dir, "exit 0\n"), In(5s));
  ASSERT_FALSE(quits.ok());
  EXPECT_EQ(quits.error(), "le navigateur s'est arrêté");

  // Reads its commands but never answers: the deadline ends the wait.
  const auto started = std::chrono::steady_clock::now();
  const auto silent = PrintBrowser::Start(FakeBrowser(dir, "exec cat <&3 >/dev/null\n"), In(1s));
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), "délai dépassé");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  // Answers with a DevTools error.
  const auto refuses = PrintBrowser::Start(
      FakeBrowser(dir, "printf '{\"id\":1,\"error\":{\"message\":\"non\"}}\\0' >&4\nsleep 5\n"), In(5s));
  ASSERT_FALSE(refuses.ok());
  EXPECT_NE(refuses.error().find("Target.getTargets"), std::string::npos) << refuses.error();
  EXPECT_TRUE(fs::is_empty(dir.path() / "tmp")) << "a failed start leaves no folder";
}

// The browser is given a blank page to open at start, and that page is the
// one driven; a browser that lists no blank page gets one made.
TEST(PrintBrowser, DrivesThePageOpenedAtStartElseMakesOne) {
  struct Case {
    const char* name;
    const char* targets;  // the answer to the listing
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"blank page listed",
       R"({"targetInfos":[{"targetId":"N","type":"browser_ui","url":"about:blank"},{"targetId":"B","type":"page","url":"about:blank"}]})",
       {"Target.getTargets", R"(Target.attachToTarget {"flatten":true,"targetId":"B"})", "Page.enable"}},
      {"only the new-tab page",
       R"({"targetInfos":[{"targetId":"N","type":"page","url":"chrome://newtab/"}]})",
       {"Target.getTargets", R"(Target.createTarget {"url":"about:blank"})", R"(Target.attachToTarget {"flatten":true,"targetId":"B"})",
        "Page.enable"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path log = dir.path() / "commands.log";
    const fs::path args = dir.path() / "args.log";
    // Answers each command in turn: the listing, then a made page (taken
    // only when asked for), the session, and the page's enabling.
    const std::string script =
        "printf '%s\\n' \"$@\" > '" + args.string() + "'\n" +
        "n=0\nwhile IFS= read -r -d '' command <&3; do\n"
        "  n=$((n+1))\n  printf '%s\\n' \"$command\" >> '" + log.string() + "'\n"
        "  case \"$command\" in\n"
        "    *getTargets*) answer='" + c.targets + "';;\n"
        "    *createTarget*) answer='{\"targetId\":\"B\"}';;\n"
        "    *attachToTarget*) answer='{\"sessionId\":\"S\"}';;\n"
        "    *) answer='{}';;\n"
        "  esac\n"
        "  printf '{\"id\":%d,\"result\":%s}\\0' \"$n\" \"$answer\" >&4\n"
        "done\n";
    const fs::path stand_in = dir.Write("stand-in.bash", script);  // reads NUL-ended commands: bash
    auto browser = PrintBrowser::Start(FakeBrowser(dir, "exec bash '" + stand_in.string() + "' \"$@\"\n"), In(10s));
    ASSERT_TRUE(browser.ok()) << c.name << ": " << browser.error();
    browser->reset();  // closes the pipe: the stand-in's loop ends
    std::vector<std::string> seen;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      const auto message = nlohmann::json::parse(line);
      const auto& params = message["params"];
      seen.push_back(message["method"].get<std::string>() + (params.empty() ? "" : " " + params.dump()));
    }
    EXPECT_EQ(seen, c.commands) << c.name;
    std::ifstream given(args);
    std::string last;
    for (std::string line; std::getline(given, line);) last = line;
    EXPECT_EQ(last, "about:blank") << c.name << ": the page to open comes last";
  }
}

// A stand-in that opens its page, then neither loads nor prints anything:
// the print ends at its deadline with no file at the output.
TEST(PrintBrowser, APrintThatDoesNotEndByItsDeadlineLeavesNoFile) {
  ScratchDir dir;
  const PrintOptions options = FakeBrowser(
      dir,
      "printf '{\"id\":1,\"result\":{\"targetInfos\":[{\"targetId\":\"T\",\"type\":\"page\",\"url\":\"about:blank\"}]}}\\0{\"id\":2,\"result\":{\"sessionId\":\"S\"}}\\0"
      "{\"id\":3,\"sessionId\":\"S\",\"result\":{}}\\0{\"id\":4,\"sessionId\":\"S\",\"result\":{}}\\0' >&4\n"
      "exec sleep 300\n");
  auto browser = PrintBrowser::Start(options, In(10s));
  ASSERT_TRUE(browser.ok()) << browser.error();
  const auto output = dir.Write("out/o.pdf", "old PDF");
  const Status printed = (*browser)->Print("<p>x</p>", output.string(), In(1s), {});
  EXPECT_EQ(printed.ok() ? "" : printed.error(), "délai dépassé");
  EXPECT_FALSE(fs::exists(output)) << "the old PDF must not remain";
}

// A page whose renderer dies while it loads: the print fails at once rather
// than at its deadline.
TEST(PrintBrowser, APageThatGoesAwayEndsThePrintAtOnce) {
  ScratchDir dir;
  const PrintOptions options = FakeBrowser(
      dir,
      "printf '{\"id\":1,\"result\":{\"targetInfos\":[{\"targetId\":\"T\",\"type\":\"page\",\"url\":\"about:blank\"}]}}\\0{\"id\":2,\"result\":{\"sessionId\":\"S\"}}\\0"
      "{\"id\":3,\"sessionId\":\"S\",\"result\":{}}\\0{\"id\":4,\"sessionId\":\"S\",\"result\":{}}\\0"
      "{\"method\":\"Inspector.detached\",\"sessionId\":\"S\",\"params\":{}}\\0' >&4\n"
      "exec sleep 300\n");
  auto browser = PrintBrowser::Start(options, In(10s));
  ASSERT_TRUE(browser.ok()) << browser.error();
  const auto started = std::chrono::steady_clock::now();
  const Status printed = (*browser)->Print("<p>x</p>", (dir.path() / "o.pdf").string(), In(30s), {});
  EXPECT_EQ(printed.ok() ? "" : printed.error(), "la page du navigateur s'est fermée");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// Keeps a stand-in that answers nothing (enough for the registry).
std::unique_ptr<PrintBrowser> Idle(const ScratchDir& dir) {
  const PrintOptions options = FakeBrowser(
      dir,
      "printf '{\"id\":1,\"result\":{\"targetInfos\":[{\"targetId\":\"T\",\"type\":\"page\",\"url\":\"about:blank\"}]}}\\0{\"id\":2,\"result\":{\"sessionId\":\"S\"}}\\0"
      "{\"id\":3,\"sessionId\":\"S\",\"result\":{}}\\0' >&4\nexec sleep 300\n");
  auto browser = PrintBrowser::Start(options, In(10s));
  EXPECT_TRUE(browser.ok()) << browser.error();
  return browser.ok() ? std::move(*browser) : nullptr;
}

TEST(ReadyBrowsers, GivesEachBrowserOnceAndEndsThoseNobodyTakes) {
  ScratchDir dir;
  // Started before any is kept: a slow start must not count as idle time.
  std::vector<std::unique_ptr<PrintBrowser>> started;
  for (int i = 0; i < 4; ++i) started.push_back(Idle(dir));
  ReadyBrowsers ready(1s, 2);
  const std::string first = ready.Keep(std::move(started[0]));
  const std::string second = ready.Keep(std::move(started[1]));
  EXPECT_NE(first, second);
  EXPECT_NE(ready.Take(second), nullptr);
  EXPECT_EQ(ready.Take(second), nullptr) << "taken twice";
  for (const std::string id : {"", "x", "-1", "99999999999999999999999"}) EXPECT_EQ(ready.Take(id), nullptr) << id;

  // Over the capacity, the oldest goes.
  const std::string third = ready.Keep(std::move(started[2]));
  const std::string fourth = ready.Keep(std::move(started[3]));
  EXPECT_EQ(ready.Take(first), nullptr);
  EXPECT_EQ(ready.size(), 2u);

  // Idle past the bound: ended, and their folders removed.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(ready.size(), 0u);
  EXPECT_EQ(ready.Take(third), nullptr);
  EXPECT_EQ(ready.Take(fourth), nullptr);
  EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}

TEST(ReadyBrowsers, ClearEndsTheBrowsersAndWhatTheyStarted) {
  ScratchDir dir;
  const fs::path pid_file = dir.path() / "helper.pid";
  const PrintOptions options = FakeBrowser(
      dir, "sleep 300 &\necho $! > '" + pid_file.string() +
               "'\nprintf '{\"id\":1,\"result\":{\"targetInfos\":[{\"targetId\":\"T\",\"type\":\"page\",\"url\":\"about:blank\"}]}}\\0{\"id\":2,\"result\":{\"sessionId\":\"S\"}}\\0"
               "{\"id\":3,\"sessionId\":\"S\",\"result\":{}}\\0' >&4\nexec sleep 300\n");
  auto browser = PrintBrowser::Start(options, In(10s));
  ASSERT_TRUE(browser.ok()) << browser.error();
  ReadyBrowsers ready(60s);
  ready.Keep(std::move(*browser));
  ready.Clear();
  EXPECT_EQ(ready.size(), 0u);
  std::ifstream in(pid_file);
  pid_t helper = 0;
  in >> helper;
  ASSERT_GT(helper, 0);
  std::this_thread::sleep_for(200ms);
  std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
  std::stringstream s;
  s << stat.rdbuf();
  const bool gone_or_zombie = s.str().empty() || s.str().find(") Z ") != std::string::npos;
  EXPECT_TRUE(gone_or_zombie) << s.str();
  if (!gone_or_zombie) kill(helper, SIGKILL);
  EXPECT_TRUE(fs::is_empty(options.temp_root));
}

}  // namespace
}  // namespace corvalinde::pdf_print
