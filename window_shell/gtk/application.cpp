/*
 * GTK and X11 backend of the window shell. It builds a ShellApplication, runs its GLib main loop,
 * and keeps registries of windows, web views, web contexts and tray icons keyed by label or id.
 * build opens GTK on X11, installs a silent X error handler, records the main thread and applies
 * the WebView2 install mode. initialize then sets up the channel environment, the default web
 * context and the facilities. run posts start into the loop, which creates the configured windows
 * and runs the setup callback. The process ends only through _exit, after an exit request, or
 * through unrecoverable_failure once the loop stops.
 */
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/webview2_install.hpp"
#include "gtk/shell.hpp"
#include "window_shell/paths.hpp"

namespace window_shell {
namespace gtk {
namespace {

// The public API's handle: the built application, waiting for its loop.
class ShellRunnable final : public RunnableApplication {
  public:
    explicit ShellRunnable(std::unique_ptr<ShellApplication> shell) : app(std::move(shell)) {}
    // run_event_loop reaches the application through this member after a dynamic_cast.
    std::unique_ptr<ShellApplication> app;
};

// The built-in command modules. They carry no commands of their own in this backend; their names
// reserve the keys "plugin:<name>|..." for the access table.
constexpr const char* BUILT_IN_MODULES[] = {"path",      "event", "window", "webview", "app",
                                            "resources", "image", "menu",   "tray"};

// Set once in build. Until then it holds a default id that matches no thread, so on_main_thread is
// false.
std::thread::id main_thread_id;

// Passed as the environment lookup to data_directory_for and config_directory_for.
const char* process_environment(const char* name) {
    return std::getenv(name);
}

// GDK's own handler ends the process on any X error outside its error traps, and a tray host that
// dies while it docks the icon causes just such errors (BadWindow on the vanished host's windows).
// Nothing is to be done about a window that is gone. GDK's traps put their handler in place while
// they are open, so they still see their errors.
int ignore_x_error(Display*, XErrorEvent*) {
    // Returning 0 means the error is dropped and the process carries on.
    return 0;
}

gboolean run_posted_task(gpointer data) {
    auto& task = *static_cast<std::function<void()>*>(data);
    task();
    // G_SOURCE_REMOVE makes each posted task run exactly once. Destroying the source then calls
    // free_posted_task.
    return G_SOURCE_REMOVE;
}

void free_posted_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

GObjectPtr<WebKitWebsiteDataManager> persistent_data_manager(const std::string& folder) {
    return GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", folder.c_str(), "base-cache-directory", folder.c_str(), nullptr));
}

}  // namespace

void post_to_main_loop(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    // Posted work (exit requests, menu and tray events) is as urgent as input, not idle filler.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The heap std::function belongs to the source. free_posted_task deletes it when the source is
    // destroyed after its single run.
    g_source_set_callback(source, run_posted_task, new std::function<void()>(std::move(task)),
                          free_posted_task);
    g_source_attach(source, nullptr);
    // Once attached, the main context holds its own reference. Dropping ours leaves the context as
    // the only owner.
    g_source_unref(source);
}

bool on_main_thread() {
    return std::this_thread::get_id() == main_thread_id;
}

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_image(const Image& image) {
    const std::uint64_t width = image.width();
    const std::uint64_t height = image.height();
    const auto pixels = image.pixels();
    if (width == 0 || height == 0) {
        return make_error("invalid image: it has no pixels");
    }
    // Ensures that a row of width * 4 bytes, and the whole buffer, both fit in an int, so the
    // casts below are exact. With a width of 1000, a row is 4000 bytes and the height may be at
    // most 2147483647 / 4000 = 536870.
    if (width > INT32_MAX / 4 || height > INT32_MAX / (width * 4)) {
        return make_error("invalid image: it is too large");
    }
    // Exactly four bytes per pixel are required. A 2 by 3 image, for example, needs 24 bytes.
    if (pixels.size() != width * height * 4) {
        return make_error("invalid image: " + std::to_string(pixels.size()) +
                          " bytes do not make " + std::to_string(width) + " by " +
                          std::to_string(height) + " RGBA pixels");
    }
    // The pixel bytes are copied into the GBytes, and the pixbuf keeps its own reference to them.
    // That is why the GBytes can be released just after.
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width * 4));
    g_bytes_unref(bytes);
    if (pixbuf == nullptr) {
        return make_error("invalid image: GDK refused it");
    }
    return GObjectPtr<GdkPixbuf>::adopt(pixbuf);
}

ShellApplication::ShellApplication(ApplicationBuilder builder, ApplicationContext context)
    : context_(std::move(context)),
      facilities_(std::move(builder.facilities())),
      window_event_callbacks_(std::move(builder.window_event_callbacks())),
      setup_callback_(std::move(builder.setup_callback())),
      page_command_callback_(std::move(builder.page_command_callback())) {}

// Releases in a fixed order: tray icons first, then web views, then the main loop if run created
// one.
ShellApplication::~ShellApplication() {
    for (auto& [id, tray] : trays_) {
        remove_tray(*tray);
    }
    for (auto& [label, view] : webviews_) {
        view->release();
    }
    if (loop_ != nullptr) {
        g_main_loop_unref(loop_);
    }
}

Result<std::unique_ptr<ShellApplication>> ShellApplication::build(ApplicationBuilder builder,
                                                                  ApplicationContext context) {
    // GDK must be limited to X11 before gtk_init, because the Xlib error handler only matters on
    // an X display.
    gdk_set_allowed_backends("x11");
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        const char* display = std::getenv("DISPLAY");
        return make_error(std::string("cannot open display: ") +
                          (display != nullptr ? display : ""));
    }
    // Installed after GTK has opened the display, so it takes the place of the handler GDK set up.
    XSetErrorHandler(ignore_x_error);
    main_thread_id = std::this_thread::get_id();

    // The web content is dereferenced unchecked from here on, in initialize and in
    // web_context_for.
    if (!context.web_content) {
        return make_error("the application context has no web content record");
    }
    // Once, before the event loop and before any web view exists.
    detail::apply_webview2_install_mode(context.configuration.bundle_settings.windows_packaging);

    std::unique_ptr<ShellApplication> app(
        new ShellApplication(std::move(builder), std::move(context)));
    // If initialization fails, the returned error ends the unique_ptr's scope and destroys the
    // half-built application.
    if (auto initialized = app->initialize(); !initialized) {
        return std::unexpected(initialized.error());
    }
    return app;
}

Result<void> ShellApplication::initialize() {
    // These are raw pointers into facilities_, which the application owns alongside environment_.
    std::vector<Facility*> facilities;
    for (auto& facility : facilities_) {
        facilities.push_back(facility.get());
    }
    environment_.reset(new ChannelEnvironment{
        .app = *this,
        .authority = context_.access_authority,
        .web_content = *context_.web_content,
        .page_command_callback = page_command_callback_.get(),
        .facilities = std::move(facilities),
        .module_names = {std::begin(BUILT_IN_MODULES), std::end(BUILT_IN_MODULES)},
    });

    // The application's own profile. Without a usable data home the pages still work, they only
    // forget their data at exit.
    GObjectPtr<WebKitWebsiteDataManager> manager;
    if (auto folder = data_directory_for(context_.configuration.identifier, process_environment)) {
        // The data and the cache share one base directory.
        manager = persistent_data_manager(folder->string());
    } else {
        manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new_ephemeral());
    }
    auto web_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    register_app_content_scheme(web_context.get(), *context_.web_content);
    // Key "" is the default profile. web_context_for maps every definition with neither private
    // browsing nor a data folder to it.
    web_contexts_.emplace("", std::move(web_context));

    if (GtkSettings* settings = gtk_settings_get_default()) {
        for (const char* property :
             {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
            theme_signals_.push_back(connect_signal(settings, property, on_theme_changed, this));
        }
    }

    // A default-constructed json is null. Any facility without an entry in plugin_settings
    // receives that null value.
    const nlohmann::json no_settings;
    for (auto& facility : facilities_) {
        const auto entry =
            context_.configuration.plugin_settings.find(std::string(facility->name()));
        const nlohmann::json& settings =
            entry != context_.configuration.plugin_settings.end() ? entry->second : no_settings;
        // The first facility that fails stops initialization. Facilities after it are never
        // initialized.
        if (auto initialized = facility->initialize(*this, settings); !initialized) {
            return make_error("failed to initialize the " + std::string(facility->name()) +
                              " facility: " + initialized.error().message);
        }
    }
    return {};
}

WebKitWebContext* ShellApplication::web_context_for(const WindowDefinition& definition) {
    std::string key;
    GObjectPtr<WebKitWebsiteDataManager> manager;
    // Private browsing wins over a data folder. All private windows share one "ephemeral" context,
    // and windows naming the same folder share "folder:<path>".
    if (definition.private_browsing) {
        key = "ephemeral";
    } else if (definition.data_folder) {
        key = "folder:" + definition.data_folder->string();
    }
    if (auto found = web_contexts_.find(key); found != web_contexts_.end()) {
        return found->second.get();
    }
    if (definition.private_browsing) {
        manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new_ephemeral());
    } else {
        // Only a folder key reaches this point, since key "" was registered in initialize, so
        // data_folder is set here.
        manager = persistent_data_manager(definition.data_folder->string());
    }
    auto web_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    register_app_content_scheme(web_context.get(), *context_.web_content);
    return web_contexts_.emplace(key, std::move(web_context)).first->second.get();
}

std::shared_ptr<WebView> ShellApplication::get_webview(std::string_view label) {
    // Returns null for an unknown label.
    if (auto found = webviews_.find(label); found != webviews_.end()) {
        return found->second;
    }
    return nullptr;
}

bool ShellApplication::is_webview_window(const Window& window) const {
    const auto found = webviews_.find(window.label());
    // A matching label is not enough: the view must belong to this very window object.
    return found != webviews_.end() && found->second->shell_window().get() == &window;
}

Result<std::filesystem::path> ShellApplication::application_config_directory() const {
    return config_directory_for(context_.configuration.identifier, process_environment);
}

Result<std::shared_ptr<MenuItem>> ShellApplication::create_menu_item(
    std::string id, std::string text, bool enabled, std::optional<std::string> accelerator) {
    auto item = ShellMenuItem::create(*this, std::move(id), std::move(text), enabled, accelerator);
    if (!item) {
        return std::unexpected(item.error());
    }
    return std::shared_ptr<MenuItem>(std::move(*item));
}

Result<std::shared_ptr<Menu>> ShellApplication::create_menu(
    std::vector<std::shared_ptr<MenuItem>> items) {
    auto menu = ShellMenu::create(std::move(items));
    if (!menu) {
        return std::unexpected(menu.error());
    }
    return std::shared_ptr<Menu>(std::move(*menu));
}

TrayIconDescription ShellApplication::new_tray_icon_description() {
    TrayIconDescription description;
    // Each call advances the counter, so successive descriptions get different ids.
    // build_tray_icon still rejects any id that is already taken.
    description.id = "tray-icon-" + std::to_string(next_tray_number_++);
    return description;
}

Result<std::shared_ptr<TrayIcon>> ShellApplication::build_tray_icon(
    TrayIconDescription description) {
    if (trays_.contains(description.id)) {
        return make_error("a tray icon with the id " + description.id + " exists already");
    }
    // The id is copied before the description is moved into create_tray.
    const std::string id = description.id;
    auto tray = create_tray(*this, std::move(description));
    if (!tray) {
        return std::unexpected(tray.error());
    }
    trays_.emplace(id, *tray);
    // The handle shares ownership with the application, which keeps the icon to the end.
    std::shared_ptr<ShellTray> shared = *tray;
    // Uses the aliasing constructor: the handle points at the TrayIcon interface but shares
    // ownership of the ShellTray.
    return std::shared_ptr<TrayIcon>(shared, &as_tray_icon(*shared));
}

void ShellApplication::add_menu_event_callback(std::unique_ptr<MenuEventCallback> callback) {
    if (callback) {
        menu_event_callbacks_.push_back(std::move(callback));
    }
}

void ShellApplication::post_menu_event(std::string id) {
    // Delivered later on the main thread. Capturing this relies on the application living until
    // the process ends.
    post_to_main_loop([this, id = std::move(id)] {
        // By index: a callback may add another (building a tray icon) while we go.
        for (std::size_t i = 0; i < menu_event_callbacks_.size(); ++i) {
            menu_event_callbacks_[i]->call(*this, MenuEvent{id});
        }
    });
}

void ShellApplication::post_tray_event(TrayIconEvent event) {
    post_to_main_loop([this, event = std::move(event)]() mutable {
        // The tray is looked up only at delivery time. An event for a tray that no longer exists
        // is dropped silently.
        const auto found = trays_.find(event.id);
        if (found == trays_.end()) {
            return;
        }
        // Kept alive for the call, whatever the callback does.
        const std::shared_ptr<ShellTray> tray = found->second;
        deliver_tray_event(*tray, std::move(event));
    });
}

void ShellApplication::dispatch_window_event(ShellWindow& window, const WindowEvent& event) {
    // Keeps the window alive while the callbacks run, even if one of them closes it. Indexing by
    // position tolerates callbacks added during the loop.
    const auto keep = window.shared_from_this();
    for (std::size_t i = 0; i < window_event_callbacks_.size(); ++i) {
        window_event_callbacks_[i]->call(window, event);
    }
}

void ShellApplication::on_theme_changed(GObject*, GParamSpec*, gpointer data) {
    auto& self = *static_cast<ShellApplication*>(data);
    // A copy: a callback may close a window while we go.
    std::vector<std::shared_ptr<ShellWindow>> windows;
    for (const auto& [label, window] : self.windows_) {
        windows.push_back(window);
    }
    for (const auto& window : windows) {
        // The copy may still hold windows that an earlier callback in this loop destroyed.
        if (window->alive()) {
            self.dispatch_window_event(*window, {.kind = WindowEventKind::theme_changed});
        }
    }
}

void ShellApplication::window_destroyed(ShellWindow& window) {
    const auto found = windows_.find(window.label());
    // The pointer comparison also guards against a different window registered under the same
    // label.
    if (found == windows_.end() || found->second.get() != &window) {
        return;  // never registered: its creation failed half-way
    }
    const auto keep = found->second;
    if (auto view = webviews_.find(window.label());
        view != webviews_.end() && view->second->shell_window().get() == &window) {
        // The shared copy keeps the view alive through release after its map entry is gone.
        const auto released = view->second;
        webviews_.erase(view);
        released->release();
    }
    windows_.erase(found);
    // Dispatched after the window leaves windows_. The keep reference keeps it valid through the
    // callbacks.
    dispatch_window_event(window, WindowEvent{.kind = WindowEventKind::destroyed});
}

Result<void> ShellApplication::create_window(const WindowDefinition& definition) {
    if (windows_.contains(definition.label)) {
        return make_error("a window with the label `" + definition.label + "` already exists");
    }
    auto window = ShellWindow::create(*this, definition);
    if (!window) {
        return std::unexpected(window.error());
    }
    auto view = ShellWebView::create(*this, *window, definition);
    if (!view) {
        // The window was never registered, so window_destroyed finds no entry for it and returns.
        gtk_widget_destroy(GTK_WIDGET((*window)->native()));
        return std::unexpected(view.error());
    }
    // Windows and views are registered only after both have been created.
    windows_.emplace(definition.label, *window);
    webviews_.emplace(definition.label, *view);
    (*window)->show_at_start(definition);
    return {};
}

Result<void> ShellApplication::create_configured_windows() {
    // Stops at the first window that fails. Windows created before it stay open.
    for (const auto& definition : context_.configuration.windows) {
        if (!definition.created_at_start) {
            continue;
        }
        if (auto created = create_window(definition); !created) {
            return created;
        }
    }
    // Moved out so the setup callback can run at most once. It is released right after the call,
    // before its result is returned.
    auto setup = std::move(setup_callback_);
    if (!setup) {
        return {};
    }
    auto result = std::move(*setup).call_once(*this);
    setup.reset();
    return result;
}

void ShellApplication::start() {
    // Runs before any configured window is created.
    context_.web_content->prepare(*this);
    if (auto started = create_configured_windows(); !started) {
        // The failure ends the process once this dispatch is over, from run().
        start_failure_ = started.error().message;
        g_main_loop_quit(loop_);
        return;
    }
    // Ready is emitted only once every configured window and the setup callback have succeeded.
    emit_run_event(RunEventKind::ready, std::nullopt);
}

void ShellApplication::run(RunEventHandler handler) {
    run_event_handler_ = std::move(handler);
    // The loop must exist before start runs, because start may quit it.
    loop_ = g_main_loop_new(nullptr, FALSE);
    post_to_main_loop([this] { start(); });
    // Set before the loop runs, so an exit request made during start or setup is posted into the
    // loop instead of ending the process at once.
    accepting_exit_requests_ = true;
    g_main_loop_run(loop_);
    accepting_exit_requests_ = false;
    // Exits through handle_exit_request never come back here, because they call _exit. Reaching
    // this line means the loop stopped: the stored setup failure is reported, or a generic message
    // if there is none.
    unrecoverable_failure("setup failed: " + start_failure_.value_or("the event loop ended"));
}

void ShellApplication::emit_run_event(RunEventKind kind, std::optional<int> exit_status) {
    if (run_event_handler_) {
        RunEvent event{.kind = kind, .exit_status = exit_status};
        run_event_handler_(*this, event);
    }
}

void ShellApplication::request_shutdown(int exit_status) {
    if (accepting_exit_requests_) {
        post_to_main_loop([this, exit_status] { handle_exit_request(exit_status); });
        return;
    }
    // No loop to take the request (not started, or already ending): end here and now. The
    // clean-up touches GTK, so only the main thread may run it.
    if (on_main_thread()) {
        cleanup_before_exit();
    }
    end_process(exit_status);
}

void ShellApplication::handle_exit_request(int exit_status) {
    // A second posted request must not repeat the callbacks or the clean-up.
    if (exiting_) {
        return;
    }
    exiting_ = true;
    // From here on, a request_shutdown made inside the run-event handler ends the process at once
    // by the direct path.
    accepting_exit_requests_ = false;
    // The handler receives exit_requested and then exit, both with the same status, before
    // anything is torn down.
    emit_run_event(RunEventKind::exit_requested, exit_status);
    emit_run_event(RunEventKind::exit, exit_status);
    cleanup_before_exit();
    end_process(exit_status);
}

void ShellApplication::cleanup_before_exit() {
    for (auto& [id, tray] : trays_) {
        remove_tray(*tray);
    }
    for (auto& [label, window] : windows_) {
        // Windows that are already destroyed are skipped.
        if (window->alive()) {
            gtk_widget_hide(GTK_WIDGET(window->native()));
        }
    }
    for (auto& [label, view] : webviews_) {
        view->release();
    }
    if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) {
        // The unmaps and the tray icon's withdrawal reach the X server before the process ends.
        gdk_display_sync(display);
    }
}

void ShellApplication::end_process(int exit_status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // No return to the caller and no exit handlers: GTK and WebKit keep threads and global state
    // whose teardown at exit is neither needed nor safe.
    _exit(exit_status);
}

}  // namespace gtk

Result<std::unique_ptr<RunnableApplication>> build_application(ApplicationBuilder builder,
                                                               ApplicationContext context) {
    auto app = gtk::ShellApplication::build(std::move(builder), std::move(context));
    if (!app) {
        return std::unexpected(app.error());
    }
    return std::make_unique<gtk::ShellRunnable>(std::move(*app));
}

void run_event_loop(std::unique_ptr<RunnableApplication> app, RunEventHandler handler) {
    // dynamic_cast rejects a RunnableApplication that this backend did not build.
    auto* runnable = dynamic_cast<gtk::ShellRunnable*>(app.get());
    if (runnable == nullptr || !runnable->app) {
        unrecoverable_failure("run_event_loop needs an application built by build_application");
    }
    gtk::ShellApplication* shell = runnable->app.get();
    // The application lives until the process ends inside run().
    static std::unique_ptr<RunnableApplication> running;
    running = std::move(app);
    shell->run(std::move(handler));
}

}  // namespace window_shell
