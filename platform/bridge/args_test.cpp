/*
 * Checks the argument getters on small calls built from JSON text or directly in C++. Tables pair
 * each input with the expected outcome, and a failing row prints its JSON. The getters only read
 * the call, so one call can be decoded several times.
 */
#include "platform/bridge/args.h"

#include <gtest/gtest.h>

namespace corvalinde {
namespace {

// Fills only the command and the arguments, which are all the getters read. Malformed JSON makes
// parse throw, which fails the test.
Call MakeCall(const char* command, const char* args_json) {
  Call call;
  call.command = command;
  call.args = json::parse(args_json);
  return call;
}

TEST(ArgsTest, TextRejectsMissingAndWrongTypeNamingKeyAndCommand) {
  struct Case {
    const char* args;
    bool ok;
  } cases[] = {
      {R"({"value":"tok"})", true},
      {R"({})", false},
      {R"({"value":42})", false},
      {R"({"value":null})", false},
      {R"({"value":["a"]})", false},
  };
  for (const auto& c : cases) {
    auto r = args::Text(MakeCall("keyring_set_refresh", c.args), "value");
    EXPECT_EQ(r.ok(), c.ok) << c.args;
    if (!r.ok()) {
      EXPECT_NE(r.error().find("`value`"), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("keyring_set_refresh"), std::string::npos) << r.error();
    }
  }
}

// The rows sit on both sides of each limit: 255 and 256 for 8 bits, 4294967295 and 4294967296 for
// 32 bits. The quoted "7" shows that digits in a string are not converted.
TEST(ArgsTest, UnsignedIntegersRejectNegativeTooLargeAndNonIntegral) {
  struct Case {
    const char* args;
    bool u8_ok;
    bool u32_ok;
    bool u64_ok;
  } cases[] = {
      {R"({"n":0})", true, true, true},
      {R"({"n":255})", true, true, true},
      {R"({"n":256})", false, true, true},
      {R"({"n":-1})", false, false, false},
      {R"({"n":4294967295})", false, true, true},
      {R"({"n":4294967296})", false, false, true},
      {R"({"n":1.5})", false, false, false},
      {R"({"n":"7"})", false, false, false},
      {R"({})", false, false, false},
  };
  for (const auto& c : cases) {
    const Call call = MakeCall("optimize_image_for_pdf", c.args);
    EXPECT_EQ(args::U8(call, "n").ok(), c.u8_ok) << c.args;
    EXPECT_EQ(args::U32(call, "n").ok(), c.u32_ok) << c.args;
    EXPECT_EQ(args::U64(call, "n").ok(), c.u64_ok) << c.args;
  }
  EXPECT_EQ(*args::U64List(MakeCall("x", R"({"l":[0,4294967296]})"), "l"), (std::vector<uint64_t>{0, 4294967296}));
  // In [1,-1] the first item is valid, so this also shows that a good start does not save a list.
  for (const char* bad : {R"({"l":[1,-1]})", R"({"l":[1.5]})", R"({"l":["1"]})", R"({"l":3})", R"({})"}) {
    EXPECT_FALSE(args::U64List(MakeCall("x", bad), "l").ok()) << bad;
  }
  EXPECT_EQ(*args::U8(MakeCall("x", R"({"n":200})"), "n"), 200);
  // Values built in C++ are signed JSON integers: non-negative ones are fine.
  Call built;
  built.command = "x";
  // These literals are ints and so are stored as signed, which takes the second half of IsWhole:
  // 50 passes there and -3 does not.
  built.args = json{{"n", 50}, {"m", -3}};
  EXPECT_EQ(*args::U32(built, "n"), 50u);
  EXPECT_FALSE(args::U32(built, "m").ok());
}

TEST(ArgsTest, TextListAcceptsOnlyStrings) {
  EXPECT_EQ(args::TextList(MakeCall("open_email_client", R"({"a":["x","y"]})"), "a")->size(), 2u);
  EXPECT_FALSE(args::TextList(MakeCall("open_email_client", R"({"a":["x",1]})"), "a").ok());
  // A lone string is not taken as a list of one.
  EXPECT_FALSE(args::TextList(MakeCall("open_email_client", R"({"a":"x"})"), "a").ok());
}

}  // namespace
}  // namespace corvalinde
