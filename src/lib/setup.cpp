// Runs once when the event loop starts: the saved icon first, then the tray icon and its menu.

#include <dovrel/icons.hpp>

#include "lib/icon_choice.hpp"
#include "lib/shell.hpp"

namespace dovrel {
namespace {

// The shell's own texts; the configuration's product name is a separate copy.
constexpr const char* TRAY_TOOLTIP = "Dovrel";
constexpr const char* OPEN_ITEM_TEXT = "Open Dovrel";
constexpr const char* QUIT_ITEM_TEXT = "Quit";

void apply_saved_icon(window_shell::Application& app) {
    if (load_saved_icon(app) != TERMINAL_CHOICE) {
        return;
    }
    auto image = window_shell::decode_png(icons::TERMINAL_ICON_PNG);
    if (!image) {
        return;
    }
    auto main = find_main_window(app);
    if (!main) {
        return;
    }
    // A window that refuses the icon keeps the standard one; nothing to report.
    (void)main->window->set_icon(*image);
}

}  // namespace

window_shell::Result<void> setup_shell(window_shell::Application& app) {
    apply_saved_icon(app);

    auto open = app.create_menu_item("open", OPEN_ITEM_TEXT, true, std::nullopt);
    if (!open) {
        return std::unexpected(open.error());
    }
    auto quit = app.create_menu_item("quit", QUIT_ITEM_TEXT, true, std::nullopt);
    if (!quit) {
        return std::unexpected(quit.error());
    }
    auto menu = app.create_menu({*open, *quit});
    if (!menu) {
        return std::unexpected(menu.error());
    }

    auto tray = app.new_tray_icon_description();
    tray.menu = *menu;
    tray.show_menu_on_left_click = false;
    tray.tooltip = TRAY_TOOLTIP;
    if (const auto& icon = app.standard_window_icon()) {
        tray.icon = icon->to_owned();
    }
    tray.menu_event_callback = menu_event_callback();
    tray.tray_icon_event_callback = tray_icon_event_callback();
    auto built = app.build_tray_icon(std::move(tray));
    if (!built) {
        return std::unexpected(built.error());
    }
    // The window shell keeps the icon, its menu and callbacks; our handles can go.
    return {};
}

}  // namespace dovrel
