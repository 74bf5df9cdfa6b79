// URL patterns: constructor strings, dictionaries, component canonicalization through the URL
// parser, compiling and matching.

#include "window_shell/url_pattern.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url_parser.hpp"
#include "core/url_pattern_internal.hpp"
#include "core/url_pattern_regexp.hpp"

namespace window_shell {

namespace upi = url_pattern_internal;
namespace ui = url_internal;

namespace {

// The enumerator order is the index order shared by field(), both values_of() overloads, the
// exec() target array and the order in which create() pushes compiled components, so reordering
// here would misalign all of them.
enum class ComponentName : std::size_t {
    protocol,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
};
// Must equal the number of ComponentName enumerators, because loops cast every index below it back
// to a ComponentName.
constexpr std::size_t COMPONENT_COUNT = 8;

// The six special schemes, used both for a literal protocol (is_special_scheme) and for testing a
// compiled protocol pattern (matches_special_scheme).
constexpr std::array<std::string_view, 6> SPECIAL_SCHEMES{"ftp",   "file", "http",
                                                          "https", "ws",   "wss"};

// Returns a reference to the member for a name so loops can read or assign components by index;
// hash is returned after the switch so every path yields a reference.
std::optional<std::string>& field(UrlPatternInit& init, ComponentName name) {
    switch (name) {
        case ComponentName::protocol:
            return init.protocol;
        case ComponentName::username:
            return init.username;
        case ComponentName::password:
            return init.password;
        case ComponentName::hostname:
            return init.hostname;
        case ComponentName::port:
            return init.port;
        case ComponentName::pathname:
            return init.pathname;
        case ComponentName::search:
            return init.search;
        case ComponentName::hash:
            break;
    }
    return init.hash;
}

// Every error message from this file goes through here and so starts with the same prefix.
std::string type_error(std::string_view what) {
    return "invalid URL pattern: " + std::string(what);
}

// --- Canonicalization of component values through the URL parser ---

Result<std::string> canonicalize_protocol(std::string_view value) {
    // An empty protocol stays empty without a parse, since an empty scheme cannot be parsed.
    if (value.empty()) {
        return std::string();
    }
    // Appending "://dummy.invalid/" makes the value the scheme of a whole URL, so the parser's
    // scheme rules decide validity and casing; any parse failure becomes an error naming the
    // value.
    auto parsed = ui::basic_parse(std::string(value) + "://dummy.invalid/", nullptr);
    if (!parsed) {
        return make_error(type_error("invalid protocol '" + std::string(value) + "'"));
    }
    return std::move(parsed->scheme);
}

// Percent-encodes with the userinfo set and never fails; an empty value gives an empty string.
Result<std::string> canonicalize_userinfo(std::string_view value) {
    std::string out;
    ui::percent_encode_append(out, value, ui::PercentEncodeSet::userinfo);
    return out;
}

// Username and password share the userinfo encode set, so they canonicalize identically.
Result<std::string> canonicalize_username(std::string_view value) {
    return canonicalize_userinfo(value);
}

Result<std::string> canonicalize_password(std::string_view value) {
    return canonicalize_userinfo(value);
}

// A special URL as the record a host is parsed into, so that the host is a domain (lowercased,
// IDNA-mapped) unless a non-special protocol says otherwise.
Result<std::string> canonicalize_hostname_for(std::string_view value,
                                              std::optional<std::string_view> protocol) {
    // An empty hostname is returned as is, without a parse.
    if (value.empty()) {
        return std::string();
    }
    ui::UrlRecord dummy;
    dummy.scheme = "https";
    dummy.host = "dummy.invalid";
    dummy.path = std::vector<std::string>{""};
    // A present, non-empty protocol replaces the https scheme, so a non-special protocol changes
    // how the host is parsed; an absent or empty one keeps it special.
    if (protocol && !protocol->empty()) {
        dummy.scheme = std::string(*protocol);
    }
    // A false result (failure or the parser returning early) is treated like a failure, so only a
    // host the parser actually accepted is returned.
    auto parsed = ui::basic_parse_with_override(value, dummy, ui::ParserState::hostname);
    if (!parsed || !*parsed) {
        return make_error(type_error("invalid hostname '" + std::string(value) + "'"));
    }
    // A successful run leaves the canonical host in the record; an absent host yields the empty
    // string.
    return dummy.host.value_or("");
}

Result<std::string> canonicalize_hostname(std::string_view value) {
    return canonicalize_hostname_for(value, std::nullopt);
}

// Accepts only ASCII hex digits, "[", "]" and ":" and lowercases A-F, e.g. "[::AB]" becomes
// "[::ab]"; the structure of the address is not checked here.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    for (const char c : value) {
        const auto code_point = static_cast<unsigned char>(c);
        if (!upi::is_ascii_hex_digit(code_point) && c != '[' && c != ']' && c != ':') {
            return make_error(type_error("invalid IPv6 hostname '" + std::string(value) + "'"));
        }
        // Only ASCII uppercase can reach this point as a letter, since every other letter fails
        // the character check above.
        result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return result;
}

// The port is parsed in a record whose scheme is the given protocol, or empty when none is given,
// so the parser's handling of that scheme's default port applies.
Result<std::string> canonicalize_port_for(std::string_view value,
                                          std::optional<std::string_view> protocol) {
    if (value.empty()) {
        return std::string();
    }
    ui::UrlRecord dummy;
    if (protocol) {
        dummy.scheme = std::string(*protocol);
    }
    // A failure or a false result from the port override is reported as an invalid port.
    auto parsed = ui::basic_parse_with_override(value, dummy, ui::ParserState::port);
    if (!parsed || !*parsed) {
        return make_error(type_error("invalid port '" + std::string(value) + "'"));
    }
    // An absent port after a successful parse becomes the empty string; otherwise the number is
    // printed in decimal, e.g. "080" yields "80".
    return dummy.port ? std::to_string(*dummy.port) : std::string();
}

Result<std::string> canonicalize_port(std::string_view value) {
    return canonicalize_port_for(value, std::nullopt);
}

Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    // The parser would put a "/" in front of a relative piece and collapse a leading dot
    // segment; a throwaway "/-" in front prevents both and is cut off again.
    const bool leading_slash = value.front() == '/';
    // Example: "a/b" becomes "/-a/b", serializes as "/-a/b" and loses its first two bytes to give
    // "a/b"; "./x" keeps its dot because "-." is not a dot segment.
    std::string modified = leading_slash ? "" : "/-";
    modified += value;
    ui::UrlRecord dummy;
    // Only a failed parse is an error here; the path is serialized from whatever the run left in
    // the record.
    auto parsed = ui::basic_parse_with_override(modified, dummy, ui::ParserState::path_start);
    if (!parsed) {
        return make_error(type_error("invalid pathname '" + std::string(value) + "'"));
    }
    std::string result = ui::serialize_path(dummy);
    if (!leading_slash) {
        // The min() keeps erase() within the string if the serialized path is shorter than the two
        // added bytes.
        result.erase(0, std::min<std::size_t>(2, result.size()));
    }
    return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    ui::UrlRecord dummy;
    // Setting the path to the string alternative makes it opaque, so the opaque-path state appends
    // the encoded input to it.
    dummy.path = std::string();
    auto parsed = ui::basic_parse_with_override(value, dummy, ui::ParserState::opaque_path);
    if (!parsed) {
        return make_error(type_error("invalid pathname '" + std::string(value) + "'"));
    }
    return ui::serialize_path(dummy);
}

Result<std::string> canonicalize_search(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    ui::UrlRecord dummy;
    // The query starts as an empty string so the query state has something to append to; the
    // result carries no leading "?".
    dummy.query = std::string();
    auto parsed = ui::basic_parse_with_override(value, dummy, ui::ParserState::query);
    if (!parsed) {
        return make_error(type_error("invalid search '" + std::string(value) + "'"));
    }
    return dummy.query.value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    ui::UrlRecord dummy;
    // The fragment starts present and empty so the fragment state appends the encoded input to it;
    // the result carries no leading "#".
    dummy.fragment = std::string();
    auto parsed = ui::basic_parse_with_override(value, dummy, ui::ParserState::fragment);
    if (!parsed) {
        return make_error(type_error("invalid hash '" + std::string(value) + "'"));
    }
    return dummy.fragment.value_or("");
}

// A linear, case-sensitive comparison against the six special schemes, so "HTTP" is not special
// here.
bool is_special_scheme(std::string_view scheme) {
    for (const std::string_view special : SPECIAL_SCHEMES) {
        if (scheme == special) {
            return true;
        }
    }
    return false;
}

// --- Components ---

bool has_line_terminator(std::string_view value) {
    // Reports whether the text contains any of the four characters that the regexp "." does not
    // match, so the shortcut agrees with the regexp.
    const char* data = value.data();
    const std::size_t size = value.size();
    if (size == 0) {
        return false;
    }
    // The one-byte terminators are found with two memchr scans before the slower three-byte
    // search.
    if (std::memchr(data, '\n', size) != nullptr || std::memchr(data, '\r', size) != nullptr) {
        return true;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    const void* found = std::memchr(data, 0xE2, size);
    while (found != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        // at + 2 < size ensures both following bytes exist; e.g. in "a\xE2\x80\xA8" (size 4) at is
        // 1, 3 < 4 holds and the bytes match, so it returns true.
        if (at + 2 < size && data[at + 1] == '\x80' &&
            (data[at + 2] == '\xA8' || data[at + 2] == '\xA9')) {
            return true;
        }
        // The search resumes one byte past the last E2, so overlapping candidates like E2 E2 80 A8
        // are still found.
        found = std::memchr(data + at + 1, 0xE2, size - at - 1);
    }
    return false;
}

// Most components are plain text, a lone "*", or text around one "*" ("/*", "*.example.com");
// test() answers those by comparing affixes, with the regexp's exact meaning ("*" is ".*", and
// "." excludes the four line terminators).
struct Shortcut {
    // When false, Component::test falls back to the compiled regexp.
    bool usable = false;
    // Set once one full wildcard has been taken in; without it, before holds the whole literal
    // text.
    bool wildcard = false;
    std::string before;
    std::string after;

    // Without a wildcard the value must equal the text exactly; with one, the value must be long
    // enough that the affixes do not overlap, and the part between them must hold no line
    // terminator, e.g. before "/" and after "" accept "/a/b" with middle "a/b".
    bool test(std::string_view value) const {
        if (!wildcard) {
            return value == before;
        }
        return value.size() >= before.size() + after.size() && value.starts_with(before) &&
               value.ends_with(after) &&
               !has_line_terminator(
                   value.substr(before.size(), value.size() - before.size() - after.size()));
    }
};

// Builds a shortcut only for case-sensitive parts with no modifiers made of fixed text and at most
// one full wildcard; anything else returns it unusable, e.g. fixed "a", wildcard with prefix "b"
// and suffix "c", then fixed "d" gives before "ab", after "cd".
Shortcut shortcut_of(const std::vector<upi::Part>& parts, const upi::PatternOptions& options) {
    Shortcut shortcut;
    if (options.ignore_case) {
        return shortcut;
    }
    for (const upi::Part& part : parts) {
        if (part.modifier != upi::PartModifier::none) {
            return shortcut;
        }
        // Fixed text goes to before until the wildcard is seen and to after from then on.
        std::string& side = shortcut.wildcard ? shortcut.after : shortcut.before;
        if (part.type == upi::PartType::fixed_text) {
            side += part.value;
        } else if (part.type == upi::PartType::full_wildcard && !shortcut.wildcard) {
            side += part.prefix;
            shortcut.wildcard = true;
            // Assigning is enough because after is still empty when the first wildcard arrives.
            shortcut.after = part.suffix;
        } else {
            return shortcut;
        }
    }
    shortcut.usable = true;
    return shortcut;
}

// One compiled component: its pattern string for the getters, its regexp, its named groups with
// their capture numbers, and a shortcut that may spare the regexp in test().
struct Component {
    std::string pattern_string;
    upi::Regexp regexp;
    std::vector<std::string> group_names;
    // Zero means the name's group offset matched no capture of the compiled regexp.
    std::vector<std::size_t> group_numbers;  // the capture number of each name
    bool has_regexp_groups = false;
    Shortcut shortcut;

    // The shortcut is used whenever usable; exec() always runs the regexp because it needs
    // captures.
    bool test(std::string_view value) const {
        return shortcut.usable ? shortcut.test(value) : regexp.test(value);
    }
};

// Parses the component into parts, generates regexp source, compiles it, then maps each group's
// source offset to a capture number; any failure from the parse or the compile is returned as its
// error.
Result<Component> compile_component(std::string_view input, upi::EncodingCallback encode,
                                    const upi::PatternOptions& options) {
    auto parts = upi::parse_pattern_string(input, options, encode);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    upi::GeneratedRegexp generated = upi::generate_regexp(*parts, options);
    // Case-insensitive matching is chosen only by the options passed in, which create() sets per
    // component.
    auto regexp = upi::Regexp::compile(generated.source, options.ignore_case
                                                             ? upi::CaseSensitivity::insensitive
                                                             : upi::CaseSensitivity::sensitive);
    if (!regexp) {
        return std::unexpected(regexp.error());
    }
    std::vector<std::size_t> numbers;
    const auto& offsets = regexp->capture_offsets();
    // Each group offset is matched against the compiled capture offsets by a linear scan, e.g.
    // offsets [3, 10] and group offset 10 give capture number 2.
    for (const std::size_t offset : generated.group_offsets) {
        std::size_t number = 0;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] == offset) {
                number = i + 1;
                break;
            }
        }
        numbers.push_back(number);
    }
    bool has_regexp_groups = false;
    // Any regexp part, in any position, marks the component as having regexp groups.
    for (const upi::Part& part : *parts) {
        has_regexp_groups = has_regexp_groups || part.type == upi::PartType::regexp;
    }
    // The values follow the member order of Component.
    return Component{upi::generate_pattern_string(*parts, options),
                     std::move(*regexp),
                     std::move(generated.names),
                     std::move(numbers),
                     has_regexp_groups,
                     shortcut_of(*parts, options)};
}

// Uses the regexp directly, not the shortcut, so a pattern like "*" or one with groups counts as
// special when it would match any of the six schemes.
bool matches_special_scheme(const Component& protocol) {
    for (const std::string_view scheme : SPECIAL_SCHEMES) {
        if (protocol.regexp.test(scheme)) {
            return true;
        }
    }
    return false;
}

// --- Constructor strings ---

using upi::Token;
using upi::TokenType;

// Splits a constructor string into the fields of a dictionary by walking lenient tokens through a
// state machine; each component's text is the input between the token at component_start_ and the
// token where the state changes.
class ConstructorStringParser {
  public:
    explicit ConstructorStringParser(std::string_view input) : input_(input) {}

    // Each loop sets token_increment_ to 1; change_state and rewind set it to 0, so the index they
    // place is not advanced again by the loop.
    Result<UrlPatternInit> run() {
        auto tokens = upi::tokenize(input_, upi::TokenizePolicy::lenient);
        if (!tokens) {
            return std::unexpected(tokens.error());
        }
        tokens_ = std::move(*tokens);
        while (token_index_ < tokens_.size()) {
            token_increment_ = 1;
            // The end token finishes the component in progress, or re-scans from the component
            // start when the state so far cannot be final.
            if (tokens_[token_index_].type == TokenType::end) {
                if (state_ == State::init) {
                    // No protocol: the whole string is relative to a base URL.
                    rewind();
                    if (is_hash_prefix()) {
                        change_state(State::hash, 1);
                    } else if (is_search_prefix()) {
                        change_state(State::search, 1);
                    } else {
                        change_state(State::pathname, 0);
                    }
                    token_index_ += token_increment_;
                    continue;
                }
                if (state_ == State::authority) {
                    rewind_and_set_state(State::hostname);
                    token_index_ += token_increment_;
                    continue;
                }
                // Moving to done stores the current component; later components stay absent, so
                // create() turns them into "*".
                change_state(State::done, 0);
                break;
            }
            if (is_group_open()) {
                // Tokens inside "{...}" are skipped, so delimiters within a group never change
                // state.
                ++group_depth_;
                token_index_ += token_increment_;
                continue;
            }
            if (group_depth_ > 0) {
                // The closing token lowers the depth and then still goes through step().
                if (is_group_close()) {
                    --group_depth_;
                } else {
                    token_index_ += token_increment_;
                    continue;
                }
            }
            if (auto stepped = step(); !stepped) {
                return std::unexpected(stepped.error());
            }
            token_index_ += token_increment_;
        }
        if (result_.hostname && !result_.port) {
            // A host without a port admits the default port only.
            result_.port = "";
        }
        return std::move(result_);
    }

  private:
    enum class State {
        init,
        protocol,
        authority,
        username,
        password,
        hostname,
        port,
        pathname,
        search,
        hash,
        done,
    };

    Result<void> step() {
        switch (state_) {
            case State::init:
                if (is_protocol_suffix()) {
                    // The rewind makes the protocol state read from the first token again, and it
                    // stops at the same ":".
                    rewind_and_set_state(State::protocol);
                }
                break;
            case State::protocol:
                if (is_protocol_suffix()) {
                    // A protocol pattern that fails to compile stops the whole parse with that
                    // error.
                    if (auto computed = compute_protocol_matches_special_scheme(); !computed) {
                        return computed;
                    }
                    State next_state = State::pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next_state = State::authority;
                        skip = 3;
                    } else if (protocol_matches_special_scheme_) {
                        next_state = State::authority;
                    }
                    change_state(next_state, skip);
                }
                break;
            case State::authority:
                // Once the authority's shape is known, the rewind re-reads it from its start as a
                // username or as a hostname.
                if (is_identity_terminator()) {
                    rewind_and_set_state(State::username);
                } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                    rewind_and_set_state(State::hostname);
                }
                break;
            case State::username:
                if (is_password_prefix()) {
                    change_state(State::password, 1);
                } else if (is_identity_terminator()) {
                    change_state(State::hostname, 1);
                }
                break;
            case State::password:
                if (is_identity_terminator()) {
                    change_state(State::hostname, 1);
                }
                break;
            case State::hostname:
                // Bracket depth keeps the ":" inside an IPv6 literal such as "[::1]" from starting
                // a port.
                if (is_ipv6_open()) {
                    ++ipv6_bracket_depth_;
                } else if (is_ipv6_close()) {
                    --ipv6_bracket_depth_;
                } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
                    change_state(State::port, 1);
                } else if (is_pathname_start()) {
                    // A skip of 0 keeps the "/" as the first character of the pathname.
                    change_state(State::pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::port:
                if (is_pathname_start()) {
                    change_state(State::pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::pathname:
                if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::search:
                if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            // Hash runs to the end of the input, and done is never stepped because the loop breaks
            // on it.
            case State::hash:
            case State::done:
                break;
        }
        return {};
    }

    // Init, authority and done have no field, so change_state records no text for them.
    std::optional<std::string>* state_field(State state) {
        switch (state) {
            case State::protocol:
                return &result_.protocol;
            case State::username:
                return &result_.username;
            case State::password:
                return &result_.password;
            case State::hostname:
                return &result_.hostname;
            case State::port:
                return &result_.port;
            case State::pathname:
                return &result_.pathname;
            case State::search:
                return &result_.search;
            case State::hash:
                return &result_.hash;
            default:
                return nullptr;
        }
    }

    static bool is_one_of(State state, std::initializer_list<State> states) {
        for (const State s : states) {
            if (s == state) {
                return true;
            }
        }
        return false;
    }

    // Records the text of the state being left, fills components skipped between named ones, then
    // moves past skip delimiter tokens.
    void change_state(State new_state, std::size_t skip) {
        if (auto* target = state_field(state_)) {
            *target = make_component_string();
        }
        // Nothing precedes init, and moving to done leaves later components absent so they stay
        // wildcards.
        if (state_ != State::init && new_state != State::done) {
            // Components skipped over between two named ones are empty, not wildcards.
            if (is_one_of(state_,
                          {State::protocol, State::authority, State::username, State::password}) &&
                is_one_of(new_state, {State::port, State::pathname, State::search, State::hash}) &&
                !result_.hostname) {
                result_.hostname = "";
            }
            if (is_one_of(state_, {State::protocol, State::authority, State::username,
                                   State::password, State::hostname, State::port}) &&
                is_one_of(new_state, {State::search, State::hash}) && !result_.pathname) {
                result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
            }
            if (is_one_of(state_,
                          {State::protocol, State::authority, State::username, State::password,
                           State::hostname, State::port, State::pathname}) &&
                new_state == State::hash && !result_.search) {
                result_.search = "";
            }
        }
        state_ = new_state;
        // component_start_ follows the skip so the new component's text begins after its
        // delimiter, and the zero increment stops run() from moving past that token.
        token_index_ += skip;
        component_start_ = token_index_;
        token_increment_ = 0;
    }

    // Returns to the first token of the current component so it can be scanned again under another
    // state.
    void rewind() {
        token_index_ = component_start_;
        token_increment_ = 0;
    }

    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }

    // Indexes past the end yield the last token, so look-ahead like next_is_authority_slashes and
    // a component_start_ beyond the end never read out of range.
    const Token& safe_token(std::size_t index) const {
        if (index < tokens_.size()) {
            return tokens_[index];
        }
        return tokens_.back();  // always the end token
    }

    // Both the value and a literal character type must match, so a token of another type with the
    // same value does not act as a delimiter.
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        const Token& token = safe_token(index);
        if (token.value != value) {
            return false;
        }
        return token.type == TokenType::character || token.type == TokenType::escaped_character ||
               token.type == TokenType::invalid_character;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(token_index_ + 1, "/") &&
               is_non_special_pattern_char(token_index_ + 2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
    bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
    bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }
    // These index tokens_ directly; run() calls them only while token_index_ is in range.
    bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
    bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }

    // A literal "?" always starts the search; a "?" of another type starts it only when no name,
    // regexp, group close or asterisk precedes it, so "/:id?" keeps the "?" as a modifier in the
    // pathname.
    bool is_search_prefix() const {
        if (is_non_special_pattern_char(token_index_, "?")) {
            return true;
        }
        if (tokens_[token_index_].value != "?") {
            return false;
        }
        // A "?" right after a name, regexp, group or wildcard is its modifier.
        if (token_index_ == 0) {
            return true;
        }
        const TokenType previous = safe_token(token_index_ - 1).type;
        return previous != TokenType::name && previous != TokenType::regexp &&
               previous != TokenType::close && previous != TokenType::asterisk;
    }

    // The text runs from the input offset of the component's first token up to the offset of the
    // current token.
    std::string make_component_string() const {
        const Token& token = tokens_[token_index_];
        const std::size_t start = safe_token(component_start_).index;
        return std::string(input_.substr(start, token.index - start));
    }

    // Compiles the protocol text with default options so a protocol pattern, not just a literal
    // scheme, decides whether the authority and special-path rules apply.
    Result<void> compute_protocol_matches_special_scheme() {
        auto component = compile_component(make_component_string(), canonicalize_protocol,
                                           upi::default_options());
        if (!component) {
            return std::unexpected(component.error());
        }
        protocol_matches_special_scheme_ = matches_special_scheme(*component);
        return {};
    }

    // A view, so the input must outlive the parser; parse() and compile_remote_url_pattern() keep
    // theirs in a local string.
    std::string_view input_;
    std::vector<Token> tokens_;
    UrlPatternInit result_;
    // Token index where the current component starts; change_state and the rewinds read and set
    // it.
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    std::size_t token_increment_ = 1;
    std::size_t group_depth_ = 0;
    // Signed, so a "]" before any "[" takes it below zero instead of wrapping.
    long ipv6_bracket_depth_ = 0;
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::init;
};

// --- Dictionaries ---

enum class InitType { pattern, url };

// For a pattern, base URL text is escaped so its characters match literally; for a URL it is used
// unchanged.
std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::pattern) {
        return std::string(input);
    }
    return upi::escape_pattern_string(input);
}

// "/" starts an absolute path for both kinds; a pattern also accepts an escaped "\/" or a group
// "{/" at the start.
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) {
        return false;
    }
    if (input[0] == '/') {
        return true;
    }
    if (type == InitType::url || input.size() < 2) {
        return false;
    }
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Builds the component values from a dictionary and optional base URL; URL input starts with every
// field "" so none is absent, while pattern input keeps unset fields absent so create() makes them
// "*".
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
    UrlPatternInit result;
    if (type == InitType::url) {
        for (std::size_t i = 0; i < COMPONENT_COUNT; ++i) {
            field(result, static_cast<ComponentName>(i)) = "";
        }
    }
    std::optional<ui::UrlRecord> base;
    if (init.base_url) {
        // The base URL is parsed on its own, with no base; if it does not parse, the whole
        // dictionary is rejected.
        auto parsed = ui::basic_parse(*init.base_url, nullptr);
        if (!parsed) {
            return make_error(type_error("invalid base URL '" + *init.base_url + "'"));
        }
        base = std::move(*parsed);
        // Each component comes from the base URL unless the dictionary names it or a component
        // before it; username and password come along only for URLs being matched.
        const bool p = init.protocol.has_value();
        const bool h = init.hostname.has_value();
        const bool o = init.port.has_value();
        const bool u = init.username.has_value();
        if (!p) {
            result.protocol = process_base_url_string(base->scheme, type);
        }
        if (type != InitType::pattern && !p && !h && !o && !u) {
            result.username = process_base_url_string(base->username, type);
        }
        if (type != InitType::pattern && !p && !h && !o && !u && !init.password) {
            result.password = process_base_url_string(base->password, type);
        }
        if (!p && !h) {
            result.hostname = process_base_url_string(base->host.value_or(""), type);
        }
        if (!p && !h && !o) {
            // The port is printed as a number and not escaped, since it holds only digits.
            result.port = base->port ? std::to_string(*base->port) : std::string();
        }
        if (!p && !h && !o && !init.pathname) {
            result.pathname = process_base_url_string(ui::serialize_path(*base), type);
        }
        if (!p && !h && !o && !init.pathname && !init.search) {
            result.search = process_base_url_string(base->query.value_or(""), type);
        }
        if (!p && !h && !o && !init.pathname && !init.search && !init.hash) {
            result.hash = process_base_url_string(base->fragment.value_or(""), type);
        }
    }
    const bool canonicalize = type != InitType::pattern;
    // A pattern keeps its component as written; a URL's component is canonicalized.
    auto apply_text = [&](std::string_view input, std::optional<std::string>& output,
                          auto canonicalizer) -> Result<void> {
        // Pattern text is copied unchanged here; create() canonicalizes it later through the
        // encoding callbacks.
        if (!canonicalize) {
            output = std::string(input);
            return {};
        }
        auto value = canonicalizer(input);
        if (!value) {
            return std::unexpected(value.error());
        }
        output = std::move(*value);
        return {};
    };
    auto apply = [&](const std::optional<std::string>& input, std::optional<std::string>& output,
                     auto canonicalizer) -> Result<void> {
        // An absent input leaves whatever the base or the URL defaults put in the output.
        if (!input) {
            return {};
        }
        return apply_text(*input, output, canonicalizer);
    };
    if (init.protocol) {
        std::string_view stripped = *init.protocol;
        // One trailing ":" is dropped, so "https:" and "https" give the same protocol.
        if (stripped.ends_with(':')) {
            stripped.remove_suffix(1);
        }
        if (auto done = apply_text(stripped, result.protocol, canonicalize_protocol); !done) {
            return std::unexpected(done.error());
        }
    }
    if (auto done = apply(init.username, result.username, canonicalize_username); !done) {
        return std::unexpected(done.error());
    }
    if (auto done = apply(init.password, result.password, canonicalize_password); !done) {
        return std::unexpected(done.error());
    }
    // A copy of the resulting protocol, given or inherited, lets hostname and port
    // canonicalization follow that scheme.
    const std::optional<std::string> protocol = result.protocol;
    if (auto done = apply(
            init.hostname, result.hostname,
            [&](std::string_view value) { return canonicalize_hostname_for(value, protocol); });
        !done) {
        return std::unexpected(done.error());
    }
    if (auto done =
            apply(init.port, result.port,
                  [&](std::string_view value) { return canonicalize_port_for(value, protocol); });
        !done) {
        return std::unexpected(done.error());
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        const bool base_has_opaque_path = base && std::holds_alternative<std::string>(base->path);
        // A relative pathname is joined to the base directory only when the base path is not
        // opaque, e.g. base path "/a/b" and "c" give "/a/c".
        if (base && !base_has_opaque_path && !is_absolute_pathname(pathname, type)) {
            // A relative pathname continues the base URL's directory.
            const std::string base_path = process_base_url_string(ui::serialize_path(*base), type);
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) {
                pathname = base_path.substr(0, slash + 1) + pathname;
            }
        }
        if (canonicalize) {
            // An absent or empty protocol counts as special, so its pathname gets hierarchical
            // canonicalization; any other non-special protocol gets the opaque-path canonicalizer.
            const bool special_or_empty =
                !protocol || protocol->empty() || is_special_scheme(*protocol);
            auto value = special_or_empty ? canonicalize_pathname(pathname)
                                          : canonicalize_opaque_pathname(pathname);
            if (!value) {
                return std::unexpected(value.error());
            }
            result.pathname = std::move(*value);
        } else {
            result.pathname = std::move(pathname);
        }
    }
    // Strips one leading delimiter before the value is stored or canonicalized, so "?q" and "q"
    // give the same search.
    auto apply_after = [&](const std::optional<std::string>& input, char leading,
                           std::optional<std::string>& output, auto canonicalizer) -> Result<void> {
        if (!input) {
            return {};
        }
        std::string_view stripped = *input;
        if (stripped.starts_with(leading)) {
            stripped.remove_prefix(1);
        }
        return apply_text(stripped, output, canonicalizer);
    };
    if (auto done = apply_after(init.search, '?', result.search, canonicalize_search); !done) {
        return std::unexpected(done.error());
    }
    if (auto done = apply_after(init.hash, '#', result.hash, canonicalize_hash); !done) {
        return std::unexpected(done.error());
    }
    return result;
}

// True for "[" at the start, or for "[" behind an escape or group opener; a value shorter than two
// bytes is never treated as IPv6.
bool is_ipv6_hostname_pattern(std::string_view input) {
    if (input.size() < 2) {
        return false;
    }
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// Returns a copy with each present component and the base URL passed through sanitize_utf8; absent
// fields stay absent.
UrlPatternInit sanitized(const UrlPatternInit& init) {
    UrlPatternInit result = init;
    for (std::size_t i = 0; i < COMPONENT_COUNT; ++i) {
        auto& value = field(result, static_cast<ComponentName>(i));
        if (value) {
            value = upi::sanitize_utf8(*value);
        }
    }
    if (result.base_url) {
        result.base_url = upi::sanitize_utf8(*result.base_url);
    }
    return result;
}

// Views of the eight component values being matched; they point into the URL or dictionary.
using ComponentValues = std::array<std::string_view, COMPONENT_COUNT>;

// The first character of a non-empty search or hash is dropped, so the compared value starts after
// it.
ComponentValues values_of(const Url& url) {
    std::string_view search = url.search();
    if (!search.empty()) {
        search.remove_prefix(1);
    }
    std::string_view hash = url.hash();
    if (!hash.empty()) {
        hash.remove_prefix(1);
    }
    return {url.scheme(), url.username(), url.password(), url.hostname(),
            url.port(),   url.pathname(), search,         hash};
}

// The dictionary canonicalized as a URL's components; every field is present.
std::optional<UrlPatternInit> processed_input(const UrlPatternInit& input) {
    auto processed = process_init(sanitized(input), InitType::url);
    if (!processed) {
        return std::nullopt;
    }
    return std::move(*processed);
}

// The views point into processed, so it must outlive the returned values; an absent field reads as
// empty.
ComponentValues values_of(UrlPatternInit& processed) {
    ComponentValues values;
    for (std::size_t i = 0; i < COMPONENT_COUNT; ++i) {
        const auto& value = field(processed, static_cast<ComponentName>(i));
        values[i] = value ? std::string_view(*value) : std::string_view();
    }
    return values;
}

// Both strings are sanitized before parsing; a base or input that fails to parse yields no URL.
std::optional<Url> url_of(std::string_view input, std::optional<std::string_view> base_url) {
    std::optional<Url> base;
    if (base_url) {
        auto parsed_base = parse_url(upi::sanitize_utf8(*base_url));
        if (!parsed_base) {
            return std::nullopt;
        }
        base = std::move(*parsed_base);
    }
    auto parsed = parse_url(upi::sanitize_utf8(input), base ? &*base : nullptr);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

}  // namespace

// The compiled pattern, shared by copies of a UrlPattern.
struct UrlPattern::Compiled {
    std::vector<Component> components;  // in ComponentName order

    // Valid only once create() has pushed all eight components.
    const Component& at(ComponentName name) const {
        return components[static_cast<std::size_t>(name)];
    }

    // Components are checked in ComponentName order, and the first one that fails ends the check.
    bool test(const ComponentValues& values) const {
        for (std::size_t i = 0; i < COMPONENT_COUNT; ++i) {
            if (!components[i].test(values[i])) {
                return false;
            }
        }
        return true;
    }

    // Each component's regexp must match; any mismatch rejects the whole input with no partial
    // result.
    std::optional<UrlPatternResult> exec(const ComponentValues& values) const {
        UrlPatternResult result;
        std::array<UrlPatternComponentResult*, COMPONENT_COUNT> targets{
            &result.protocol, &result.username, &result.password, &result.hostname,
            &result.port,     &result.pathname, &result.search,   &result.hash};
        for (std::size_t i = 0; i < COMPONENT_COUNT; ++i) {
            const Component& component = components[i];
            auto captures = component.regexp.exec(values[i]);
            if (!captures) {
                return std::nullopt;
            }
            UrlPatternComponentResult& target = *targets[i];
            target.input = std::string(values[i]);
            for (std::size_t g = 0; g < component.group_names.size(); ++g) {
                const std::size_t number = component.group_numbers[g];
                std::optional<std::string> value;
                // A group is left without a value when its capture number is 0, lies past the
                // captures returned, or its capture did not take part, e.g. number 2 reads
                // (*captures)[1].
                if (number > 0 && number <= captures->size() && (*captures)[number - 1]) {
                    value = std::string(*(*captures)[number - 1]);
                }
                target.groups[component.group_names[g]] = std::move(value);
            }
        }
        return result;
    }
};

namespace {

// Processes the dictionary as a pattern, turns each absent component into "*", then compiles the
// eight components in ComponentName order.
Result<std::shared_ptr<const UrlPattern::Compiled>> create(const UrlPatternInit& init,
                                                           UrlPatternOptions options) {
    auto processed_result = process_init(init, InitType::pattern);
    if (!processed_result) {
        return std::unexpected(processed_result.error());
    }
    UrlPatternInit& processed = *processed_result;
    for (std::size_t i = 0; i < COMPONENT_COUNT; ++i) {
        auto& value = field(processed, static_cast<ComponentName>(i));
        if (!value) {
            value = "*";
        }
    }
    // The loop above filled every field, so the dereferences are valid; a literal special protocol
    // with its default port, e.g. "https" with "443", gets port "" so it matches the omitted port.
    if (is_special_scheme(*processed.protocol)) {
        const auto port = ui::default_port(*processed.protocol);
        if (port && *processed.port == std::to_string(*port)) {
            processed.port = "";
        }
    }
    auto compiled = std::make_shared<UrlPattern::Compiled>();
    // Pushing in call order is what lets at() and test() index components by ComponentName, so the
    // calls below must keep that order.
    auto add = [&](const std::string& input, upi::EncodingCallback encode,
                   const upi::PatternOptions& component_options) -> Result<void> {
        auto component = compile_component(input, encode, component_options);
        if (!component) {
            return std::unexpected(component.error());
        }
        compiled->components.push_back(std::move(*component));
        return {};
    };
    const upi::PatternOptions defaults = upi::default_options();
    // Only pathname, search and hash ignore case: the others are canonicalized to lowercase or
    // are case-sensitive in every URL.
    upi::PatternOptions case_options = defaults;
    case_options.ignore_case = options.ignore_case;
    upi::PatternOptions path_options = upi::pathname_options();
    path_options.ignore_case = options.ignore_case;
    // A bracketed hostname pattern gets the IPv6 canonicalizer, which only checks characters and
    // lowercases hex digits.
    const bool ipv6 = is_ipv6_hostname_pattern(*processed.hostname);
    // Each step runs only if the previous ones succeeded, and the first error is returned once all
    // steps are done.
    Result<void> step = add(*processed.protocol, canonicalize_protocol, defaults);
    if (step) {
        step = add(*processed.username, canonicalize_username, defaults);
    }
    if (step) {
        step = add(*processed.password, canonicalize_password, defaults);
    }
    if (step) {
        step = add(*processed.hostname, ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname,
                   upi::hostname_options());
    }
    if (step) {
        step = add(*processed.port, canonicalize_port, defaults);
    }
    if (step) {
        // The protocol component is compiled first, so at() is valid here; e.g. protocol "*"
        // matches special schemes and gets path options and hierarchical canonicalization.
        step = matches_special_scheme(compiled->at(ComponentName::protocol))
                   ? add(*processed.pathname, canonicalize_pathname, path_options)
                   : add(*processed.pathname, canonicalize_opaque_pathname, case_options);
    }
    if (step) {
        step = add(*processed.search, canonicalize_search, case_options);
    }
    if (step) {
        step = add(*processed.hash, canonicalize_hash, case_options);
    }
    if (!step) {
        return std::unexpected(step.error());
    }
    return compiled;
}

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
    return ConstructorStringParser(input).run();
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern,
                                     std::optional<std::string_view> base_url,
                                     UrlPatternOptions options) {
    // The sanitized copy is local, so it outlives the parser that keeps a view of it.
    const std::string input = upi::sanitize_utf8(pattern);
    auto init = parse_constructor_string(input);
    if (!init) {
        return std::unexpected(init.error());
    }
    // A pattern without a protocol is relative and needs a base URL for process_init to fill the
    // earlier components.
    if (!base_url && !init->protocol) {
        return make_error(type_error("a relative pattern needs a base URL"));
    }
    if (base_url) {
        init->base_url = upi::sanitize_utf8(*base_url);
    }
    return from_init(*init, options);
}

Result<UrlPattern> UrlPattern::from_init(const UrlPatternInit& init, UrlPatternOptions options) {
    // Sanitizes a copy so the caller's dictionary is left untouched; the compiled result is shared
    // and const, so copied patterns share it.
    auto compiled = create(sanitized(init), options);
    if (!compiled) {
        return std::unexpected(compiled.error());
    }
    UrlPattern pattern;
    pattern.compiled_ = std::move(*compiled);
    return pattern;
}

namespace {

const std::string& pattern_string_of(const std::shared_ptr<const UrlPattern::Compiled>& compiled,
                                     ComponentName name) {
    // A pattern without compiled components, such as a default-constructed one, gets a static
    // empty string, so the returned reference stays valid.
    static const std::string empty;
    return compiled ? compiled->at(name).pattern_string : empty;
}

}  // namespace

const std::string& UrlPattern::protocol() const {
    return pattern_string_of(compiled_, ComponentName::protocol);
}
const std::string& UrlPattern::username() const {
    return pattern_string_of(compiled_, ComponentName::username);
}
const std::string& UrlPattern::password() const {
    return pattern_string_of(compiled_, ComponentName::password);
}
const std::string& UrlPattern::hostname() const {
    return pattern_string_of(compiled_, ComponentName::hostname);
}
const std::string& UrlPattern::port() const {
    return pattern_string_of(compiled_, ComponentName::port);
}
const std::string& UrlPattern::pathname() const {
    return pattern_string_of(compiled_, ComponentName::pathname);
}
const std::string& UrlPattern::search() const {
    return pattern_string_of(compiled_, ComponentName::search);
}
const std::string& UrlPattern::hash() const {
    return pattern_string_of(compiled_, ComponentName::hash);
}

// True when any component contains a regexp part; false when nothing is compiled.
bool UrlPattern::has_regexp_groups() const {
    if (!compiled_) {
        return false;
    }
    for (const Component& component : compiled_->components) {
        if (component.has_regexp_groups) {
            return true;
        }
    }
    return false;
}

bool UrlPattern::test(const Url& url) const {
    // A pattern without compiled components matches nothing.
    return compiled_ && compiled_->test(values_of(url));
}

Result<bool> UrlPattern::test(std::string_view input,
                              std::optional<std::string_view> base_url) const {
    auto url = url_of(input, base_url);
    // Input that does not parse as a URL gives false, not an error.
    return url && test(*url);
}

Result<bool> UrlPattern::test(const UrlPatternInit& input) const {
    if (!compiled_) {
        return false;
    }
    auto processed = processed_input(input);
    // The dictionary is canonicalized as a URL, so a value like "HTTPS" as protocol is compared in
    // its canonical form.
    return processed && compiled_->test(values_of(*processed));
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
    if (!compiled_) {
        return std::nullopt;
    }
    // Unlike test(), this always runs the regexps because group values come from captures.
    return compiled_->exec(values_of(url));
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
    auto url = url_of(input, base_url);
    // An unparsable input or base URL gives no result.
    if (!url) {
        return std::nullopt;
    }
    return exec(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    if (!compiled_) {
        return std::nullopt;
    }
    auto processed = processed_input(input);
    if (!processed) {
        return std::nullopt;
    }
    return compiled_->exec(values_of(*processed));
}

Result<UrlPattern> compile_remote_url_pattern(std::string_view text) {
    const std::string input = upi::sanitize_utf8(text);
    auto init = parse_constructor_string(input);
    if (!init) {
        return std::unexpected(init.error());
    }
    if (!init->protocol) {
        return make_error(type_error("a remote URL pattern needs a protocol"));
    }
    if (!init->search || init->search->empty()) {
        init->search = "*";
    }
    if (!init->hash || init->hash->empty()) {
        init->hash = "*";
    }
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") {
        init->pathname = "*";
    }
    // With no base URL given, the protocol required above is what lets the dictionary compile
    // without one.
    return UrlPattern::from_init(*init);
}

}  // namespace window_shell
