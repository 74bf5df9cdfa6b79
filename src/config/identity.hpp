#pragma once

#include <string_view>

#include <window_shell/config.hpp>
#include <window_shell/context.hpp>

namespace dovrel::config {

inline constexpr std::string_view PRODUCT_NAME = "Dovrel";
inline constexpr std::string_view VERSION = "1.0.0";
inline constexpr std::string_view AUTHORS = "you";
inline constexpr std::string_view DESCRIPTION = "Dovrel desk";
inline constexpr std::string_view PACKAGE_NAME = "app";
inline constexpr std::string_view FRONT_END_FOLDER = "../www";
inline constexpr double MAIN_WINDOW_WIDTH = 1200.0;
inline constexpr double MAIN_WINDOW_HEIGHT = 800.0;

// The parse steps take the text to parse so that tests can hand in an unparsable one; the
// shipped program always passes the built-in constants.
window_shell::WindowDefinition main_window_definition(std::string_view start_address);
window_shell::BuildSettings build_settings(std::string_view development_address);
window_shell::BundleSettings bundle_settings();
window_shell::PackageInformation package_information(std::string_view version);

}  // namespace dovrel::config
