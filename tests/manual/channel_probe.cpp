// A small program for checking the page-command channel by hand (run_channel_probe.py drives it):
// one window with one web view, the channel attached with three shell commands, the notification
// facility and an access table that admits the notification commands to local content and to
// the pages under one remote URL pattern, in the window "main".
//
// usage: channel_probe <start-url> <remote-pattern> <local-page-file>
// The local page file is served as appcontent://localhost/index.html.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtk/bridge.hpp"
#include "window_shell/application.hpp"
#include "window_shell/channel.hpp"
#include "window_shell/facility.hpp"

namespace {

using window_shell::make_error;
using window_shell::Result;

// Answers every shell query with nothing: no web views, no config directory, and each menu or tray
// request fails with the error text none; shutdown requests are ignored.
class ProbeApplication final : public window_shell::Application {
  public:
    std::shared_ptr<window_shell::WebView> get_webview(std::string_view) override {
        return nullptr;
    }
    bool is_webview_window(const window_shell::Window&) const override { return false; }
    void request_shutdown(int) override {}
    void cleanup_before_exit() override {}
    Result<std::filesystem::path> application_config_directory() const override {
        return make_error("none");
    }
    // The icon is a member because the caller receives a reference; it is never set, so it is
    // always empty.
    const std::optional<window_shell::Image>& standard_window_icon() const override {
        return icon_;
    }
    Result<std::shared_ptr<window_shell::MenuItem>> create_menu_item(
        std::string, std::string, bool, std::optional<std::string>) override {
        return make_error("none");
    }
    Result<std::shared_ptr<window_shell::Menu>> create_menu(
        std::vector<std::shared_ptr<window_shell::MenuItem>>) override {
        return make_error("none");
    }
    window_shell::TrayIconDescription new_tray_icon_description() override { return {}; }
    Result<std::shared_ptr<window_shell::TrayIcon>> build_tray_icon(
        window_shell::TrayIconDescription) override {
        return make_error("none");
    }

  private:
    std::optional<window_shell::Image> icon_;
};

// Serves one page from memory; each lookup returns a copy of its bytes, and every other path is
// absent.
class OnePage final : public window_shell::WebContent {
  public:
    explicit OnePage(std::vector<std::uint8_t> page) : page_(std::move(page)) {}
    void prepare(window_shell::Application&) override {}
    std::optional<std::vector<std::uint8_t>> find_content(std::string_view path) const override {
        if (path == "index.html") {
            return page_;
        }
        return std::nullopt;
    }
    // Lists no content and no security hashes.
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list_content()
        const override {
        return {};
    }
    std::vector<std::string> list_security_hashes(std::string_view) const override { return {}; }

  private:
    std::vector<std::uint8_t> page_;
};

class ProbeCommands final : public window_shell::PageCommandCallback {
  public:
    // Handles the three probe commands and returns false for any other name.
    bool call(window_shell::Invocation& invocation) override {
        // ping resolves with null, confirming a round trip.
        const std::string& name = invocation.command();
        if (name == "ping") {
            invocation.resolve(nullptr);
            return true;
        }
        if (name == "echo_name") {
            // echo_name resolves with the name argument, or rejects with the shell's message when
            // it is missing or not text.
            auto value = invocation.string_argument("name");
            if (value) {
                invocation.resolve(*value);
            } else {
                invocation.reject(value.error().message);
            }
            return true;
        }
        if (name == "size") {
            // A binary body is measured directly in bytes; otherwise the string argument "data" is
            // measured in bytes, not characters.
            if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&invocation.body())) {
                invocation.resolve(bytes->size());
                return true;
            }
            auto data = invocation.string_argument("data");
            if (data) {
                invocation.resolve(data->size());
            } else {
                invocation.reject(data.error().message);
            }
            return true;
        }
        return false;
    }
};

// Sixteen notification commands, each admitted by the access table built below.
constexpr const char* NOTIFICATION_COMMANDS[] = {"batch",
                                                 "cancel",
                                                 "check_permissions",
                                                 "create_channel",
                                                 "delete_channel",
                                                 "get_active",
                                                 "get_pending",
                                                 "is_permission_granted",
                                                 "list_channels",
                                                 "notify",
                                                 "permission_state",
                                                 "register_action_types",
                                                 "register_listener",
                                                 "remove_active",
                                                 "request_permission",
                                                 "show"};

// Each grant admits its origin only in windows whose label matches the pattern main.
window_shell::AccessGrant grant(window_shell::OriginContext origin) {
    window_shell::AccessGrant g{std::move(origin), {}, {}, std::nullopt};
    g.window_patterns.push_back(
        window_shell::expect_success(window_shell::GlobPattern::parse("main")));
    return g;
}

window_shell::AccessAuthority probe_authority(const std::string& remote_pattern) {
    window_shell::CommandAccessTable table;
    // Every notification command gets two grants: local content, and pages matching the remote
    // pattern given on the command line.
    for (const char* command : NOTIFICATION_COMMANDS) {
        std::vector<window_shell::AccessGrant> grants;
        grants.push_back(grant(window_shell::LocalOrigin{}));
        grants.push_back(grant(window_shell::RemoteOrigin{
            remote_pattern, window_shell::expect_success(
                                window_shell::compile_remote_url_pattern(remote_pattern))}));
        // Keys join the plugin prefix and the command, e.g. plugin:notification|notify; the grants
        // list is moved in, so a fresh one is built on each iteration.
        table.allowed.emplace(std::string("plugin:notification|") + command, std::move(grants));
    }
    std::vector<window_shell::AccessGrant> local;
    local.push_back(grant(window_shell::LocalOrigin{}));
    // The window title command is granted to local content only.
    table.allowed.emplace("plugin:window|title", std::move(local));
    return window_shell::build_access_authority({}, std::move(table));
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // gtk_init removes the options GTK recognises from argv, so the count is checked after it.
    if (argc != 4) {
        std::fprintf(stderr, "usage: channel_probe <start-url> <remote-pattern> <local-page>\n");
        return 2;
    }
    // An unreadable file gives an empty page rather than an error.
    std::ifstream file(argv[3], std::ios::binary);
    std::vector<std::uint8_t> page((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());

    ProbeApplication app;
    OnePage content(std::move(page));
    // argv[2] is the remote URL pattern, compiled once into the authority.
    const auto authority = probe_authority(argv[2]);
    ProbeCommands commands;
    auto notifications = window_shell::new_notification_facility();
    // Everything the environment names lives in main's frame until gtk_main returns.
    window_shell::gtk::ChannelEnvironment environment{
        app, authority, content, &commands, {notifications.get()}, {"window", "path", "app"}};

    WebKitWebContext* context = webkit_web_context_get_default();
    // The scheme is registered on the default context before the view is made with that context.
    window_shell::gtk::register_app_content_scheme(context, content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    // Closing the window ends gtk_main, and main then returns 0.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The bridge is attached before the first load and held until main returns.
    auto bridge = window_shell::gtk::attach_page_bridge(view, "main", "main", environment);
    gtk_widget_show_all(window);
    // argv[1] is the start URL, loaded into the bridged view.
    webkit_web_view_load_uri(view, argv[1]);
    gtk_main();
    return 0;
}
