#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_application.hpp"
#include "lib/shell.hpp"

namespace dovrel {
namespace {

using testing::FakeApplication;
using testing::FakeTrayIcon;
using testing::FakeWindow;
using window_shell::MouseButton;
using window_shell::MouseButtonState;
using window_shell::TrayIconEventKind;
using window_shell::WindowEventKind;

const std::vector<std::string> SHOWN = {"show", "unminimize", "set_focus"};
const std::vector<std::string> NOTHING = {};

struct MenuCase {
    const char* id;
    std::vector<std::string> window_calls;
    std::vector<int> shutdowns;
};

TEST(MenuEvents, OnlyTheExactIdsAct) {
    const std::vector<MenuCase> cases = {
        {"open", SHOWN, {}},    {"quit", NOTHING, {0}}, {"Open", NOTHING, {}},
        {"QUIT", NOTHING, {}},  {"open ", NOTHING, {}}, {"quit ", NOTHING, {}},
        {" open", NOTHING, {}}, {"ope", NOTHING, {}},   {"", NOTHING, {}},
        {"other", NOTHING, {}},
    };
    for (const auto& c : cases) {
        FakeApplication app;
        handle_menu_event(app, {c.id});
        EXPECT_EQ(app.main_window->calls, c.window_calls) << "id '" << c.id << "'";
        EXPECT_EQ(app.shutdown_requests, c.shutdowns) << "id '" << c.id << "'";
    }
}

struct TrayCase {
    const char* name;
    TrayIconEventKind kind;
    std::optional<MouseButton> button;
    std::optional<MouseButtonState> state;
    bool shows;
};

TEST(TrayIconEvents, OnlyALeftReleaseShowsTheWindow) {
    const std::vector<TrayCase> cases = {
        {"left release", TrayIconEventKind::click, MouseButton::left, MouseButtonState::up, true},
        {"left press", TrayIconEventKind::click, MouseButton::left, MouseButtonState::down, false},
        {"right press", TrayIconEventKind::click, MouseButton::right, MouseButtonState::down,
         false},
        {"right release", TrayIconEventKind::click, MouseButton::right, MouseButtonState::up,
         false},
        {"middle press", TrayIconEventKind::click, MouseButton::middle, MouseButtonState::down,
         false},
        {"middle release", TrayIconEventKind::click, MouseButton::middle, MouseButtonState::up,
         false},
        {"left double click", TrayIconEventKind::double_click, MouseButton::left, std::nullopt,
         false},
        {"enter", TrayIconEventKind::enter, std::nullopt, std::nullopt, false},
        {"move", TrayIconEventKind::move, std::nullopt, std::nullopt, false},
        {"leave", TrayIconEventKind::leave, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        FakeApplication app;
        FakeTrayIcon tray("tray-1", app);
        window_shell::TrayIconEvent event{};
        event.kind = c.kind;
        event.id = "tray-1";
        event.button = c.button;
        event.button_state = c.state;
        handle_tray_icon_event(tray, event);
        EXPECT_EQ(app.main_window->calls, c.shows ? SHOWN : NOTHING) << c.name;
        EXPECT_TRUE(app.shutdown_requests.empty()) << c.name;
    }
}

TEST(WindowEvents, ACloseRequestOnTheMainWindowHidesIt) {
    struct Case {
        const char* label;
        WindowEventKind kind;
        bool prevented;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"main", WindowEventKind::close_requested, true, {"hide"}},
        {"other", WindowEventKind::close_requested, false, {}},
        {"Main", WindowEventKind::close_requested, false, {}},
        {"main ", WindowEventKind::close_requested, false, {}},
        {"main", WindowEventKind::resized, false, {}},
        {"main", WindowEventKind::moved, false, {}},
        {"main", WindowEventKind::focused, false, {}},
        {"main", WindowEventKind::destroyed, false, {}},
    };
    for (const auto& c : cases) {
        FakeWindow window(c.label);
        window_shell::CloseRequest request;
        const bool close = c.kind == WindowEventKind::close_requested;
        handle_window_event(window, {c.kind, close ? &request : nullptr});
        EXPECT_EQ(request.is_prevented(), c.prevented) << c.label;
        EXPECT_EQ(window.calls, c.calls) << c.label;
    }
}

TEST(WindowEvents, AFailedHideIsIgnored) {
    FakeWindow window("main");
    window.fail_display_operations = true;
    window_shell::CloseRequest request;
    handle_window_event(window, {WindowEventKind::close_requested, &request});
    EXPECT_TRUE(request.is_prevented());
}

TEST(ShowMainWindow, IssuesEveryStepEvenWhenOneFails) {
    FakeApplication app;
    app.main_window->fail_display_operations = true;
    show_main_window(app);
    EXPECT_EQ(app.main_window->calls, SHOWN);
}

TEST(ShowMainWindow, DoesNothingWithoutAMainWebViewWindow) {
    FakeApplication no_webview;
    no_webview.webviews.clear();
    show_main_window(no_webview);
    EXPECT_TRUE(no_webview.main_window->calls.empty());
    EXPECT_FALSE(find_main_window(no_webview).has_value());

    FakeApplication not_a_webview_window;
    not_a_webview_window.windows_are_webview_windows = false;
    show_main_window(not_a_webview_window);
    EXPECT_TRUE(not_a_webview_window.main_window->calls.empty());

    FakeApplication other_label;
    other_label.webviews["other"] = other_label.webviews["main"];
    other_label.webviews.erase("main");
    EXPECT_FALSE(find_main_window(other_label).has_value());
}

}  // namespace
}  // namespace dovrel
