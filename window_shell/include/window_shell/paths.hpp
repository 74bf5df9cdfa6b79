#pragma once

#include <filesystem>
#include <string_view>

#include "window_shell/error.hpp"

namespace window_shell {

// Environment lookup, injectable so tests can describe a user's environment without touching the
// process's own.
using EnvironmentLookup = const char* (*)(const char* name);

// The per-user application configuration directory: $XDG_CONFIG_HOME (when absolute) or
// $HOME/.config, joined with the application identifier.
Result<std::filesystem::path> config_directory_for(std::string_view identifier,
                                                   EnvironmentLookup env);
// The web view's profile folder: $XDG_DATA_HOME (when absolute) or $HOME/.local/share, joined
// with the application identifier.
Result<std::filesystem::path> data_directory_for(std::string_view identifier,
                                                 EnvironmentLookup env);

}  // namespace window_shell
