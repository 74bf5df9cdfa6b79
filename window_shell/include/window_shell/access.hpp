#pragma once

// Access to page commands: the permission vocabulary (catalogue), the table of grants by origin
// and window, and the decision the page-command channel takes for every command key.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_shell/glob.hpp"
#include "window_shell/url.hpp"
#include "window_shell/url_pattern.hpp"

namespace window_shell {

// ---- permission catalogue ----

struct CommandPermission {
    std::string identifier;  // "allow-" or "deny-" and the command name, "_" written "-"
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> allowed_scope;
    std::optional<std::vector<nlohmann::json>> denied_scope;
    std::optional<std::vector<std::uint8_t>> platforms;
    std::optional<std::uint64_t> version;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // permission references, in stored order
};

struct ModuleManifest {
    std::optional<PermissionGroup> default_set;
    std::map<std::string, CommandPermission> permissions;
    std::map<std::string, PermissionGroup> other_sets;
    std::optional<nlohmann::json> scope_schema;
};

// Module key to manifest, ordered by the bytes of the keys.
using PermissionCatalogue = std::map<std::string, ModuleManifest>;

// ---- command access table ----

struct LocalOrigin {};
struct RemoteOrigin {
    std::string pattern_text;
    UrlPattern pattern;  // compiled once, when the table is built
};
using OriginContext = std::variant<LocalOrigin, RemoteOrigin>;

struct AccessGrant {
    OriginContext origin;
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
    std::optional<std::uint64_t> scope;
};

struct ScopeRecord {
    std::vector<nlohmann::json> allowed;
    std::vector<nlohmann::json> denied;
};

// Command key to the grants that admit (or, in `denied`, refuse) it. Keys compare byte for byte;
// the transparent comparison lets a decision look a command text up without copying it.
using GrantMap = std::map<std::string, std::vector<AccessGrant>, std::less<>>;

struct CommandAccessTable {
    GrantMap allowed;
    GrantMap denied;  // consulted before `allowed`
    std::map<std::uint64_t, ScopeRecord> scopes_by_id;
    std::map<std::string, ScopeRecord, std::less<>> scopes_by_name;
    // Whether texts without the "plugin:" prefix (the program's own commands) are decided too.
    bool checks_shell_commands = false;
};

// The catalogue and the table, held together for the life of the process. Immutable once built;
// decisions read only the table, the catalogue is carried for rules added at run time (none are).
class AccessAuthority {
  public:
    const PermissionCatalogue& catalogue() const { return catalogue_; }
    const CommandAccessTable& table() const { return table_; }

  private:
    friend AccessAuthority build_access_authority(PermissionCatalogue catalogue,
                                                  CommandAccessTable table);
    PermissionCatalogue catalogue_;
    CommandAccessTable table_;
};

// Takes both over whole, without looking into them. Never fails.
AccessAuthority build_access_authority(PermissionCatalogue catalogue, CommandAccessTable table);

// ---- decisions ----

inline constexpr std::string_view COMMAND_KEY_PREFIX = "plugin:";

// Who is calling: content the window shell serves itself, or a remote page with its URL.
struct LocalCaller {};
struct RemoteCaller {
    Url url;
};
using CallerOrigin = std::variant<LocalCaller, RemoteCaller>;

struct AccessRequest {
    std::string_view command;  // as sent by the page
    std::string_view window_label;
    std::string_view webview_label;
    const CallerOrigin& origin;
};

// The grants that admit a call, in table order. Empty for a call that is not decided: a text
// without the "plugin:" prefix while the table does not check shell commands. No command key is
// exempt from the decision.
struct Admitted {
    std::vector<const AccessGrant*> grants;
};
struct Refused {
    std::string message;  // "Command {} not allowed by ACL"
};
using AccessDecision = std::variant<Admitted, Refused>;

// A refused call gets "Command {text} not allowed by ACL". Admitted grants point into `authority`
// and live as long as it does. Changes nothing.
AccessDecision decide_access(const AccessAuthority& authority, const AccessRequest& request);

// True for a command text that begins with exactly "plugin:".
bool is_command_key(std::string_view command);

}  // namespace window_shell
