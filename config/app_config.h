// The built-in application configuration: product, window, page security and
// package information. A constant of the program; nothing is read at run time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalinde::config {

inline constexpr std::string_view kProductName = "Corvalinde";
inline constexpr std::string_view kVersion = "1.0.12";
inline constexpr std::string_view kIdentifier = "fr.corvalinde.desktop";

// Origins named by the security policy.
inline constexpr std::string_view kCloudApiOrigin = "https://api.corvalinde.fr";
inline constexpr std::string_view kWebsiteOrigin = "https://www.corvalinde.fr";
inline constexpr std::string_view kDevServerHttp = "http://127.0.0.1:1420";
inline constexpr std::string_view kDevServerWs = "ws://127.0.0.1:1420";

struct WindowConfig {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool resizable, maximizable, minimizable, closable;
  bool fullscreen, maximized, focus, visible, decorations, shadow, transparent;
  bool always_on_top, always_on_bottom, skip_taskbar, content_protected;
  bool zoom_hotkeys, browser_extensions, private_browsing, autofill, drag_drop_by_host;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main", .url = "index.html", .title = "Corvalinde",
    .width = 1280, .height = 800, .min_width = 960, .min_height = 600,
    .resizable = true, .maximizable = true, .minimizable = true, .closable = true,
    .fullscreen = false, .maximized = false, .focus = true, .visible = true,
    .decorations = true, .shadow = true, .transparent = false,
    .always_on_top = false, .always_on_bottom = false, .skip_taskbar = false,
    .content_protected = false, .zoom_hotkeys = false, .browser_extensions = false,
    .private_browsing = false, .autofill = true, .drag_drop_by_host = false,
};

// One directive of the content security policy and its sources, in order.
struct CspDirective {
  std::string_view name;
  std::array<std::string_view, 5> sources;
  int source_count;
};

inline constexpr std::array<CspDirective, 6> kContentSecurityPolicy{{
    {"default-src", {"'self'"}, 1},
    {"connect-src", {"'self'", kCloudApiOrigin, kWebsiteOrigin, kDevServerHttp, kDevServerWs}, 5},
    {"img-src", {"'self'", "data:", "blob:"}, 3},
    {"style-src", {"'self'", "'unsafe-inline'"}, 2},
    {"font-src", {"'self'", "data:"}, 2},
    {"script-src", {"'self'"}, 1},
}};

struct PackageInfo {
  std::string_view name, version, authors, description;
};
inline constexpr PackageInfo kPackage{"Corvalinde", "1.0.12", "Corvalinde",
                                      "Corvalinde Desktop — comptes rendus de chantier"};

// The policy as one line: directives joined by "; ", sources by blanks.
std::string ContentSecurityPolicy();

// The default window icon: 32 x 32 pixels, RGBA, rows from the top.
inline constexpr int kIconSize = 32;
extern const std::array<uint8_t, 4096> kDefaultIconRgba;

// One image of the window's icon: size x size pixels, 8-bit RGBA, rows from
// the top.
struct WindowIcon {
  int size;
  const uint8_t* rgba;
};

// The window's icons, smallest first: the default icon above, then the
// program icon files "icons/128x128.png" and "icons/128x128@2x.png" (128 and
// 256 pixels), whose pixels the build puts into the program
// (scripts/embed-icons.mjs). A desktop takes the one that fits its use.
std::array<WindowIcon, 3> WindowIcons();

}  // namespace corvalinde::config
