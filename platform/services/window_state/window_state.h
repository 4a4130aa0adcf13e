// Size, position and state of the program's window, kept between runs in
// ".window-state.json" (folders::WindowStateFile()).
//
// The file maps a window label to its state:
//   {"main": {"width": 1280, "height": 800, "x": 40, "y": 30, "maximized": false,
//             "visible": true, "decorated": true, "fullscreen": false}}
// The window restores it at start-up and saves it when it closes.
//
//   if (auto saved = LoadWindowState()) Restore(*saved);
//   SaveWindowState(Capture(window));
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/common/result.h"

namespace corvalinde {

struct WindowState {
  int width = 0;  // logical pixels
  int height = 0;
  int x = 0;  // top-left corner on the screen
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// The state saved for `label` in `file`. Nothing when the file is missing,
// unreadable or corrupt, or holds no usable entry for the label (a size
// that is not positive, a value of the wrong type): the window then opens
// at its configured size.
std::optional<WindowState> LoadWindowState(const std::filesystem::path& file, const std::string& label = "main");
// The same from folders::WindowStateFile().
std::optional<WindowState> LoadWindowState();

// Stores `state` under `label` in `file`, keeping the entries of other
// labels, creating the folder when needed and replacing the file in one step
// (a failure leaves the former file whole). The system's error text on failure.
Status SaveWindowState(const std::filesystem::path& file, const WindowState& state, const std::string& label = "main");
// The same into folders::WindowStateFile().
Status SaveWindowState(const WindowState& state);

}  // namespace corvalinde
