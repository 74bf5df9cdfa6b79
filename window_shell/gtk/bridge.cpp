// Interim: the channel is not attached yet; pages get no call interface.
#include "gtk/bridge.hpp"

namespace window_shell::gtk {

void register_app_content_scheme(WebKitWebContext*, const WebContent&) {}

std::unique_ptr<PageBridge> attach_page_bridge(WebKitWebView*, std::string, std::string,
                                               ChannelEnvironment&) {
    return std::make_unique<PageBridge>();
}

}  // namespace window_shell::gtk
