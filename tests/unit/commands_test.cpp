/*
 * Drives the two icon commands through dispatch_command, using a fake application whose
 * configuration folder is a temporary directory. The call helper wraps each command in an
 * invocation with a recording responder and reports whether dispatch claimed it, along with its
 * single answer; it fails if more than one answer arrives. The cases cover exact name matching and
 * get_app_icon answering the stored choice whatever its body. They also cover set_app_icon storing
 * "terminal" only for that exact text, argument errors that change nothing, and the order in which
 * the window icon and the stored file change when one step fails.
 */
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_application.hpp"
#include "lib/icon_choice.hpp"
#include "lib/shell.hpp"

namespace dovrel {
namespace {

using nlohmann::json;
using testing::FakeApplication;
using testing::read_file;
using testing::TemporaryDirectory;

// Keeps each answer so call() can check there was at most one.
class RecordingResponder final : public window_shell::Responder {
  public:
    void respond(window_shell::InvokeResponse response) override {
        responses.push_back(std::move(response));
    }
    std::vector<window_shell::InvokeResponse> responses;
};

struct Call {
    bool handled;
    std::optional<window_shell::InvokeResponse> response;
};

// Returns whether dispatch claimed the command and the first answer, if any. An unclaimed command
// is expected to leave the responder untouched.
Call call(FakeApplication& app, std::string command,
          window_shell::InvokeBody body = json::object()) {
    auto responder = std::make_shared<RecordingResponder>();
    window_shell::Invocation invocation(std::move(command), std::move(body), app, responder, {});
    const bool handled = dispatch_command(invocation);
    Call result{handled, std::nullopt};
    if (!responder->responses.empty()) {
        result.response = responder->responses.front();
    }
    // A second answer would mean the command answered twice; every test that uses call() checks
    // this.
    EXPECT_LE(responder->responses.size(), 1U);
    return result;
}

// Names must match exactly. Any difference in case, missing or extra characters, surrounding
// spaces, hyphens or a plugin prefix leaves the command unclaimed and unanswered.
TEST(DispatchCommand, MatchesOnlyTheExactNames) {
    struct Case {
        const char* name;
        bool handled;
    };
    const std::vector<Case> cases = {
        {"get_app_icon", true},           {"set_app_icon", true},
        {"Get_app_icon", false},          {"GET_APP_ICON", false},
        {"get_app_ico", false},           {"get_app_icons", false},
        {"get_app_icon ", false},         {" get_app_icon", false},
        {"get-app-icon", false},          {"", false},
        {"plugin:x|get_app_icon", false},
    };
    for (const auto& c : cases) {
        // A fresh directory and application per case keep an icon stored by one case out of the
        // next.
        TemporaryDirectory dir;
        FakeApplication app(dir.path());
        auto result = call(app, c.name, json{{"name", "terminal"}});
        EXPECT_EQ(result.handled, c.handled) << c.name;
        EXPECT_EQ(result.response.has_value(), c.handled)
            << c.name << ": unhandled stays unanswered";
    }
}

// Before anything is saved the answer is "default", and no body shape, bytes included, changes it.
TEST(GetAppIcon, AnswersTheStoredChoiceWhateverTheArguments) {
    TemporaryDirectory dir;
    FakeApplication app(dir.path());
    const std::vector<window_shell::InvokeBody> bodies = {json::object(), json{{"app", "forged"}},
                                                          json(nullptr), json::array({1, 2}),
                                                          std::vector<std::uint8_t>{1, 2, 3}};
    for (const auto& body : bodies) {
        auto result = call(app, "get_app_icon", body);
        ASSERT_TRUE(result.response.has_value());
        EXPECT_EQ(*result.response, window_shell::InvokeResponse(json("default")));
    }
    // After a save, the same command answers the new value.
    ASSERT_TRUE(save_icon(app, "terminal").has_value());
    EXPECT_EQ(*call(app, "get_app_icon").response, window_shell::InvokeResponse(json("terminal")));
}

// Only the exact text "terminal" is stored as terminal; every other name, including "Terminal" and
// "terminal " with a trailing space, is stored as default. In every case the call answers null,
// writes the choice file, and sets a 512-pixel image on the window exactly once.
TEST(SetAppIcon, OnlyTheExactTerminalTextSelectsTheTerminalImage) {
    struct Case {
        const char* name;
        const char* stored;
        std::uint32_t icon_size;  // the decoded image set on the window
    };
    const std::vector<Case> cases = {
        {"terminal", R"({"icon":"terminal"})", 512}, {"Terminal", R"({"icon":"default"})", 512},
        {"default", R"({"icon":"default"})", 512},   {"foo", R"({"icon":"default"})", 512},
        {"", R"({"icon":"default"})", 512},          {"terminal ", R"({"icon":"default"})", 512},
    };
    for (const auto& c : cases) {
        TemporaryDirectory dir;
        FakeApplication app(dir.path());
        // The extra "app" member is ignored; only "name" is read.
        auto result = call(app, "set_app_icon", json{{"name", c.name}, {"app", 1}});
        ASSERT_TRUE(result.response.has_value()) << c.name;
        EXPECT_EQ(*result.response, window_shell::InvokeResponse(json(nullptr))) << c.name;
        EXPECT_EQ(read_file(dir.path() / "icon.json"), c.stored) << c.name;
        EXPECT_EQ(app.main_window->calls, std::vector<std::string>{"set_icon"}) << c.name;
        EXPECT_EQ(app.main_window->icon_size->first, c.icon_size) << c.name;
    }
}

// Every malformed body is claimed and rejected before anything happens, so there is no window call
// and no choice file. Type errors are matched by prefix because the rest of the text depends on
// the value.
TEST(SetAppIcon, ArgumentErrorsChangeNothing) {
    const std::string missing =
        "invalid args `name` for command `set_app_icon`: command set_app_icon missing required "
        "key name";
    struct Case {
        const char* what;
        window_shell::InvokeBody body;
        std::string error_prefix;
    };
    const std::string invalid_type =
        "invalid args `name` for command `set_app_icon`: invalid type: ";
    const std::vector<Case> cases = {
        {"missing", json::object(), missing},
        {"other members only", json{{"icon", "terminal"}}, missing},
        {"not an object", json::array({"terminal"}), missing},
        {"a bare string", json("terminal"), missing},
        {"null", json{{"name", nullptr}}, invalid_type},
        {"number", json{{"name", 5}}, invalid_type},
        {"boolean", json{{"name", true}}, invalid_type},
        {"array", json{{"name", json::array({"terminal"})}}, invalid_type},
        {"object", json{{"name", json::object()}}, invalid_type},
        {"raw bytes", std::vector<std::uint8_t>{'t', 'e', 'r'},
         "invalid args `name` for command `set_app_icon`: command set_app_icon expected a value "
         "for key name but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory dir;
        FakeApplication app(dir.path());
        auto result = call(app, "set_app_icon", c.body);
        ASSERT_TRUE(result.handled) << c.what;
        ASSERT_TRUE(result.response.has_value()) << c.what;
        ASSERT_FALSE(result.response->has_value()) << c.what;
        const auto& error = result.response->error();
        ASSERT_TRUE(error.is_string()) << c.what;
        EXPECT_TRUE(error.get<std::string>().starts_with(c.error_prefix))
            << c.what << ": " << error.get<std::string>();
        EXPECT_TRUE(app.main_window->calls.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "icon.json")) << c.what;
    }
}

// Shows the order of the two steps: the window icon is set first, and the choice is stored after.
TEST(SetAppIcon, FailureTable) {
    // No main window: the choice is stored although no window shows it.
    {
        TemporaryDirectory dir;
        FakeApplication app(dir.path());
        // Clearing the webviews leaves no main window, yet the choice is still written and the
        // call succeeds.
        app.webviews.clear();
        auto result = call(app, "set_app_icon", json{{"name", "terminal"}});
        EXPECT_EQ(*result.response, window_shell::InvokeResponse(json(nullptr)));
        EXPECT_EQ(read_file(dir.path() / "icon.json"), R"({"icon":"terminal"})");
    }
    // The window refuses the icon: nothing is stored.
    {
        TemporaryDirectory dir;
        FakeApplication app(dir.path());
        // When the window refuses the icon, the storing step never runs, so no file appears.
        app.main_window->fail_set_icon = true;
        auto result = call(app, "set_app_icon", json{{"name", "terminal"}});
        EXPECT_EQ(*result.response, window_shell::InvokeResponse(std::unexpected(
                                        json("runtime error: the window refused the icon"))));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "icon.json"));
    }
    // No configuration directory: the icon changes, the page hears why nothing was stored.
    {
        // With no configuration folder the icon is still set, and the page gets the reason nothing
        // was stored.
        FakeApplication app(std::nullopt);
        auto result = call(app, "set_app_icon", json{{"name", "terminal"}});
        EXPECT_EQ(*result.response,
                  window_shell::InvokeResponse(std::unexpected(json("no app config dir"))));
        EXPECT_EQ(app.main_window->calls, std::vector<std::string>{"set_icon"});
    }
    // Writing fails: the system's error text, the icon already changed.
    {
        TemporaryDirectory dir;
        // A plain file named config sits where a folder must be created, so the write fails and
        // the system's message becomes the rejection.
        std::ofstream(dir.path() / "config") << "in the way";
        FakeApplication app(dir.path() / "config" / "com.dovrel.app");
        auto result = call(app, "set_app_icon", json{{"name", "terminal"}});
        EXPECT_EQ(*result.response, window_shell::InvokeResponse(
                                        std::unexpected(json("Not a directory (os error 20)"))));
        EXPECT_EQ(app.main_window->calls, std::vector<std::string>{"set_icon"});
    }
}

TEST(SetAppIcon, AFollowingGetAnswersTheValueJustStored) {
    TemporaryDirectory dir;
    FakeApplication app(dir.path());
    call(app, "set_app_icon", json{{"name", "terminal"}});
    EXPECT_EQ(*call(app, "get_app_icon").response, window_shell::InvokeResponse(json("terminal")));
    // An upper-case name is stored as default, so the next get answers default instead of keeping
    // terminal.
    call(app, "set_app_icon", json{{"name", "TERMINAL"}});
    EXPECT_EQ(*call(app, "get_app_icon").response, window_shell::InvokeResponse(json("default")));
}

}  // namespace
}  // namespace dovrel
