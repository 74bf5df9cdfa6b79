#pragma once

// The application as a program sees it: windows and their web views looked up by label, menus,
// the tray icon, the exit request and the per-user directories. Every object here is used on the
// main thread only, unless its comment says otherwise.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell/callbacks.hpp"
#include "window_shell/context.hpp"
#include "window_shell/error.hpp"
#include "window_shell/events.hpp"
#include "window_shell/image.hpp"

namespace window_shell {

class Facility;

class Window {
  public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    // Restores the window from the minimised state.
    virtual Result<void> unminimize() = 0;
    // Brings the window to the front with the keyboard focus.
    virtual Result<void> set_focus() = 0;
    // Replaces the window's own icon; the tray image and the program's icon do not change.
    virtual Result<void> set_icon(const Image& icon) = 0;
};

class WebView {
  public:
    virtual ~WebView() = default;
    virtual const std::string& label() const = 0;
    // The window that holds this web view; lives as long as the application.
    virtual std::shared_ptr<Window> window() const = 0;
};

class MenuItem {
  public:
    virtual ~MenuItem() = default;
    virtual const std::string& id() const = 0;
};

class Menu {
  public:
    virtual ~Menu() = default;
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    virtual const std::string& id() const = 0;
    virtual Application& application() = 0;
};

// What a tray icon is built from. The window shell gives each new description a fresh id.
struct TrayIconDescription {
    std::string id;
    std::shared_ptr<Menu> menu;
    bool show_menu_on_left_click = true;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<Image> icon;
    bool icon_as_template = false;
    // Application-wide: receives the activation of every menu item of the application.
    std::unique_ptr<MenuEventCallback> menu_event_callback;
    // Bound to this tray icon alone.
    std::unique_ptr<TrayIconEventCallback> tray_icon_event_callback;
};

class Application {
  public:
    virtual ~Application() = default;

    virtual std::shared_ptr<WebView> get_webview(std::string_view label) = 0;
    // Whether `window` was made together with one web view under the same label.
    virtual bool is_webview_window(const Window& window) const = 0;

    // Posts an exit request with `exit_status` into the event loop. When it cannot be delivered,
    // cleans up and ends the process with that status at once. May be called from any thread.
    virtual void request_shutdown(int exit_status) = 0;
    // Releases the tray icon and the resources pages hold, and hides every window.
    virtual void cleanup_before_exit() = 0;

    virtual Result<std::filesystem::path> application_config_directory() const = 0;
    virtual const std::optional<Image>& standard_window_icon() const = 0;

    virtual Result<std::shared_ptr<MenuItem>> create_menu_item(
        std::string id, std::string text, bool enabled, std::optional<std::string> accelerator) = 0;
    virtual Result<std::shared_ptr<Menu>> create_menu(
        std::vector<std::shared_ptr<MenuItem>> items) = 0;
    virtual TrayIconDescription new_tray_icon_description() = 0;
    // The icon stays until the program ends, also after the handle is dropped.
    virtual Result<std::shared_ptr<TrayIcon>> build_tray_icon(TrayIconDescription description) = 0;
};

// Collects what a program registers before the application is built.
class ApplicationBuilder {
  public:
    ApplicationBuilder();
    ~ApplicationBuilder();
    ApplicationBuilder(ApplicationBuilder&&) noexcept;
    ApplicationBuilder& operator=(ApplicationBuilder&&) noexcept;

    // Replaces a facility of the same name, if any.
    ApplicationBuilder& register_facility(std::unique_ptr<Facility> facility);
    // Window-event callbacks are called in the order they were added.
    ApplicationBuilder& add_window_event_callback(std::unique_ptr<WindowEventCallback> callback);
    // Replaces the default setup step (which does nothing and succeeds); the old one is destroyed.
    ApplicationBuilder& set_setup_callback(std::unique_ptr<SetupCallback> callback);
    // Replaces the default page-command step (which handles nothing); the old one is destroyed.
    ApplicationBuilder& set_page_command_callback(std::unique_ptr<PageCommandCallback> callback);

    std::vector<std::unique_ptr<Facility>>& facilities();
    std::vector<std::unique_ptr<WindowEventCallback>>& window_event_callbacks();
    std::unique_ptr<SetupCallback>& setup_callback();
    std::unique_ptr<PageCommandCallback>& page_command_callback();

  private:
    std::vector<std::unique_ptr<Facility>> facilities_;
    std::vector<std::unique_ptr<WindowEventCallback>> window_event_callbacks_;
    std::unique_ptr<SetupCallback> setup_callback_;
    std::unique_ptr<PageCommandCallback> page_command_callback_;
};

ApplicationBuilder new_application_builder();

// A built application, ready to run its event loop on the thread that built it.
class RunnableApplication {
  public:
    virtual ~RunnableApplication() = default;
};

using RunEventHandler = std::function<void(Application&, RunEvent&)>;

// Builds the application from the context: takes the facilities and callbacks, reads the WebView2
// install mode once, creates the event loop on the calling thread (the main thread) and registers
// the built-in command modules and the facilities. No window exists yet.
Result<std::unique_ptr<RunnableApplication>> build_application(ApplicationBuilder builder,
                                                               ApplicationContext context);

// Runs the event loop. When it starts, the windows of the context are created and the setup
// callback is called once. Never returns: the process ends inside with the loop's exit status.
[[noreturn]] void run_event_loop(std::unique_ptr<RunnableApplication> app, RunEventHandler handler);

}  // namespace window_shell
