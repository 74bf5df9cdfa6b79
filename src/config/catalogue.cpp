#include "config/catalogue.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "config/modules.hpp"

namespace dovrel::config {
namespace {

using window_shell::CommandPermission;
using window_shell::ModuleManifest;
using window_shell::PermissionGroup;

constexpr std::string_view ALLOW = "allow-";
constexpr std::string_view DENY = "deny-";

// "allow-" or "deny-" and the command name with every "_" written "-", built in one buffer.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier;
    identifier.reserve(prefix.size() + command.size());
    identifier.append(prefix);
    for (const char c : command) {
        identifier.push_back(c == '_' ? '-' : c);
    }
    return identifier;
}

std::vector<std::string> one_command(std::string_view command) {
    std::vector<std::string> commands;
    commands.reserve(1);
    commands.emplace_back(command);
    return commands;
}

PermissionGroup default_set(std::vector<std::string> members) {
    return PermissionGroup{std::string(modules::DEFAULT_SET_IDENTIFIER), std::string(),
                           std::move(members)};
}

// The identifier is the map key as well; the record gets the copy and the key the original.
void insert(std::map<std::string, CommandPermission>& permissions, std::string identifier,
            CommandPermission record) {
    record.identifier = identifier;
    permissions.emplace_hint(permissions.end(), std::piecewise_construct,
                             std::forward_as_tuple(std::move(identifier)),
                             std::forward_as_tuple(std::move(record)));
}

ModuleManifest module_manifest(const modules::Module& module) {
    ModuleManifest manifest;

    std::vector<std::string> members;
    members.reserve(module.default_set.size());
    for (const auto command : module.default_set) {
        members.push_back(permission_identifier(ALLOW, command));
    }
    manifest.default_set = default_set(std::move(members));

    // Every allow- identifier sorts before every deny- one, and the commands are in identifier
    // order, so each insert lands at the end.
    for (const auto command : module.commands) {
        CommandPermission allow;
        allow.allowed_commands = one_command(command);
        insert(manifest.permissions, permission_identifier(ALLOW, command), std::move(allow));
    }
    for (const auto command : module.commands) {
        CommandPermission deny;
        deny.denied_commands = one_command(command);
        insert(manifest.permissions, permission_identifier(DENY, command), std::move(deny));
    }
    return manifest;
}

}  // namespace

window_shell::PermissionCatalogue build_permission_catalogue() {
    window_shell::PermissionCatalogue catalogue;

    ModuleManifest core;
    std::vector<std::string> references;
    references.reserve(modules::CORE_DEFAULT.size());
    for (const auto reference : modules::CORE_DEFAULT) {
        references.emplace_back(reference);
    }
    core.default_set = default_set(std::move(references));
    catalogue.emplace_hint(catalogue.end(), modules::CORE_KEY, std::move(core));

    // The module keys all sort after "core", in the order of the list.
    for (const auto& module : modules::ALL) {
        catalogue.emplace_hint(catalogue.end(), module.key, module_manifest(module));
    }
    return catalogue;
}

}  // namespace dovrel::config
