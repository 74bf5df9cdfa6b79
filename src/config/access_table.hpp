#pragma once

#include <string_view>

#include <window_shell/access.hpp>

namespace dovrel::config {

// The two remote patterns are parameters so that tests can hand in unparsable ones.
window_shell::CommandAccessTable build_command_access_table(std::string_view dashboard_pattern,
                                                            std::string_view maker_domain_pattern);

}  // namespace dovrel::config
