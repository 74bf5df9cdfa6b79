/*
 * Builds the command access table, which names for each command key the origins and windows
 * allowed to call it. Modules are walked in command-key order, and each default-set command gets
 * one key and a list of grants. Every grant pairs an origin with its own parsed window glob. A
 * local origin is granted for each module with a reach, and the dashboard and maker-domain
 * patterns are added only for local_and_remote modules. Each parse goes through expect_success, so
 * a bad pattern stops construction instead of yielding a partial table.
 */
#include "config/access_table.hpp"

#include <string>
#include <utility>
#include <vector>

#include <window_shell/error.hpp>

#include "config/modules.hpp"

namespace dovrel::config {
namespace {

using window_shell::AccessGrant;
using window_shell::expect_success;

// Every grant owns patterns of its own, so each one is parsed afresh.
AccessGrant grant(window_shell::OriginContext origin, std::string_view window_pattern) {
    // Only window_patterns is filled below; the two members after the origin start empty and the
    // last starts absent.
    AccessGrant result{std::move(origin), {}, {}, std::nullopt};
    result.window_patterns.reserve(1);
    result.window_patterns.push_back(
        expect_success(window_shell::GlobPattern::parse(window_pattern)));
    return result;
}

// The pattern text is kept next to its compiled form, so the grant can still show what it was
// built from.
window_shell::OriginContext remote(std::string_view pattern) {
    return window_shell::RemoteOrigin{
        std::string(pattern), expect_success(window_shell::compile_remote_url_pattern(pattern))};
}

// The buffer is reserved to the exact length, so the appends allocate once; for example, module
// "app" and command "version" give COMMAND_KEY_PREFIX followed by "app|version".
std::string command_key(std::string_view module, std::string_view command) {
    std::string key;
    key.reserve(window_shell::COMMAND_KEY_PREFIX.size() + module.size() + 1 + command.size());
    key.append(window_shell::COMMAND_KEY_PREFIX).append(module).append("|").append(command);
    return key;
}

}  // namespace

window_shell::CommandAccessTable build_command_access_table(std::string_view dashboard_pattern,
                                                            std::string_view maker_domain_pattern,
                                                            std::string_view window_pattern) {
    window_shell::CommandAccessTable table;
    // Modules in the order of their keys and commands in the order of their names, so every key
    // is inserted at the end of the map.
    for (const auto index : modules::BY_COMMAND_KEY) {
        const modules::Module& module = modules::ALL[index];
        // Modules with Reach::none, such as log, get no key at all and so stay in the permission
        // catalogue only.
        if (module.reach == modules::Reach::none) {
            continue;
        }
        for (const auto command : module.default_set) {
            std::vector<AccessGrant> grants;
            // Three grants per command here; for example, notification's 16 default commands yield
            // 16 keys holding 48 grants, each with its own copy of the window pattern.
            if (module.reach == modules::Reach::local_and_remote) {
                grants.reserve(3);
                grants.push_back(grant(window_shell::LocalOrigin{}, window_pattern));
                grants.push_back(grant(remote(dashboard_pattern), window_pattern));
                grants.push_back(grant(remote(maker_domain_pattern), window_pattern));
            } else {
                grants.reserve(1);
                grants.push_back(grant(window_shell::LocalOrigin{}, window_pattern));
            }
            // The end hint is exact only while BY_COMMAND_KEY and each default_set keep
            // command-key order.
            table.allowed.emplace_hint(table.allowed.end(), command_key(module.name, command),
                                       std::move(grants));
        }
    }
    return table;
}

}  // namespace dovrel::config
