/*
 * Tests the platform helpers. Directory lookup follows the XDG base-directory rules through a
 * getenv-style callback, so each case supplies its own environment. Error numbers are turned into
 * text, and named threads pass their body's result back through join. unrecoverable_failure,
 * called on a spawned thread, ends only that thread: it runs destructors, prints a report and
 * makes join return nothing. Called on the main thread, it exits the process with code 101.
 */
#include <cerrno>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <window_shell/error.hpp>
#include <window_shell/paths.hpp>
#include <window_shell/thread.hpp>

namespace window_shell {
namespace {

// Each case describes a user's environment without touching the process's own.
std::map<std::string, std::string>* g_environment = nullptr;

// Returns nullptr for an unset name, like getenv; the pointer stays valid while the map entry
// exists. g_environment must be set before any call.
const char* lookup(const char* name) {
    auto found = g_environment->find(name);
    return found == g_environment->end() ? nullptr : found->second.c_str();
}

TEST(Directories, FollowTheXdgBaseDirectoryRules) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* config;  // nullptr: cannot be determined
        const char* data;
    };
    // Absolute XDG values replace the HOME-based defaults; relative or empty ones are ignored.
    // Without HOME, only a directory set explicitly can be found, and a relative HOME gives
    // nothing.
    const std::vector<Case> cases = {
        {{{"HOME", "/home/ada"}},
         "/home/ada/.config/com.dovrel.app",
         "/home/ada/.local/share/com.dovrel.app"},
        {{{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
         "/cfg/com.dovrel.app",
         "/data/com.dovrel.app"},
        // Relative values do not count.
        {{{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", ""}},
         "/home/ada/.config/com.dovrel.app",
         "/home/ada/.local/share/com.dovrel.app"},
        {{{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/com.dovrel.app", nullptr},
        {{}, nullptr, nullptr},
        {{{"HOME", "relative"}}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The copy gives the callback a map that outlives both lookups; the global is reset
        // afterwards so that no pointer to a destroyed map is left behind.
        auto environment = c.environment;
        g_environment = &environment;
        auto config = config_directory_for("com.dovrel.app", lookup);
        auto data = data_directory_for("com.dovrel.app", lookup);
        if (c.config != nullptr) {
            ASSERT_TRUE(config.has_value()) << c.config;
            EXPECT_EQ(config->string(), c.config);
        } else {
            EXPECT_FALSE(config.has_value());
        }
        if (c.data != nullptr) {
            ASSERT_TRUE(data.has_value()) << c.data;
            EXPECT_EQ(data->string(), c.data);
        } else {
            EXPECT_FALSE(data.has_value());
        }
    }
    g_environment = nullptr;
}

TEST(OsErrorText, IsTheSystemMessageWithTheCode) {
    // The system message followed by the numeric code; 20 and 13 are the Linux values of these
    // errors.
    EXPECT_EQ(os_error_text(ENOTDIR), "Not a directory (os error 20)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(SpawnThread, GivesTheBodysValueThroughTheJoin) {
    // The name is longer than 15 characters, yet current_thread_name must return it whole. The
    // stack size is 1 << 20 bytes, and join consumes the handle, so it is called on an rvalue.
    auto handle = spawn_thread("a-thread-name-longer-than-fifteen", 1 << 20,
                               [] { return current_thread_name() + "!"; });
    ASSERT_TRUE(handle.has_value());
    auto value = std::move(*handle).join();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, "a-thread-name-longer-than-fifteen!");
}

TEST(SpawnThread, AnUnrecoverableFailureEndsOnlyThatThreadAndReleasesItsStack) {
    // Static so that the capture-less lambda can reach it; reaching 1 proves that the stack was
    // unwound and Guard's destructor ran.
    static int released = 0;
    struct Guard {
        ~Guard() { ++released; }
    };
    ::testing::internal::CaptureStderr();
    auto handle = spawn_thread("failing-thread", 1 << 20, [] {
        Guard guard;
        unrecoverable_failure("it went wrong");
        return 1;
    });
    ASSERT_TRUE(handle.has_value());
    EXPECT_FALSE(std::move(*handle).join().has_value());
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(released, 1);
    EXPECT_NE(report.find("thread 'failing-thread' failed at "), std::string::npos) << report;
    // The report names the thread and the source location, then gives the message on its own line.
    EXPECT_NE(report.find("platform_test.cpp:"), std::string::npos) << report;
    EXPECT_NE(report.find("\nit went wrong\n"), std::string::npos) << report;
}

TEST(SpawnThreadDeathTest, OnTheMainThreadTheProcessEndsWith101) {
    // The regex expects the location as file:line:column, followed by the message on its own line.
    EXPECT_EXIT(unrecoverable_failure("stop here"), ::testing::ExitedWithCode(101),
                "thread '.*' failed at .*platform_test.cpp:[0-9]+:[0-9]+:\nstop here\n");
}

}  // namespace
}  // namespace window_shell
