#include "platform/webview/gl_renderer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

// The variable's value, or "(unset)".
std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "(unset)";
}

TEST(GlDriversKeptOutTest, PutsTheEnvironmentBackForTheChildren) {
  constexpr const char* kNames[] = {"GDK_GL", "__EGL_VENDOR_LIBRARY_FILENAMES"};
  // Unset before (a normal start), or set by the user (kept as they were).
  for (const char* before : {static_cast<const char*>(nullptr), "user-value"}) {
    std::vector<std::optional<std::string>> saved;
    for (const char* name : kNames) {
      const char* old = getenv(name);
      saved.push_back(old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      if (before != nullptr) setenv(name, before, 1);
      else unsetenv(name);
    }
    const std::string as_before = before != nullptr ? before : "(unset)";
    {
      GlDriversKeptOut kept_out;
      // EGL has read its list already; GTK reads GDK_GL in gtk_init.
      EXPECT_EQ(Env("__EGL_VENDOR_LIBRARY_FILENAMES"), as_before);
      EXPECT_EQ(Env("GDK_GL"), "disable");
      kept_out.Restore();
      for (const char* name : kNames) EXPECT_EQ(Env(name), as_before) << name;
      setenv("GDK_GL", "changed-later", 1);
    }  // a second restore (the destructor) changes nothing
    EXPECT_EQ(Env("GDK_GL"), "changed-later");
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved[i]) setenv(kNames[i], saved[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
}

// EGL keeps the empty vendor list once the variables are back: no platform of
// a driver (Mesa's surfaceless or X11 ones) is offered in this process. Runs
// in a fresh process, where EGL has not been asked yet.
TEST(GlDriversKeptOutTest, EglOffersNoDriverAfterwards) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        { GlDriversKeptOut kept_out; }
        void* egl = dlopen("libEGL.so.1", RTLD_LAZY);
        if (egl == nullptr) _exit(0);  // no EGL here at all
        using QueryString = const char* (*)(void*, int);
        auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
        const char* extensions = query != nullptr ? query(nullptr, 0x3055) : nullptr;
        const bool driver_platform = extensions != nullptr && (std::strstr(extensions, "_platform_x11") != nullptr ||
                                                               std::strstr(extensions, "_platform_surfaceless") != nullptr);
        _exit(driver_platform ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvalinde
