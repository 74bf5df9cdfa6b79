/*
 * Builds the web view that fills a shell window and loads its first page. ShellWebView::create
 * sets up the profile, settings, proxy, background, signal handlers and page bridge, in that
 * order, before it adds the view to the window and starts the load. The returned shared object
 * holds the view, its signal connections and the bridge. release, which the destructor also runs,
 * drops the bridge and the connections before it destroys the widget.
 */
#include <gdk/gdkkeysyms.h>

#include <string>

#include "gtk/shell.hpp"

namespace window_shell::gtk {
namespace {

// Zoom steps of the keyboard and the wheel, when a window asks for zoom keys.
constexpr double ZOOM_STEP = 1.1;
constexpr double ZOOM_MINIMUM = 0.25;
constexpr double ZOOM_MAXIMUM = 5.0;

// An absolute Url is loaded as it is. A LocalPath loses all its leading slashes and is served from
// localhost under APP_CONTENT_SCHEME, so "//index.html" and "index.html" both end as the same
// address.
std::string start_address(const WindowUrl& url) {
    if (const auto* absolute = std::get_if<Url>(&url)) {
        return absolute->href();
    }
    std::string_view path = std::get<LocalPath>(url).path;
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return std::string(APP_CONTENT_SCHEME) + "://localhost/" + std::string(path);
}

// Scripts and links that ask for a new window get none; the page stays as it is.
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// Ignoring the decision and returning TRUE marks it as handled, so WebKit opens no window for a
// new-window action.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Every other navigation and response takes WebKit's own course.
    return FALSE;
}

// The new level is the current one times the factor, clamped to 0.25..5.0. At 4.8, one step up
// gives 5.28, which is held at 5.0.
void zoom_by(WebKitWebView* view, double factor) {
    const double level = webkit_web_view_get_zoom_level(view) * factor;
    webkit_web_view_set_zoom_level(view, std::clamp(level, ZOOM_MINIMUM, ZOOM_MAXIMUM));
}

// Only keys pressed with Ctrl are considered here; returning FALSE lets the view handle every
// other key as usual. Ctrl+0 resets the zoom to exactly 1.0 instead of stepping.
gboolean zoom_on_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
    if ((event->state & GDK_CONTROL_MASK) == 0) {
        return FALSE;
    }
    auto* view = WEBKIT_WEB_VIEW(widget);
    switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            zoom_by(view, ZOOM_STEP);
            return TRUE;
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract:
            zoom_by(view, 1 / ZOOM_STEP);
            return TRUE;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
            webkit_web_view_set_zoom_level(view, 1.0);
            return TRUE;
        default:
            return FALSE;
    }
}

gboolean zoom_on_wheel(GtkWidget* widget, GdkEventScroll* event, gpointer) {
    if ((event->state & GDK_CONTROL_MASK) == 0) {
        return FALSE;
    }
    auto* view = WEBKIT_WEB_VIEW(widget);
    double delta = 0;
    // Wheel up gives a delta of -1 and zooms in. A smooth scroll uses only its vertical delta, and
    // any nonzero amount of it makes a single step whatever its size.
    if (event->direction == GDK_SCROLL_UP) {
        delta = -1;
    } else if (event->direction == GDK_SCROLL_DOWN) {
        delta = 1;
    } else if (event->direction == GDK_SCROLL_SMOOTH) {
        double dx = 0;
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &delta);
    }
    if (delta < 0) {
        zoom_by(view, ZOOM_STEP);
    } else if (delta > 0) {
        zoom_by(view, 1 / ZOOM_STEP);
    }
    // TRUE is returned even when the delta is zero, so a scroll with Ctrl held never scrolls the
    // page.
    return TRUE;
}

// Scripts stay enabled unless they are disabled, and developer extras stay off when
// developer_tools is unset.
GObjectPtr<WebKitSettings> settings_for(const WindowDefinition& definition) {
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(),
                                          definition.scripts_disabled ? FALSE : TRUE);
    webkit_settings_set_enable_developer_extras(
        settings.get(), definition.developer_tools.value_or(false) ? TRUE : FALSE);
    if (definition.user_agent_override) {
        webkit_settings_set_user_agent(settings.get(), definition.user_agent_override->c_str());
    }
    return settings;
}

}  // namespace

// The view is adopted, so the reference that g_object_new returned is now owned by view_.
ShellWebView::ShellWebView(std::string label, std::shared_ptr<ShellWindow> window,
                           WebKitWebView* view)
    : label_(std::move(label)),
      window_(std::move(window)),
      view_(GObjectPtr<WebKitWebView>::adopt(view)) {}

ShellWebView::~ShellWebView() {
    release();
}

Result<std::shared_ptr<ShellWebView>> ShellWebView::create(ShellApplication& app,
                                                           std::shared_ptr<ShellWindow> window,
                                                           const WindowDefinition& definition) {
    WebKitWebContext* context = app.web_context_for(definition);
    auto settings = settings_for(definition);
    auto content_manager =
        GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The context, settings and content manager are all passed while the view is being
    // constructed.
    auto* view = static_cast<WebKitWebView*>(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
                     "user-content-manager", content_manager.get(), nullptr));
    if (view == nullptr) {
        return make_error("failed to create the web view `" + definition.label + "`");
    }
    std::shared_ptr<ShellWebView> shell(new ShellWebView(definition.label, window, view));

    if (definition.proxy_address) {
        // WebKit keeps proxies per profile: the window's proxy serves its whole profile.
        auto* proxy =
            webkit_network_proxy_settings_new(definition.proxy_address->href().c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
            proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    // Transparency wins over a background colour, and the colour then stays fully clear. Channels
    // from 0 to 255 are scaled to 0..1, so 255 becomes 1.0.
    if (definition.transparent || definition.background_colour) {
        GdkRGBA colour{0, 0, 0, 0};
        if (definition.background_colour && !definition.transparent) {
            const auto& c = *definition.background_colour;
            colour = GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
        }
        webkit_web_view_set_background_color(view, &colour);
    }

    shell->signals_.push_back(connect_signal(view, "create", refuse_new_window, nullptr));
    shell->signals_.push_back(connect_signal(view, "decide-policy", decide_policy, nullptr));
    if (definition.zoom_keys) {
        shell->signals_.push_back(connect_signal(view, "key-press-event", zoom_on_key, nullptr));
        shell->signals_.push_back(connect_signal(view, "scroll-event", zoom_on_wheel, nullptr));
    }

    // The channel is in place before anything loads, so the first document gets it too.
    shell->bridge_ =
        attach_page_bridge(view, window->label(), definition.label, app.channel_environment());

    // The view is added, shown and focused before the load starts.
    gtk_container_add(GTK_CONTAINER(window->native()), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, start_address(definition.url).c_str());
    return shell;
}

// The bridge and signal connections go first, so no handler runs against a view that is being torn
// down. If GTK is already destroying the widget, it is not destroyed a second time, and only the
// reference is dropped.
void ShellWebView::release() {
    bridge_.reset();
    signals_.clear();
    if (view_) {
        GtkWidget* widget = GTK_WIDGET(view_.get());
        if (!gtk_widget_in_destruction(widget)) {
            gtk_widget_destroy(widget);
        }
        view_.reset();
    }
}

}  // namespace window_shell::gtk
