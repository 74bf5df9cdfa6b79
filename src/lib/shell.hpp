#pragma once

// The desktop shell's callbacks. They hold no data and keep nothing between calls.

#include <memory>
#include <optional>

#include <window_shell/application.hpp>
#include <window_shell/callbacks.hpp>
#include <window_shell/channel.hpp>

namespace dovrel {

// The main window with its web view, as find_main_window gives it.
struct MainWindow {
    std::shared_ptr<window_shell::WebView> webview;
    std::shared_ptr<window_shell::Window> window;
};

std::optional<MainWindow> find_main_window(window_shell::Application& app);
void show_main_window(window_shell::Application& app);

void handle_window_event(window_shell::Window& window, const window_shell::WindowEvent& event);
void handle_menu_event(window_shell::Application& app, window_shell::MenuEvent event);
void handle_tray_icon_event(window_shell::TrayIcon& tray, window_shell::TrayIconEvent event);
window_shell::Result<void> setup_shell(window_shell::Application& app);
bool dispatch_command(window_shell::Invocation& invocation);

// The callback objects handed to the window shell.
std::unique_ptr<window_shell::WindowEventCallback> window_event_callback();
std::unique_ptr<window_shell::SetupCallback> setup_callback();
std::unique_ptr<window_shell::PageCommandCallback> page_command_callback();
std::unique_ptr<window_shell::MenuEventCallback> menu_event_callback();
std::unique_ptr<window_shell::TrayIconEventCallback> tray_icon_event_callback();

}  // namespace dovrel
