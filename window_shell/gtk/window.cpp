/*
 * Builds a GTK toplevel window from a WindowDefinition and runs it on X11 through GDK.
 * ShellWindow::create makes the GtkWindow and applies the title, size, limits, decoration,
 * stacking, position, parent, transparency and standard icon. It then realizes the window so the
 * GDK window exists for the frame functions, and connects the signal handlers last. Public
 * operations go through on_main, which runs them at once on the main thread and otherwise posts
 * them to the main loop, holding only a weak reference. Signal handlers get the raw ShellWindow
 * pointer and report events to the application. alive_ becomes false on destroy, and from then on
 * queued operations are dropped and direct ones return an error.
 */
#include <gdk/gdkx.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "gtk/shell.hpp"

namespace window_shell::gtk {
namespace {

// Logical pixels as GTK takes them; the configuration carries them as doubles.
int to_pixels(double value) {
    // Non-finite, zero and negative sizes all become 0, so NaN and -5 both give 0.
    if (!std::isfinite(value) || value <= 0) {
        return 0;
    }
    // Values at or above INT_MAX saturate so the conversion to int cannot overflow; otherwise
    // 799.6 rounds to 800.
    return value >= INT_MAX ? INT_MAX : static_cast<int>(std::lround(value));
}

// Unlike to_pixels, this keeps negative values, since a window may be placed left of or above the
// screen origin; only non-finite input becomes 0.
int to_coordinate(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // Clamping before rounding keeps the result inside int, so -1e12 gives INT_MIN.
    return static_cast<int>(std::lround(std::clamp(value, double{INT_MIN}, double{INT_MAX})));
}

// Sets a minimum or maximum hint only when the definition limits at least one side of it. A
// definition with no limits leaves GTK's geometry hints untouched.
void apply_size_limits(GtkWindow* window, const WindowDefinition& definition) {
    GdkGeometry geometry{};
    int hints = 0;
    if (definition.minimum_width || definition.minimum_height) {
        // A side without a minimum becomes 0, so minimum_width 300 alone gives a minimum of 300 by
        // 0.
        geometry.min_width = to_pixels(definition.minimum_width.value_or(0));
        geometry.min_height = to_pixels(definition.minimum_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (definition.maximum_width || definition.maximum_height) {
        // GDK's "no limit" for one side of a maximum: the largest size X can describe.
        constexpr int UNLIMITED = 32767;
        // A side without a maximum stays unlimited, so maximum_width 1024 alone gives a maximum of
        // 1024 by 32767.
        geometry.max_width =
            definition.maximum_width ? to_pixels(*definition.maximum_width) : UNLIMITED;
        geometry.max_height =
            definition.maximum_height ? to_pixels(*definition.maximum_height) : UNLIMITED;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) {
        gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
    }
}

// The window manager's functions offered in the frame, when the definition withholds any.
void apply_window_functions(GtkWindow* window, const WindowDefinition& definition) {
    // When nothing is withheld, the function list is never set and the window manager's defaults
    // remain.
    if (definition.resizable && definition.minimizable && definition.maximizable &&
        definition.closable) {
        return;
    }
    // Moving is offered in every case that reaches this point.
    int functions = GDK_FUNC_MOVE;
    if (definition.resizable) {
        functions |= GDK_FUNC_RESIZE;
    }
    if (definition.minimizable) {
        functions |= GDK_FUNC_MINIMIZE;
    }
    // Maximizing also needs resizing, so a fixed-size window never offers maximize even when
    // maximizable is set.
    if (definition.maximizable && definition.resizable) {
        functions |= GDK_FUNC_MAXIMIZE;
    }
    if (definition.closable) {
        functions |= GDK_FUNC_CLOSE;
    }
    // This needs the GdkWindow, which exists only after realization; create calls this function
    // after gtk_widget_realize.
    gdk_window_set_functions(gtk_widget_get_window(GTK_WIDGET(window)),
                             static_cast<GdkWMFunction>(functions));
}

// The largest window icon side we hand to X. _NET_WM_ICON is one property, and X caps a property
// at 262144 values: a 512 by 512 icon (plus its two size values) is just over, and GDK then drops
// the icon silently and GTK shows a theme's generic one instead.
constexpr int MAX_WINDOW_ICON_SIDE = 256;

// Converts the image to a pixbuf and keeps its aspect ratio while shrinking the longer side to
// MAX_WINDOW_ICON_SIDE. For example, 1024 by 512 gives a scale of 0.25 and a result of 256 by 128.
Result<GObjectPtr<GdkPixbuf>> window_icon(const Image& image) {
    auto pixbuf = pixbuf_from_image(image);
    if (!pixbuf) {
        // A conversion error is passed back unchanged.
        return pixbuf;
    }
    const int width = gdk_pixbuf_get_width(pixbuf->get());
    const int height = gdk_pixbuf_get_height(pixbuf->get());
    // Icons already within the limit are handed back as they are, unscaled.
    if (width <= MAX_WINDOW_ICON_SIDE && height <= MAX_WINDOW_ICON_SIDE) {
        return pixbuf;
    }
    const double scale = static_cast<double>(MAX_WINDOW_ICON_SIDE) / std::max(width, height);
    // The floor of 1 keeps thin icons valid: 4000 by 3 scales the height to 0.192, which rounds to
    // 0 and is raised to 1.
    const int scaled_width = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int scaled_height = std::max(1, static_cast<int>(std::lround(height * scale)));
    GdkPixbuf* scaled =
        gdk_pixbuf_scale_simple(pixbuf->get(), scaled_width, scaled_height, GDK_INTERP_BILINEAR);
    if (scaled == nullptr) {
        return make_error("invalid icon: it cannot be scaled to a window icon's size");
    }
    return GObjectPtr<GdkPixbuf>::adopt(scaled);
}

}  // namespace

// retain adds the ShellWindow's own reference to the window, next to the one held by GTK's list of
// toplevels.
ShellWindow::ShellWindow(ShellApplication& app, std::string label, GtkWindow* window)
    : app_(app), label_(std::move(label)), window_(GObjectPtr<GtkWindow>::retain(window)) {}

ShellWindow::~ShellWindow() {
    // The handlers are disconnected first, so the destroy below cannot call on_destroy on an
    // object that is being destroyed.
    signals_.clear();
    // The window is destroyed only if GTK has not already destroyed it, which on_destroy records
    // by clearing alive_.
    if (alive_ && window_) {
        gtk_widget_destroy(GTK_WIDGET(window_.get()));
    }
}

Result<std::shared_ptr<ShellWindow>> ShellWindow::create(ShellApplication& app,
                                                         const WindowDefinition& definition) {
    // gtk_window_new hands back a reference that GTK's list of toplevels owns.
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) {
        return make_error("failed to create the window `" + definition.label + "`");
    }
    GtkWindow* window = GTK_WINDOW(widget);
    // Shared ownership is needed because on_main takes weak_from_this and the handlers take
    // shared_from_this.
    std::shared_ptr<ShellWindow> shell(new ShellWindow(app, definition.label, window));

    gtk_window_set_title(window, definition.title.c_str());
    // An invalid or zero size becomes 1, so GTK always gets a positive default size.
    const int width = std::max(1, to_pixels(definition.width));
    const int height = std::max(1, to_pixels(definition.height));
    // With server-side decorations (X11 without a header bar) this is the client area's size.
    gtk_window_set_default_size(window, width, height);
    if (!definition.resizable) {
        // A fixed window takes its size from its request, not from the default size.
        gtk_widget_set_size_request(widget, width, height);
    }
    gtk_window_set_resizable(window, definition.resizable ? TRUE : FALSE);
    apply_size_limits(window, definition);
    gtk_window_set_decorated(window, definition.decorated ? TRUE : FALSE);
    gtk_window_set_deletable(window, definition.closable ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, definition.focusable ? TRUE : FALSE);
    // Focus on the first map needs both focused_at_start and focusable; show_at_start later
    // replaces this with focusable alone.
    gtk_window_set_focus_on_map(window,
                                definition.focused_at_start && definition.focusable ? TRUE : FALSE);
    gtk_window_set_keep_above(window, definition.stays_above_others ? TRUE : FALSE);
    gtk_window_set_keep_below(window, definition.stays_below_others ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, definition.hidden_from_taskbar ? TRUE : FALSE);
    if (definition.on_all_desktops) {
        gtk_window_stick(window);
    }
    // An explicit position needs both coordinates and takes precedence over centered; with only
    // one coordinate, the centered flag decides.
    if (definition.position_x && definition.position_y) {
        gtk_window_move(window, to_coordinate(*definition.position_x),
                        to_coordinate(*definition.position_y));
    } else if (definition.centered) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (definition.parent) {
        // A parent that does not exist (yet) leaves the window a plain toplevel.
        if (auto parent = app.get_webview(*definition.parent)) {
            if (auto* parent_window = dynamic_cast<ShellWindow*>(parent->window().get())) {
                gtk_window_set_transient_for(window, parent_window->native());
            }
        }
    }
    if (definition.transparent) {
        // Transparency applies only when the screen offers an RGBA visual; without one the window
        // stays opaque and no error is raised.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
            gtk_widget_set_visual(widget, visual);
            gtk_widget_set_app_paintable(widget, TRUE);
        }
    }
    if (definition.maximized) {
        gtk_window_maximize(window);
    }
    if (definition.fullscreen) {
        gtk_window_fullscreen(window);
    }
    // Every window starts with the standard icon; an icon the program sets later replaces it.
    if (const auto& icon = app.standard_window_icon()) {
        // If the standard icon cannot be converted, the window keeps no icon and the error is
        // dropped.
        if (auto pixbuf = window_icon(*icon)) {
            gtk_window_set_icon(window, pixbuf->get());
        }
    }

    // Realization creates the GdkWindow that apply_window_functions and set_focus read.
    gtk_widget_realize(widget);
    apply_window_functions(window, definition);
    shell->connect_signals();
    return shell;
}

// Every handler receives the raw this pointer. signals_ holds the connections, and clearing it in
// the destructor and in on_destroy ends them.
void ShellWindow::connect_signals() {
    GtkWidget* widget = GTK_WIDGET(window_.get());
    signals_.push_back(connect_signal(widget, "delete-event", on_delete, this));
    signals_.push_back(connect_signal(widget, "destroy", on_destroy, this));
    signals_.push_back(connect_signal(widget, "configure-event", on_configure, this));
    signals_.push_back(connect_signal(widget, "focus-in-event", on_focus_in, this));
    signals_.push_back(connect_signal(widget, "focus-out-event", on_focus_out, this));
    signals_.push_back(connect_signal(widget, "notify::scale-factor", on_scale_factor, this));
}

void ShellWindow::show_at_start(const WindowDefinition& definition) {
    if (definition.visible) {
        gtk_widget_show(GTK_WIDGET(window_.get()));
    }
    // Later shows take the focus as any other window's would.
    gtk_window_set_focus_on_map(window_.get(), definition.focusable ? TRUE : FALSE);
}

// On the main thread this returns the operation's own result, or an error for a destroyed window.
// On other threads it queues the operation and returns success at once: the operation's error is
// discarded, and it does not run at all if the window is gone by then.
Result<void> ShellWindow::on_main(std::function<Result<void>(ShellWindow&)> operation) {
    if (on_main_thread()) {
        if (!alive_) {
            return make_error("the window `" + label_ + "` no longer exists");
        }
        return operation(*this);
    }
    // The weak reference lets a queued operation run without keeping the window object alive.
    post_to_main_loop([weak = weak_from_this(), operation = std::move(operation)] {
        if (auto self = weak.lock(); self && self->alive_) {
            (void)operation(*self);
        }
    });
    return {};
}

Result<void> ShellWindow::show() {
    return on_main([](ShellWindow& self) -> Result<void> {
        gtk_widget_show(GTK_WIDGET(self.window_.get()));
        // Presenting after showing also raises an already visible window and asks for the focus.
        gtk_window_present(self.window_.get());
        return {};
    });
}

Result<void> ShellWindow::hide() {
    return on_main([](ShellWindow& self) -> Result<void> {
        gtk_widget_hide(GTK_WIDGET(self.window_.get()));
        return {};
    });
}

Result<void> ShellWindow::unminimize() {
    return on_main([](ShellWindow& self) -> Result<void> {
        gtk_window_deiconify(self.window_.get());
        return {};
    });
}

Result<void> ShellWindow::set_focus() {
    return on_main([](ShellWindow& self) -> Result<void> {
        // A window manager weighs an activation request by its time stamp against the user's
        // last input; GDK_CURRENT_TIME (0) loses to any of it, the server's current time does
        // not.
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(self.window_.get()));
        // Backends other than X11, and windows not yet realized, fall back to GDK_CURRENT_TIME.
        const guint32 time = native != nullptr && GDK_IS_X11_WINDOW(native)
                                 ? gdk_x11_get_server_time(native)
                                 : GDK_CURRENT_TIME;
        gtk_window_present_with_time(self.window_.get(), time);
        return {};
    });
}

Result<void> ShellWindow::set_icon(const Image& icon) {
    if (!on_main_thread()) {
        // Off the main thread, the image is copied into owned storage because the caller's image
        // may not outlive the queued call, and set_icon then runs again on the main thread.
        return on_main([copy = icon.to_owned()](ShellWindow& self) { return self.set_icon(copy); });
    }
    if (!alive_) {
        return make_error("the window `" + label_ + "` no longer exists");
    }
    auto pixbuf = window_icon(icon);
    if (!pixbuf) {
        // On failure the window keeps its current icon.
        return std::unexpected(pixbuf.error());
    }
    gtk_window_set_icon(window_.get(), pixbuf->get());
    return {};
}

void ShellWindow::notify(WindowEventKind kind) {
    app_.dispatch_window_event(*this, {.kind = kind});
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    // keep holds a strong reference, so a callback that drops the last handle does not free self
    // in the middle of this handler.
    const auto keep = self.shared_from_this();
    CloseRequest request;
    self.app_.dispatch_window_event(
        self, {.kind = WindowEventKind::close_requested, .close_request = &request});
    // alive_ is checked again because a close-request callback may already have destroyed the
    // window.
    if (!request.is_prevented() && self.alive_) {
        gtk_widget_destroy(GTK_WIDGET(self.window_.get()));
    }
    // The close is decided here, never by GTK's default handler.
    return TRUE;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    const auto keep = self.shared_from_this();
    // alive_ is cleared before the application is told, so any on_main call made from that
    // notification fails instead of using the dying widget.
    self.alive_ = false;
    self.app_.window_destroyed(self);
    self.signals_.clear();
}

gboolean ShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto& self = *static_cast<ShellWindow*>(data);
    // Configure events also arrive for restacking, so the size and position are compared with the
    // last ones, and only real changes are reported.
    const std::pair size{event->width, event->height};
    const std::pair position{event->x, event->y};
    const bool resized = self.last_size_ != size;
    const bool moved = self.last_position_ != position;
    self.last_size_ = size;
    self.last_position_ = position;
    if (resized) {
        self.notify(WindowEventKind::resized);
    }
    // alive_ is checked because a callback for the resize may have destroyed the window.
    if (moved && self.alive_) {
        self.notify(WindowEventKind::moved);
    }
    // Returning FALSE lets GTK carry on with its own handling of the event.
    return FALSE;
}

gboolean ShellWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<ShellWindow*>(data)->notify(WindowEventKind::focused);
    return FALSE;
}

gboolean ShellWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<ShellWindow*>(data)->notify(WindowEventKind::unfocused);
    return FALSE;
}

void ShellWindow::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    static_cast<ShellWindow*>(data)->notify(WindowEventKind::scale_factor_changed);
}

}  // namespace window_shell::gtk
