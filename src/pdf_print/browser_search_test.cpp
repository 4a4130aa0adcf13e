#include "src/pdf_print/browser_search.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/common/scratch_dir.h"

namespace corvalinde::pdf_print {
namespace {

namespace fs = std::filesystem;

fs::path Program(const ScratchDir& dir, const std::string& relative, bool executable = true) {
  auto file = dir.Write(relative, "#!/bin/sh\nexit 0\n");
  chmod(file.c_str(), executable ? 0755 : 0644);
  return file;
}

TEST(FindChromiumBrowser, TakesProgramNamesInOrderThenPathFoldersThenFixedPaths) {
  ScratchDir dir;
  const auto a = dir.path() / "a";
  const auto b = dir.path() / "b";
  const std::string path_env = "relative:" + a.string() + "::" + b.string();
  const std::vector<std::string> names = {"chromium", "google-chrome"};

  // Nothing anywhere.
  fs::create_directories(a);
  fs::create_directories(b);
  EXPECT_EQ(FindChromiumBrowser({path_env, names, {}}), std::nullopt);

  // A fixed path is used when PATH yields nothing; non-executable files are passed over.
  const auto fixed = Program(dir, "opt/chrome");
  Program(dir, "b/chromium", /*executable=*/false);
  EXPECT_EQ(FindChromiumBrowser({path_env, names, {"relative/chrome", fixed}}), fixed);

  // A later name in an earlier folder loses to an earlier name in a later folder.
  const auto chrome_in_a = Program(dir, "a/google-chrome");
  EXPECT_EQ(FindChromiumBrowser({path_env, names, {fixed}}), chrome_in_a);
  const auto chromium_in_b = Program(dir, "b/chromium");
  EXPECT_EQ(FindChromiumBrowser({path_env, names, {fixed}}), chromium_in_b);

  // A folder of the program's name is not a program.
  fs::create_directories(a / "chromium");
  EXPECT_EQ(FindChromiumBrowser({path_env, names, {fixed}}), chromium_in_b);
}

}  // namespace
}  // namespace corvalinde::pdf_print
