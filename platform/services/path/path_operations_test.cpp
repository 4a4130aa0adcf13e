/*
 * Calls the path operations directly with hand-built calls and compares their decoded answers. The
 * folders named here need not exist, since the expected results follow from the texts alone.
 */
#include <gtest/gtest.h>

#include "platform/services/path/path_service.h"

namespace corvalinde {
namespace {

// The command name shows up in argument errors, so it is spelled out where such a text is
// compared; elsewhere "x" will do.
Call MakeCall(const std::string& command, json args) {
  Call call;
  call.command = command;
  call.args = std::move(args);
  return call;
}

TEST(PathOperationsTest, JoinsPartsLikeTheFileSystem) {
  // The cases cover plain joining, surplus slashes, "." and "..", a relative start, an absolute
  // part that restarts the path, and the root, which must keep its "/". In the third, "photos" and
  // the ".." after it cancel out, leaving "/data/app/exports".
  struct Case {
    json paths;
    const char* expected;
  } cases[] = {
      {{"/data/fr.corvalinde.desktop", "accounts", "u42"}, "/data/fr.corvalinde.desktop/accounts/u42"},
      {{"/data/app/", "accounts/", "u1/"}, "/data/app/accounts/u1"},
      {{"/data/app", "./photos/../exports"}, "/data/app/exports"},
      {{"relative", "x"}, "relative/x"},
      {{"/data/app", "/other"}, "/other"},
      {{"/"}, "/"},
  };
  for (const auto& c : cases) {
    Reply reply = path_ops::Join(MakeCall("plugin:path|join", {{"paths", c.paths}}));
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_EQ(json::parse(reply.body), c.expected) << c.paths.dump();
  }
  // A missing key, a lone text and a list with one number in it: a single bad element refuses the
  // whole list.
  const std::pair<json, std::string> bad_cases[] = {
      {json::object(), "missing required key"},
      {json{{"paths", "a"}}, "expected a list of strings"},
      {json{{"paths", {"a", 1}}}, "expected a list of strings"},
  };
  for (const auto& [bad, why] : bad_cases) {
    Reply reply = path_ops::Join(MakeCall("plugin:path|join", bad));
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.body, "invalid args `paths` for command `plugin:path|join`: " + why);
  }
}

TEST(PathOperationsTest, ResolvesTheApplicationFolders) {
  HostEnvironment env;
  env.app_data = "/home/u/.local/share/fr.corvalinde.desktop";
  // Both names lead to the same folder, env.app_data.
  for (const char* name : {"AppData", "AppConfig"}) {
    Reply reply = path_ops::ResolveDirectory(env, MakeCall("plugin:path|resolve_directory", {{"directory", name}}));
    EXPECT_EQ(json::parse(reply.body), env.app_data.string());
  }
  Reply joined = path_ops::ResolveDirectory(
      env, MakeCall("plugin:path|resolve_directory", {{"directory", "AppConfig"}, {"path", "accounts"}}));
  EXPECT_EQ(json::parse(joined.body), env.app_data.string() + "/accounts");
  EXPECT_EQ(path_ops::ResolveDirectory(env, MakeCall("x", {{"directory", "Home"}})).body, "unknown base directory: Home");
  EXPECT_FALSE(path_ops::ResolveDirectory(env, MakeCall("x", {{"directory", 14}})).ok());
  // A bad `path` is refused even though the directory is good, rather than being treated as
  // missing.
  EXPECT_FALSE(path_ops::ResolveDirectory(env, MakeCall("x", {{"directory", "AppData"}, {"path", 3}})).ok());
}

}  // namespace
}  // namespace corvalinde
