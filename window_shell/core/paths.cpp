#include "window_shell/paths.hpp"

#include <string>

namespace window_shell {
namespace {

// An XDG base directory: the variable when it holds an absolute path, else $HOME joined with the
// fallback. Relative values are ignored, as the base-directory rules ask.
Result<std::filesystem::path> base_directory(const char* variable, const char* home_fallback,
                                             EnvironmentLookup env) {
    if (const char* value = env(variable); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    if (const char* home = env("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / home_fallback;
    }
    return make_error(std::string("cannot determine the directory: neither ") + variable +
                      " nor HOME is set to an absolute path");
}

}  // namespace

Result<std::filesystem::path> config_directory_for(std::string_view identifier,
                                                   EnvironmentLookup env) {
    auto base = base_directory("XDG_CONFIG_HOME", ".config", env);
    if (!base) {
        return base;
    }
    return *base / identifier;
}

Result<std::filesystem::path> data_directory_for(std::string_view identifier,
                                                 EnvironmentLookup env) {
    auto base = base_directory("XDG_DATA_HOME", ".local/share", env);
    if (!base) {
        return base;
    }
    return *base / identifier;
}

}  // namespace window_shell
