// Access decisions on page commands, with the built-in authority and with small tables that
// exercise the parts the built-in one leaves empty.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <dovrel/build_settings.hpp>
#include <window_shell/access.hpp>
#include <window_shell/url.hpp>

#include "config/access_table.hpp"
#include "config/catalogue.hpp"

namespace {

using window_shell::AccessDecision;
using window_shell::AccessGrant;
using window_shell::Admitted;
using window_shell::CallerOrigin;
using window_shell::Refused;

// A function-local static built once on first use and shared by every case; the pointer checks in
// Decides depend on each call returning this same object.
const window_shell::AccessAuthority& built_in() {
    static const window_shell::AccessAuthority authority = window_shell::build_access_authority(
        dovrel::config::build_permission_catalogue(),
        dovrel::config::build_command_access_table(dovrel::config::DASHBOARD_URL_PATTERN,
                                                   dovrel::config::MAKER_DOMAIN_URL_PATTERN));
    return authority;
}

// No address means a local caller. A parse failure is marked as a test failure, but the case still
// goes on with a default Url so that the decision is made and checked.
CallerOrigin caller(std::optional<std::string_view> url) {
    if (!url) {
        return window_shell::LocalCaller{};
    }
    auto parsed = window_shell::parse_url(*url);
    EXPECT_TRUE(parsed) << *url;
    return window_shell::RemoteCaller{parsed ? *parsed : window_shell::Url{}};
}

// "local" for a local grant, else the remote grant's pattern text.
std::string describe(const AccessGrant& grant) {
    if (const auto* remote = std::get_if<window_shell::RemoteOrigin>(&grant.origin)) {
        return remote->pattern_text;
    }
    return "local";
}

// not_decided is the verdict for commands the table does not check: an Admitted with no grants,
// unlike admitted, which carries grants from the table.
enum class Outcome { admitted, refused, not_decided };

// Remote grants are described by their pattern text, so these two constants are the texts expected
// in an admitted case's grant list.
constexpr std::string_view DASHBOARD = dovrel::config::DASHBOARD_URL_PATTERN;
constexpr std::string_view MAKER = dovrel::config::MAKER_DOMAIN_URL_PATTERN;
// Put in Case::url to stand for a caller whose content the window shell serves itself.
constexpr std::nullopt_t LOCAL = std::nullopt;

struct Case {
    const char* name;
    std::optional<std::string_view> url;  // LOCAL for content the window shell serves itself
    // Label of the calling window; webview below is the label of the webview within it, and the
    // two may differ.
    std::string_view window;
    std::string_view webview;
    std::string_view command;
    Outcome outcome;
    std::vector<std::string_view> grants;  // of an admitted call, in table order
};

// Remote callers pass only over https on the default port: dashboard addresses match both
// patterns, giving two grants in table order, while maker subdomains at any depth match one. http,
// port 8443, the bare domain and look-alike hosts are refused. Window commands are for local
// callers only, and some local commands stay refused. Module, command and window label are matched
// by case. A command without the exact "plugin:" prefix is left undecided. The window label, not
// the webview label, decides: settings is refused and main with webview panel passes.
const Case CASES[] = {
    {"dashboard_root",
     "https://dash.dovrel.com/",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::admitted,
     {DASHBOARD, MAKER}},
    {"dashboard_query_and_fragment",
     "https://dash.dovrel.com/jobs?id=7&tab=log#end",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::admitted,
     {DASHBOARD, MAKER}},
    {"dashboard_query",
     "https://dash.dovrel.com/?x",
     "main",
     "main",
     "plugin:notification|request_permission",
     Outcome::admitted,
     {DASHBOARD, MAKER}},
    {"dashboard_fragment",
     "https://dash.dovrel.com/#top",
     "main",
     "main",
     "plugin:notification|is_permission_granted",
     Outcome::admitted,
     {DASHBOARD, MAKER}},
    {"dashboard_unanswered_key",
     "https://dash.dovrel.com/",
     "main",
     "main",
     "plugin:notification|batch",
     Outcome::admitted,
     {DASHBOARD, MAKER}},
    {"maker_host",
     "https://status.dovrel.com/incidents",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::admitted,
     {MAKER}},
    {"maker_deeper_host",
     "https://eu.status.dovrel.com/",
     "main",
     "main",
     "plugin:notification|show",
     Outcome::admitted,
     {MAKER}},
    {"dashboard_over_http",
     "http://dash.dovrel.com/",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::refused,
     {}},
    {"maker_over_http",
     "http://status.dovrel.com/",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::refused,
     {}},
    {"bare_domain",
     "https://dovrel.com/",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::refused,
     {}},
    {"other_site",
     "https://example.com/",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::refused,
     {}},
    {"host_ending_in_the_domain_text",
     "https://evildovrel.com/",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::refused,
     {}},
    {"domain_as_a_prefix",
     "https://dash.dovrel.com.example.com/",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::refused,
     {}},
    {"dashboard_other_port",
     "https://dash.dovrel.com:8443/",
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::refused,
     {}},
    {"local_window_title",
     LOCAL,
     "main",
     "main",
     "plugin:window|title",
     Outcome::admitted,
     {"local"}},
    {"local_notify",
     LOCAL,
     "main",
     "main",
     "plugin:notification|notify",
     Outcome::admitted,
     {"local"}},
    {"local_toggle_maximize",
     LOCAL,
     "main",
     "main",
     "plugin:window|internal_toggle_maximize",
     Outcome::admitted,
     {"local"}},
    {"remote_window_title",
     "https://dash.dovrel.com/",
     "main",
     "main",
     "plugin:window|title",
     Outcome::refused,
     {}},
    {"remote_toggle_maximize",
     "https://dash.dovrel.com/",
     "main",
     "main",
     "plugin:window|internal_toggle_maximize",
     Outcome::refused,
     {}},
    {"remote_toggle_devtools",
     "https://dash.dovrel.com/",
     "main",
     "main",
     "plugin:webview|internal_toggle_devtools",
     Outcome::refused,
     {}},
    {"remote_start_dragging",
     "https://dash.dovrel.com/",
     "main",
     "main",
     "plugin:window|start_dragging",
     Outcome::refused,
     {}},
    {"local_start_dragging",
     LOCAL,
     "main",
     "main",
     "plugin:window|start_dragging",
     Outcome::refused,
     {}},
    {"local_log", LOCAL, "main", "main", "plugin:log|log", Outcome::refused, {}},
    {"local_app_icon_query",
     LOCAL,
     "main",
     "main",
     "plugin:app|default_window_icon",
     Outcome::refused,
     {}},
    {"module_in_upper_case",
     "https://dash.dovrel.com/",
     "main",
     "main",
     "plugin:Notification|notify",
     Outcome::refused,
     {}},
    {"command_in_upper_case", LOCAL, "main", "main", "plugin:window|Title", Outcome::refused, {}},
    {"trailing_space",
     "https://dash.dovrel.com/",
     "main",
     "main",
     "plugin:notification|notify ",
     Outcome::refused,
     {}},
    {"prefix_only", LOCAL, "main", "main", "plugin:", Outcome::refused, {}},
    {"prefix_in_upper_case",
     "https://example.com/",
     "main",
     "main",
     "Plugin:notification|notify",
     Outcome::not_decided,
     {}},
    {"prefix_with_a_space",
     "https://example.com/",
     "main",
     "main",
     "plugin :notification|notify",
     Outcome::not_decided,
     {}},
    {"shell_command_from_another_site",
     "https://example.com/",
     "other",
     "other",
     "set_app_icon",
     Outcome::not_decided,
     {}},
    {"shell_command_locally", LOCAL, "main", "main", "get_app_icon", Outcome::not_decided, {}},
    {"other_window_remote",
     "https://dash.dovrel.com/",
     "settings",
     "main",
     "plugin:notification|notify",
     Outcome::refused,
     {}},
    {"other_window_local",
     LOCAL,
     "settings",
     "settings",
     "plugin:window|title",
     Outcome::refused,
     {}},
    {"window_label_in_upper_case",
     LOCAL,
     "Main",
     "main",
     "plugin:window|title",
     Outcome::refused,
     {}},
    {"main_with_another_webview",
     "https://dash.dovrel.com/",
     "main",
     "panel",
     "plugin:notification|notify",
     Outcome::admitted,
     {DASHBOARD, MAKER}},
};

// GoogleTest finds this hook through argument-dependent lookup and prints only the case name in
// failure messages, not the whole struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class BuiltInDecision : public testing::TestWithParam<Case> {};

// Builds the request in the order command, window, webview, origin and checks the variant
// alternative and payload that the expected outcome calls for.
TEST_P(BuiltInDecision, Decides) {
    const Case& c = GetParam();
    const CallerOrigin origin = caller(c.url);
    const AccessDecision decision =
        window_shell::decide_access(built_in(), {c.command, c.window, c.webview, origin});
    switch (c.outcome) {
        case Outcome::refused: {
            const auto* refused = std::get_if<Refused>(&decision);
            ASSERT_NE(refused, nullptr);
            // Every refusal carries the same text with the command spliced in, such as "Command
            // plugin:window|title not allowed by ACL".
            EXPECT_EQ(refused->message,
                      "Command " + std::string(c.command) + " not allowed by ACL");
            break;
        }
        case Outcome::not_decided: {
            const auto* admitted = std::get_if<Admitted>(&decision);
            ASSERT_NE(admitted, nullptr);
            EXPECT_TRUE(admitted->grants.empty());
            break;
        }
        case Outcome::admitted: {
            const auto* admitted = std::get_if<Admitted>(&decision);
            // The streamed message is evaluated only when the assertion fails, that is when the
            // decision isn't Admitted, so std::get<Refused> is reached only then.
            ASSERT_NE(admitted, nullptr) << std::get<Refused>(decision).message;
            std::vector<std::string> grants;
            for (const AccessGrant* grant : admitted->grants) {
                grants.push_back(describe(*grant));
            }
            EXPECT_EQ(grants, std::vector<std::string>(c.grants.begin(), c.grants.end()));
            // The grants are the table's own, in its order.
            const auto& entry = built_in().table().allowed.at(std::string(c.command));
            for (const AccessGrant* grant : admitted->grants) {
                EXPECT_GE(grant, entry.data());
                EXPECT_LT(grant, entry.data() + entry.size());
            }
            break;
        }
    }
}

// Case names become test names, so they may use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BuiltInDecision, testing::ValuesIn(CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The key test requires the exact lowercase "plugin:" at the very start; "plugin:" alone passes,
// which is why prefix_only is refused rather than left undecided.
TEST(BuiltInDecision, IsCommandKey) {
    EXPECT_TRUE(window_shell::is_command_key("plugin:"));
    EXPECT_TRUE(window_shell::is_command_key("plugin:window|title"));
    EXPECT_FALSE(window_shell::is_command_key("plugin"));
    EXPECT_FALSE(window_shell::is_command_key("Plugin:window|title"));
    EXPECT_FALSE(window_shell::is_command_key(" plugin:window|title"));
    EXPECT_FALSE(window_shell::is_command_key(""));
}

// ---- the parts the built-in table leaves empty ----

AccessGrant grant_for(window_shell::OriginContext origin, std::vector<std::string_view> windows,
                      std::vector<std::string_view> webviews = {}) {
    // The origin and both pattern lists are set here, and the last member stays empty. Each text
    // is parsed and dereferenced, so only texts GlobPattern::parse accepts may be given.
    AccessGrant grant{std::move(origin), {}, {}, std::nullopt};
    for (const auto text : windows) {
        grant.window_patterns.push_back(*window_shell::GlobPattern::parse(text));
    }
    for (const auto text : webviews) {
        grant.webview_patterns.push_back(*window_shell::GlobPattern::parse(text));
    }
    return grant;
}

// Uses an empty permission catalogue; only the hand-built table takes part.
window_shell::AccessAuthority authority_of(window_shell::CommandAccessTable table) {
    return window_shell::build_access_authority({}, std::move(table));
}

// True for any Admitted, whether or not it carries grants.
bool admits(const window_shell::AccessAuthority& authority, std::string_view command,
            std::string_view window, std::string_view webview, const CallerOrigin& origin) {
    return std::holds_alternative<Admitted>(
        window_shell::decide_access(authority, {command, window, webview, origin}));
}

// The allow grant matches every window, yet the caller in window secondary is refused because it
// matches a denied grant too; main matches no denied grant and passes. The webview label "x" plays
// no part.
TEST(TableDecision, DeniedIsConsultedFirst) {
    window_shell::CommandAccessTable table;
    std::vector<AccessGrant> allowed;
    allowed.push_back(grant_for(window_shell::LocalOrigin{}, {"*"}));
    table.allowed.emplace("plugin:window|close", std::move(allowed));
    std::vector<AccessGrant> denied;
    denied.push_back(grant_for(window_shell::LocalOrigin{}, {"secondary"}));
    table.denied.emplace("plugin:window|close", std::move(denied));
    const auto authority = authority_of(std::move(table));
    const CallerOrigin local = window_shell::LocalCaller{};

    EXPECT_TRUE(admits(authority, "plugin:window|close", "main", "main", local));
    const auto decision =
        window_shell::decide_access(authority, {"plugin:window|close", "secondary", "x", local});
    ASSERT_TRUE(std::holds_alternative<Refused>(decision));
    EXPECT_EQ(std::get<Refused>(decision).message,
              "Command plugin:window|close not allowed by ACL");
}

// One grant passes a caller when either its window label matches "main" or its webview label
// matches "panel-*". Trace: tools with panel-left matches the webview pattern, while tools with
// sidebar matches neither and is refused.
TEST(TableDecision, WebviewPatternSufficesWhereTheWindowFails) {
    window_shell::CommandAccessTable table;
    std::vector<AccessGrant> grants;
    grants.push_back(grant_for(window_shell::LocalOrigin{}, {"main"}, {"panel-*"}));
    table.allowed.emplace("plugin:event|emit", std::move(grants));
    const auto authority = authority_of(std::move(table));
    const CallerOrigin local = window_shell::LocalCaller{};

    EXPECT_TRUE(admits(authority, "plugin:event|emit", "main", "anything", local));
    EXPECT_TRUE(admits(authority, "plugin:event|emit", "tools", "panel-left", local));
    EXPECT_FALSE(admits(authority, "plugin:event|emit", "tools", "sidebar", local));
}

// With checks_shell_commands set, names without the "plugin:" prefix are looked up like keys.
// get_app_icon has a grant for main and passes; set_app_icon has no entry and is refused, where
// the built-in table leaves such names undecided.
TEST(TableDecision, ShellCommandsAreDecidedWhenTheTableChecksThem) {
    window_shell::CommandAccessTable table;
    std::vector<AccessGrant> grants;
    grants.push_back(grant_for(window_shell::LocalOrigin{}, {"main"}));
    table.allowed.emplace("get_app_icon", std::move(grants));
    table.checks_shell_commands = true;
    const auto authority = authority_of(std::move(table));
    const CallerOrigin local = window_shell::LocalCaller{};

    EXPECT_TRUE(admits(authority, "get_app_icon", "main", "main", local));
    EXPECT_FALSE(admits(authority, "set_app_icon", "main", "main", local));
}

}  // namespace
