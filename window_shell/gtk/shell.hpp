#pragma once

// The GTK backend's objects behind the public Application, Window, WebView, Menu and TrayIcon
// interfaces. Internal to the GTK backend. Everything here lives on the main thread; the only
// entry points that other threads may use are request_shutdown and the window operations, which
// post themselves into the event loop (see post_to_main_loop).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gtk/bridge.hpp"
#include "gtk/gobject_ptr.hpp"
#include "window_shell/application.hpp"
#include "window_shell/facility.hpp"

namespace window_shell::gtk {

class ShellApplication;

// ---- the main loop ----

// Runs `task` later on the main thread, from the default main context. Safe from any thread.
void post_to_main_loop(std::function<void()> task);
// Whether the caller is the thread that built the application.
bool on_main_thread();

// A pixbuf holding a copy of `image`'s pixels; an error for an image whose size and pixel count
// disagree or that GDK cannot hold.
Result<GObjectPtr<GdkPixbuf>> pixbuf_from_image(const Image& image);

// ---- windows and web views ----

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
  public:
    // A realised, not yet shown window built from `definition`, with the standard window icon of
    // the application when there is one.
    static Result<std::shared_ptr<ShellWindow>> create(ShellApplication& app,
                                                       const WindowDefinition& definition);
    ~ShellWindow() override;

    const std::string& label() const override { return label_; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> set_focus() override;
    Result<void> set_icon(const Image& icon) override;

    // Shows the window as its definition asks, once its content is in place.
    void show_at_start(const WindowDefinition& definition);
    GtkWindow* native() const { return window_.get(); }
    bool alive() const { return alive_; }

  private:
    ShellWindow(ShellApplication& app, std::string label, GtkWindow* window);
    // Runs `operation` now on the main thread, or posts it there from another thread.
    Result<void> on_main(std::function<Result<void>(ShellWindow&)> operation);
    void connect_signals();
    void notify(WindowEventKind kind);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);

    ShellApplication& app_;
    std::string label_;
    GObjectPtr<GtkWindow> window_;
    std::vector<SignalConnection> signals_;
    bool alive_ = true;
    std::optional<std::pair<int, int>> last_size_;
    std::optional<std::pair<int, int>> last_position_;
};

class ShellWebView final : public WebView {
  public:
    // Makes the web view, attaches the page bridge, puts it into `window` and starts loading the
    // definition's address.
    static Result<std::shared_ptr<ShellWebView>> create(ShellApplication& app,
                                                        std::shared_ptr<ShellWindow> window,
                                                        const WindowDefinition& definition);
    ~ShellWebView() override;

    const std::string& label() const override { return label_; }
    std::shared_ptr<Window> window() const override { return window_; }
    const std::shared_ptr<ShellWindow>& shell_window() const { return window_; }
    WebKitWebView* native() const { return view_.get(); }

    // Drops the page bridge and destroys the view; the page and its resources go with it.
    void release();

  private:
    ShellWebView(std::string label, std::shared_ptr<ShellWindow> window, WebKitWebView* view);

    std::string label_;
    std::shared_ptr<ShellWindow> window_;
    GObjectPtr<WebKitWebView> view_;
    std::unique_ptr<PageBridge> bridge_;
    std::vector<SignalConnection> signals_;
};

// ---- menus ----

class ShellMenuItem final : public MenuItem {
  public:
    static Result<std::shared_ptr<ShellMenuItem>> create(
        ShellApplication& app, std::string id, std::string text, bool enabled,
        const std::optional<std::string>& accelerator);
    const std::string& id() const override { return id_; }
    GtkMenuItem* native() const { return item_.get(); }

  private:
    ShellMenuItem(ShellApplication& app, std::string id, GtkMenuItem* item);
    static void on_activate(GtkMenuItem*, gpointer self);

    ShellApplication& app_;
    std::string id_;
    GObjectPtr<GtkMenuItem> item_;
    SignalConnection activate_;
};

class ShellMenu final : public Menu {
  public:
    static Result<std::shared_ptr<ShellMenu>> create(std::vector<std::shared_ptr<MenuItem>> items);
    ~ShellMenu() override;
    GtkMenu* native() const { return menu_.get(); }

  private:
    explicit ShellMenu(GtkMenu* menu) : menu_(GObjectPtr<GtkMenu>::adopt(menu)) {}
    GObjectPtr<GtkMenu> menu_;
    std::vector<std::shared_ptr<ShellMenuItem>> items_;
};

// Parses an accelerator text such as "CmdOrCtrl+Shift+Q" into a GTK key and modifiers; nothing
// for a text it does not understand.
struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};
std::optional<Accelerator> parse_accelerator(std::string_view text);

// ---- the tray ----

class ShellTray;
Result<std::shared_ptr<ShellTray>> create_tray(ShellApplication& app,
                                               TrayIconDescription description);
TrayIcon& as_tray_icon(ShellTray& tray);
// Calls the tray's event callback with `event`.
void deliver_tray_event(ShellTray& tray, TrayIconEvent event);
// Takes the icon off the tray host for good.
void remove_tray(ShellTray& tray);

// ---- the application ----

class ShellApplication final : public Application {
  public:
    static Result<std::unique_ptr<ShellApplication>> build(ApplicationBuilder builder,
                                                           ApplicationContext context);
    ~ShellApplication() override;

    std::shared_ptr<WebView> get_webview(std::string_view label) override;
    bool is_webview_window(const Window& window) const override;
    void request_shutdown(int exit_status) override;
    void cleanup_before_exit() override;
    Result<std::filesystem::path> application_config_directory() const override;
    const std::optional<Image>& standard_window_icon() const override {
        return context_.standard_window_icon;
    }
    Result<std::shared_ptr<MenuItem>> create_menu_item(
        std::string id, std::string text, bool enabled,
        std::optional<std::string> accelerator) override;
    Result<std::shared_ptr<Menu>> create_menu(
        std::vector<std::shared_ptr<MenuItem>> items) override;
    TrayIconDescription new_tray_icon_description() override;
    Result<std::shared_ptr<TrayIcon>> build_tray_icon(TrayIconDescription description) override;

    // Runs the loop: the configured windows, the setup callback, then events until an exit.
    [[noreturn]] void run(RunEventHandler handler);

    // Called by the backend's objects on the main thread.
    void dispatch_window_event(ShellWindow& window, const WindowEvent& event);
    // The window's native side is going: its web view is released, the callbacks hear of it and
    // the application forgets both.
    void window_destroyed(ShellWindow& window);
    void post_menu_event(std::string id);
    void post_tray_event(TrayIconEvent event);
    void add_menu_event_callback(std::unique_ptr<MenuEventCallback> callback);
    WebKitWebContext* web_context_for(const WindowDefinition& definition);
    ChannelEnvironment& channel_environment() { return *environment_; }
    const ApplicationContext& context() const { return context_; }

  private:
    ShellApplication(ApplicationBuilder builder, ApplicationContext context);
    Result<void> initialize();
    Result<void> create_configured_windows();
    Result<void> create_window(const WindowDefinition& definition);
    void start();
    void handle_exit_request(int exit_status);
    [[noreturn]] void end_process(int exit_status);
    void emit_run_event(RunEventKind kind, std::optional<int> exit_status);
    static void on_theme_changed(GObject*, GParamSpec*, gpointer self);

    ApplicationContext context_;
    std::vector<std::unique_ptr<Facility>> facilities_;
    std::vector<std::unique_ptr<WindowEventCallback>> window_event_callbacks_;
    std::unique_ptr<SetupCallback> setup_callback_;
    std::unique_ptr<PageCommandCallback> page_command_callback_;
    std::vector<std::unique_ptr<MenuEventCallback>> menu_event_callbacks_;
    std::unique_ptr<ChannelEnvironment> environment_;
    RunEventHandler run_event_handler_;

    // Web contexts by profile: "" is the application's own, others are a private window's
    // ephemeral one or a window's own data folder.
    std::map<std::string, GObjectPtr<WebKitWebContext>, std::less<>> web_contexts_;
    std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<ShellWebView>, std::less<>> webviews_;
    std::map<std::string, std::shared_ptr<ShellTray>, std::less<>> trays_;
    std::uint64_t next_tray_number_ = 1;
    std::vector<SignalConnection> theme_signals_;

    GMainLoop* loop_ = nullptr;
    std::optional<std::string> start_failure_;
    // Set while the loop runs and can take an exit request; cleared once one is handled.
    std::atomic<bool> accepting_exit_requests_ = false;
    bool exiting_ = false;
};

}  // namespace window_shell::gtk
