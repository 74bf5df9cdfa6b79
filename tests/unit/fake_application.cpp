/*
 * Filesystem helpers for the tests: a uniquely named temporary directory that exists as long as
 * its object, and a reader that returns a file's bytes unchanged.
 */
#include "fake_application.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace dovrel::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dovrel-test-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in the buffer itself, so pattern names the real
    // directory only after it succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // Owner access is restored first so remove_all can enter directories a test made read-only;
    // errors go to ignored instead of being thrown.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace dovrel::testing
