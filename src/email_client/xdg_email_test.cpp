/*
 * Checks the mail hand-off in two layers. The first tests compare the choice of mail program, the
 * mailto: URL and the argument vector with fixed expectations and start nothing. The
 * MailComposerTest cases run RunMailComposer on a small shell script that saves its arguments to a
 * file and then exits, fails or sleeps, so that argument passing, error texts and the time bound
 * are seen on a real process.
 */
#include "src/email_client/xdg_email.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/common/scratch_dir.h"

namespace corvalinde::email_client {
namespace {

using namespace std::chrono_literals;

TEST(XdgEmail, KnowsTheMailProgramsThatTakeAttachments) {
  // The last case has "evolution" as a folder only: the base name, here mutt, decides.
  const std::pair<const char*, bool> cases[] = {
      {"/usr/bin/thunderbird", true}, {"thunderbird-esr", true}, {"/usr/lib/icedove/icedove", true},
      {"evolution", true},            {"betterbird", true},      {"/usr/bin/geary", false},
      {"thunderbirdx", false},        {"", false},               {"/opt/evolution/bin/mutt", false},
  };
  for (const auto& [executable, takes] : cases) EXPECT_EQ(TakesAttachments(executable), takes) << executable;
}

TEST(XdgEmail, EncodesTheWholeMessageAsOneUrlAndPassesEachFileAsItsOwnArgument) {
  // The blank entry between the semicolons and the blank cc give no parameter. The body's final
  // line break is trimmed, while the inner one stays as %0A.
  const MailFields fields{" a@x.fr ; ;-b@y.fr", " ", "cci@z.fr; cci2@z.fr", "CR n°3 $(rm -rf ~)", "Bonjour,\n\"PV\" ; `ls` &\\c\n"};
  const std::vector<fs::path> files = {"/data/u1/PV v1.pdf", "/data/u1/PV v2.docx"};
  EXPECT_EQ(XdgEmailArguments("/usr/bin/xdg-email", fields, files),
            (std::vector<std::string>{"/usr/bin/xdg-email", "--utf8",
                                      "mailto:?to=a%40x.fr&to=-b%40y.fr&bcc=cci%40z.fr&bcc=cci2%40z.fr"
                                      "&subject=CR%20n%C2%B03%20%24%28rm%20-rf%20~%29"
                                      "&body=Bonjour%2C%0A%22PV%22%20%3B%20%60ls%60%20%26%5Cc",
                                      "--attach", "/data/u1/PV v1.pdf", "--attach", "/data/u1/PV v2.docx"}));
  EXPECT_EQ(XdgEmailUrl({"", "", "", " ", ""}), "mailto:?");
}

class MailComposerTest : public ::testing::Test {
 protected:
  // A stand-in of xdg-email: writes each argument it gets on a line of its own, then `then`.
  std::string Program(const std::string& then) {
    // The arguments are written before `then` runs, so they are on disk even when the script fails
    // or sleeps afterwards.
    const auto script = dir_.Write("composer.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                      (dir_.path() / "args").string() + "\"\n" + then + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }
  std::string Received() const {
    std::ifstream in(dir_.path() / "args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ScratchDir dir_;
};

TEST_F(MailComposerTest, PassesTheArgumentsThroughNoShell) {
  const std::vector<std::string> argv = {Program("exit 0"), "--subject", "a; touch pwned $(id)", "--attach", "/x/PV 1.pdf"};
  const Status sent = RunMailComposer(argv, 5s);
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(Received(), "--subject\na; touch pwned $(id)\n--attach\n/x/PV 1.pdf\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
}

TEST_F(MailComposerTest, ReportsAFailedEndingAndAProgramThatCannotStart) {
  const Status failed = RunMailComposer({Program("exit 3")}, 5s);
  // The error carries the base name of the script, not its scratch path.
  EXPECT_EQ(failed.ok() ? "ok" : failed.error(), "composer.sh: code 3");
  const Status missing = RunMailComposer({(dir_.path() / "absent").string()}, 5s);
  EXPECT_FALSE(missing.ok());
}

TEST_F(MailComposerTest, TakesAProgramStillRunningAtTheBoundAsHandedOver) {
  const auto start = std::chrono::steady_clock::now();
  // The limit of 2 s lies between the bound of 200 ms and the 3 s of sleep, so passing shows that
  // the bound ended the wait, not the script.
  const Status sent = RunMailComposer({Program("sleep 3")}, 200ms);
  EXPECT_TRUE(sent.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace corvalinde::email_client
