// The basic URL parser, the URL serializer and the public URL value.

#include "window_shell/url.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/url_parser.hpp"

namespace window_shell {

// Builds Url values from records and reads records back out of them.
struct UrlAccess {
    // Serializes the record once and copies every component boundary from that serialization, so a
    // Url's accessors only slice its href and never reparse it.
    static Url build(const url_internal::UrlRecord& record);
    // Rebuilds a record by slicing the href at the stored boundaries; it is the inverse of build,
    // so build(record(u)) gives back the same href.
    static url_internal::UrlRecord record(const Url& url);
};

namespace url_internal {
namespace {

// Returned by the reader for any position outside the input, including -1 after a rewind at the
// start; real bytes are read as 0..255, so END never equals a byte.
constexpr int END = -1;

using Segments = std::vector<std::string>;

bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_alphanumeric(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
// Folds only 'A'..'Z'; digits, punctuation and bytes at or above 0x80 pass through unchanged.
char ascii_lower(int c) {
    return static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
}

// Only `text` is folded, so `lower` must already be lowercase: "%2E" matches "%2e", but passing
// "%2E" as `lower` would match nothing.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i])
            return false;
    }
    return true;
}

// Accepts both ':' and '|' as the second byte, so "C|" counts here but not as a normalized drive
// letter.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && text[1] == ':';
}

// "c:", "c:/x", "c:?q" and "c:#f" qualify; "c:x" does not, because the third byte must end the
// segment.
bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    if (text.size() == 2)
        return true;
    const char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Percent-encoded dots count in any case, so "%2E" is a single-dot segment just like ".".
bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || equals_ignoring_case(segment, "%2e");
}

// Covers each mix of a literal and an encoded dot, for example ".%2E" and "%2e.".
bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
           equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

// A password with an empty username still counts, so the serializer writes the '@' for it.
bool includes_credentials(const UrlRecord& url) {
    return !url.username.empty() || !url.password.empty();
}

// The path variant holds a string for an opaque path and a segment list otherwise; this tests
// which one is held.
bool has_opaque_path(const UrlRecord& url) {
    return std::holds_alternative<std::string>(url.path);
}

// The list form of the path. The parser meets an opaque path here only when a caller runs a path
// state over a record that has one; the list then starts empty rather than failing.
Segments& segments(UrlRecord& url) {
    if (!std::holds_alternative<Segments>(url.path))
        url.path = Segments{};
    return std::get<Segments>(url.path);
}

// A file URL whose only segment is a normalized drive letter such as "C:" keeps it, so ".." cannot
// climb above the drive; on an empty list nothing happens.
void shorten_path(UrlRecord& url) {
    Segments& path = segments(url);
    if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
        return;
    }
    if (!path.empty())
        path.pop_back();
}

// The byte is read as unsigned so that bytes at or above 0x80 are not taken as controls; 0x20
// itself is the space.
bool is_c0_control_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// The input the state machine reads: without leading and trailing C0 controls and spaces (unless
// a setter runs it), without tabs and newlines, and as UTF-8.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
    // Trimming happens only when run_parser passes true, which it does only without a state
    // override.
    if (trim) {
        while (!input.empty() && is_c0_control_or_space(input.front()))
            input.remove_prefix(1);
        while (!input.empty() && is_c0_control_or_space(input.back()))
            input.remove_suffix(1);
    }
    // One pass without branches, so it stays cheap on long inputs.
    unsigned tab_or_newline_seen = 0;
    // OR-ing every byte leaves bit 0x80 set exactly when some byte is non-ASCII.
    unsigned high_bits = 0;
    for (char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        tab_or_newline_seen |= static_cast<unsigned>(byte == '\t') |
                               static_cast<unsigned>(byte == '\n') |
                               static_cast<unsigned>(byte == '\r');
        high_bits |= byte;
    }
    const bool has_tab_or_newline = tab_or_newline_seen != 0;
    const bool has_non_ascii = (high_bits & 0x80U) != 0;
    // An all-ASCII input is always valid UTF-8, so the costlier check runs only when a high byte
    // was seen.
    const bool invalid = has_non_ascii && !is_valid_utf8(input);
    // The common case returns a view into the caller's input with no copy; otherwise the result
    // views `storage`, which must outlive it.
    if (!has_tab_or_newline && !invalid)
        return input;
    if (has_tab_or_newline) {
        // The copy can only shrink, since tabs and newlines are dropped, so reserving the input's
        // size is enough for it.
        storage.reserve(input.size());
        for (char c : input) {
            if (!is_tab_or_newline(c))
                storage += c;
        }
    } else {
        // Invalid UTF-8 with no tabs still needs a writable copy for the rewrite below.
        storage.assign(input);
    }
    if (invalid)
        storage = to_valid_utf8(storage);
    return storage;
}

// Every parser error message carries the "invalid URL: " prefix.
std::unexpected<Error> failure(std::string_view what) {
    return make_error("invalid URL: " + std::string(what));
}

// The result of one run of the state machine: an error for the standard's failure, false for an
// early return that leaves the record as it was, true otherwise.
Result<bool> run_parser(std::string_view raw_input, const UrlRecord* base, UrlRecord& url,
                        std::optional<ParserState> state_override) {
    // Owns the rewritten input when prepare_input has to copy it; `input` may view it, so it must
    // live for the whole run.
    std::string storage;
    // A state override means a setter is running, and setters keep leading and trailing spaces in
    // their values.
    const std::string_view input = prepare_input(raw_input, !state_override, storage);
    const auto size = static_cast<std::ptrdiff_t>(input.size());
    // Any position outside the input reads as END, so states can look one byte ahead or behind
    // without their own bounds checks.
    const auto at = [&](std::ptrdiff_t i) -> int {
        return (i >= 0 && i < size) ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)])
                                    : END;
    };
    // Needs 0 <= i <= size; at i == size it gives an empty view.
    const auto rest_from = [&](std::ptrdiff_t i) {
        return input.substr(static_cast<std::size_t>(i));
    };
    // Runs of bytes a state only copies or encodes are taken whole: the index of the first byte
    // from `from` on that `stops`, or the end.
    const auto run_end = [&](std::ptrdiff_t from, auto stops) {
        std::ptrdiff_t i = from;
        while (i < size && !stops(input[static_cast<std::size_t>(i)]))
            ++i;
        return i;
    };
    // The bytes in [from, to), taken as a view so runs are copied into the buffer in one append.
    const auto slice = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        return input.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };

    // Without an override every parse starts by trying to read a scheme.
    ParserState state = state_override.value_or(ParserState::scheme_start);
    // Holds the text of the part being read: the scheme, the credentials or host, the file host,
    // or the current path segment.
    std::string buffer;
    // A second '@' in the authority is kept as "%40" inside the credentials rather than ending
    // them again.
    bool at_sign_seen = false;
    // Set while between '[' and ']', so the colons of a bracketed IPv6 address do not start a
    // port.
    bool inside_brackets = false;
    // After the first ':' in the credentials, every later byte goes to the password.
    bool password_token_seen = false;
    // The port state keeps its digits as a value: a run of leading zeros may be any length.
    bool path_reserved = false;
    bool port_digits_seen = false;
    // Clamped in the port state so that digits past 65535 cannot overflow it.
    std::uint32_t port_value = 0;

    // Whether url's scheme is special, kept up to date wherever the scheme changes.
    bool special = is_special_scheme(url.scheme);

    // Each pass handles the byte at `pointer`; a state that wants the same byte read again by its
    // next state steps `pointer` back one, and a state that eats a run sets it to the run's end
    // minus one.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        const int c = at(pointer);
        switch (state) {
            case ParserState::scheme_start:
                if (is_ascii_alpha(c)) {
                    // Schemes are stored lowercase, so "HTTP:" and "http:" give the same record.
                    buffer += ascii_lower(c);
                    state = ParserState::scheme;
                } else if (!state_override) {
                    // Stepping back lets the no-scheme state read this same first byte.
                    state = ParserState::no_scheme;
                    --pointer;
                } else {
                    return failure("invalid scheme");
                }
                break;

            case ParserState::scheme:
                if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer += ascii_lower(c);
                } else if (c == ':') {
                    // A setter returns false to refuse a scheme change and leave the record as it
                    // was: it refuses a switch between special and non-special schemes, a switch
                    // to "file" while there are credentials or a port, and any change away from a
                    // file URL with an empty host.
                    if (state_override) {
                        if (special != is_special_scheme(buffer))
                            return false;
                        if ((includes_credentials(url) || url.port) && buffer == "file") {
                            return false;
                        }
                        if (url.scheme == "file" && url.host && url.host->empty())
                            return false;
                    }
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    // Any later branch on `special` must see the new scheme, so the flag is
                    // recomputed here.
                    special = is_special_scheme(url.scheme);
                    if (state_override) {
                        if (url.port && url.port == default_port(url.scheme))
                            url.port.reset();
                        return true;
                    }
                    if (url.scheme == "file") {
                        state = ParserState::file;
                    } else if (special && base != nullptr && base->scheme == url.scheme) {
                        state = ParserState::special_relative_or_authority;
                    } else if (special) {
                        state = ParserState::special_authority_slashes;
                    } else if (at(pointer + 1) == '/') {
                        state = ParserState::path_or_authority;
                        ++pointer;
                    } else {
                        // With no slash after a non-special scheme the path is opaque, as in
                        // "mailto:x".
                        url.path = std::string();
                        state = ParserState::opaque_path;
                    }
                } else if (!state_override) {
                    // No ':' ended the scheme, so the bytes read so far were not one: the buffer
                    // is dropped and `pointer` is reset to -1 so that the loop's step lands on
                    // byte 0 again.
                    buffer.clear();
                    state = ParserState::no_scheme;
                    pointer = -1;
                } else {
                    return failure("invalid scheme");
                }
                break;

            case ParserState::no_scheme:
                // A relative reference with no base cannot be resolved.
                if (base == nullptr)
                    return failure("missing scheme");
                // Against a base with an opaque path only a fragment-only reference works: "#x"
                // against "mailto:a" gives "mailto:a#x".
                if (has_opaque_path(*base)) {
                    if (c != '#')
                        return failure("missing scheme (the base URL has an opaque path)");
                    url.scheme = base->scheme;
                    special = is_special_scheme(url.scheme);
                    url.path = base->path;
                    url.query = base->query;
                    url.fragment = std::string();
                    state = ParserState::fragment;
                } else if (base->scheme != "file") {
                    state = ParserState::relative;
                    --pointer;
                } else {
                    state = ParserState::file;
                    --pointer;
                }
                break;

            case ParserState::special_relative_or_authority:
                // Reading the second slash here as well means the authority state starts right
                // after "//".
                if (c == '/' && at(pointer + 1) == '/') {
                    state = ParserState::special_authority_ignore_slashes;
                    ++pointer;
                } else {
                    state = ParserState::relative;
                    --pointer;
                }
                break;

            case ParserState::path_or_authority:
                if (c == '/') {
                    state = ParserState::authority;
                } else {
                    state = ParserState::path;
                    --pointer;
                }
                break;

            case ParserState::relative:
                // Only the no-scheme and special-relative states lead here, both with a base.
                if (base == nullptr)
                    return failure("missing scheme");
                url.scheme = base->scheme;
                special = is_special_scheme(url.scheme);
                // A leading slash keeps only the base's scheme; every other reference also starts
                // from the base's authority, path and query.
                if (c == '/' || (special && c == '\\')) {
                    state = ParserState::relative_slash;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    url.path = base->path;
                    url.query = base->query;
                    // "?q" keeps the base's path but replaces its query; "#f" keeps both. The
                    // fragment is never copied from the base, so an empty reference gives the base
                    // without its fragment.
                    if (c == '?') {
                        url.query = std::string();
                        state = ParserState::query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = ParserState::fragment;
                    } else if (c != END) {
                        url.query.reset();
                        shorten_path(url);
                        state = ParserState::path;
                        --pointer;
                    }
                }
                break;

            case ParserState::relative_slash:
                if (special && (c == '/' || c == '\\')) {
                    state = ParserState::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = ParserState::authority;
                } else {
                    if (base != nullptr) {
                        url.username = base->username;
                        url.password = base->password;
                        url.host = base->host;
                        url.port = base->port;
                    }
                    state = ParserState::path;
                    --pointer;
                }
                break;

            case ParserState::special_authority_slashes:
                // Special schemes put up with missing slashes: a pair of slashes is skipped here,
                // and anything else is read again as the authority's first byte.
                state = ParserState::special_authority_ignore_slashes;
                if (c == '/' && at(pointer + 1) == '/') {
                    ++pointer;
                } else {
                    --pointer;
                }
                break;

            case ParserState::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = ParserState::authority;
                    --pointer;
                }
                break;

            case ParserState::authority:
                // The buffer holds the text since the previous '@'. For "a:b@c@h" the first '@'
                // gives username "a" and password "b", and the second gives password "b%40c",
                // which leaves "h" for the host.
                if (c == '@') {
                    if (at_sign_seen)
                        (password_token_seen ? url.password : url.username) += "%40";
                    at_sign_seen = true;
                    std::string_view credentials = buffer;
                    if (!password_token_seen) {
                        const auto colon = credentials.find(':');
                        percent_encode_append(url.username, credentials.substr(0, colon),
                                              PercentEncodeSet::userinfo);
                        // Without a colon the whole buffer went to the username, so the password
                        // gets nothing from this '@'.
                        if (colon == std::string_view::npos) {
                            credentials = {};
                        } else {
                            password_token_seen = true;
                            credentials.remove_prefix(colon + 1);
                        }
                    }
                    percent_encode_append(url.password, credentials, PercentEncodeSet::userinfo);
                    buffer.clear();
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (at_sign_seen && buffer.empty())
                        return failure("missing host");
                    // Rewinds to the first byte of the buffered text so the host state reads it
                    // again; the credentials were already taken out. For "h:80/" the buffer has 4
                    // bytes, so 5 steps back plus the loop's step lands on 'h'.
                    pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = ParserState::host;
                } else {
                    // Copies the run of ordinary bytes in one go, then stops one byte early so the
                    // loop's step reaches the delimiter.
                    const auto end = run_end(pointer, [&](char next) {
                        return next == '@' || next == '/' || next == '?' || next == '#' ||
                               (special && next == '\\');
                    });
                    buffer += slice(pointer, end);
                    pointer = end - 1;
                }
                break;

            case ParserState::host:
            case ParserState::hostname:
                // A file URL's host is read by the file-host state, which also turns "localhost"
                // into an empty host.
                if (state_override && url.scheme == "file") {
                    --pointer;
                    state = ParserState::file_host;
                } else if (c == ':' && !inside_brackets) {
                    if (buffer.empty())
                        return failure("missing host");
                    // The hostname setter refuses a value that carries a port; nothing has been
                    // changed at that point.
                    if (state_override == ParserState::hostname)
                        return false;
                    // The second argument is true for non-special schemes; any error from it ends
                    // the whole parse.
                    auto host = parse_host(buffer, !special);
                    if (!host)
                        return std::unexpected(std::move(host.error()));
                    url.host = std::move(*host);
                    buffer.clear();
                    state = ParserState::port;
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    --pointer;
                    if (special && buffer.empty())
                        return failure("missing host");
                    // A setter may not empty the host of a URL that still has credentials or a
                    // port.
                    if (state_override && buffer.empty() &&
                        (includes_credentials(url) || url.port)) {
                        return false;
                    }
                    auto host = parse_host(buffer, !special);
                    if (!host)
                        return std::unexpected(std::move(host.error()));
                    url.host = std::move(*host);
                    buffer.clear();
                    state = ParserState::path_start;
                    if (state_override)
                        return true;
                } else {
                    // The bracket flag is updated only here, so the run below stops at every
                    // bracket and colon to pass each one through this branch.
                    if (c == '[')
                        inside_brackets = true;
                    if (c == ']')
                        inside_brackets = false;
                    // The run starts one byte later so that the current byte, which may be a colon
                    // inside brackets, is copied as it is.
                    const auto end = run_end(pointer + 1, [&](char next) {
                        return next == '[' || next == ']' || next == ':' || next == '/' ||
                               next == '?' || next == '#' || (special && next == '\\');
                    });
                    buffer += slice(pointer, end);
                    pointer = end - 1;
                }
                break;

            case ParserState::port:
                if (is_ascii_digit(c)) {
                    port_digits_seen = true;
                    // Leading zeros are harmless because only the value is kept: "0080" gives 80.
                    port_value = port_value * 10 + static_cast<std::uint32_t>(c - '0');
                    // Past the largest port the value only needs to stay too large.
                    if (port_value > 65535)
                        port_value = 65536;
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                           state_override) {
                    if (port_digits_seen) {
                        if (port_value > 65535)
                            return failure("port out of range");
                        const auto port = static_cast<std::uint16_t>(port_value);
                        url.port = port;
                        if (default_port(url.scheme) == port)
                            url.port.reset();
                        port_digits_seen = false;
                        port_value = 0;
                        if (state_override)
                            return true;
                    }
                    // A setter value with no leading digit, such as "abc", is refused and the port
                    // stays as it was.
                    if (state_override)
                        return false;
                    state = ParserState::path_start;
                    --pointer;
                } else {
                    return failure("invalid port");
                }
                break;

            case ParserState::file:
                url.scheme = "file";
                special = true;
                // Starts from an empty host; the base's host replaces it when a file base applies.
                url.host = std::string();
                if (c == '/' || c == '\\') {
                    state = ParserState::file_slash;
                } else if (base != nullptr && base->scheme == "file") {
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = std::string();
                        state = ParserState::query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = ParserState::fragment;
                    } else if (c != END) {
                        url.query.reset();
                        // A reference that starts with a drive letter, such as "C:/x", replaces
                        // the base's path rather than resolving against it.
                        if (!starts_with_windows_drive_letter(rest_from(pointer))) {
                            shorten_path(url);
                        } else {
                            url.path = Segments{};
                        }
                        state = ParserState::path;
                        --pointer;
                    }
                } else {
                    state = ParserState::path;
                    --pointer;
                }
                break;

            case ParserState::file_slash:
                if (c == '/' || c == '\\') {
                    state = ParserState::file_host;
                } else {
                    if (base != nullptr && base->scheme == "file") {
                        url.host = base->host;
                        const auto* base_path = std::get_if<Segments>(&base->path);
                        if (!starts_with_windows_drive_letter(rest_from(pointer)) &&
                            base_path != nullptr && !base_path->empty() &&
                            is_normalized_windows_drive_letter((*base_path)[0])) {
                            segments(url).push_back((*base_path)[0]);
                        }
                    }
                    state = ParserState::path;
                    --pointer;
                }
                break;

            case ParserState::file_host:
                if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer;
                    if (!state_override && is_windows_drive_letter(buffer)) {
                        // The buffer is kept: the path state takes it as the drive letter.
                        state = ParserState::path;
                    } else if (buffer.empty()) {
                        url.host = std::string();
                        if (state_override)
                            return true;
                        state = ParserState::path_start;
                    } else {
                        auto host = parse_host(buffer, false);
                        if (!host)
                            return std::unexpected(std::move(host.error()));
                        if (*host == "localhost")
                            host->clear();
                        url.host = std::move(*host);
                        if (state_override)
                            return true;
                        buffer.clear();
                        state = ParserState::path_start;
                    }
                } else {
                    // Copies the host text up to the next delimiter in one append.
                    const auto end = run_end(pointer, [](char next) {
                        return next == '/' || next == '\\' || next == '?' || next == '#';
                    });
                    buffer += slice(pointer, end);
                    pointer = end - 1;
                }
                break;

            case ParserState::path_start:
                // Special schemes eat one leading slash or backslash here; any other byte is read
                // again as the start of a segment.
                if (special) {
                    state = ParserState::path;
                    if (c != '/' && c != '\\')
                        --pointer;
                } else if (!state_override && c == '?') {
                    url.query = std::string();
                    state = ParserState::query;
                } else if (!state_override && c == '#') {
                    url.fragment = std::string();
                    state = ParserState::fragment;
                } else if (c != END) {
                    state = ParserState::path;
                    if (c != '/')
                        --pointer;
                } else if (state_override && !url.host) {
                    segments(url).emplace_back();
                }
                break;

            case ParserState::path: {
                if (!path_reserved) {
                    // Each segment ends at a slash or at the end of the path, so the slashes
                    // bound the list; reserving once spares long paths repeated regrowth.
                    path_reserved = true;
                    const std::string_view rest = rest_from(pointer);
                    const std::string_view region =
                        rest.substr(0, state_override ? rest.size() : rest.find_first_of("?#"));
                    std::size_t slashes = 0;
                    for (char next : region) {
                        slashes += static_cast<std::size_t>(next == '/' || next == '\\');
                    }
                    Segments& path = segments(url);
                    path.reserve(path.size() + slashes + 1);
                }
                // A backslash separates segments only for special schemes; elsewhere it stays in
                // the segment.
                const bool slash = c == '/' || (special && c == '\\');
                if (c == END || slash || (!state_override && (c == '?' || c == '#'))) {
                    // ".." drops a segment, and at the end of the path it also leaves an empty one
                    // so the path ends in "/": "/a/b/.." gives "/a/".
                    if (is_double_dot_segment(buffer)) {
                        shorten_path(url);
                        if (!slash)
                            segments(url).emplace_back();
                    } else if (is_single_dot_segment(buffer)) {
                        // "." is skipped, but at the end of the path it leaves an empty segment:
                        // "/a/." gives "/a/".
                        if (!slash)
                            segments(url).emplace_back();
                    } else {
                        Segments& path = segments(url);
                        // Only the first segment of a file path is taken as a drive, and "C|" is
                        // stored as "C:".
                        if (url.scheme == "file" && path.empty() &&
                            is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        path.push_back(std::move(buffer));
                    }
                    // The buffer was moved from, so it is cleared before the next segment builds
                    // in it.
                    buffer.clear();
                    if (c == '?') {
                        url.query = std::string();
                        state = ParserState::query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = ParserState::fragment;
                    }
                } else {
                    // Percent-encodes the segment's bytes up to the next separator in one call.
                    const auto end = run_end(pointer, [&](char next) {
                        return next == '/' || (special && next == '\\') ||
                               (!state_override && (next == '?' || next == '#'));
                    });
                    percent_encode_append(buffer, slice(pointer, end), PercentEncodeSet::path);
                    pointer = end - 1;
                }
                break;
            }

            case ParserState::opaque_path:
                // A path setter can run this state over a list path, so the path is made a string
                // first.
                if (!std::holds_alternative<std::string>(url.path))
                    url.path = std::string();
                if (c == '?') {
                    url.query = std::string();
                    state = ParserState::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = ParserState::fragment;
                } else if (c == ' ') {
                    // A space just before the query or fragment would otherwise end the path in
                    // a space, which the next parse would strip.
                    const int next = at(pointer + 1);
                    // "a b?x" keeps its space as " ", but "a ?x" writes "%20" because the space
                    // comes right before '?'.
                    std::get<std::string>(url.path) += (next == '?' || next == '#') ? "%20" : " ";
                } else if (c != END) {
                    // The bytes up to the next '?', '#' or space are encoded with the C0 control
                    // set in one call.
                    const auto end = run_end(pointer, [](char next) {
                        return next == '?' || next == '#' || next == ' ';
                    });
                    percent_encode_append(std::get<std::string>(url.path), slice(pointer, end),
                                          PercentEncodeSet::c0_control);
                    pointer = end - 1;
                }
                break;

            case ParserState::query: {
                if (!url.query)
                    url.query.emplace();
                const std::string_view rest = rest_from(pointer);
                // Under an override a '#' belongs to the query and is encoded, since a search
                // setter must not start a fragment.
                const std::size_t end = state_override ? std::string_view::npos : rest.find('#');
                percent_encode_append(
                    *url.query, rest.substr(0, end),
                    special ? PercentEncodeSet::special_query : PercentEncodeSet::query);
                if (end == std::string_view::npos) {
                    // The rest of the input is used up, so setting `pointer` to size ends the
                    // loop.
                    pointer = size;
                } else {
                    // `pointer` now rests on the '#', and the loop's step moves past it, so the
                    // fragment starts after it.
                    pointer += static_cast<std::ptrdiff_t>(end);
                    url.fragment = std::string();
                    state = ParserState::fragment;
                }
                break;
            }

            case ParserState::fragment:
                if (!url.fragment)
                    url.fragment.emplace();
                // A fragment runs to the end of the input, so the rest is encoded in one call.
                percent_encode_append(*url.fragment, rest_from(pointer),
                                      PercentEncodeSet::fragment);
                pointer = size;
                break;
        }
        // The END position is handled too; the loop stops only when no state stepped back from it.
        if (pointer >= size)
            break;
    }
    return true;
}

// Positions in the serialized href. Each start/end pair bounds a component without its
// punctuation, an absent component gets an empty range where it would sit, and search_start and
// hash_start fall on the '?' and '#' themselves.
struct Offsets {
    std::size_t scheme_end = 0;
    std::size_t username_start = 0, username_end = 0;
    std::size_t password_start = 0, password_end = 0;
    std::size_t host_start = 0, host_end = 0;
    std::size_t port_start = 0, port_end = 0;
    std::size_t path_start = 0, path_end = 0;
    std::size_t search_start = 0, search_end = 0;
    std::size_t hash_start = 0;
};

// A list path writes '/' before each segment, so an empty list writes nothing.
void append_path(std::string& out, const UrlRecord& url) {
    if (const auto* opaque = std::get_if<std::string>(&url.path)) {
        out += *opaque;
        return;
    }
    for (const std::string& segment : std::get<Segments>(url.path)) {
        out += '/';
        out += segment;
    }
}

std::size_t serialized_size(const UrlRecord& url) {
    // The 16 covers the fixed punctuation: ':', "//", the password ':', '@', ':' and five port
    // digits, and "/.", which is 13 bytes at most.
    std::size_t size = url.scheme.size() + url.username.size() + url.password.size() + 16;
    if (url.host)
        size += url.host->size();
    if (const auto* opaque = std::get_if<std::string>(&url.path)) {
        size += opaque->size();
    } else {
        for (const std::string& segment : std::get<Segments>(url.path))
            size += segment.size() + 1;
    }
    if (url.query)
        size += url.query->size() + 1;
    if (url.fragment)
        size += url.fragment->size() + 1;
    return size;
}

std::string serialize_with_offsets(const UrlRecord& url, bool exclude_fragment, Offsets& offsets) {
    std::string out;
    out.reserve(serialized_size(url));
    out += url.scheme;
    offsets.scheme_end = out.size();
    out += ':';
    if (url.host) {
        out += "//";
        offsets.username_start = out.size();
        out += url.username;
        offsets.username_end = out.size();
        // With no password its range is empty and sits at the end of the username.
        offsets.password_start = offsets.password_end = out.size();
        if (!url.password.empty()) {
            out += ':';
            offsets.password_start = out.size();
            out += url.password;
            offsets.password_end = out.size();
        }
        if (includes_credentials(url))
            out += '@';
        offsets.host_start = out.size();
        out += *url.host;
        offsets.host_end = out.size();
        offsets.port_start = offsets.port_end = out.size();
        if (url.port) {
            out += ':';
            offsets.port_start = out.size();
            out += std::to_string(*url.port);
            offsets.port_end = out.size();
        }
    } else {
        // Without a host every authority range is empty and sits right after the scheme's ':'.
        offsets.username_start = offsets.username_end = offsets.password_start =
            offsets.password_end = offsets.host_start = offsets.host_end = offsets.port_start =
                offsets.port_end = out.size();
        // Without it a path starting with an empty segment would read back as a host.
        const auto* path = std::get_if<Segments>(&url.path);
        if (path != nullptr && path->size() > 1 && (*path)[0].empty())
            out += "/.";
    }
    offsets.path_start = out.size();
    append_path(out, url);
    offsets.path_end = out.size();
    // Starts before the '?', so a search range of length 1 means an empty query.
    offsets.search_start = out.size();
    if (url.query) {
        out += '?';
        out += *url.query;
    }
    offsets.search_end = out.size();
    offsets.hash_start = out.size();
    // Offsets are filled in the same way either way; only the fragment text is left out.
    if (!exclude_fragment && url.fragment) {
        out += '#';
        out += *url.fragment;
    }
    return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// "file" and the non-special schemes have no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

Result<UrlRecord> basic_parse(std::string_view input, const UrlRecord* base) {
    UrlRecord url;
    auto result = run_parser(input, base, url, std::nullopt);
    if (!result)
        return std::unexpected(std::move(result.error()));
    return url;
}

// An early return and a failure both come back as false, so the value is true only when the run
// finished or the setter accepted; an error is never returned.
Result<bool> basic_parse_with_override(std::string_view input, UrlRecord& url,
                                       ParserState state_override) {
    auto result = run_parser(input, nullptr, url, state_override);
    return result.has_value() && *result;
}

std::string serialize(const UrlRecord& url, bool exclude_fragment) {
    Offsets offsets;
    return serialize_with_offsets(url, exclude_fragment, offsets);
}

// Writes only the path, in the form its serialization takes inside the href.
std::string serialize_path(const UrlRecord& url) {
    std::string out;
    append_path(out, url);
    return out;
}

Url to_url(const UrlRecord& record) {
    return UrlAccess::build(record);
}

UrlRecord to_record(const Url& url) {
    return UrlAccess::record(url);
}

}  // namespace url_internal

using url_internal::UrlRecord;

// The port is kept as a number as well, and the flags record what the href alone cannot show, such
// as an empty query or fragment versus none.
Url UrlAccess::build(const UrlRecord& record) {
    url_internal::Offsets offsets;
    Url url;
    url.href_ = url_internal::serialize_with_offsets(record, false, offsets);
    url.scheme_end_ = offsets.scheme_end;
    url.username_start_ = offsets.username_start;
    url.username_end_ = offsets.username_end;
    url.password_start_ = offsets.password_start;
    url.password_end_ = offsets.password_end;
    url.host_start_ = offsets.host_start;
    url.host_end_ = offsets.host_end;
    url.port_start_ = offsets.port_start;
    url.port_end_ = offsets.port_end;
    url.path_start_ = offsets.path_start;
    url.path_end_ = offsets.path_end;
    url.search_start_ = offsets.search_start;
    url.search_end_ = offsets.search_end;
    url.hash_start_ = offsets.hash_start;
    url.port_number_ = record.port;
    url.has_host_ = record.host.has_value();
    url.has_query_ = record.query.has_value();
    url.has_fragment_ = record.fragment.has_value();
    url.opaque_path_ = url_internal::has_opaque_path(record);
    url.special_ = url_internal::is_special_scheme(record.scheme);
    return url;
}

UrlRecord UrlAccess::record(const Url& url) {
    const std::string_view href = url.href_;
    const auto part = [&](std::size_t start, std::size_t end) {
        return std::string(href.substr(start, end - start));
    };
    UrlRecord record;
    record.scheme = part(0, url.scheme_end_);
    record.username = part(url.username_start_, url.username_end_);
    record.password = part(url.password_start_, url.password_end_);
    // An empty host range is read as the empty host only when has_host_ says one exists; otherwise
    // the host stays absent.
    if (url.has_host_)
        record.host = part(url.host_start_, url.host_end_);
    record.port = url.port_number_;
    const std::string_view path = href.substr(url.path_start_, url.path_end_ - url.path_start_);
    if (url.opaque_path_) {
        record.path = std::string(path);
    } else {
        // Every segment was written after a '/', and none holds one.
        url_internal::Segments segments;
        // Starting at 1 skips the leading '/'; because the test is <=, a trailing '/' gives a
        // final empty segment: "/a//b/" gives ["a", "", "b", ""], and "" gives no segments.
        std::size_t start = 1;
        while (start <= path.size()) {
            const auto slash = path.find('/', start);
            const auto end = slash == std::string_view::npos ? path.size() : slash;
            segments.emplace_back(path.substr(start, end - start));
            start = end + 1;
        }
        record.path = std::move(segments);
    }
    if (url.has_query_)
        record.query = part(url.search_start_ + 1, url.search_end_);
    if (url.has_fragment_)
        record.fragment = part(url.hash_start_ + 1, href.size());
    return record;
}

std::string_view Url::protocol() const {
    // Includes the ':' after the scheme.
    return std::string_view(href_).substr(0, href_.empty() ? 0 : scheme_end_ + 1);
}

std::string_view Url::scheme() const {
    return std::string_view(href_).substr(0, scheme_end_);
}

std::string_view Url::username() const {
    return std::string_view(href_).substr(username_start_, username_end_ - username_start_);
}

std::string_view Url::password() const {
    return std::string_view(href_).substr(password_start_, password_end_ - password_start_);
}

// Runs to port_end_, so it includes ":port" when a port is present.
std::string_view Url::host() const {
    return std::string_view(href_).substr(host_start_, port_end_ - host_start_);
}

std::string_view Url::hostname() const {
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::port() const {
    return std::string_view(href_).substr(port_start_, port_end_ - port_start_);
}

std::string_view Url::pathname() const {
    return std::string_view(href_).substr(path_start_, path_end_ - path_start_);
}

std::string_view Url::search() const {
    // A query of length 0 prints as "?" only, so both no query and an empty one give "".
    if (search_end_ - search_start_ <= 1)
        return {};
    return std::string_view(href_).substr(search_start_, search_end_ - search_start_);
}

std::string_view Url::hash() const {
    // "#" alone gives "", just as no fragment does.
    if (href_.size() - hash_start_ <= 1)
        return {};
    return std::string_view(href_).substr(hash_start_);
}

bool Url::has_host() const {
    return has_host_;
}
bool Url::has_opaque_path() const {
    return opaque_path_;
}
bool Url::is_special() const {
    return special_;
}

std::string Url::origin() const {
    const std::string_view own_scheme = scheme();
    if (own_scheme == "blob") {
        // A blob URL's origin is that of the URL it wraps, when that is one with a tuple origin.
        const auto inner = parse_url(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https" ||
                      inner->scheme() == "file")) {
            return inner->origin();
        }
        return "null";
    }
    if (own_scheme == "http" || own_scheme == "https" || own_scheme == "ws" ||
        own_scheme == "wss" || own_scheme == "ftp") {
        std::string out(own_scheme);
        out += "://";
        out += host();
        return out;
    }
    return "null";
}

Url Url::with_component(UrlComponent component, std::string_view raw_value) const {
    using url_internal::ParserState;
    using url_internal::PercentEncodeSet;
    // The value is made valid UTF-8 first, because the override runs of the parser skip the
    // trimming but still read UTF-8.
    const std::string checked = url_internal::is_valid_utf8(raw_value)
                                    ? std::string(raw_value)
                                    : url_internal::to_valid_utf8(raw_value);
    std::string_view value = checked;
    // The setter edits a fresh record and builds a new Url from it, so *this is never changed.
    UrlRecord record = UrlAccess::record(*this);
    // URLs without a host, with an empty host, or with the file scheme ignore the username,
    // password and port setters.
    const bool cannot_have_credentials_or_port =
        !record.host || record.host->empty() || record.scheme == "file";
    const auto run = [&](std::string_view input, ParserState state) {
        // A refused value leaves what the run changed before it met the fault, as setters do.
        (void)url_internal::basic_parse_with_override(input, record, state);
    };
    switch (component) {
        case UrlComponent::protocol:
            // The ':' lets the scheme state reach its end branch: "https" is run as "https:", and
            // any text after a colon in the value is ignored.
            run(std::string(value) + ":", ParserState::scheme_start);
            break;
        case UrlComponent::username:
            if (cannot_have_credentials_or_port)
                return *this;
            record.username.clear();
            // Credentials are encoded straight into the record; no parser state runs for them.
            url_internal::percent_encode_append(record.username, value, PercentEncodeSet::userinfo);
            break;
        case UrlComponent::password:
            if (cannot_have_credentials_or_port)
                return *this;
            record.password.clear();
            url_internal::percent_encode_append(record.password, value, PercentEncodeSet::userinfo);
            break;
        case UrlComponent::host:
            // Host and hostname setters do nothing on a URL with an opaque path.
            if (opaque_path_)
                return *this;
            run(value, ParserState::host);
            break;
        case UrlComponent::hostname:
            if (opaque_path_)
                return *this;
            run(value, ParserState::hostname);
            break;
        case UrlComponent::port:
            if (cannot_have_credentials_or_port)
                return *this;
            // An empty port value removes the port without running the parser.
            if (value.empty()) {
                record.port.reset();
            } else {
                run(value, ParserState::port);
            }
            break;
        case UrlComponent::pathname:
            if (opaque_path_)
                return *this;
            // The old segments are cleared so the new value replaces the path rather than adding
            // to it.
            record.path = url_internal::Segments{};
            run(value, ParserState::path_start);
            break;
        case UrlComponent::search:
            // An empty search removes the query; otherwise one leading '?' is dropped and the
            // query is rebuilt from empty.
            if (value.empty()) {
                record.query.reset();
                break;
            }
            if (value.front() == '?')
                value.remove_prefix(1);
            record.query = std::string();
            run(value, ParserState::query);
            break;
        case UrlComponent::hash:
            // An empty hash removes the fragment; otherwise one leading '#' is dropped and the
            // fragment is rebuilt from empty.
            if (value.empty()) {
                record.fragment.reset();
                break;
            }
            if (value.front() == '#')
                value.remove_prefix(1);
            record.fragment = std::string();
            run(value, ParserState::fragment);
            break;
    }
    return UrlAccess::build(record);
}

Result<Url> parse_url(std::string_view input, const Url* base) {
    std::optional<UrlRecord> base_record;
    // The base Url is turned back into a record so the state machine can copy its parts.
    if (base != nullptr)
        base_record = UrlAccess::record(*base);
    auto record = url_internal::basic_parse(input, base_record ? &*base_record : nullptr);
    if (!record)
        return std::unexpected(std::move(record.error()));
    return UrlAccess::build(*record);
}

Result<Url> parse_url(std::string_view input, std::string_view base) {
    // The base string is parsed first with no base of its own; its error is wrapped so it can be
    // told apart from an error in the input.
    auto base_record = url_internal::basic_parse(base, nullptr);
    if (!base_record) {
        return make_error("invalid URL: invalid base URL (" + base_record.error().message + ")");
    }
    auto record = url_internal::basic_parse(input, &*base_record);
    if (!record)
        return std::unexpected(std::move(record.error()));
    return UrlAccess::build(*record);
}

}  // namespace window_shell
