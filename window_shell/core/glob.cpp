/*
 * Compiles a glob pattern into tokens (a literal character, any one character, any run of
 * characters, or a bracket class of inclusive ranges that may be negated) and matches labels
 * against them one UTF-8 character at a time. GlobPattern::parse keeps the pattern text and flags
 * it literal when it holds none of '*', '?', '[' or '\\'; a literal ASCII pattern is then compared
 * as text with no tokens. Any other pattern goes through a one-pass Parser that appends tokens and
 * stops at the first error text. matches walks tokens and label together, growing only the most
 * recent star on a mismatch.
 */
#include "window_shell/glob.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace window_shell {

// One pattern element; matches_one answers for a single label character, while a star's span is
// handled by matches itself.
struct GlobPattern::Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class };
    Kind kind = Kind::Literal;
    char32_t code_point = 0;                                 // Literal
    bool negated = false;                                    // Class
    // A single class member is stored as a range with equal bounds, so membership is one scan over
    // ranges.
    std::vector<std::pair<char32_t, char32_t>> ranges = {};  // Class, inclusive bounds

    bool matches_one(char32_t c) const {
        switch (kind) {
            case Kind::Literal:
                return c == code_point;
            case Kind::AnyOne:
                return true;
            case Kind::Class: {
                const bool inside = std::ranges::any_of(ranges, [c](const auto& range) {
                    return range.first <= c && c <= range.second;
                });
                // Negation flips membership: for "[!a-c]" and 'b', inside is true and negated is
                // true, so the result is false.
                return inside != negated;
            }
            case Kind::AnyRun:
                // A star is never asked to take one character, because matches consumes it before
                // calling matches_one.
                break;
        }
        return false;
    }
};

GlobPattern::GlobPattern() = default;
GlobPattern::GlobPattern(const GlobPattern&) = default;
GlobPattern::GlobPattern(GlobPattern&&) noexcept = default;
GlobPattern& GlobPattern::operator=(const GlobPattern&) = default;
GlobPattern& GlobPattern::operator=(GlobPattern&&) noexcept = default;
GlobPattern::~GlobPattern() = default;

namespace {

// Invalid bytes of a label decode to values above the Unicode range, one per byte, so they can
// never equal a character of a (valid UTF-8) pattern.
constexpr char32_t INVALID_BYTE_BASE = 0x110000;

// length is at least 1 even for invalid input, so every scan that adds it always moves forward.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded decode_utf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    // An invalid byte counts as one character whose value lies above U+10FFFF, e.g. a lone 0xFF
    // gives 0x1100FF.
    const Decoded invalid{INVALID_BYTE_BASE + lead, 1, false};
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0Fu;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return invalid;
    }
    // A sequence cut off by the end of the text is invalid, and only its lead byte is consumed.
    if (text.size() - pos < length) {
        return invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t continuation = byte(pos + i);
        if ((continuation & 0xC0) != 0x80) {
            return invalid;
        }
        value = (value << 6) | (continuation & 0x3Fu);
    }
    // Rejects overlong forms by their minimum: C0 80 decodes to 0, below 0x80, so it is invalid.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return invalid;
    }
    return {value, length, true};
}

// Re-encodes a code point as UTF-8 for error texts; it is given only values that decoded as valid.
std::string describe(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Reads the pattern once from left to right, with pos_ as the only cursor, and returns at the
// first error.
class Parser {
  public:
    explicit Parser(std::string_view pattern) : pattern_(pattern) {}

    // An empty text means success.
    std::string run(std::vector<GlobPattern::Token>& tokens) {
        using Kind = GlobPattern::Token::Kind;
        while (pos_ < pattern_.size()) {
            const char c = pattern_[pos_];
            if (c == '*') {
                ++pos_;
                // A run of stars means the same as one; collapsing keeps matching simple.
                if (tokens.empty() || tokens.back().kind != Kind::AnyRun) {
                    // For example "a**b" becomes Literal 'a', AnyRun, Literal 'b'.
                    tokens.push_back({.kind = Kind::AnyRun});
                }
            } else if (c == '?') {
                ++pos_;
                tokens.push_back({.kind = Kind::AnyOne});
            } else if (c == '[') {
                GlobPattern::Token token{.kind = Kind::Class};
                if (std::string error = parse_class(token); !error.empty()) {
                    return error;
                }
                tokens.push_back(std::move(token));
            } else {
                char32_t literal = 0;
                if (std::string error = read_character(literal); !error.empty()) {
                    return error;
                }
                tokens.push_back({.kind = Kind::Literal, .code_point = literal});
            }
        }
        return {};
    }

  private:
    // One character, a backslash escaping the next one.
    std::string read_character(char32_t& out) {
        // The escaped character is then taken as a literal, even if it is '*', '?' or '['.
        if (pattern_[pos_] == '\\') {
            if (pos_ + 1 == pattern_.size()) {
                return "it ends with a lone backslash";
            }
            ++pos_;
        }
        const Decoded decoded = decode_utf8(pattern_, pos_);
        if (!decoded.valid) {
            return "it is not valid UTF-8 at byte " + std::to_string(pos_);
        }
        out = decoded.code_point;
        pos_ += decoded.length;
        return {};
    }

    std::string parse_class(GlobPattern::Token& token) {
        const std::size_t start = pos_;
        ++pos_;  // '['
        // '!' or '^' right after '[' negates the class; anywhere else they are members.
        if (pos_ < pattern_.size() && (pattern_[pos_] == '!' || pattern_[pos_] == '^')) {
            token.negated = true;
            ++pos_;
        }
        const std::string unclosed =
            "the class opened at byte " + std::to_string(start) + " has no closing ']'";
        bool first = true;
        while (true) {
            if (pos_ >= pattern_.size()) {
                return unclosed;
            }
            // A ']' first in the class (after any negation) is a member, so "[]a]" holds ']' and
            // 'a'.
            if (pattern_[pos_] == ']' && !first) {
                ++pos_;
                return {};
            }
            first = false;
            char32_t low = 0;
            // A trailing backslash inside an open class reports the class as unclosed, not as a
            // lone backslash.
            if (pattern_[pos_] == '\\' && pos_ + 1 == pattern_.size()) {
                return unclosed;
            }
            if (std::string error = read_character(low); !error.empty()) {
                return error;
            }
            char32_t high = low;
            // A '-' right before the closing ']' is a plain character.
            if (pos_ + 1 < pattern_.size() && pattern_[pos_] == '-' && pattern_[pos_ + 1] != ']') {
                ++pos_;
                if (pattern_[pos_] == '\\' && pos_ + 1 == pattern_.size()) {
                    return unclosed;
                }
                if (std::string error = read_character(high); !error.empty()) {
                    return error;
                }
                // A descending range such as "[z-a]" is refused rather than left empty.
                if (high < low) {
                    return "the range \"" + describe(low) + '-' + describe(high) +
                           "\" ends before it starts";
                }
            }
            token.ranges.emplace_back(low, high);
        }
    }

    std::string_view pattern_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<GlobPattern> GlobPattern::parse(std::string_view pattern) {
    GlobPattern glob;
    glob.text_ = std::string(pattern);
    glob.literal_ = pattern.find_first_of("*?[\\") == std::string_view::npos;
    // A plain ASCII label is matched by comparison alone and needs no tokens.
    const bool ascii = std::all_of(pattern.begin(), pattern.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Only a literal ASCII pattern skips the parser; a literal pattern with non-ASCII bytes is
    // still parsed, so invalid UTF-8 is refused.
    if (glob.literal_ && ascii) {
        return glob;
    }
    if (std::string error = Parser(pattern).run(glob.tokens_); !error.empty()) {
        return make_error("invalid glob pattern \"" + glob.text_ + "\": " + error);
    }
    return glob;
}

bool GlobPattern::matches(std::string_view label) const {
    if (literal_) {
        return label == text_;
    }
    // Every token but a star takes exactly one character, so only the latest star ever needs to
    // take more: on a mismatch it grows by one character and matching resumes after it. Earlier
    // stars never need revisiting, which bounds the work by tokens times characters.
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    // token and pos are the cursors; star_token and star_pos record the latest star and the label
    // position where its span ends.
    std::size_t token = 0;
    std::size_t pos = 0;
    std::size_t star_token = NONE;
    std::size_t star_pos = 0;
    while (pos < label.size()) {
        if (token < tokens_.size()) {
            const Token& current = tokens_[token];
            if (current.kind == Token::Kind::AnyRun) {
                // A star first takes nothing; later mismatches widen it.
                star_token = token;
                star_pos = pos;
                ++token;
                continue;
            }
            // Invalid label bytes never equal a literal, but '?' and a negated class still take
            // them.
            const Decoded decoded = decode_utf8(label, pos);
            if (current.matches_one(decoded.code_point)) {
                ++token;
                pos += decoded.length;
                continue;
            }
        }
        // A mismatch with no star seen fails, since nothing can absorb the extra character.
        if (star_token == NONE) {
            return false;
        }
        // The star grows by one whole character, never splitting a UTF-8 sequence. For "*b"
        // against "ab": 'a' fails the literal, the star takes 'a', and matching resumes with 'b',
        // which matches.
        star_pos += decode_utf8(label, star_pos).length;
        pos = star_pos;
        token = star_token + 1;
    }
    // Stars left after the label ends match nothing, so "a*" matches "a".
    while (token < tokens_.size() && tokens_[token].kind == Token::Kind::AnyRun) {
        ++token;
    }
    // False when tokens other than stars remain, i.e. the label ran out first.
    return token == tokens_.size();
}

}  // namespace window_shell
