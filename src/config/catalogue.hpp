#pragma once

#include <window_shell/access.hpp>

namespace dovrel::config {

// Command names the window shell gives the app module's icon and version queries.
inline constexpr std::string_view APP_DEFAULT_WINDOW_ICON_COMMAND = "default_window_icon";
inline constexpr std::string_view APP_SHELL_VERSION_COMMAND = "shell_version";

window_shell::PermissionCatalogue build_permission_catalogue();

}  // namespace dovrel::config
