#pragma once

// The page-command channel's web view side: the page-world call interface and the relay in an
// isolated script world, the invocation key, the app-content scheme and WebKit's own notification
// path, which stays closed. Internal to the GTK backend.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "window_shell/access.hpp"
#include "window_shell/application.hpp"
#include "window_shell/callbacks.hpp"
#include "window_shell/facility.hpp"
#include "window_shell/web_content.hpp"

namespace window_shell::gtk {

// What the channel needs from the application. Lives as long as the application.
struct ChannelEnvironment {
    Application& app;
    const AccessAuthority& authority;
    const WebContent& web_content;
    // Null until set; called for every shell command.
    PageCommandCallback* page_command_callback;
    // The registered facilities, each reached as "plugin:<name>|<command>".
    std::vector<Facility*> facilities;
    // Names of the built-in command modules ("path", "event", "window", ...).
    std::vector<std::string> module_names;
};

// The scheme under which the window shell serves local content: "<scheme>://localhost/<path>".
inline constexpr std::string_view APP_CONTENT_SCHEME = "appcontent";

// Registers the app-content scheme on `context`, served from `content`. Call once per context,
// before any web view of it loads.
void register_app_content_scheme(WebKitWebContext* context, const WebContent& content);

// Attaches the channel to a web view before its first load. The bridge stays with the web view
// until the view is destroyed.
class PageBridge {
  public:
    virtual ~PageBridge() = default;
};
std::unique_ptr<PageBridge> attach_page_bridge(WebKitWebView* view, std::string window_label,
                                               std::string webview_label,
                                               ChannelEnvironment& environment);

}  // namespace window_shell::gtk
