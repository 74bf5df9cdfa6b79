#pragma once

// The command modules the window shell knows, with the commands of each and its default set. The
// permission catalogue is made from this list, and the command access table from the default sets
// in it, so the two cannot disagree.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "config/catalogue.hpp"

namespace dovrel::config::modules {

// Which pages a module's default set is granted to in the command access table.
enum class Reach {
    none,              // in the catalogue only
    local,             // content the window shell serves itself
    local_and_remote,  // also the dashboard and the maker's other HTTPS hosts
};

struct Module {
    std::string_view key;   // catalogue key: "core:app", "notification"
    std::string_view name;  // name in command keys: "plugin:{name}|{command}"
    // Sorted by permission identifier; since "-" and "_" both sort below every letter, that is
    // also the order of the command keys.
    std::span<const std::string_view> commands;
    // Commands whose allow- permission stands in the default set, in stored order.
    std::span<const std::string_view> default_set;
    Reach reach;
};

inline constexpr std::array<std::string_view, 14> APP = {
    "app_hide",
    "app_show",
    "bundle_type",
    APP_DEFAULT_WINDOW_ICON_COMMAND,
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    APP_SHELL_VERSION_COMMAND,
    "version",
};
inline constexpr std::array<std::string_view, 7> APP_DEFAULT = {
    "bundle_type",       "identifier",      "name",
    "register_listener", "remove_listener", APP_SHELL_VERSION_COMMAND,
    "version",
};

inline constexpr std::array<std::string_view, 4> EVENT = {"emit", "emit_to", "listen", "unlisten"};

inline constexpr std::array<std::string_view, 5> IMAGE = {"from_bytes", "from_path", "new", "rgba",
                                                          "size"};

inline constexpr std::array<std::string_view, 22> MENU = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

inline constexpr std::array<std::string_view, 8> PATH = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};

inline constexpr std::array<std::string_view, 1> RESOURCES = {"close"};

inline constexpr std::array<std::string_view, 11> TRAY = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

inline constexpr std::array<std::string_view, 18> WEBVIEW = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
inline constexpr std::array<std::string_view, 4> WEBVIEW_DEFAULT = {
    "get_all_webviews",
    "internal_toggle_devtools",
    "webview_position",
    "webview_size",
};

inline constexpr std::array<std::string_view, 76> WINDOW = {
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
inline constexpr std::array<std::string_view, 26> WINDOW_DEFAULT = {
    "available_monitors",
    "current_monitor",
    "cursor_position",
    "get_all_windows",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "scale_factor",
    "theme",
    "title",
};

inline constexpr std::array<std::string_view, 1> LOG = {"log"};

inline constexpr std::array<std::string_view, 16> NOTIFICATION = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};

// Every module with commands, in the order of the catalogue's keys.
inline constexpr std::array<Module, 11> ALL = {{
    {"core:app", "app", APP, APP_DEFAULT, Reach::local},
    {"core:event", "event", EVENT, EVENT, Reach::local},
    {"core:image", "image", IMAGE, IMAGE, Reach::local},
    {"core:menu", "menu", MENU, MENU, Reach::local},
    {"core:path", "path", PATH, PATH, Reach::local},
    {"core:resources", "resources", RESOURCES, RESOURCES, Reach::local},
    {"core:tray", "tray", TRAY, TRAY, Reach::local},
    {"core:webview", "webview", WEBVIEW, WEBVIEW_DEFAULT, Reach::local},
    {"core:window", "window", WINDOW, WINDOW_DEFAULT, Reach::local},
    {"log", "log", LOG, LOG, Reach::none},
    {"notification", "notification", NOTIFICATION, NOTIFICATION, Reach::local_and_remote},
}};

// The manifest without commands of its own, whose default set names the built-in modules' sets.
inline constexpr std::string_view CORE_KEY = "core";
inline constexpr std::array<std::string_view, 9> CORE_DEFAULT = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

inline constexpr std::string_view DEFAULT_SET_IDENTIFIER = "default";

// Indices into ALL in the order of the modules' command keys ("plugin:app|" ... "plugin:window|").
inline constexpr std::array<std::size_t, 11> BY_COMMAND_KEY = {0, 1, 2, 9, 3, 10, 4, 5, 6, 7, 8};

}  // namespace dovrel::config::modules
