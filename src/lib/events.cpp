// Keeping the main window alive behind the tray icon: closing hides it, the tray brings it back,
// and only "Quit" ends the program.

#include <string_view>

#include "lib/run.hpp"
#include "lib/shell.hpp"

namespace dovrel {
namespace {

constexpr std::string_view OPEN_ITEM_ID = "open";
constexpr std::string_view QUIT_ITEM_ID = "quit";

}  // namespace

// Both the web view labelled main and its window must exist, and the window must be one the shell
// counts as a web-view window; otherwise there is nothing to show or change.
std::optional<MainWindow> find_main_window(window_shell::Application& app) {
    auto webview = app.get_webview(MAIN_WINDOW_LABEL);
    if (!webview) {
        return std::nullopt;
    }
    auto window = webview->window();
    if (!window || !app.is_webview_window(*window)) {
        return std::nullopt;
    }
    return MainWindow{std::move(webview), std::move(window)};
}

// Show, unminimize and focus run in that order, so a hidden or minimized window comes back in
// front; with no main window nothing happens.
void show_main_window(window_shell::Application& app) {
    auto main = find_main_window(app);
    if (!main) {
        return;
    }
    // Display only: a window the system will not show or focus leaves nothing to recover.
    (void)main->window->show();
    (void)main->window->unminimize();
    (void)main->window->set_focus();
}

void handle_window_event(window_shell::Window& window, const window_shell::WindowEvent& event) {
    if (event.kind != window_shell::WindowEventKind::close_requested) {
        return;
    }
    // Only the main window is kept alive; any other window closes as usual.
    if (window.label() != MAIN_WINDOW_LABEL) {
        return;
    }
    // The window is hidden even when the event carries no close request to cancel.
    if (event.close_request != nullptr) {
        event.close_request->prevent_close();
    }
    (void)window.hide();
}

void handle_menu_event(window_shell::Application& app, window_shell::MenuEvent event) {
    // Both item ids are four characters and match the "open" and "quit" items setup_shell creates;
    // an id of any other length is dropped here, so a new item must keep that length or this check
    // must change.
    if (event.id.size() != OPEN_ITEM_ID.size()) {
        return;
    }
    if (event.id == OPEN_ITEM_ID) {
        show_main_window(app);
    } else if (event.id == QUIT_ITEM_ID) {
        // Asks the shell to end with exit status 0.
        app.request_shutdown(0);
    }
}

void handle_tray_icon_event(window_shell::TrayIcon& tray, window_shell::TrayIconEvent event) {
    // Setup turns off the menu on left click, so only a left button's release brings back the
    // window; other buttons and presses are ignored.
    if (event.kind == window_shell::TrayIconEventKind::click &&
        event.button == window_shell::MouseButton::left &&
        event.button_state == window_shell::MouseButtonState::up) {
        show_main_window(tray.application());
    }
}

namespace {

// Each callback class holds no state and only forwards to the matching free function.
class WindowEvents final : public window_shell::WindowEventCallback {
  public:
    void call(window_shell::Window& window, const window_shell::WindowEvent& event) override {
        handle_window_event(window, event);
    }
};

class MenuEvents final : public window_shell::MenuEventCallback {
  public:
    void call(window_shell::Application& app, window_shell::MenuEvent event) override {
        handle_menu_event(app, std::move(event));
    }
};

class TrayIconEvents final : public window_shell::TrayIconEventCallback {
  public:
    void call(window_shell::TrayIcon& tray, window_shell::TrayIconEvent event) override {
        handle_tray_icon_event(tray, std::move(event));
    }
};

class Setup final : public window_shell::SetupCallback {
  public:
    window_shell::Result<void> call(window_shell::Application& app) override {
        return setup_shell(app);
    }
};

class PageCommands final : public window_shell::PageCommandCallback {
  public:
    bool call(window_shell::Invocation& invocation) override {
        return dispatch_command(invocation);
    }
};

}  // namespace

// Every call makes a new callback object, owned by whoever receives the pointer.
std::unique_ptr<window_shell::WindowEventCallback> window_event_callback() {
    return std::make_unique<WindowEvents>();
}
std::unique_ptr<window_shell::SetupCallback> setup_callback() {
    return std::make_unique<Setup>();
}
std::unique_ptr<window_shell::PageCommandCallback> page_command_callback() {
    return std::make_unique<PageCommands>();
}
std::unique_ptr<window_shell::MenuEventCallback> menu_event_callback() {
    return std::make_unique<MenuEvents>();
}
std::unique_ptr<window_shell::TrayIconEventCallback> tray_icon_event_callback() {
    return std::make_unique<TrayIconEvents>();
}

}  // namespace dovrel
