#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_application.hpp"
#include "lib/shell.hpp"

namespace dovrel {
namespace {

using testing::FakeApplication;
using testing::FakeMenu;
using testing::FakeMenuItem;
using testing::TemporaryDirectory;

void save_choice(const std::filesystem::path& dir, std::string_view contents) {
    std::ofstream(dir / "icon.json", std::ios::binary) << contents;
}

window_shell::Image small_icon() {
    static const std::vector<std::uint8_t> PIXELS(32 * 32 * 4, 0x7F);
    return window_shell::Image::borrowed(PIXELS, 32, 32);
}

TEST(SetupShell, SavedTerminalChoiceSetsTheTerminalImageBeforeTheTray) {
    TemporaryDirectory dir;
    save_choice(dir.path(), R"({"icon":"terminal"})");
    FakeApplication app(dir.path());
    app.standard_icon = small_icon();
    ASSERT_TRUE(setup_shell(app).has_value());
    EXPECT_EQ(app.main_window->calls, std::vector<std::string>{"set_icon"});
    EXPECT_EQ(app.main_window->icon_size, (std::pair<std::uint32_t, std::uint32_t>{512, 512}));
    EXPECT_EQ(app.main_window->icon_bytes, 512U * 512U * 4U);
    // The tray keeps the standard window icon.
    ASSERT_TRUE(app.tray.has_value());
    ASSERT_TRUE(app.tray->icon.has_value());
    EXPECT_EQ(app.tray->icon->width(), 32U);
    EXPECT_FALSE(app.tray->icon->refers_in_place()) << "the tray gets a copy of its own";
}

TEST(SetupShell, WithoutAChoiceTheWindowKeepsTheStandardIcon) {
    for (const char* contents : {"", R"({"icon":"default"})", R"({"icon":"Terminal"})"}) {
        TemporaryDirectory dir;
        if (*contents != '\0') {
            save_choice(dir.path(), contents);
        }
        FakeApplication app(dir.path());
        ASSERT_TRUE(setup_shell(app).has_value());
        EXPECT_TRUE(app.main_window->calls.empty()) << contents;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub")) << "setup writes nothing";
    }
}

TEST(SetupShell, BuildsTheTrayIconAndItsTwoItemMenu) {
    FakeApplication app;
    app.standard_icon = small_icon();
    ASSERT_TRUE(setup_shell(app).has_value());
    ASSERT_TRUE(app.tray.has_value());
    const auto& tray = *app.tray;
    EXPECT_EQ(tray.id, "tray-1");
    EXPECT_EQ(tray.tooltip, "Dovrel");
    EXPECT_FALSE(tray.show_menu_on_left_click);
    EXPECT_TRUE(tray.menu_event_callback != nullptr);
    EXPECT_TRUE(tray.tray_icon_event_callback != nullptr);
    auto* menu = dynamic_cast<FakeMenu*>(tray.menu.get());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 2U);
    auto* open = dynamic_cast<FakeMenuItem*>(menu->items[0].get());
    auto* quit = dynamic_cast<FakeMenuItem*>(menu->items[1].get());
    EXPECT_EQ(open->id(), "open");
    EXPECT_EQ(open->text, "Open Dovrel");
    EXPECT_EQ(quit->id(), "quit");
    EXPECT_EQ(quit->text, "Quit");
}

TEST(SetupShell, TrayWithoutStandardIconHasNoImage) {
    FakeApplication app;
    ASSERT_TRUE(setup_shell(app).has_value());
    EXPECT_FALSE(app.tray->icon.has_value());
}

TEST(SetupShell, TheTrayCallbacksReachTheShell) {
    FakeApplication app;
    ASSERT_TRUE(setup_shell(app).has_value());
    app.tray->menu_event_callback->call(app, {"quit"});
    EXPECT_EQ(app.shutdown_requests, std::vector<int>{0});
    testing::FakeTrayIcon icon(app.tray->id, app);
    window_shell::TrayIconEvent release{};
    release.kind = window_shell::TrayIconEventKind::click;
    release.id = app.tray->id;
    release.button = window_shell::MouseButton::left;
    release.button_state = window_shell::MouseButtonState::up;
    app.tray->tray_icon_event_callback->call(icon, release);
    EXPECT_EQ(app.main_window->calls,
              (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST(SetupShell, FailuresAfterTheIconStepAreReturnedAndTheIconStays) {
    struct Case {
        const char* name;
        void (*arrange)(FakeApplication&);
        const char* message;
    };
    const std::vector<Case> cases = {
        {"open item", [](FakeApplication& a) { a.fail_menu_item_id = "open"; },
         "menu item open failed"},
        {"quit item", [](FakeApplication& a) { a.fail_menu_item_id = "quit"; },
         "menu item quit failed"},
        {"menu", [](FakeApplication& a) { a.fail_menu = true; }, "menu failed"},
        {"tray", [](FakeApplication& a) { a.fail_tray = true; }, "tray icon failed"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory dir;
        save_choice(dir.path(), R"({"icon":"terminal"})");
        FakeApplication app(dir.path());
        c.arrange(app);
        auto result = setup_shell(app);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_EQ(app.main_window->calls, std::vector<std::string>{"set_icon"}) << c.name;
        EXPECT_FALSE(app.tray.has_value()) << c.name;
    }
}

TEST(SetupShell, IconProblemsNeverStopTheSetup) {
    TemporaryDirectory dir;
    save_choice(dir.path(), R"({"icon":"terminal"})");
    FakeApplication failing_icon(dir.path());
    failing_icon.main_window->fail_set_icon = true;
    EXPECT_TRUE(setup_shell(failing_icon).has_value());
    EXPECT_TRUE(failing_icon.tray.has_value());

    FakeApplication no_window(dir.path());
    no_window.webviews.clear();
    EXPECT_TRUE(setup_shell(no_window).has_value());
    EXPECT_TRUE(no_window.tray.has_value());
}

}  // namespace
}  // namespace dovrel
