#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <window_shell/application.hpp>

namespace dovrel {

// Exactly "default" or "terminal".
using IconChoice = std::string;
inline constexpr std::string_view DEFAULT_CHOICE = "default";
inline constexpr std::string_view TERMINAL_CHOICE = "terminal";

std::optional<std::filesystem::path> icon_config_path(const window_shell::Application& app);
// Never fails: every problem with the file reads as "default". Creates nothing.
IconChoice load_saved_icon(const window_shell::Application& app);
// Replaces icon.json whole; the error is a text for the page.
std::expected<void, std::string> save_icon(const window_shell::Application& app,
                                           std::string_view choice);

// The choice that a file's contents stand for.
IconChoice parse_icon_choice(std::string_view contents);

}  // namespace dovrel
