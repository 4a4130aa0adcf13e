/*
 * Checks that window states survive a save and a load, both through the config folder and through
 * an explicit path, and that damaged content is ignored on load and overwritten by the next save.
 * The config folder is redirected to a scratch folder through XDG_CONFIG_HOME, so the user's own
 * settings are not touched.
 */
#include "platform/services/window_state/window_state.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/folders/folders.h"
#include "platform/common/scratch_dir.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

// Compares field by field; a new field in WindowState must be added here, or a loss of it goes
// unnoticed.
bool Same(const WindowState& a, const WindowState& b) {
  return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y && a.maximized == b.maximized &&
         a.visible == b.visible && a.decorated == b.decorated && a.fullscreen == b.fullscreen;
}

// Points XDG_CONFIG_HOME into a scratch folder for one test.
class ConfigHome {
 public:
  explicit ConfigHome(const fs::path& dir) {
    // The value is copied because setenv may invalidate the pointer from getenv. An empty old_
    // means the variable was unset, which the destructor restores as unset, not as an empty text.
    if (const char* old = getenv("XDG_CONFIG_HOME")) old_ = old;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ConfigHome() {
    if (old_) setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }

 private:
  std::optional<std::string> old_;
};

TEST(WindowStateTest, SavesAndRestoresInTheConfigFolder) {
  ScratchDir tmp;
  // Declared after tmp, so the variable is restored before the scratch folder is removed.
  ConfigHome config(tmp.path() / "config");
  EXPECT_FALSE(LoadWindowState().has_value());  // first start: configured size
  // The negative x checks that a window partly off the left edge keeps its position.
  WindowState state{1400, 900, -20, 35, true, true, false, false};
  ASSERT_TRUE(SaveWindowState(state).ok());
  EXPECT_EQ(*folders::WindowStateFile(), tmp.path() / "config" / "fr.corvalinde.desktop" / ".window-state.json");
  auto loaded = LoadWindowState();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(Same(*loaded, state));

  // Another window's entry survives a save of "main".
  const fs::path file = *folders::WindowStateFile();
  ASSERT_TRUE(SaveWindowState(file, WindowState{800, 600, 0, 0}, "other").ok());
  // Uses the default label "main" on a file that already holds "main" and "other"; only the first
  // may change.
  ASSERT_TRUE(SaveWindowState(file, WindowState{1000, 700, 1, 2}).ok());
  EXPECT_EQ(LoadWindowState(file, "other")->width, 800);
  EXPECT_EQ(LoadWindowState(file)->width, 1000);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);  // no temp left
}

TEST(WindowStateTest, ACorruptFileIsIgnoredAndThenReplaced) {
  ScratchDir tmp;
  const fs::path file = tmp.path() / ".window-state.json";
  // In order: an empty file, JSON cut short, a list at the top, an entry that is not an object, a
  // zero width, a height given as text, a number for a flag, a width beyond the limit, and bytes
  // that are not JSON.
  const char* damaged[] = {
      "",
      "{\"main\": {\"width\": 1280, \"height\": 8",  // cut short
      "[1, 2]",
      "{\"main\": 3}",
      R"({"main": {"width": 0, "height": 800, "x": 0, "y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 1280, "height": "800", "x": 0, "y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 1280, "height": 800, "x": 0, "y": 0, "maximized": 1, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 99999999999, "height": 800, "x": 0, "y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      "\xff\xfe garbage",
  };
  for (const char* content : damaged) {
    // The temporary stream closes at the end of the statement, so the load below reads the
    // complete content.
    std::ofstream(file, std::ios::binary) << content;
    EXPECT_FALSE(LoadWindowState(file).has_value()) << content;
  }
  // The file still holds the last damaged content here, so this save has to start over from an
  // empty object.
  ASSERT_TRUE(SaveWindowState(file, WindowState{1280, 800, 10, 10}).ok());
  EXPECT_EQ(LoadWindowState(file)->x, 10);
}

}  // namespace
}  // namespace corvalinde
