/*
 * Decides whether a page's command call may run, using a table of denied and allowed grants keyed
 * by command name. decide_access lets a call without the command prefix through at once unless the
 * table checks shell commands too. Otherwise any matching denied grant refuses, and the matching
 * allowed grants are collected, with none found meaning refusal. A grant matches when its origin
 * kind (local or remote) agrees with the caller's, one of its webview or window label patterns
 * matches, and, for a remote grant, its URL pattern accepts the caller's URL.
 */
#include "window_shell/access.hpp"

#include <string>
#include <utility>
#include <variant>

namespace window_shell {

AccessAuthority build_access_authority(PermissionCatalogue catalogue, CommandAccessTable table) {
    AccessAuthority authority;
    authority.catalogue_ = std::move(catalogue);
    authority.table_ = std::move(table);
    return authority;
}

bool is_command_key(std::string_view command) {
    return command.starts_with(COMMAND_KEY_PREFIX);
}

namespace {

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    for (const auto& pattern : patterns) {
        if (pattern.matches(label)) {
            return true;
        }
    }
    return false;
}

// The cheap tests come first: a grant of the wrong origin kind or for another window never costs
// a URL pattern test.
bool grant_counts(const AccessGrant& grant, const AccessRequest& request) {
    const auto* remote_caller = std::get_if<RemoteCaller>(&request.origin);
    const auto* remote_grant = std::get_if<RemoteOrigin>(&grant.origin);
    // Local and remote must agree: a remote grant never serves a local caller, and a local grant
    // never serves a remote one.
    if ((remote_caller == nullptr) != (remote_grant == nullptr)) {
        return false;
    }
    // One matching label is enough, whether it is the webview's or the window's.
    if (!any_matches(grant.webview_patterns, request.webview_label) &&
        !any_matches(grant.window_patterns, request.window_label)) {
        return false;
    }
    // A local grant needs no URL test; for a remote grant both pointers are non-null here, so the
    // dereferences are sound.
    return remote_grant == nullptr || remote_grant->pattern.test(remote_caller->url);
}

Refused refusal(std::string_view command) {
    constexpr std::string_view before = "Command ";
    constexpr std::string_view after = " not allowed by ACL";
    std::string message;
    // Reserving the exact total makes the message a single allocation.
    message.reserve(before.size() + command.size() + after.size());
    message.append(before).append(command).append(after);
    return Refused{std::move(message)};
}

}  // namespace

AccessDecision decide_access(const AccessAuthority& authority, const AccessRequest& request) {
    const CommandAccessTable& table = authority.table();
    if (!is_command_key(request.command) && !table.checks_shell_commands) {
        return Admitted{};
    }

    // Denials are checked first, so a matching deny wins over any allow for the same command.
    if (auto denied = table.denied.find(request.command); denied != table.denied.end()) {
        for (const auto& grant : denied->second) {
            if (grant_counts(grant, request)) {
                return refusal(request.command);
            }
        }
    }

    const auto entry = table.allowed.find(request.command);
    if (entry == table.allowed.end()) {
        return refusal(request.command);
    }
    Admitted admitted;
    for (const auto& grant : entry->second) {
        if (grant_counts(grant, request)) {
            // Space is reserved only once a first grant matches, so a refusal allocates nothing;
            // the command's grant count is an upper bound on how many can match.
            if (admitted.grants.empty()) {
                admitted.grants.reserve(entry->second.size());
            }
            // These pointers point into the authority's table and stay valid only while that
            // authority lives and is unchanged.
            admitted.grants.push_back(&grant);
        }
    }
    if (admitted.grants.empty()) {
        return refusal(request.command);
    }
    return admitted;
}

}  // namespace window_shell
