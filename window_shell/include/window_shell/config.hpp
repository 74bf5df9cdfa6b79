/*
 * Declares the configuration records: AppConfiguration gathers window definitions, security, build
 * and bundle settings, an optional declared tray and per-plugin JSON. Every field is given its
 * default in the record itself, so a value-initialised record is a complete configuration.
 * Variants hold the alternative forms a setting may take, such as a local path or an absolute URL
 * for a window's start address. WindowDefinition is what ShellWindow::create reads to build each
 * GTK window.
 */
#pragma once

// The configuration records the window shell reads. Every field carries the window shell's
// default; a program fills in only what it chooses. Fields that mean nothing on the running
// platform are kept so that one configuration serves every backend.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_shell/url.hpp"

namespace window_shell {

// The start address of a window: a path inside the local web content, or an absolute address.
struct LocalPath {
    std::string path;
    // The defaulted equality compares the path texts, with no normalisation.
    friend bool operator==(const LocalPath&, const LocalPath&) = default;
};
using WindowUrl = std::variant<LocalPath, Url>;

struct KeepInsideScreen {
    std::optional<double> margin;  // on, or on with a margin in logical pixels
};

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollbarStyle { standard, fluent_overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct Colour {
    // A default Colour is black with alpha at its largest value.
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct BackdropEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Colour> colour;
};

inline constexpr const char* DEFAULT_WINDOW_LABEL = "main";

struct WindowDefinition {
    // The label names the window in error messages, and other definitions refer to it through
    // parent.
    std::string label = DEFAULT_WINDOW_LABEL;
    bool created_at_start = true;
    WindowUrl url = LocalPath{"index.html"};
    std::optional<std::string> user_agent_override;
    bool accepts_dropped_files = true;
    bool centered = false;
    // The GTK backend uses a position only when both coordinates are set; otherwise centered
    // decides.
    std::optional<double> position_x;
    std::optional<double> position_y;
    // Sizes are in logical pixels; the GTK backend rounds them, and a value that is not finite or
    // is below 1 becomes 1.
    double width = 800.0;
    double height = 600.0;
    // In the GTK backend, a missing side of a minimum counts as 0 and a missing side of a maximum
    // as 32767.
    std::optional<double> minimum_width;
    std::optional<double> minimum_height;
    std::optional<double> maximum_width;
    std::optional<double> maximum_height;
    std::optional<KeepInsideScreen> keep_inside_screen;
    // A window that is not resizable also loses maximize in the GTK frame, whatever maximizable
    // says.
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Window Shell App";
    bool fullscreen = false;
    // This has an effect only when focusable is also true, and only for the first map.
    bool focused_at_start = true;
    bool focusable = true;
    // In the GTK backend this needs the screen's RGBA visual and is ignored without it.
    bool transparent = false;
    bool maximized = false;
    // Read when the window is first shown; false leaves it created but hidden.
    bool visible = true;
    bool decorated = true;
    bool stays_below_others = false;
    bool stays_above_others = false;
    bool on_all_desktops = false;
    bool capture_protected = false;
    bool hidden_from_taskbar = false;
    std::optional<std::string> window_class_name;
    std::optional<Theme> theme;
    TitleBarStyle macos_title_bar_style = TitleBarStyle::visible;
    std::optional<LogicalPosition> macos_button_position;
    bool macos_title_hidden = false;
    bool macos_first_click_accepted = false;
    std::optional<std::string> macos_tab_group;
    std::optional<std::string> browser_arguments;
    bool shadow = true;
    std::optional<BackdropEffects> backdrop_effects;
    bool private_browsing = false;
    // The label of another window; an unknown label leaves this window a plain toplevel.
    std::optional<std::string> parent;
    std::optional<Url> proxy_address;
    bool zoom_keys = false;
    bool browser_extensions = false;
    bool secure_content_scheme = false;
    std::optional<bool> developer_tools;
    std::optional<Colour> background_colour;
    std::optional<BackgroundThrottling> background_throttling;
    bool scripts_disabled = false;
    bool link_preview = true;
    bool ios_accessory_bar_hidden = false;
    std::optional<std::filesystem::path> data_folder;
    // Sixteen bytes identifying the web view's data store.
    std::optional<std::array<std::uint8_t, 16>> data_store_id;
    ScrollbarStyle scrollbar_style = ScrollbarStyle::standard;
};

// A content-security policy: a whole text, or directives with their sources.
using ContentSecurityPolicy =
    std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct LocalFileAccess {
    bool enabled = false;
    std::vector<std::string> allowed_paths;
};

struct PlainPagePattern {};
struct IsolationPagePattern {
    std::filesystem::path folder;
};
using PagePattern = std::variant<PlainPagePattern, IsolationPagePattern>;

// A set of access rules given inline in the configuration (none in this program).
struct InlineAccessRules {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> permissions;
};

struct ResponseHeaders {
    std::map<std::string, std::string> headers;
};

struct SecuritySettings {
    std::optional<ContentSecurityPolicy> content_security_policy;
    std::optional<ContentSecurityPolicy> development_content_security_policy;
    bool frozen_object_prototype = false;
    // Either a single switch or a list of names, false by default.
    std::variant<bool, std::vector<std::string>> csp_additions_disabled = false;
    LocalFileAccess local_file_access;
    PagePattern page_pattern = PlainPagePattern{};
    // Empty by default, so no inline rule sets exist unless a program adds them.
    std::vector<InlineAccessRules> inline_access_rules;
    std::optional<ResponseHeaders> response_headers;
};

struct Command {
    std::string script;
    std::optional<std::string> cwd;
};

struct FrontEndFolder {
    std::filesystem::path folder;
};
struct FrontEndFiles {
    std::vector<std::filesystem::path> files;
};
using FrontEnd = std::variant<Url, FrontEndFolder, FrontEndFiles>;

struct BuildSettings {
    std::optional<Command> development_runner;
    std::optional<Url> development_address;
    std::optional<FrontEnd> front_end_folder;
    std::optional<Command> pre_development_command;
    std::optional<Command> pre_build_command;
    std::optional<Command> pre_packaging_command;
    std::optional<std::vector<std::string>> build_features;
    // Off by default, so every command is kept in the build.
    bool strip_unpermitted_commands = false;
    std::vector<std::filesystem::path> watched_folders;
};

enum class PackageFormat { deb, rpm, appimage, msi, nsis, app, dmg };
struct AllPackageFormats {};
using PackageFormats = std::variant<AllPackageFormats, std::vector<PackageFormat>>;

enum class UpdaterCompatibility { v1_compatible };
using UpdaterArtifacts = std::variant<bool, UpdaterCompatibility>;

// How the WebView2 runtime is installed on Windows. Only the fixed runtime changes anything while
// the program runs: it names a browser folder relative to the executable's folder.
struct WebView2Skip {};
struct WebView2DownloadBootstrapper {
    bool silent = true;
};
struct WebView2EmbeddedBootstrapper {
    bool silent = true;
};
struct WebView2OfflineInstaller {
    bool silent = true;
};
struct WebView2FixedRuntime {
    std::filesystem::path folder;
};
using WebView2InstallMode =
    std::variant<WebView2DownloadBootstrapper, WebView2Skip, WebView2EmbeddedBootstrapper,
                 WebView2OfflineInstaller, WebView2FixedRuntime>;

struct WindowsSigning {
    std::optional<std::string> certificate_thumbprint;
    std::string digest_algorithm;
    std::optional<std::string> timestamp_url;
    bool tsp = false;
    std::optional<std::string> sign_command;
};

struct WindowsPackaging {
    WindowsSigning signing;
    // The default installs through the download bootstrapper, silently; the other modes are chosen
    // by switching the variant's alternative.
    WebView2InstallMode webview2_install_mode = WebView2DownloadBootstrapper{true};
    bool allow_downgrades = true;
    std::optional<std::string> installer_language;
    std::optional<std::string> installer_template;
};

struct LinuxPackaging {
    std::vector<std::string> depends;
    std::optional<std::string> desktop_template;
    std::map<std::string, std::filesystem::path> files;
};

struct MacosPackaging {
    // Kept as text, so the version is not checked here.
    std::optional<std::string> minimum_system_version = "10.13";
    std::vector<std::string> frameworks;
    std::optional<std::string> signing_identity;
    std::optional<std::filesystem::path> entitlements;
    bool hardened_runtime = true;
};

struct IosPackaging {
    std::optional<std::string> development_team;
    std::string minimum_system_version = "13.0";
};

struct AndroidPackaging {
    std::uint32_t minimum_sdk_version = 24;
    std::optional<std::uint32_t> version_code;
    bool auto_increment_version_code = false;
};

struct BundleSettings {
    bool packaging_active = false;
    // By default every package format is built.
    PackageFormats package_formats = AllPackageFormats{};
    // Either a plain switch or a compatibility mode, off by default.
    UpdaterArtifacts updater_artifacts = false;
    std::optional<std::string> publisher;
    std::optional<std::string> homepage;
    std::vector<std::filesystem::path> icon_files;
    // Either a list of paths or a map from names to paths.
    std::optional<std::variant<std::vector<std::filesystem::path>,
                               std::map<std::string, std::filesystem::path>>>
        extra_files;
    std::optional<std::string> rights_notice;
    std::optional<std::string> licence_text;
    std::optional<std::filesystem::path> licence_file;
    std::optional<std::string> app_category;
    std::optional<std::vector<std::string>> associated_file_types;
    std::optional<std::string> summary_text;
    std::optional<std::string> full_description;
    bool local_tools_folder = false;
    std::optional<std::vector<std::filesystem::path>> side_executables;
    WindowsPackaging windows_packaging;
    LinuxPackaging linux_packaging;
    MacosPackaging macos_packaging;
    IosPackaging ios_packaging;
    AndroidPackaging android_packaging;
};

// A tray icon the window shell would create from the configuration itself.
struct DeclaredTray {
    std::optional<std::string> id;
    std::filesystem::path icon_path;
    bool icon_as_template = false;
    bool menu_on_left_click = true;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
};

struct AppConfiguration {
    std::optional<std::string> schema_reference;
    std::optional<std::string> product_name;
    std::optional<std::string> executable_name;
    std::optional<std::string> version;
    // There is no default here, so the identifier is empty until a program sets it.
    std::string identifier;
    // Empty by default, so a configuration declares no windows until some are added, even though
    // each WindowDefinition defaults its label to "main".
    std::vector<WindowDefinition> windows;
    SecuritySettings security;
    std::optional<DeclaredTray> declared_tray;
    bool private_window_api = false;
    bool global_page_object = false;
    bool linux_application_id = false;
    BuildSettings build_settings;
    BundleSettings bundle_settings;
    // The raw JSON settings of each plugin, keyed by the plugin's name.
    std::map<std::string, nlohmann::json> plugin_settings;
};

}  // namespace window_shell
