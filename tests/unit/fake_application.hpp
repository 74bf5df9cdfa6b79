/*
 * Test doubles for the window_shell interfaces: FakeApplication hands out fake windows, webviews,
 * menu items, menus and tray icons, records what it is asked in public fields and fails where a
 * public flag or id says to. The constructor registers one webview, "main", bound to main_window,
 * so get_webview("main") works at once and other labels return null until a test adds them to
 * webviews. Tests set the fail_* fields before running the code under test and read calls,
 * shutdown_requests, cleanups, created_items and tray afterwards.
 */
#pragma once

// A small application for desktop-shell tests: it records what the shell asks of it and fails
// where a test tells it to.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <window_shell/application.hpp>

namespace dovrel::testing {

// Every shell call is appended to calls even when it fails, so a test can check both order and
// attempts; show, hide, unminimize and set_focus share fail_display_operations, while set_icon has
// its own flag.
class FakeWindow final : public window_shell::Window {
  public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}

    const std::string& label() const override { return label_; }
    window_shell::Result<void> show() override { return record("show"); }
    window_shell::Result<void> hide() override { return record("hide"); }
    window_shell::Result<void> unminimize() override { return record("unminimize"); }
    window_shell::Result<void> set_focus() override { return record("set_focus"); }
    // On success only the icon's dimensions and pixel byte count are kept, not the pixels; a
    // refused icon leaves icon_size and icon_bytes as they were.
    window_shell::Result<void> set_icon(const window_shell::Image& icon) override {
        calls.push_back("set_icon");
        if (fail_set_icon) {
            return window_shell::make_error("the window refused the icon");
        }
        icon_size = {icon.width(), icon.height()};
        icon_bytes = icon.pixels().size();
        return {};
    }

    std::vector<std::string> calls;
    bool fail_display_operations = false;
    bool fail_set_icon = false;
    // Empty until the first accepted set_icon; a 32 by 32 icon gives {32, 32}.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> icon_size;
    std::size_t icon_bytes = 0;

  private:
    // The call is logged before the flag is checked, so a failing call still appears in calls; the
    // error text is the call name plus " failed", as in "hide failed".
    window_shell::Result<void> record(const char* call) {
        calls.emplace_back(call);
        if (fail_display_operations) {
            return window_shell::make_error(std::string(call) + " failed");
        }
        return {};
    }
    std::string label_;
};

// Shares ownership of its FakeWindow, so window() returns the same object the test inspects.
class FakeWebView final : public window_shell::WebView {
  public:
    FakeWebView(std::string label, std::shared_ptr<FakeWindow> window)
        : label_(std::move(label)), window_(std::move(window)) {}
    const std::string& label() const override { return label_; }
    std::shared_ptr<window_shell::Window> window() const override { return window_; }

  private:
    std::string label_;
    std::shared_ptr<FakeWindow> window_;
};

// text is public so tests can read or change it directly, while the id stays fixed from
// construction.
class FakeMenuItem final : public window_shell::MenuItem {
  public:
    FakeMenuItem(std::string id, std::string item_text)
        : id_(std::move(id)), text(std::move(item_text)) {}
    const std::string& id() const override { return id_; }

  private:
    std::string id_;

  public:
    std::string text;
};

// Holds the items exactly as passed to create_menu, in the same order.
class FakeMenu final : public window_shell::Menu {
  public:
    std::vector<std::shared_ptr<window_shell::MenuItem>> items;
};

class FakeApplication;

class FakeTrayIcon final : public window_shell::TrayIcon {
  public:
    // app_ is a reference, so the application must outlive every tray icon it builds.
    FakeTrayIcon(std::string id, window_shell::Application& app) : id_(std::move(id)), app_(app) {}
    const std::string& id() const override { return id_; }
    window_shell::Application& application() override { return app_; }

  private:
    std::string id_;
    window_shell::Application& app_;
};

class FakeApplication final : public window_shell::Application {
  public:
    // An application with a main window and a configuration directory at `config_dir`.
    explicit FakeApplication(std::optional<std::filesystem::path> config_dir = std::nullopt)
        : config_dir_(std::move(config_dir)) {
        main_window = std::make_shared<FakeWindow>("main");
        webviews["main"] = std::make_shared<FakeWebView>("main", main_window);
    }

    // Looks up the exact label in webviews; a missing label gives nullptr rather than an error.
    std::shared_ptr<window_shell::WebView> get_webview(std::string_view label) override {
        auto found = webviews.find(std::string(label));
        return found == webviews.end() ? nullptr : found->second;
    }
    // Answers the same for every window, from windows_are_webview_windows.
    bool is_webview_window(const window_shell::Window&) const override {
        return windows_are_webview_windows;
    }
    // Only records the status, so nothing shuts down and each repeated request adds another entry.
    void request_shutdown(int exit_status) override { shutdown_requests.push_back(exit_status); }
    void cleanup_before_exit() override { ++cleanups; }
    window_shell::Result<std::filesystem::path> application_config_directory() const override {
        if (!config_dir_) {
            return window_shell::make_error("no configuration directory");
        }
        return *config_dir_;
    }
    const std::optional<window_shell::Image>& standard_window_icon() const override {
        return standard_icon;
    }
    // The last two arguments are ignored. An id equal to fail_menu_item_id fails and is not added
    // to created_items; any other item is recorded in creation order.
    window_shell::Result<std::shared_ptr<window_shell::MenuItem>> create_menu_item(
        std::string id, std::string text, bool, std::optional<std::string>) override {
        if (fail_menu_item_id == id) {
            return window_shell::make_error("menu item " + id + " failed");
        }
        auto item = std::make_shared<FakeMenuItem>(std::move(id), std::move(text));
        created_items.push_back(item);
        return item;
    }
    window_shell::Result<std::shared_ptr<window_shell::Menu>> create_menu(
        std::vector<std::shared_ptr<window_shell::MenuItem>> items) override {
        if (fail_menu) {
            return window_shell::make_error("menu failed");
        }
        auto menu = std::make_shared<FakeMenu>();
        menu->items = std::move(items);
        return menu;
    }
    // Ids count up from one per application, tray-1 then tray-2; the counter advances even if a
    // description is never built.
    window_shell::TrayIconDescription new_tray_icon_description() override {
        window_shell::TrayIconDescription description;
        description.id = "tray-" + std::to_string(++tray_ids);
        return description;
    }
    // The last built description is copied into tray, replacing any earlier one; a failure leaves
    // tray unchanged.
    window_shell::Result<std::shared_ptr<window_shell::TrayIcon>> build_tray_icon(
        window_shell::TrayIconDescription description) override {
        if (fail_tray) {
            return window_shell::make_error("tray icon failed");
        }
        tray = std::move(description);
        return std::make_shared<FakeTrayIcon>(tray->id, *this);
    }

    std::shared_ptr<FakeWindow> main_window;
    std::map<std::string, std::shared_ptr<window_shell::WebView>> webviews;
    bool windows_are_webview_windows = true;
    std::vector<int> shutdown_requests;
    int cleanups = 0;
    std::optional<window_shell::Image> standard_icon;
    std::vector<std::shared_ptr<FakeMenuItem>> created_items;
    std::optional<std::string> fail_menu_item_id;
    bool fail_menu = false;
    bool fail_tray = false;
    // Number of tray descriptions handed out so far, used to number their ids.
    int tray_ids = 0;
    std::optional<window_shell::TrayIconDescription> tray;

  private:
    // Unset means application_config_directory reports an error.
    std::optional<std::filesystem::path> config_dir_;
};

// A fresh directory under the system's temporary directory, removed with the object.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    // Copying is deleted so only one object ever removes the directory.
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace dovrel::testing
