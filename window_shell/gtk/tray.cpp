// The tray icon as an XEmbed status icon: the one tray on X11 that reports raw presses and
// releases with their buttons.

#include <gdk/gdkx.h>

#include <algorithm>

#include "gtk/shell.hpp"

namespace window_shell::gtk {
namespace {

// A tray host that restarts drops the icon; a new one is made for the next host, but not more
// often than this, so that a host stuck in a crash loop cannot keep the program busy.
constexpr gint64 MIN_REBUILD_INTERVAL_US = 1'000'000;

constexpr guint LEFT_BUTTON = 1;
constexpr guint MIDDLE_BUTTON = 2;
constexpr guint RIGHT_BUTTON = 3;

std::optional<MouseButton> button_of(guint button) {
    switch (button) {
        case LEFT_BUTTON:
            return MouseButton::left;
        case MIDDLE_BUTTON:
            return MouseButton::middle;
        case RIGHT_BUTTON:
            return MouseButton::right;
        default:
            return std::nullopt;
    }
}

}  // namespace

class ShellTray final : public TrayIcon {
  public:
    ShellTray(ShellApplication& app, TrayIconDescription description);
    ~ShellTray() override;
    ShellTray(const ShellTray&) = delete;
    ShellTray& operator=(const ShellTray&) = delete;

    const std::string& id() const override { return id_; }
    Application& application() override { return app_; }

    void build_icon();
    void remove();
    void deliver(TrayIconEvent event);

  private:
    void drop_icon();
    void watch_icon_window();
    void unwatch_icon_window();
    void schedule_rebuild();
    void post(TrayIconEventKind kind, double x_root, double y_root, GdkWindow* window,
              std::optional<MouseButton> button = std::nullopt,
              std::optional<MouseButtonState> state = std::nullopt);

    static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void on_embedded(GObject*, GParamSpec*, gpointer self);
    static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
    static void on_menu_closed(GtkMenuShell*, gpointer self);
    static gboolean on_menu_release(GtkWidget*, GdkEventButton* event, gpointer self);
    bool over_icon(double x_root, double y_root) const;
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean on_rebuild_due(gpointer self);

    ShellApplication& app_;
    std::string id_;
    std::shared_ptr<ShellMenu> menu_;
    bool menu_on_left_click_;
    std::optional<std::string> tooltip_;
    std::optional<std::string> title_;
    GObjectPtr<GdkPixbuf> pixbuf_;
    std::unique_ptr<TrayIconEventCallback> callback_;

    GObjectPtr<GtkStatusIcon> icon_;
    std::vector<SignalConnection> icon_signals_;
    // The widget behind the icon's own X window, where the pointer's crossings and moves arrive;
    // GtkStatusIcon has no signals for them. Weak: it goes with the status icon.
    GtkWidget* watched_widget_ = nullptr;
    std::vector<SignalConnection> pointer_signals_;
    SignalConnection menu_closed_;
    SignalConnection menu_release_;
    // The button whose press opened the menu; the menu's grab takes its release.
    std::optional<guint> release_in_menu_;
    // Whether the last crossing we reported was an enter.
    bool pointer_inside_ = false;
    bool was_embedded_ = false;
    bool removed_ = false;
    guint rebuild_source_ = 0;
    gint64 last_build_us_ = 0;
};

ShellTray::ShellTray(ShellApplication& app, TrayIconDescription description)
    : app_(app),
      id_(std::move(description.id)),
      menu_(std::dynamic_pointer_cast<ShellMenu>(description.menu)),
      menu_on_left_click_(description.show_menu_on_left_click),
      tooltip_(std::move(description.tooltip)),
      title_(std::move(description.title)),
      callback_(std::move(description.tray_icon_event_callback)) {
    if (description.icon) {
        // An image the tray cannot show leaves the icon without one; that is not an error.
        if (auto pixbuf = pixbuf_from_image(*description.icon)) {
            pixbuf_ = std::move(*pixbuf);
        }
    }
}

ShellTray::~ShellTray() {
    remove();
}

void ShellTray::build_icon() {
    drop_icon();
    if (menu_ && !menu_closed_.connected()) {
        menu_closed_ =
            connect_signal(GTK_MENU_SHELL(menu_->native()), "deactivate", on_menu_closed, this);
        menu_release_ = connect_signal(GTK_WIDGET(menu_->native()), "button-release-event",
                                       on_menu_release, this);
    }
    icon_ = GObjectPtr<GtkStatusIcon>::adopt(gtk_status_icon_new());
    GtkStatusIcon* icon = icon_.get();
    if (pixbuf_) {
        gtk_status_icon_set_from_pixbuf(icon, pixbuf_.get());
    }
    if (tooltip_) {
        gtk_status_icon_set_tooltip_text(icon, tooltip_->c_str());
    }
    if (title_) {
        gtk_status_icon_set_title(icon, title_->c_str());
    }
    icon_signals_.push_back(connect_signal(icon, "button-press-event", on_press, this));
    icon_signals_.push_back(connect_signal(icon, "button-release-event", on_release, this));
    icon_signals_.push_back(connect_signal(icon, "notify::embedded", on_embedded, this));
    gtk_status_icon_set_visible(icon, TRUE);
    was_embedded_ = gtk_status_icon_is_embedded(icon) != FALSE;
    last_build_us_ = g_get_monotonic_time();
    watch_icon_window();
}

void ShellTray::drop_icon() {
    unwatch_icon_window();
    icon_signals_.clear();
    if (icon_) {
        gtk_status_icon_set_visible(icon_.get(), FALSE);
        icon_.reset();
    }
    was_embedded_ = false;
    pointer_inside_ = false;
}

void ShellTray::remove() {
    removed_ = true;
    menu_closed_.disconnect();
    menu_release_.disconnect();
    if (rebuild_source_ != 0) {
        g_source_remove(rebuild_source_);
        rebuild_source_ = 0;
    }
    drop_icon();
}

void ShellTray::deliver(TrayIconEvent event) {
    if (!removed_ && callback_) {
        callback_->call(*this, std::move(event));
    }
}

void ShellTray::watch_icon_window() {
    if (!icon_) {
        return;
    }
    const guint32 xid = gtk_status_icon_get_x11_window_id(icon_.get());
    GdkDisplay* display = gdk_display_get_default();
    if (xid == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, xid);
    if (window == nullptr) {
        return;
    }
    gpointer user_data = nullptr;
    gdk_window_get_user_data(window, &user_data);
    if (user_data == nullptr || !GTK_IS_WIDGET(user_data)) {
        return;
    }
    auto* widget = GTK_WIDGET(user_data);
    if (widget == watched_widget_) {
        return;
    }
    unwatch_icon_window();
    watched_widget_ = widget;
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&watched_widget_));
    // The window is realised already, so its event mask is widened on the window itself.
    gdk_window_set_events(
        window, static_cast<GdkEventMask>(gdk_window_get_events(window) | GDK_ENTER_NOTIFY_MASK |
                                          GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK));
    pointer_signals_.push_back(connect_signal(widget, "enter-notify-event", on_crossing, this));
    pointer_signals_.push_back(connect_signal(widget, "leave-notify-event", on_crossing, this));
    pointer_signals_.push_back(connect_signal(widget, "motion-notify-event", on_motion, this));
}

void ShellTray::unwatch_icon_window() {
    pointer_signals_.clear();
    if (watched_widget_ != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(watched_widget_),
                                     reinterpret_cast<gpointer*>(&watched_widget_));
        watched_widget_ = nullptr;
    }
}

void ShellTray::schedule_rebuild() {
    if (rebuild_source_ != 0 || removed_) {
        return;
    }
    const gint64 wait_us =
        std::max<gint64>(0, last_build_us_ + MIN_REBUILD_INTERVAL_US - g_get_monotonic_time());
    rebuild_source_ = g_timeout_add(static_cast<guint>(wait_us / 1000), on_rebuild_due, this);
}

gboolean ShellTray::on_rebuild_due(gpointer data) {
    auto& self = *static_cast<ShellTray*>(data);
    self.rebuild_source_ = 0;
    if (!self.removed_) {
        self.build_icon();
    }
    return G_SOURCE_REMOVE;
}

void ShellTray::post(TrayIconEventKind kind, double x_root, double y_root, GdkWindow* window,
                     std::optional<MouseButton> button, std::optional<MouseButtonState> state) {
    // GDK counts in logical pixels; the events count in the screen's own.
    const double scale = window != nullptr ? gdk_window_get_scale_factor(window) : 1;
    TrayIconEvent event{.kind = kind,
                        .id = id_,
                        .position = {x_root * scale, y_root * scale},
                        .rect = {},
                        .button = button,
                        .button_state = state};
    GdkRectangle area{};
    if (icon_ && gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr) != FALSE) {
        event.rect = PhysicalRect{{area.x * scale, area.y * scale},
                                  {area.width * scale, area.height * scale}};
    }
    app_.post_tray_event(std::move(event));
}

gboolean ShellTray::on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<ShellTray*>(data);
    const auto button = button_of(event->button);
    if (!button) {
        return TRUE;
    }
    if (event->type == GDK_2BUTTON_PRESS) {
        self.post(TrayIconEventKind::double_click, event->x_root, event->y_root, event->window,
                  button);
        return TRUE;
    }
    if (event->type != GDK_BUTTON_PRESS) {
        return TRUE;
    }
    self.post(TrayIconEventKind::click, event->x_root, event->y_root, event->window, button,
              MouseButtonState::down);
    const bool opens_menu =
        *button == MouseButton::right || (*button == MouseButton::left && self.menu_on_left_click_);
    if (opens_menu && self.menu_) {
        self.release_in_menu_ = event->button;
        gtk_menu_popup_at_pointer(self.menu_->native(), reinterpret_cast<GdkEvent*>(event));
    }
    // TRUE keeps GTK's own activate and popup-menu handling out of it.
    return TRUE;
}

gboolean ShellTray::on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<ShellTray*>(data);
    if (const auto button = button_of(event->button); button) {
        self.post(TrayIconEventKind::click, event->x_root, event->y_root, event->window, button,
                  MouseButtonState::up);
    }
    return TRUE;
}

void ShellTray::on_embedded(GObject*, GParamSpec*, gpointer data) {
    auto& self = *static_cast<ShellTray*>(data);
    if (!self.icon_) {
        return;
    }
    if (gtk_status_icon_is_embedded(self.icon_.get()) != FALSE) {
        self.was_embedded_ = true;
        self.watch_icon_window();
        return;
    }
    // The host went away. A fresh icon docks with the next host; the old one is done. An icon
    // that never docked just waits, so a session without a host makes no rebuilds.
    if (self.was_embedded_) {
        self.was_embedded_ = false;
        self.schedule_rebuild();
    }
}

bool ShellTray::over_icon(double x_root, double y_root) const {
    GdkRectangle area{};
    if (!icon_ || gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr) == FALSE) {
        return true;  // no geometry to judge by: trust the event
    }
    return x_root >= area.x && x_root < area.x + area.width && y_root >= area.y &&
           y_root < area.y + area.height;
}

gboolean ShellTray::on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto& self = *static_cast<ShellTray*>(data);
    // A press into the tray host makes the window manager's passive grab take the pointer and
    // give it back at once, and a menu grabs it while open: X reports both as a leave and an
    // enter (GDK calls them normal crossings), though the pointer never moved. Only a crossing
    // that changes which side of the icon the pointer is on counts; moves into the icon's own
    // child windows do not either.
    if (event->detail == GDK_NOTIFY_INFERIOR) {
        return FALSE;
    }
    if (event->type == GDK_ENTER_NOTIFY) {
        if (!self.pointer_inside_) {
            self.pointer_inside_ = true;
            self.post(TrayIconEventKind::enter, event->x_root, event->y_root, event->window);
        }
    } else if (self.pointer_inside_ && !self.over_icon(event->x_root, event->y_root)) {
        self.pointer_inside_ = false;
        self.post(TrayIconEventKind::leave, event->x_root, event->y_root, event->window);
    }
    return FALSE;
}

gboolean ShellTray::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto& self = *static_cast<ShellTray*>(data);
    // While a button is held, moves outside the icon still come here.
    if (self.over_icon(event->x_root, event->y_root)) {
        self.post(TrayIconEventKind::move, event->x_root, event->y_root, event->window);
    }
    return FALSE;
}

gboolean ShellTray::on_menu_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<ShellTray*>(data);
    if (self.release_in_menu_ == event->button) {
        self.release_in_menu_.reset();
        // Released where it was pressed: the icon's release, though the menu's grab took it. A
        // release over the menu's items is the menu's alone.
        if (const auto button = button_of(event->button);
            button && self.over_icon(event->x_root, event->y_root)) {
            self.post(TrayIconEventKind::click, event->x_root, event->y_root,
                      gtk_widget_get_window(self.watched_widget_ != nullptr
                                                ? self.watched_widget_
                                                : GTK_WIDGET(self.menu_->native())),
                      button, MouseButtonState::up);
        }
    }
    // The menu goes on to handle the release as its own.
    return FALSE;
}

void ShellTray::on_menu_closed(GtkMenuShell*, gpointer data) {
    auto& self = *static_cast<ShellTray*>(data);
    self.release_in_menu_.reset();
    // The pointer may have left while the menu held it; no crossing tells of that afterwards.
    if (!self.pointer_inside_ || !self.icon_ || self.watched_widget_ == nullptr) {
        return;
    }
    GdkWindow* window = gtk_widget_get_window(self.watched_widget_);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(self.watched_widget_));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return;
    }
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    if (!self.over_icon(x, y)) {
        self.pointer_inside_ = false;
        self.post(TrayIconEventKind::leave, x, y, window);
    }
}

Result<std::shared_ptr<ShellTray>> create_tray(ShellApplication& app,
                                               TrayIconDescription description) {
    if (description.menu && !std::dynamic_pointer_cast<ShellMenu>(description.menu)) {
        return make_error("a tray icon takes only a menu of this application");
    }
    app.add_menu_event_callback(std::move(description.menu_event_callback));
    auto tray = std::make_shared<ShellTray>(app, std::move(description));
    tray->build_icon();
    return tray;
}

TrayIcon& as_tray_icon(ShellTray& tray) {
    return tray;
}
void deliver_tray_event(ShellTray& tray, TrayIconEvent event) {
    tray.deliver(std::move(event));
}
void remove_tray(ShellTray& tray) {
    tray.remove();
}

}  // namespace window_shell::gtk
