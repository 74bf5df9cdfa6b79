/*
 * Tests how the saved icon choice is read from and written to "icon.json" in the configuration
 * directory that a FakeApplication supplies, or finds no directory at all when given std::nullopt.
 * Reading goes through load_saved_icon on the file and parse_icon_choice on text, and it yields
 * "default" unless the whole text is one JSON object whose last "icon" member is the string
 * "terminal" or "default". Writing through save_icon replaces the file with the compact object,
 * creates missing directories, and returns the system's error text when it fails. A fork-and-kill
 * test checks that a writer killed part-way never leaves a partial file behind.
 */
#include "lib/icon_choice.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_application.hpp"

namespace dovrel {
namespace {

using testing::FakeApplication;
using testing::read_file;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

// Opens in binary mode with truncation and writes by the view's size, so embedded NUL bytes and
// invalid UTF-8 reach the file unchanged.
void write_file(const fs::path& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// contents is a std::string so that a case can hold an embedded NUL, as in trailing_nul; name
// becomes the gtest parameter name, so each one must be unique and use only letters, digits and
// underscores.
struct ReadingCase {
    const char* name;
    std::string contents;
    const char* expected;
};

class IconFileReading : public ::testing::TestWithParam<ReadingCase> {};

// Each case is checked both through a real file and through the parser directly, so the two paths
// must agree.
TEST_P(IconFileReading, ReadsTheChoiceTheFileStandsFor) {
    const auto& param = GetParam();
    TemporaryDirectory dir;
    FakeApplication app(dir.path());
    write_file(dir.path() / "icon.json", param.contents);
    EXPECT_EQ(load_saved_icon(app), param.expected);
    EXPECT_EQ(parse_icon_choice(param.contents), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, IconFileReading,
    ::testing::Values(
        ReadingCase{"terminal", R"({"icon":"terminal"})", "terminal"},
        ReadingCase{"default", R"({"icon":"default"})", "default"},
        ReadingCase{"json_white_space", " \t\r\n{ \"icon\"\t:\n\"terminal\" \r}\n\t ", "terminal"},
        ReadingCase{"other_members_ignored", R"({"icon":"terminal","other":1})", "terminal"},
        ReadingCase{"no_icon_member", R"({"other":1})", "default"},
        ReadingCase{"capitalised", R"({"icon":"Terminal"})", "default"},
        ReadingCase{"empty_string", R"({"icon":""})", "default"},
        ReadingCase{"trailing_blank_in_value", R"({"icon":"terminal "})", "default"},
        ReadingCase{"last_duplicate_wins", R"({"icon":"default","icon":"terminal"})", "terminal"},
        ReadingCase{"last_duplicate_wins_swapped", R"({"icon":"terminal","icon":"default"})",
                    "default"},
        ReadingCase{"bare_string", R"("terminal")", "default"},
        ReadingCase{"array", R"(["terminal"])", "default"},
        ReadingCase{"icon_not_a_string", R"({"icon":1})", "default"},
        ReadingCase{"icon_is_null", R"({"icon":null})", "default"},
        ReadingCase{"nested_object", R"({"icon":{"icon":"terminal"}})", "default"},
        ReadingCase{"byte_order_mark", "\xEF\xBB\xBF{\"icon\":\"terminal\"}", "default"},
        ReadingCase{"trailing_character", R"({"icon":"terminal"}x)", "default"},
        ReadingCase{"trailing_nul", std::string(R"({"icon":"terminal"})") + '\0', "default"},
        ReadingCase{"trailing_vertical_tab", "{\"icon\":\"terminal\"}\v", "default"},
        ReadingCase{"non_breaking_space_around", "\xC2\xA0{\"icon\":\"terminal\"}", "default"},
        ReadingCase{"two_values", R"({"icon":"terminal"} {})", "default"},
        ReadingCase{"empty", "", "default"},
        ReadingCase{"invalid_utf8_in_other_member", "{\"icon\":\"terminal\",\"x\":\"\xFF\"}",
                    "default"},
        ReadingCase{"overlong_utf8", "{\"icon\":\"terminal\",\"x\":\"\xC0\xAF\"}", "default"},
        ReadingCase{"surrogate_utf8", "{\"icon\":\"terminal\",\"x\":\"\xED\xA0\x80\"}", "default"},
        ReadingCase{"valid_utf8_elsewhere",
                    "{\"icon\":\"terminal\",\"x\":\"\xC3\xA9\xF0\x9F\x99\x82\"}", "terminal"},
        ReadingCase{"escaped_value", R"({"icon":"termin\u0061l"})", "terminal"},
        ReadingCase{"unterminated", R"({"icon":"terminal")", "default"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Reading a missing file must not create its directory as a side effect.
TEST(IconFileReading, MissingOrUnreadableFileReadsDefaultAndCreatesNothing) {
    TemporaryDirectory dir;
    const fs::path config = dir.path() / "missing" / "com.dovrel.app";
    FakeApplication app(config);
    EXPECT_EQ(load_saved_icon(app), "default");
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    // With no configuration directory, there is no path and the choice reads as "default".
    FakeApplication no_dir(std::nullopt);
    EXPECT_EQ(load_saved_icon(no_dir), "default");
    EXPECT_FALSE(icon_config_path(no_dir).has_value());

    // A directory standing in the file's place.
    FakeApplication directory_in_place(dir.path());
    // A directory named icon.json cannot be read as a file, so the choice falls back to "default".
    fs::create_directory(dir.path() / "icon.json");
    EXPECT_EQ(load_saved_icon(directory_in_place), "default");
}

// The 4096-byte prior content is longer than either object, so the exact sizes (19 for the
// terminal object, 18 for the default one) prove that the old bytes were truncated and not
// overwritten in place.
TEST(IconFileWriting, WritesExactlyTheCompactObjectWhateverWasThere) {
    for (const std::string& before :
         std::vector<std::string>{"", R"({"icon":"terminal"})", std::string(4096, 'x')}) {
        TemporaryDirectory dir;
        FakeApplication app(dir.path());
        const fs::path file = dir.path() / "icon.json";
        if (!before.empty()) {
            write_file(file, before);
        }
        ASSERT_TRUE(save_icon(app, "terminal").has_value());
        EXPECT_EQ(read_file(file), R"({"icon":"terminal"})");
        EXPECT_EQ(fs::file_size(file), 19U);
        ASSERT_TRUE(save_icon(app, "default").has_value());
        EXPECT_EQ(read_file(file), R"({"icon":"default"})");
        EXPECT_EQ(fs::file_size(file), 18U);
        // Nothing but the file is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// The three missing levels a/b/... are created on the first save, and the load reads the saved
// value back.
TEST(IconFileWriting, CreatesMissingDirectories) {
    TemporaryDirectory dir;
    const fs::path config = dir.path() / "a" / "b" / "com.dovrel.app";
    FakeApplication app(config);
    ASSERT_TRUE(save_icon(app, "terminal").has_value());
    EXPECT_EQ(read_file(config / "icon.json"), R"({"icon":"terminal"})");
    EXPECT_EQ(load_saved_icon(app), "terminal");
}

// The first block puts a regular file where a parent directory is needed, which gives ENOTDIR. The
// second makes the configuration directory itself that file, which gives EEXIST. Both saves fail
// and leave that file's contents unchanged.
TEST(IconFileWriting, RegularFileWhereTheDirectoryBelongsGivesTheSystemErrorText) {
    TemporaryDirectory dir;
    write_file(dir.path() / "config", "not a directory");
    {
        FakeApplication app(dir.path() / "config" / "com.dovrel.app");
        auto result = save_icon(app, "terminal");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "Not a directory (os error 20)");
        EXPECT_EQ(load_saved_icon(app), "default");
    }
    {
        FakeApplication app(dir.path() / "config");
        auto result = save_icon(app, "terminal");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "File exists (os error 17)");
    }
    EXPECT_EQ(read_file(dir.path() / "config"), "not a directory");
}

// With no directory, the error is a fixed message rather than an OS error text.
TEST(IconFileWriting, NoConfigurationDirectory) {
    FakeApplication app(std::nullopt);
    auto result = save_icon(app, "terminal");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "no app config dir");
}

// The root user ignores permission bits, so this check only holds for other users.
TEST(IconFileWriting, UnwritableDirectoryKeepsTheOldChoice) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes through directory permissions";
    }
    TemporaryDirectory dir;
    FakeApplication app(dir.path());
    ASSERT_TRUE(save_icon(app, "terminal").has_value());
    // Read and execute only: the directory can be listed and entered, but no file can be created
    // or renamed in it.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto result = save_icon(app, "default");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Permission denied (os error 13)");
    EXPECT_EQ(load_saved_icon(app), "terminal");
}

// A writer killed at any point leaves the old file or the new one, never a cut-short one.
TEST(IconFileWriting, KilledWriterAlwaysLeavesAValidFile) {
    // The fixed seed 12345 makes the kill delays the same on every run. Each of the 60 rounds
    // kills a child after between 0 and 3000 microseconds.
    TemporaryDirectory dir;
    const fs::path file = dir.path() / "icon.json";
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    for (int round = 0; round < 60; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves in an endless loop, alternating the two values, and never returns into
        // gtest; only the SIGKILL ends it.
        if (child == 0) {
            FakeApplication app(dir.path());
            for (unsigned i = 0;; ++i) {
                (void)save_icon(app, (i % 2U) != 0U ? "terminal" : "default");
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Every round shares one directory, so once a file exists, later rounds inspect the file
        // that the latest writer left.
        if (!fs::exists(file)) {
            continue;  // killed before its first rename
        }
        const std::string contents = read_file(file);
        EXPECT_TRUE(contents == R"({"icon":"terminal"})" || contents == R"({"icon":"default"})")
            << "round " << round << ": " << contents;
    }
}

}  // namespace
}  // namespace dovrel
