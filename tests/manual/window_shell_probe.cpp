// A small program on the window shell alone, for checking the GTK backend under a real X server:
// it opens the windows of a hand-made context, makes a tray icon with a menu, prints every event
// it hears as one line on stdout and takes commands, one a line, on stdin:
//   show|hide|unminimize|focus|icon <label>     window operations (icon: a blue square)
//   icon-large <label>                          a green icon of 512 by 512 pixels
//   shutdown <status>                           request_shutdown on the main thread
//   shutdown-from-thread <status>               request_shutdown from another thread
//   hide-from-thread <label>                    hide from another thread
// The main window refuses to close and hides instead; other windows close. PROBE_URL gives the
// main window an address of its own; PROBE_FAIL_SETUP makes the setup callback fail.

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "window_shell/application.hpp"
#include "window_shell/url.hpp"
#include "window_shell/web_content.hpp"

namespace {

using namespace window_shell;

// Flushes after every line so that a driver reading stdout through a pipe sees each event when it
// happens, not when the stdio buffer fills.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The trailing "?" is reached only for a value outside the listed enumerators.
const char* kind_name(WindowEventKind kind) {
    switch (kind) {
        case WindowEventKind::close_requested:
            return "close_requested";
        case WindowEventKind::destroyed:
            return "destroyed";
        case WindowEventKind::resized:
            return "resized";
        case WindowEventKind::moved:
            return "moved";
        case WindowEventKind::focused:
            return "focused";
        case WindowEventKind::unfocused:
            return "unfocused";
        case WindowEventKind::scale_factor_changed:
            return "scale_factor_changed";
        case WindowEventKind::theme_changed:
            return "theme_changed";
    }
    return "?";
}

const char* tray_kind_name(TrayIconEventKind kind) {
    switch (kind) {
        case TrayIconEventKind::click:
            return "click";
        case TrayIconEventKind::double_click:
            return "double_click";
        case TrayIconEventKind::enter:
            return "enter";
        case TrayIconEventKind::move:
            return "move";
        case TrayIconEventKind::leave:
            return "leave";
    }
    return "?";
}

// Content source that holds nothing: every lookup misses and every list is empty, so only windows,
// the tray and menus are exercised.
class EmptyContent final : public WebContent {
  public:
    void prepare(Application&) override {}
    std::optional<std::vector<std::uint8_t>> find_content(std::string_view) const override {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list_content()
        const override {
        return {};
    }
    std::vector<std::string> list_security_hashes(std::string_view) const override { return {}; }
};

// Builds an opaque single-colour RGBA image with four bytes per pixel; for side 48 the buffer
// holds 48 * 48 * 4 = 9216 bytes before it is handed to Image::owned.
Image square(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint32_t side) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < side * side; ++i) {
        pixels.insert(pixels.end(), {red, green, blue, 255});
    }
    return Image::owned(std::move(pixels), side, side);
}

// Prints each window event; for the window labelled main, a close request is cancelled and the
// window hidden, so it can be brought back with show or the tray's open item. close_request is
// read only for close_requested events.
class WindowEvents final : public WindowEventCallback {
  public:
    void call(Window& window, const WindowEvent& event) override {
        say("window " + window.label() + " " + kind_name(event.kind));
        if (event.kind == WindowEventKind::close_requested && window.label() == "main") {
            event.close_request->prevent_close();
            (void)window.hide();
        }
    }
};

// The quit item requests shutdown with status 7, so a driver can tell a menu quit from a shutdown
// command by the status.
class MenuEvents final : public MenuEventCallback {
  public:
    void call(Application& app, MenuEvent event) override {
        say("menu " + event.id);
        if (event.id == "quit") {
            app.request_shutdown(7);
        } else if (event.id == "open") {
            // Brings main back in three steps, show, unminimize and focus, and ignores each
            // result; nothing happens when main has no webview.
            if (auto view = app.get_webview("main")) {
                (void)view->window()->show();
                (void)view->window()->unminimize();
                (void)view->window()->set_focus();
            }
        }
    }
};

// Prints one line per tray event, such as "tray <id> click left down at x,y rect x,y WxH"; button
// and state appear only when the event carries them.
class TrayEvents final : public TrayIconEventCallback {
  public:
    void call(TrayIcon& tray, TrayIconEvent event) override {
        std::ostringstream line;
        line << "tray " << tray.id() << " " << tray_kind_name(event.kind);
        // Any button other than left or right is printed as middle.
        if (event.button) {
            line << " "
                 << (*event.button == MouseButton::left    ? "left"
                     : *event.button == MouseButton::right ? "right"
                                                           : "middle");
        }
        if (event.button_state) {
            line << " " << (*event.button_state == MouseButtonState::down ? "down" : "up");
        }
        line << " at " << event.position.x << "," << event.position.y << " rect "
             << event.rect.position.x << "," << event.rect.position.y << " "
             << event.rect.size.width << "x" << event.rect.size.height;
        say(line.str());
    }
};

// Reports whether main exists and counts as a webview window, then builds a tray icon whose menu
// holds open and quit. The first step that fails ends setup with its error.
class Setup final : public SetupCallback {
  public:
    Result<void> call(Application& app) override {
        auto webview = app.get_webview("main");
        say(std::string("setup main=") + (webview ? "yes" : "no") + " webview-window=" +
            (webview && app.is_webview_window(*webview->window()) ? "yes" : "no"));
        auto open = app.create_menu_item("open", "Open Probe", true, std::nullopt);
        // A failure to create either item ends setup with one error that doesn't say which item
        // failed; later steps pass their own errors up unchanged.
        auto quit = app.create_menu_item("quit", "Quit", true, std::string("CmdOrCtrl+Q"));
        if (!open || !quit) {
            return make_error("menu items");
        }
        auto menu = app.create_menu({*open, *quit});
        if (!menu) {
            return std::unexpected(menu.error());
        }
        auto description = app.new_tray_icon_description();
        description.menu = *menu;
        // The menu is not shown on a left click.
        description.show_menu_on_left_click = false;
        description.tooltip = "Probe";
        // The tray takes an owned copy of the context's standard icon only when one is set; main
        // sets a red 32-pixel square.
        if (app.standard_window_icon()) {
            description.icon = app.standard_window_icon()->to_owned();
        }
        description.menu_event_callback = std::make_unique<MenuEvents>();
        description.tray_icon_event_callback = std::make_unique<TrayEvents>();
        auto tray = app.build_tray_icon(std::move(description));
        if (!tray) {
            return std::unexpected(tray.error());
        }
        say("tray-id " + (*tray)->id());
        // Checked only after the tray icon is built, so the failure path runs with a tray already
        // made.
        if (std::getenv("PROBE_FAIL_SETUP") != nullptr) {
            return make_error("asked to fail");
        }
        return {};
    }
};

// Set by the run callback on every run event; command reads it for each stdin line.
Application* the_app = nullptr;

// Yields null when no webview has the given label.
std::shared_ptr<Window> window_of(const std::string& label) {
    auto view = the_app->get_webview(label);
    return view ? view->window() : nullptr;
}

// Prints "<command line> ok", or "<command line> error <message>" when the result holds an error.
void report(const std::string& what, const Result<void>& result) {
    say(what + (result ? " ok" : " error " + result.error().message));
}

// Splits the line into its first two whitespace-separated words; a missing argument leaves it
// empty, and std::stoi throws on a shutdown status that isn't a number.
void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, argument;
    in >> verb >> argument;
    if (verb == "shutdown") {
        the_app->request_shutdown(std::stoi(argument));
        say("shutdown posted");
        return;
    }
    if (verb == "shutdown-from-thread") {
        // The thread is joined at once, so the call is made off the main thread while the command
        // still waits for it to return.
        std::thread([status = std::stoi(argument)] { the_app->request_shutdown(status); }).join();
        say("shutdown posted");
        return;
    }
    // Every other verb needs a window first, so an unknown verb whose argument names no window is
    // reported as "no window", not "unknown".
    auto window = window_of(argument);
    if (!window) {
        say("no window " + argument);
        return;
    }
    if (verb == "show") {
        report(line, window->show());
    } else if (verb == "hide") {
        report(line, window->hide());
    } else if (verb == "unminimize") {
        report(line, window->unminimize());
    } else if (verb == "focus") {
        report(line, window->set_focus());
    } else if (verb == "icon") {
        report(line, window->set_icon(square(0, 0, 255, 48)));
    } else if (verb == "icon-large") {
        report(line, window->set_icon(square(0, 255, 0, 512)));
    } else if (verb == "hide-from-thread") {
        Result<void> result;
        // The result is captured by reference and read only after join, so the write from the
        // thread is complete before report.
        std::thread([&] { result = window->hide(); }).join();
        report(line, result);
    } else {
        say("unknown " + verb);
    }
}

// GLib keeps the watch while this returns TRUE and removes it on FALSE, so end of input, a hang-up
// or a failed read stops reading stdin for good.
gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
    if ((condition & G_IO_IN) != 0) {
        gchar* text = nullptr;
        gsize length = 0;
        if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) ==
            G_IO_STATUS_NORMAL) {
            std::string line(text, length);
            g_free(text);
            // Strips every trailing newline and carriage return, so lines ending in CRLF arrive as
            // the same command.
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
            command(line);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace

int main() {
    auto builder = new_application_builder();
    builder.add_window_event_callback(std::make_unique<WindowEvents>());
    builder.set_setup_callback(std::make_unique<Setup>());

    ApplicationContext context;
    context.configuration.identifier = "com.dovrel.probe";
    WindowDefinition main_window;
    main_window.title = "Probe Main";
    main_window.width = 1200;
    main_window.height = 800;
    // PROBE_URL: an absolute address for the main window instead of local content.
    if (const char* address = std::getenv("PROBE_URL")) {
        // A malformed address exits with status 2 before any application is built.
        auto url = parse_url(address);
        if (!url) {
            say("bad PROBE_URL: " + url.error().message);
            return 2;
        }
        main_window.url = *url;
    }
    context.configuration.windows.push_back(main_window);
    // The second window starts unfocused at 40,40 with a size of 300 by 200 and loads other.html,
    // which the empty content source cannot supply.
    WindowDefinition other;
    other.label = "other";
    other.title = "Probe Other";
    other.url = LocalPath{"other.html"};
    other.focused_at_start = false;
    other.position_x = 40;
    other.position_y = 40;
    other.width = 300;
    other.height = 200;
    context.configuration.windows.push_back(other);
    context.standard_window_icon = square(255, 0, 0, 32);
    context.web_content = std::make_unique<EmptyContent>();

    auto app = build_application(std::move(builder), std::move(context));
    // Exit status 2 covers both a bad PROBE_URL and a failed build.
    if (!app) {
        say("build failed: " + app.error().message);
        return 2;
    }
    GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
    // Attached to GLib's default main context with both G_IO_IN and G_IO_HUP, so on_stdin also
    // runs when stdin closes.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
    // Names are indexed by the event kind cast to int, so their order must match the enumerators;
    // a kind with an exit status prints it, as in "run exit 7".
    run_event_loop(std::move(*app), [](Application& running, RunEvent& event) {
        the_app = &running;
        const char* names[] = {"ready", "exit_requested", "exit", "main_events_cleared"};
        say(std::string("run ") + names[static_cast<int>(event.kind)] +
            (event.exit_status ? " " + std::to_string(*event.exit_status) : ""));
    });
}
