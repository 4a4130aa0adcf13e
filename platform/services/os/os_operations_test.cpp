/*
 * Compares the operation's answer with a direct gethostname call, so the expected name is that of
 * the machine running the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/services/os/os_service.h"

namespace corvalinde {
namespace {

TEST(OsOperationsTest, HostnameIsTheSystemsName) {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  Reply reply = os_ops::Hostname(Call{"plugin:os|hostname"});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(json::parse(reply.body), name);
}

}  // namespace
}  // namespace corvalinde
