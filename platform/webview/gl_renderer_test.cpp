#include "platform/webview/gl_renderer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/common/scratch_dir.h"

namespace corvalinde {
namespace {

// Clears Mesa's variables for the test and puts them back afterwards.
class GlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }
  static constexpr const char* kNames[] = {"LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(GlRendererTest, NoRenderNodeMeansSoftwareOnly) {
  ScratchDir dri;
  EXPECT_TRUE(GlIsSoftwareOnly((dri.path() / "absent").string()));
  EXPECT_TRUE(GlIsSoftwareOnly(dri.path().string()));
  dri.Write("card0", "");  // a display node alone renders nothing
  EXPECT_TRUE(GlIsSoftwareOnly(dri.path().string()));
}

TEST_F(GlRendererTest, AnOpenableRenderNodeKeepsTheGpu) {
  ScratchDir dri;
  const auto node = dri.Write("renderD128", "");
  EXPECT_FALSE(GlIsSoftwareOnly(dri.path().string()));
  if (geteuid() != 0) {  // root opens anything
    chmod(node.c_str(), 0);
    EXPECT_TRUE(GlIsSoftwareOnly(dri.path().string()));
  }
}

TEST_F(GlRendererTest, MesaVariablesForcingSoftwareWin) {
  ScratchDir dri;
  dri.Write("renderD128", "");
  for (const auto& [name, value, software] : std::vector<std::tuple<const char*, const char*, bool>>{
           {"LIBGL_ALWAYS_SOFTWARE", "1", true},
           {"LIBGL_ALWAYS_SOFTWARE", "true", true},
           {"LIBGL_ALWAYS_SOFTWARE", "0", false},
           {"LIBGL_ALWAYS_SOFTWARE", "", false},
           {"GALLIUM_DRIVER", "llvmpipe", true},
           {"GALLIUM_DRIVER", "softpipe", true},
           {"GALLIUM_DRIVER", "radeonsi", false},
       }) {
    setenv(name, value, 1);
    EXPECT_EQ(GlIsSoftwareOnly(dri.path().string()), software) << name << "=" << value;
    unsetenv(name);
  }
}

}  // namespace
}  // namespace corvalinde
