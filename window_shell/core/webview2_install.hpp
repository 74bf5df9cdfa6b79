#pragma once

// The WebView2 install mode is a Windows packaging setting, but the one mode that changes the
// running process (a browser shipped beside the executable) is applied here so that every backend
// sees the same environment. Internal to the window shell.

#include <filesystem>
#include <optional>

#include "window_shell/config.hpp"

namespace window_shell::detail {

// The executable's own path (from /proc/self/exe), or nothing when it cannot be read.
std::optional<std::filesystem::path> executable_path();

// Applies `packaging`'s install mode to the process environment once, before any web view exists.
// Only a fixed runtime sets WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (the executable's folder joined with
// the runtime's folder); every other mode leaves the environment as inherited. An executable
// folder that cannot be determined sets nothing; a failing setenv is an unrecoverable failure.
void apply_webview2_install_mode(const WindowsPackaging& packaging);

inline constexpr const char* WEBVIEW2_FOLDER_VARIABLE = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

}  // namespace window_shell::detail
