// The icon choice lives only in icon.json: every read goes to the file, every change replaces it.

#include "lib/icon_choice.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <window_shell/error.hpp>

namespace dovrel {
namespace {

constexpr const char* ICON_FILE_NAME = "icon.json";
constexpr const char* ICON_KEY = "icon";
constexpr const char* NO_CONFIG_DIR = "no app config dir";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        // length is the sequence size, and lower and upper bound only its first continuation byte;
        // the defaults 0x80 to 0xBF hold for every later one.
        std::size_t length = 0;
        std::uint32_t lower = 0x80;
        std::uint32_t upper = 0xBF;
        // Lead bytes 0x80 to 0xC1 and 0xF5 upward match no range and fail; C0 and C1 could only
        // begin overlong two-byte forms.
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            // E0 needs a second byte of at least A0, so the overlong E0 9F BF fails while E0 A0 80
            // passes; ED caps it at 9F, which rules out the surrogates from ED A0 80 up.
            if (byte == 0xE0) {
                lower = 0xA0;
            } else if (byte == 0xED) {
                upper = 0x9F;
            }
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            // F0 needs at least 90 to avoid overlong forms, and F4 caps at 8F, so F4 90 80 80,
            // past U+10FFFF, fails.
            if (byte == 0xF0) {
                lower = 0x90;
            } else if (byte == 0xF4) {
                upper = 0x8F;
            }
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (n - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            const std::uint32_t lo = k == 1 ? lower : 0x80;
            const std::uint32_t hi = k == 1 ? upper : 0xBF;
            if (next < lo || next > hi) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::unexpected<std::string> os_error(int code) {
    return std::unexpected(window_shell::os_error_text(code));
}

// Creates `directory` with every missing ancestor. A directory that exists is no failure; any
// other thing in the way is reported with the system's error.
std::expected<void, std::string> create_directory_all(const std::filesystem::path& directory) {
    // An empty path has nothing to create, as when the target has no parent part.
    if (directory.empty()) {
        return {};
    }
    if (::mkdir(directory.c_str(), 0777) == 0) {
        return {};
    }
    const int error = errno;
    struct stat info {};
    // A non-directory with the same name falls through to the next test and is reported as EEXIST.
    if (error == EEXIST && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return {};
    }
    // Only a missing ancestor is repaired; the recursion stops at a path that is its own parent,
    // such as "/".
    if (error != ENOENT || !directory.has_parent_path() || directory.parent_path() == directory) {
        return os_error(error);
    }
    if (auto parent = create_directory_all(directory.parent_path()); !parent) {
        return parent;
    }
    // The retry also accepts a directory that appeared in the meantime.
    if (::mkdir(directory.c_str(), 0777) == 0) {
        return {};
    }
    const int retry_error = errno;
    if (retry_error == EEXIST && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return {};
    }
    return os_error(retry_error);
}

std::string temporary_name_for(const std::filesystem::path& target) {
    std::uint64_t random = 0;
    // A short or failed read falls back to the shifted process id.
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint64_t>(::getpid()) << 20U;
    }
    constexpr const char* DIGITS = "0123456789abcdef";
    std::string suffix;
    // Sixteen hex digits, lowest nibble first, use all 64 bits.
    for (int i = 0; i < 16; ++i) {
        suffix += DIGITS[random & 0xFU];
        random >>= 4U;
    }
    return target.string() + ".tmp-" + suffix;
}

// Replaces `target` so that it holds either its old contents or `contents`, never a cut-short
// mix: write a new file beside it, flush it to disk, then rename it over the old one.
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view contents) {
    const std::string temporary = temporary_name_for(target);
    // O_EXCL makes a clashing name fail instead of reusing another file; the name sits beside the
    // target, so the later rename stays within one directory.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return os_error(errno);
    }
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return os_error(error);
    };
    std::size_t written = 0;
    while (written < contents.size()) {
        // write may store less than asked, so the loop resumes at the unwritten offset and retries
        // when interrupted.
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        // A zero-byte write would never advance, so it ends the loop as a failure.
        if (n == 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return std::unexpected(std::string("failed to write whole buffer"));
        }
        written += static_cast<std::size_t>(n);
    }
    // The data reaches disk before the rename, so the target never names unflushed contents.
    if (::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return os_error(error);
    }
    // rename replaces the target in one step; on failure the temporary is removed and the old file
    // stays.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return os_error(error);
    }
    // Make the rename itself durable; a failure here leaves a valid file either way.
    if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// The whole file, or nothing when it cannot be read (missing, refused, a directory in its place).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        // Reads in 4096-byte blocks until end of file; an interrupted read is retried, and any
        // other error yields nothing, even after partial data.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // An empty file gives an empty string, which parses as invalid and so reads as default.
        if (n == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

}  // namespace

std::optional<std::filesystem::path> icon_config_path(const window_shell::Application& app) {
    // Without a config directory from the shell there is no path, so loads give default and saves
    // fail.
    auto directory = app.application_config_directory();
    if (!directory) {
        return std::nullopt;
    }
    return *directory / ICON_FILE_NAME;
}

IconChoice parse_icon_choice(std::string_view contents) {
    IconChoice fallback(DEFAULT_CHOICE);
    if (!is_valid_utf8(contents)) {
        return fallback;
    }
    // The JSON reader would skip a byte-order mark and stop at a NUL byte as if the text ended
    // there; the file format allows neither.
    if (contents.starts_with("\xEF\xBB\xBF") || contents.find('\0') != std::string_view::npos) {
        return fallback;
    }
    // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
    const auto value = nlohmann::json::parse(contents.begin(), contents.end(), nullptr,
                                             /*allow_exceptions=*/false);
    // Valid JSON that is not an object, such as a bare "terminal" string, still reads as default.
    if (value.is_discarded() || !value.is_object()) {
        return fallback;
    }
    const auto member = value.find(ICON_KEY);
    if (member == value.end() || !member->is_string()) {
        return fallback;
    }
    // Only the exact string counts: "Terminal" or " terminal" give default.
    if (member->get_ref<const std::string&>() == TERMINAL_CHOICE) {
        return IconChoice(TERMINAL_CHOICE);
    }
    return fallback;
}

IconChoice load_saved_icon(const window_shell::Application& app) {
    const auto path = icon_config_path(app);
    if (!path) {
        return IconChoice(DEFAULT_CHOICE);
    }
    auto contents = read_whole_file(*path);
    if (!contents) {
        return IconChoice(DEFAULT_CHOICE);
    }
    return parse_icon_choice(*contents);
}

std::expected<void, std::string> save_icon(const window_shell::Application& app,
                                           std::string_view choice) {
    const auto path = icon_config_path(app);
    if (!path) {
        return std::unexpected(std::string(NO_CONFIG_DIR));
    }
    // The config directory may not exist yet on the first save.
    if (auto created = create_directory_all(path->parent_path()); !created) {
        return created;
    }
    // dump writes compact JSON such as {"icon":"terminal"}, with choice stored as given.
    const nlohmann::json document = {{ICON_KEY, choice}};
    return replace_file(*path, document.dump());
}

}  // namespace dovrel
