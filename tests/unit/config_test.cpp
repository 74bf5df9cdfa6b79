// The built-in configuration: the finished application context, the permission catalogue, the
// command access table, and what happens when a built-in value does not parse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <dovrel/build_settings.hpp>
#include <dovrel/icons.hpp>
#include <window_shell/image.hpp>
#include <window_shell/semver.hpp>
#include <window_shell/thread.hpp>
#include <window_shell/url.hpp>

#include "config/access_table.hpp"
#include "config/catalogue.hpp"
#include "config/context.hpp"
#include "config/identity.hpp"

namespace {

using window_shell::ApplicationContext;
using window_shell::PermissionCatalogue;
using window_shell::WindowDefinition;

// Built once on first use and shared by every test below. The empty content table is why the web
// content test finds nothing.
const ApplicationContext& context() {
    static const ApplicationContext built =
        dovrel::config::create_application_context(window_shell::WebContentTable{});
    return built;
}

// Gives the address text for an absolute URL and a placeholder for a local path, so a mismatch
// shows readably in the failure message.
std::string href_of(const window_shell::WindowUrl& url) {
    const auto* absolute = std::get_if<window_shell::Url>(&url);
    return absolute == nullptr ? std::string("<local path>") : absolute->href();
}

// ---- the application context ----

TEST(ApplicationContext, HoldsTheIdentity) {
    // Every optional identity field checked below is unset, and the configuration carries no
    // plugin settings.
    const auto& configuration = context().configuration;
    EXPECT_EQ(configuration.product_name, "Dovrel");
    EXPECT_EQ(configuration.version, "1.0.0");
    EXPECT_EQ(configuration.identifier, "com.dovrel.app");
    EXPECT_FALSE(configuration.schema_reference);
    EXPECT_FALSE(configuration.executable_name);
    EXPECT_FALSE(configuration.declared_tray);
    EXPECT_FALSE(configuration.private_window_api);
    EXPECT_FALSE(configuration.global_page_object);
    EXPECT_FALSE(configuration.linux_application_id);
    EXPECT_TRUE(configuration.plugin_settings.empty());

    const auto& package = context().package_information;
    EXPECT_EQ(package.product_name, "Dovrel");
    EXPECT_EQ(package.authors, "you");
    // Only the length of the description is checked.
    EXPECT_EQ(package.description.size(), 11u);
    EXPECT_EQ(package.package_name, "app");
}

// The parsed version must split into "1", "0" and "0" with no pre-release or build part, and must
// compare equal to a fresh parse of the same text.
TEST(ApplicationContext, VersionIsOneZeroZero) {
    const auto& version = context().package_information.version;
    EXPECT_EQ(version.major(), "1");
    EXPECT_EQ(version.minor(), "0");
    EXPECT_EQ(version.patch(), "0");
    EXPECT_TRUE(version.pre_release().empty());
    EXPECT_TRUE(version.build().empty());
    EXPECT_EQ(version.to_string(), "1.0.0");
    auto expected = window_shell::SemanticVersion::parse("1.0.0");
    ASSERT_TRUE(expected);
    EXPECT_EQ(version, *expected);
}

// The product name appears in the configuration, the window title and the package information. The
// text must agree while each copy is held in its own storage, which the address comparisons check.
TEST(ApplicationContext, ProductNameCopiesAreDistinct) {
    const auto& configuration = context().configuration;
    ASSERT_EQ(configuration.windows.size(), 1u);
    const std::string& in_configuration = *configuration.product_name;
    const std::string& title = configuration.windows[0].title;
    const std::string& in_package = context().package_information.product_name;
    EXPECT_EQ(in_configuration, title);
    EXPECT_EQ(in_configuration, in_package);
    EXPECT_NE(in_configuration.data(), title.data());
    EXPECT_NE(in_configuration.data(), in_package.data());
    EXPECT_NE(title.data(), in_package.data());
}

// Exactly one window, labelled main, opening the dashboard address at 1200 by 800; the second
// address check ties it to the shared constant.
TEST(ApplicationContext, OneMainWindowOnTheDashboard) {
    const auto& windows = context().configuration.windows;
    ASSERT_EQ(windows.size(), 1u);
    const WindowDefinition& window = windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(href_of(window.url), "https://dash.dovrel.com/");
    EXPECT_EQ(href_of(window.url), dovrel::config::DASHBOARD_URL);
    EXPECT_EQ(window.title, "Dovrel");
    EXPECT_EQ(window.width, 1200.0);
    EXPECT_EQ(window.height, 800.0);
}

// Each flag is read through a pointer to member, so one loop checks every listed boolean of the
// window definition against its expected state.
TEST(ApplicationContext, WindowFlags) {
    struct Flag {
        const char* name;
        // Points at a bool member of WindowDefinition; window.*field reads it.
        bool WindowDefinition::*field;
        bool on;
    };
    const Flag flags[] = {
        {"created_at_start", &WindowDefinition::created_at_start, true},
        {"accepts_dropped_files", &WindowDefinition::accepts_dropped_files, true},
        {"centered", &WindowDefinition::centered, false},
        {"resizable", &WindowDefinition::resizable, true},
        {"maximizable", &WindowDefinition::maximizable, true},
        {"minimizable", &WindowDefinition::minimizable, true},
        {"closable", &WindowDefinition::closable, true},
        {"fullscreen", &WindowDefinition::fullscreen, false},
        {"focused_at_start", &WindowDefinition::focused_at_start, true},
        {"focusable", &WindowDefinition::focusable, true},
        {"transparent", &WindowDefinition::transparent, false},
        {"maximized", &WindowDefinition::maximized, false},
        {"visible", &WindowDefinition::visible, true},
        {"decorated", &WindowDefinition::decorated, true},
        {"stays_below_others", &WindowDefinition::stays_below_others, false},
        {"stays_above_others", &WindowDefinition::stays_above_others, false},
        {"on_all_desktops", &WindowDefinition::on_all_desktops, false},
        {"capture_protected", &WindowDefinition::capture_protected, false},
        {"hidden_from_taskbar", &WindowDefinition::hidden_from_taskbar, false},
        {"macos_title_hidden", &WindowDefinition::macos_title_hidden, false},
        {"macos_first_click_accepted", &WindowDefinition::macos_first_click_accepted, false},
        {"shadow", &WindowDefinition::shadow, true},
        {"private_browsing", &WindowDefinition::private_browsing, false},
        {"zoom_keys", &WindowDefinition::zoom_keys, false},
        {"browser_extensions", &WindowDefinition::browser_extensions, false},
        {"secure_content_scheme", &WindowDefinition::secure_content_scheme, false},
        {"scripts_disabled", &WindowDefinition::scripts_disabled, false},
        {"link_preview", &WindowDefinition::link_preview, true},
        {"ios_accessory_bar_hidden", &WindowDefinition::ios_accessory_bar_hidden, false},
    };
    const WindowDefinition& window = context().configuration.windows.at(0);
    int on = 0;
    for (const auto& flag : flags) {
        EXPECT_EQ(window.*flag.field, flag.on) << flag.name;
        on += flag.on ? 1 : 0;
    }
    // The table itself must hold twelve flags that are on, so an edit that flips one entry shows
    // up here as well as in the loop.
    EXPECT_EQ(on, 12);
}

// Every optional field of the window is unset, and the two style enumerations hold their standard
// values.
TEST(ApplicationContext, OtherWindowFieldsAtTheirDefaults) {
    const WindowDefinition& w = context().configuration.windows.at(0);
    const std::pair<const char*, bool> absent[] = {
        {"user_agent_override", w.user_agent_override.has_value()},
        {"position_x", w.position_x.has_value()},
        {"position_y", w.position_y.has_value()},
        {"minimum_width", w.minimum_width.has_value()},
        {"minimum_height", w.minimum_height.has_value()},
        {"maximum_width", w.maximum_width.has_value()},
        {"maximum_height", w.maximum_height.has_value()},
        {"keep_inside_screen", w.keep_inside_screen.has_value()},
        {"window_class_name", w.window_class_name.has_value()},
        {"theme", w.theme.has_value()},
        {"macos_button_position", w.macos_button_position.has_value()},
        {"macos_tab_group", w.macos_tab_group.has_value()},
        {"browser_arguments", w.browser_arguments.has_value()},
        {"backdrop_effects", w.backdrop_effects.has_value()},
        {"parent", w.parent.has_value()},
        {"proxy_address", w.proxy_address.has_value()},
        {"developer_tools", w.developer_tools.has_value()},
        {"background_colour", w.background_colour.has_value()},
        {"background_throttling", w.background_throttling.has_value()},
        {"data_folder", w.data_folder.has_value()},
        {"data_store_id", w.data_store_id.has_value()},
    };
    for (const auto& [name, present] : absent) {
        EXPECT_FALSE(present) << name;
    }
    EXPECT_EQ(w.macos_title_bar_style, window_shell::TitleBarStyle::visible);
    EXPECT_EQ(w.scrollbar_style, window_shell::ScrollbarStyle::standard);
}

// No content security policy or response header is set. Additions are not disabled, because the
// variant holds false rather than a list. Local file access is off with no paths.
TEST(ApplicationContext, SecurityAtTheDefaults) {
    const auto& security = context().configuration.security;
    EXPECT_FALSE(security.content_security_policy);
    EXPECT_FALSE(security.development_content_security_policy);
    EXPECT_FALSE(security.frozen_object_prototype);
    ASSERT_TRUE(std::holds_alternative<bool>(security.csp_additions_disabled));
    EXPECT_FALSE(std::get<bool>(security.csp_additions_disabled));
    EXPECT_FALSE(security.local_file_access.enabled);
    EXPECT_TRUE(security.local_file_access.allowed_paths.empty());
    EXPECT_TRUE(std::holds_alternative<window_shell::PlainPagePattern>(security.page_pattern));
    EXPECT_TRUE(security.inline_access_rules.empty());
    EXPECT_FALSE(security.response_headers);
}

TEST(ApplicationContext, BuildSettings) {
    const auto& build = context().configuration.build_settings;
    ASSERT_TRUE(build.development_address);
    EXPECT_EQ(build.development_address->href(), "https://dash.dovrel.com/");
    ASSERT_TRUE(build.front_end_folder);
    const auto* folder = std::get_if<window_shell::FrontEndFolder>(&*build.front_end_folder);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->folder, "../www");
    EXPECT_FALSE(build.development_runner);
    EXPECT_FALSE(build.pre_development_command);
    EXPECT_FALSE(build.pre_build_command);
    EXPECT_FALSE(build.pre_packaging_command);
    EXPECT_FALSE(build.build_features);
    EXPECT_FALSE(build.strip_unpermitted_commands);
    EXPECT_TRUE(build.watched_folders.empty());
}

// Packaging is active for all formats, with the five listed icon files in that order. Updater
// artifacts are off, and the Android minimum SDK is 24.
TEST(ApplicationContext, BundleSettings) {
    const auto& bundle = context().configuration.bundle_settings;
    EXPECT_TRUE(bundle.packaging_active);
    const std::vector<std::filesystem::path> icons = {"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"};
    EXPECT_EQ(bundle.icon_files, icons);
    EXPECT_TRUE(std::holds_alternative<window_shell::AllPackageFormats>(bundle.package_formats));
    ASSERT_TRUE(std::holds_alternative<bool>(bundle.updater_artifacts));
    EXPECT_FALSE(std::get<bool>(bundle.updater_artifacts));
    EXPECT_FALSE(bundle.publisher);
    EXPECT_FALSE(bundle.extra_files);
    EXPECT_FALSE(bundle.local_tools_folder);
    // The Windows install mode must be the download bootstrapper variant, running silently.
    const auto* mode = std::get_if<window_shell::WebView2DownloadBootstrapper>(
        &bundle.windows_packaging.webview2_install_mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->silent);
    EXPECT_EQ(bundle.android_packaging.minimum_sdk_version, 24u);
    EXPECT_FALSE(bundle.android_packaging.version_code);
    EXPECT_FALSE(bundle.android_packaging.auto_increment_version_code);
}

TEST(ApplicationContext, OptionalPartsAbsent) {
    EXPECT_FALSE(context().application_icon);
    EXPECT_FALSE(context().tray_image);
    EXPECT_FALSE(context().page_scripts);
    // The configuration folder is present and must equal the shared constant.
    ASSERT_TRUE(context().configuration_folder);
    EXPECT_EQ(*context().configuration_folder,
              std::filesystem::path(dovrel::config::CONFIGURATION_FOLDER));
}

// A 32 by 32 RGBA image holds 32 × 32 × 4 = 4096 bytes. refers_in_place and the equal data pointer
// show that the image reads the embedded pixel array directly instead of a copy.
TEST(ApplicationContext, StandardWindowIconRefersToTheEmbeddedPixels) {
    ASSERT_TRUE(context().standard_window_icon);
    const window_shell::Image& icon = *context().standard_window_icon;
    EXPECT_EQ(icon.width(), 32u);
    EXPECT_EQ(icon.height(), 32u);
    EXPECT_EQ(icon.pixels().size(), 4096u);
    EXPECT_TRUE(icon.refers_in_place());
    EXPECT_EQ(icon.pixels().data(), dovrel::icons::WINDOW_ICON_RGBA.data());

    // Decoding the embedded 32-pixel PNG must give the same pixels, which keeps the raw array and
    // the PNG from drifting apart.
    auto decoded = window_shell::decode_png(dovrel::icons::ICON_32_PNG);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->width(), 32u);
    ASSERT_EQ(decoded->height(), 32u);
    EXPECT_TRUE(std::ranges::equal(decoded->pixels(), icon.pixels()));
}

// No path spelling finds content or hashes, whether empty, plain or with a leading slash, and the
// listing is empty.
TEST(ApplicationContext, WebContentAnswersNothing) {
    const auto& content = *context().web_content;
    for (const std::string_view path : {"index.html", "", "/", "/index.html"}) {
        EXPECT_FALSE(content.find_content(path)) << path;
        EXPECT_TRUE(content.list_security_hashes(path).empty()) << path;
    }
    EXPECT_TRUE(content.list_content().empty());
}

// ---- the permission catalogue ----

const PermissionCatalogue& catalogue() {
    return context().access_authority.catalogue();
}

// Iteration follows key order, so "core" comes before every "core:" key, and "log" and
// "notification" come last.
TEST(PermissionCatalogue, ModuleKeysInOrder) {
    std::vector<std::string> keys;
    for (const auto& [key, manifest] : catalogue()) {
        keys.push_back(key);
    }
    const std::vector<std::string> expected = {
        "core",           "core:app",  "core:event",   "core:image",  "core:menu", "core:path",
        "core:resources", "core:tray", "core:webview", "core:window", "log",       "notification"};
    EXPECT_EQ(keys, expected);
}

// Each command contributes one allow- and one deny- record, so both totals equal the 176 commands
// summed over the manifests. Default members add up to 7+4+5+22+8+1+11+4+26+1+16 = 105. "core" is
// left out because its set names other sets, not permissions.
TEST(PermissionCatalogue, Totals) {
    std::size_t allow = 0;
    std::size_t deny = 0;
    std::size_t default_members = 0;
    for (const auto& [key, manifest] : catalogue()) {
        for (const auto& [identifier, permission] : manifest.permissions) {
            (identifier.starts_with("allow-") ? allow : deny) += 1;
        }
        if (key != "core") {
            default_members += manifest.default_set->members.size();
        }
    }
    EXPECT_EQ(allow, 176u);
    EXPECT_EQ(deny, 176u);
    EXPECT_EQ(default_members, 105u);
}

// Records are ordered by identifier, so in each case below the first is an allow- record and the
// last a deny- record, while the default set keeps its listed order. core:webview, for instance,
// has 18 commands but only 4 in its default set.
TEST(PermissionCatalogue, Manifests) {
    struct Case {
        const char* key;
        std::size_t commands;
        const char* first;
        const char* last;
        std::size_t default_size;
        const char* default_first;
        const char* default_last;
    };
    const Case cases[] = {
        {"core:app", 14, "allow-app-hide", "deny-version", 7, "allow-bundle-type", "allow-version"},
        {"core:event", 4, "allow-emit", "deny-unlisten", 4, "allow-emit", "allow-unlisten"},
        {"core:image", 5, "allow-from-bytes", "deny-size", 5, "allow-from-bytes", "allow-size"},
        {"core:menu", 22, "allow-append", "deny-text", 22, "allow-append", "allow-text"},
        {"core:path", 8, "allow-basename", "deny-resolve-directory", 8, "allow-basename",
         "allow-resolve-directory"},
        {"core:resources", 1, "allow-close", "deny-close", 1, "allow-close", "allow-close"},
        {"core:tray", 11, "allow-get-by-id", "deny-set-visible", 11, "allow-get-by-id",
         "allow-set-visible"},
        {"core:webview", 18, "allow-clear-all-browsing-data", "deny-webview-size", 4,
         "allow-get-all-webviews", "allow-webview-size"},
        {"core:window", 76, "allow-available-monitors", "deny-unminimize", 26,
         "allow-available-monitors", "allow-title"},
        {"log", 1, "allow-log", "deny-log", 1, "allow-log", "allow-log"},
        {"notification", 16, "allow-batch", "deny-show", 16, "allow-batch", "allow-show"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto found = catalogue().find(c.key);
        ASSERT_NE(found, catalogue().end());
        const auto& manifest = found->second;
        ASSERT_EQ(manifest.permissions.size(), 2 * c.commands);
        EXPECT_EQ(manifest.permissions.begin()->first, c.first);
        EXPECT_EQ(manifest.permissions.rbegin()->first, c.last);
        ASSERT_TRUE(manifest.default_set);
        const auto& members = manifest.default_set->members;
        ASSERT_EQ(members.size(), c.default_size);
        EXPECT_EQ(members.front(), c.default_first);
        EXPECT_EQ(members.back(), c.default_last);
    }
}

// Every record names exactly one command on its own side and none on the other. Its identifier is
// allow- or deny- followed by the command, with underscores turned into hyphens.
TEST(PermissionCatalogue, EveryRecordFollowsTheRuleOfFormation) {
    for (const auto& [key, manifest] : catalogue()) {
        SCOPED_TRACE(key);
        // Each manifest has a single default set with an empty description, no other sets and no
        // scope schema.
        ASSERT_TRUE(manifest.default_set);
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        EXPECT_TRUE(manifest.other_sets.empty());
        EXPECT_FALSE(manifest.scope_schema);
        std::size_t allow_seen = 0;
        bool deny_seen = false;
        for (const auto& [identifier, record] : manifest.permissions) {
            SCOPED_TRACE(identifier);
            EXPECT_EQ(record.identifier, identifier);
            const bool allows = identifier.starts_with("allow-");
            // The halves do not interleave.
            EXPECT_FALSE(allows && deny_seen);
            // deny_seen turns true at the first deny- record. The check above it holds because
            // allow- sorts before deny-.
            deny_seen = deny_seen || !allows;
            allow_seen += allows ? 1 : 0;
            // named is the command list on the record's own side; other is the opposite list,
            // which must stay empty.
            const auto& named = allows ? record.allowed_commands : record.denied_commands;
            const auto& other = allows ? record.denied_commands : record.allowed_commands;
            ASSERT_EQ(named.size(), 1u);
            EXPECT_TRUE(other.empty());
            std::string hyphenated = named[0];
            std::ranges::replace(hyphenated, '_', '-');
            EXPECT_EQ(identifier, (allows ? "allow-" : "deny-") + hyphenated);
            // Command names contain no hyphens, so each hyphenated identifier maps back to one
            // command.
            EXPECT_EQ(named[0].find('-'), std::string::npos);
            EXPECT_FALSE(record.description);
            EXPECT_FALSE(record.allowed_scope);
            EXPECT_FALSE(record.denied_scope);
            EXPECT_FALSE(record.platforms);
            EXPECT_FALSE(record.version);
        }
        // Exactly half the records are allow- records.
        EXPECT_EQ(2 * allow_seen, manifest.permissions.size());
        // "core" is skipped because its members are references to other default sets.
        if (key != "core") {
            for (const auto& member : manifest.default_set->members) {
                EXPECT_TRUE(member.starts_with("allow-")) << member;
                EXPECT_TRUE(manifest.permissions.contains(member)) << member;
            }
        }
    }
}

// "core" holds no permissions of its own. Its default set lists nine module sets in this written
// order, which is not key order.
TEST(PermissionCatalogue, CoreNamesTheNineDefaultSets) {
    const auto& core = catalogue().at("core");
    EXPECT_TRUE(core.permissions.empty());
    const std::vector<std::string> expected = {
        "core:path:default",      "core:event:default", "core:window:default",
        "core:webview:default",   "core:app:default",   "core:image:default",
        "core:resources:default", "core:menu:default",  "core:tray:default"};
    EXPECT_EQ(core.default_set->members, expected);
}

// Multi-word commands keep underscores in the command list and gain hyphens in the identifier;
// both default_window_icon and shell_version are present in core:app.
TEST(PermissionCatalogue, Hyphenation) {
    struct Case {
        const char* module;
        const char* command;
        const char* allow;
        const char* deny;
    };
    const Case cases[] = {
        {"core:path", "resolve_directory", "allow-resolve-directory", "deny-resolve-directory"},
        {"core:resources", "close", "allow-close", "deny-close"},
        {"core:menu", "set_as_windows_menu_for_nsapp", "allow-set-as-windows-menu-for-nsapp",
         "deny-set-as-windows-menu-for-nsapp"},
        {"core:app", "default_window_icon", "allow-default-window-icon",
         "deny-default-window-icon"},
        {"core:app", "shell_version", "allow-shell-version", "deny-shell-version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto& permissions = catalogue().at(c.module).permissions;
        ASSERT_TRUE(permissions.contains(c.allow));
        ASSERT_TRUE(permissions.contains(c.deny));
        EXPECT_EQ(permissions.at(c.allow).allowed_commands, std::vector<std::string>{c.command});
        EXPECT_EQ(permissions.at(c.deny).denied_commands, std::vector<std::string>{c.command});
    }
}

// allow-emit sorts before allow-emit-to because it is a prefix of it.
TEST(PermissionCatalogue, EventPermissionsIterateInIdentifierOrder) {
    std::vector<std::string> identifiers;
    for (const auto& [identifier, record] : catalogue().at("core:event").permissions) {
        identifiers.push_back(identifier);
    }
    const std::vector<std::string> expected = {"allow-emit",     "allow-emit-to", "allow-listen",
                                               "allow-unlisten", "deny-emit",     "deny-emit-to",
                                               "deny-listen",    "deny-unlisten"};
    EXPECT_EQ(identifiers, expected);
}

// core:app has 14 commands and a default set of 7; these are the seven that have a permission but
// no place in the default set.
TEST(PermissionCatalogue, AppDefaultSetLeavesSevenCommandsOut) {
    const auto& app = catalogue().at("core:app");
    const auto& members = app.default_set->members;
    for (const char* left_out :
         {"allow-app-hide", "allow-app-show", "allow-fetch-data-store-identifiers",
          "allow-remove-data-store", "allow-set-app-theme", "allow-set-dock-visibility",
          "allow-default-window-icon"}) {
        // Each one must exist as a permission yet be absent from the default members.
        EXPECT_TRUE(app.permissions.contains(left_out)) << left_out;
        EXPECT_EQ(std::ranges::count(members, left_out), 0) << left_out;
    }
}

// ---- the command access table ----

const window_shell::CommandAccessTable& table() {
    return context().access_authority.table();
}

// Strips the command key prefix and keeps the text up to the bar. For a key built as
// "plugin:app|version" it gives "app", which the test below relies on.
std::string_view module_of(std::string_view key) {
    key.remove_prefix(window_shell::COMMAND_KEY_PREFIX.size());
    return key.substr(0, key.find('|'));
}

// Walks the whole table once, module by module, checking each module's key count, grants per key,
// and first and last key. Module names lose their "core:" prefix here, so "notification" sorts
// between "menu" and "path". Keys total 104, and grants total 88 × 1 + 16 × 3 = 136.
TEST(CommandAccessTable, KeysPerModuleInKeyOrder) {
    struct Module {
        std::string_view name;
        std::size_t keys;
        std::size_t grants_each;
        std::string_view first;
        std::string_view last;
    };
    const Module expected[] = {
        {"app", 7, 1, "bundle_type", "version"},
        {"event", 4, 1, "emit", "unlisten"},
        {"image", 5, 1, "from_bytes", "size"},
        {"menu", 22, 1, "append", "text"},
        {"notification", 16, 3, "batch", "show"},
        {"path", 8, 1, "basename", "resolve_directory"},
        {"resources", 1, 1, "close", "close"},
        {"tray", 11, 1, "get_by_id", "set_visible"},
        {"webview", 4, 1, "get_all_webviews", "webview_size"},
        {"window", 26, 1, "available_monitors", "title"},
    };
    ASSERT_EQ(table().allowed.size(), 104u);
    auto entry = table().allowed.begin();
    std::size_t grants = 0;
    std::string previous;
    for (const auto& module : expected) {
        SCOPED_TRACE(module.name);
        const std::string prefix = "plugin:" + std::string(module.name) + "|";
        EXPECT_EQ(entry->first, prefix + std::string(module.first));
        // entry keeps advancing across module boundaries, so each module's keys must directly
        // follow the previous module's keys.
        for (std::size_t i = 0; i < module.keys; ++i, ++entry) {
            ASSERT_NE(entry, table().allowed.end());
            EXPECT_EQ(module_of(entry->first), module.name) << entry->first;
            EXPECT_EQ(entry->second.size(), module.grants_each) << entry->first;
            // Strictly increasing keys confirm both the ordering and the absence of duplicates.
            EXPECT_LT(previous, entry->first);
            previous = entry->first;
            grants += entry->second.size();
            if (i + 1 == module.keys) {
                EXPECT_EQ(entry->first, prefix + std::string(module.last));
            }
        }
    }
    // Ending exactly at the table's end means no key lies outside the listed modules.
    EXPECT_EQ(entry, table().allowed.end());
    EXPECT_EQ(grants, 136u);
}

// Keys follow the command name shell_version. default_window_icon is outside the app default set,
// so it has no key.
TEST(CommandAccessTable, AppKeysUseTheShellVersionName) {
    EXPECT_TRUE(table().allowed.contains("plugin:app|shell_version"));
    EXPECT_FALSE(table().allowed.contains("plugin:app|default_window_icon"));
}

// A notification key carries three grants in this order: local content, the dashboard pattern,
// then the second remote pattern.
TEST(CommandAccessTable, GrantsOfANotificationKey) {
    const auto& grants = table().allowed.at("plugin:notification|notify");
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<window_shell::LocalOrigin>(grants[0].origin));
    const auto* dashboard = std::get_if<window_shell::RemoteOrigin>(&grants[1].origin);
    const auto* maker = std::get_if<window_shell::RemoteOrigin>(&grants[2].origin);
    ASSERT_NE(dashboard, nullptr);
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(dashboard->pattern_text, dovrel::config::DASHBOARD_URL_PATTERN);
    EXPECT_EQ(maker->pattern_text, dovrel::config::MAKER_DOMAIN_URL_PATTERN);
}

// Every grant is limited to the window label main, with no webview patterns and no scope. Each of
// the 104 keys has one local grant, and the 16 notification keys add two remote grants each,
// giving 32.
TEST(CommandAccessTable, EveryGrantNamesMainOnly) {
    std::size_t local = 0;
    std::size_t remote = 0;
    for (const auto& [key, grants] : table().allowed) {
        for (const auto& grant : grants) {
            ASSERT_EQ(grant.window_patterns.size(), 1u) << key;
            EXPECT_EQ(grant.window_patterns[0].text(), "main") << key;
            EXPECT_TRUE(grant.webview_patterns.empty()) << key;
            EXPECT_FALSE(grant.scope) << key;
            (std::holds_alternative<window_shell::LocalOrigin>(grant.origin) ? local : remote) += 1;
        }
    }
    EXPECT_EQ(local, 104u);
    EXPECT_EQ(remote, 32u);
    EXPECT_TRUE(table().denied.empty());
    EXPECT_TRUE(table().scopes_by_id.empty());
    EXPECT_TRUE(table().scopes_by_name.empty());
    EXPECT_FALSE(table().checks_shell_commands);
}

// The keys are exactly the allow- permissions of the default sets that "core" names, plus those
// of "notification"; the notification keys alone have remote grants.
TEST(CommandAccessTable, AgreesWithTheCatalogueDefaultSets) {
    std::set<std::string> expected_local_only;
    std::set<std::string> expected_remote;
    // Maps a manifest's default set to command names through each member's single allowed command.
    const auto commands_of_default_set = [](const window_shell::ModuleManifest& manifest) {
        std::vector<std::string> commands;
        for (const auto& member : manifest.default_set->members) {
            commands.push_back(manifest.permissions.at(member).allowed_commands.at(0));
        }
        return commands;
    };
    for (const auto& reference : catalogue().at("core").default_set->members) {
        ASSERT_TRUE(reference.ends_with(":default")) << reference;
        // Drops the 8-character ":default" and then the 5-character "core:", so
        // "core:path:default" becomes "core:path" and then "path".
        const std::string module_key = reference.substr(0, reference.size() - 8);
        const std::string module_name = module_key.substr(5);
        for (const auto& command : commands_of_default_set(catalogue().at(module_key))) {
            expected_local_only.insert("plugin:" + module_name + "|" + command);
        }
    }
    for (const auto& command : commands_of_default_set(catalogue().at("notification"))) {
        expected_remote.insert("plugin:notification|" + command);
    }
    std::set<std::string> local_only;
    std::set<std::string> remote;
    for (const auto& [key, grants] : table().allowed) {
        // A key counts as remote if any of its grants has a remote origin.
        const bool has_remote = std::ranges::any_of(grants, [](const auto& grant) {
            return std::holds_alternative<window_shell::RemoteOrigin>(grant.origin);
        });
        (has_remote ? remote : local_only).insert(key);
    }
    EXPECT_EQ(local_only, expected_local_only);
    EXPECT_EQ(remote, expected_remote);
    // 88 local-only keys plus 16 notification keys make up the 104 table entries.
    EXPECT_EQ(local_only.size(), 88u);
    EXPECT_EQ(remote.size(), 16u);
}

// ---- a built-in value that does not parse ----

struct FailingStep {
    // Names one configuration step that is fed a malformed built-in value.
    const char* name;
    std::function<void()> step;
};

// Lets GoogleTest print the step by its name in messages about the parameter.
void PrintTo(const FailingStep& step, std::ostream* out) {
    *out << step.name;
}

class UnparsableValue : public testing::TestWithParam<FailingStep> {};

// Runs the step on its own thread with an 8 MiB stack (8 << 20 bytes). A failing expect_success
// must end that thread rather than the test process. Joining therefore yields no value, and
// standard error carries a report naming both the thread and expect_success.
TEST_P(UnparsableValue, EndsTheContextCreationThreadWithAReport) {
    testing::internal::CaptureStderr();
    auto handle = window_shell::spawn_thread("context creation test", 8u << 20u, [&] {
        GetParam().step();
        return 0;
    });
    ASSERT_TRUE(handle) << handle.error().message;
    const auto result = std::move(*handle).join();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    EXPECT_NE(report.find("context creation test"), std::string::npos) << report;
    EXPECT_NE(report.find("expect_success"), std::string::npos) << report;
}

// One malformed value per step: a bare word as the start address, an address with no host, and a
// version missing its patch number. The rest are URL patterns with an unclosed parenthesis or
// brace, and a window glob with an unclosed bracket; test names come from each step's name.
INSTANTIATE_TEST_SUITE_P(
    Steps, UnparsableValue,
    testing::Values(
        FailingStep{"start_address", [] { dovrel::config::main_window_definition("dovrel"); }},
        FailingStep{"development_address", [] { dovrel::config::build_settings("https://"); }},
        FailingStep{"version", [] { dovrel::config::package_information("1.0"); }},
        FailingStep{"dashboard_pattern",
                    [] {
                        dovrel::config::build_command_access_table(
                            "https://dash.dovrel.com/(", dovrel::config::MAKER_DOMAIN_URL_PATTERN);
                    }},
        FailingStep{"maker_pattern",
                    [] {
                        dovrel::config::build_command_access_table(
                            dovrel::config::DASHBOARD_URL_PATTERN, "https://{*.dovrel.com/*");
                    }},
        FailingStep{"window_pattern",
                    [] {
                        dovrel::config::build_command_access_table(
                            dovrel::config::DASHBOARD_URL_PATTERN,
                            dovrel::config::MAKER_DOMAIN_URL_PATTERN, "[main");
                    }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The same functions given the shipped constants return values: the dashboard address, version
// 1.0.0 and the full 104-key table.
TEST(BuiltInValues, ParseOnTheirOwn) {
    // The same steps with the shipped texts give values, not failures.
    EXPECT_EQ(href_of(dovrel::config::main_window_definition(dovrel::config::DASHBOARD_URL).url),
              "https://dash.dovrel.com/");
    EXPECT_EQ(dovrel::config::package_information(dovrel::config::VERSION).version.to_string(),
              "1.0.0");
    EXPECT_EQ(dovrel::config::build_command_access_table(dovrel::config::DASHBOARD_URL_PATTERN,
                                                         dovrel::config::MAKER_DOMAIN_URL_PATTERN)
                  .allowed.size(),
              104u);
}

}  // namespace
