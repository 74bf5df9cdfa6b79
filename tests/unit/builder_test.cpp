/*
 * Tests what a fresh application builder holds and how registering facilities, setup callbacks and
 * window callbacks changes it, then how the WebView2 install mode in the Windows packaging affects
 * the variable named by detail::WEBVIEW2_FOLDER_VARIABLE. The builder tests read the builder back
 * through its accessors, using helper facilities and callbacks that carry tags or count their own
 * destruction. InstallModeTest saves that variable in SetUp and clears it, then restores or unsets
 * it in TearDown, so each test starts without it and leaves the process environment as found.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/webview2_install.hpp"
#include "fake_application.hpp"
#include "window_shell/application.hpp"
#include "window_shell/channel.hpp"
#include "window_shell/facility.hpp"

namespace window_shell {
namespace {

// The name is set per instance, so two facilities can share a name; the tag shows which of them
// the builder kept. Its other overrides do nothing.
class NamedFacility final : public Facility {
  public:
    NamedFacility(std::string name, int tag) : name_(std::move(name)), tag_(tag) {}
    std::string_view name() const override { return name_; }
    Result<void> initialize(Application&, const nlohmann::json&) override { return {}; }
    std::vector<std::string> page_scripts() const override { return {}; }
    bool handle_command(std::string_view, Invocation&) override { return false; }
    int tag() const { return tag_; }

  private:
    std::string name_;
    int tag_;
};

// Returns name and tag pairs in the builder's order; the static_cast requires every registered
// facility to be a NamedFacility.
std::vector<std::pair<std::string, int>> registered(ApplicationBuilder& builder) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& facility : builder.facilities()) {
        out.emplace_back(std::string(facility->name()),
                         static_cast<NamedFacility&>(*facility).tag());
    }
    return out;
}

// The application the calls are made with; nothing of it is used.
using NoApplication = dovrel::testing::FakeApplication;

// Counts its own destruction through the given pointer, which shows when the builder drops a
// replaced callback. Its call always fails with "counted", so it can be told apart from the
// default setup, which succeeds.
class CountingSetup final : public SetupCallback {
  public:
    explicit CountingSetup(int* destroyed) : destroyed_(destroyed) {}
    ~CountingSetup() override { ++*destroyed_; }
    Result<void> call(Application&) override { return make_error("counted"); }

  private:
    int* destroyed_;
};

// The tag is read back to check order; no window events fire in these tests, so calls_ stays
// empty.
class RecordingWindowEvents final : public WindowEventCallback {
  public:
    RecordingWindowEvents(std::vector<int>* calls, int tag) : calls_(calls), tag_(tag) {}
    void call(Window&, const WindowEvent&) override { calls_->push_back(tag_); }
    int tag() const { return tag_; }

  private:
    std::vector<int>* calls_;
    int tag_;
};

TEST(ApplicationBuilder, StartsWithNoFacilitiesNoWindowCallbacksAndASetupThatSucceeds) {
    auto builder = new_application_builder();
    EXPECT_TRUE(builder.facilities().empty());
    EXPECT_TRUE(builder.window_event_callbacks().empty());
    ASSERT_NE(builder.setup_callback(), nullptr);
    ASSERT_NE(builder.page_command_callback(), nullptr);
    NoApplication app;
    // call_once is invoked on an rvalue, consuming the stored callback.
    EXPECT_TRUE(std::move(*builder.setup_callback()).call_once(app).has_value());
}

class CountingResponder final : public Responder {
  public:
    void respond(InvokeResponse) override { ++answers; }
    int answers = 0;
};

// The default step returns false, leaves the invocation unanswered and never reaches the
// responder.
TEST(ApplicationBuilder, TheDefaultPageCommandStepHandlesNothingAndAnswersNothing) {
    auto builder = new_application_builder();
    NoApplication app;
    auto responder = std::make_shared<CountingResponder>();
    Invocation invocation("get_app_icon", nlohmann::json::object(), app, responder, {});
    EXPECT_FALSE(builder.page_command_callback()->call(invocation));
    EXPECT_FALSE(invocation.answered());
    EXPECT_EQ(responder->answers, 0);
}

// Replacing a facility removes the old one and appends the new one at the end: after
// notification(1), other(2), notification(3) the order is other, notification.
TEST(ApplicationBuilder, RegisteringAFacilityReplacesOneOfTheSameName) {
    auto builder = new_application_builder();
    builder.register_facility(std::make_unique<NamedFacility>("notification", 1));
    builder.register_facility(std::make_unique<NamedFacility>("other", 2));
    builder.register_facility(std::make_unique<NamedFacility>("notification", 3));
    EXPECT_EQ(registered(builder),
              (std::vector<std::pair<std::string, int>>{{"other", 2}, {"notification", 3}}));
}

TEST(ApplicationBuilder, ASetupCallbackReplacesTheOneBeforeAndDestroysIt) {
    int destroyed_first = 0;
    int destroyed_second = 0;
    auto builder = new_application_builder();
    builder.set_setup_callback(std::make_unique<CountingSetup>(&destroyed_first));
    EXPECT_EQ(destroyed_first, 0);
    builder.set_setup_callback(std::make_unique<CountingSetup>(&destroyed_second));
    // The first callback is destroyed when the second is set, not later when the builder goes
    // away.
    EXPECT_EQ(destroyed_first, 1);
    EXPECT_EQ(destroyed_second, 0);
    NoApplication app;
    EXPECT_FALSE(std::move(*builder.setup_callback()).call_once(app).has_value());
}

TEST(ApplicationBuilder, WindowEventCallbacksKeepTheirOrder) {
    std::vector<int> calls;
    auto builder = new_application_builder();
    for (int tag : {1, 2, 3}) {
        builder.add_window_event_callback(std::make_unique<RecordingWindowEvents>(&calls, tag));
    }
    std::vector<int> tags;
    for (const auto& callback : builder.window_event_callbacks()) {
        tags.push_back(static_cast<RecordingWindowEvents&>(*callback).tag());
    }
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3}));
}

// ---- the WebView2 install mode ----

class InstallModeTest : public testing::Test {
  protected:
    void SetUp() override {
        // Keeps any value inherited from the environment so that TearDown can put it back.
        if (const char* value = std::getenv(detail::WEBVIEW2_FOLDER_VARIABLE)) {
            saved_ = value;
        }
        unsetenv(detail::WEBVIEW2_FOLDER_VARIABLE);
    }
    void TearDown() override {
        if (saved_) {
            setenv(detail::WEBVIEW2_FOLDER_VARIABLE, saved_->c_str(), 1);
        } else {
            unsetenv(detail::WEBVIEW2_FOLDER_VARIABLE);
        }
    }
    static std::optional<std::string> current() {
        const char* value = std::getenv(detail::WEBVIEW2_FOLDER_VARIABLE);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

  private:
    std::optional<std::string> saved_;
};

// The fixed-runtime path is resolved against the directory of the running executable, read from
// /proc/self/exe, and overrides the inherited value.
TEST_F(InstallModeTest, AFixedRuntimeNamesItsFolderBesideTheExecutable) {
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    WindowsPackaging packaging;
    packaging.webview2_install_mode = WebView2FixedRuntime{"runtime/edge"};
    setenv(detail::WEBVIEW2_FOLDER_VARIABLE, "/inherited", 1);
    detail::apply_webview2_install_mode(packaging);
    EXPECT_EQ(current(), (executable.parent_path() / "runtime/edge").string());
}

TEST_F(InstallModeTest, EveryOtherModeLeavesTheEnvironmentAsInherited) {
    const std::vector<WebView2InstallMode> modes = {
        WebView2DownloadBootstrapper{true}, WebView2DownloadBootstrapper{false}, WebView2Skip{},
        WebView2EmbeddedBootstrapper{true}, WebView2OfflineInstaller{false}};
    // Each mode is tried with the variable set and with it unset, and must leave it as it was both
    // times; mode.index() names the failing alternative.
    for (const auto& mode : modes) {
        WindowsPackaging packaging;
        packaging.webview2_install_mode = mode;

        setenv(detail::WEBVIEW2_FOLDER_VARIABLE, "/inherited/browser", 1);
        detail::apply_webview2_install_mode(packaging);
        EXPECT_EQ(current(), "/inherited/browser") << "mode " << mode.index();

        unsetenv(detail::WEBVIEW2_FOLDER_VARIABLE);
        detail::apply_webview2_install_mode(packaging);
        EXPECT_EQ(current(), std::nullopt) << "mode " << mode.index();
    }
}

// A default-constructed packaging selects the download bootstrapper with silent set to true.
TEST_F(InstallModeTest, TheDefaultPackagingIsTheSilentDownloadBootstrapper) {
    const WindowsPackaging packaging;
    const auto* mode = std::get_if<WebView2DownloadBootstrapper>(&packaging.webview2_install_mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->silent);
}

}  // namespace
}  // namespace window_shell
