#pragma once

#include <string_view>

#include <window_shell/access.hpp>

namespace dovrel::config {

// The label of the one window that every grant names.
inline constexpr std::string_view GRANTED_WINDOW_PATTERN = "main";

// The patterns are parameters so that tests can hand in unparsable ones; the program passes the
// built-in settings. A pattern that does not parse is an unrecoverable failure.
window_shell::CommandAccessTable build_command_access_table(
    std::string_view dashboard_pattern, std::string_view maker_domain_pattern,
    std::string_view window_pattern = GRANTED_WINDOW_PATTERN);

}  // namespace dovrel::config
