#pragma once

// The URL Pattern machinery below the public UrlPattern: pattern-string tokenizer and parser, the
// regular expression and normalized pattern string of a part list. Not part of the public API;
// the unit tests reach it only through UrlPattern.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell/error.hpp"

namespace window_shell::url_pattern_internal {

// UTF-8 helpers. Pattern text arrives as UTF-8; bytes that do not form UTF-8 are read as U+FFFD,
// the way a UTF-16 string with lone surrogates becomes a USVString.
inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';
std::string sanitize_utf8(std::string_view input);
// Decodes the code point at `pos` of valid UTF-8 and returns its byte length through `length`.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length);
void append_utf8(std::string& out, char32_t code_point);

bool is_ascii(char32_t c);
bool is_ascii_digit(char32_t c);
bool is_ascii_hex_digit(char32_t c);
// Identifier characters of a group name (first: ID_Start, "$", "_"; later: ID_Continue, "$",
// ZWNJ, ZWJ).
bool is_valid_name_code_point(char32_t c, bool first);

enum class TokenType {
    open,
    close,
    regexp,
    name,
    character,
    escaped_character,
    other_modifier,
    asterisk,
    end,
    invalid_character,
};

struct Token {
    TokenType type = TokenType::end;
    std::size_t index = 0;  // byte offset of the token in the input
    std::string value;
};

enum class TokenizePolicy { strict, lenient };

// `input` must be valid UTF-8.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
    PartType type = PartType::fixed_text;
    std::string value;
    PartModifier modifier = PartModifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

struct PatternOptions {
    std::string delimiter;  // empty or one code point
    std::string prefix;     // empty or one code point
    bool ignore_case = false;
};

PatternOptions default_options();
PatternOptions hostname_options();
PatternOptions pathname_options();

// Canonicalizes a piece of fixed text of one component.
using EncodingCallback = Result<std::string> (*)(std::string_view);

// `input` must be valid UTF-8.
Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               EncodingCallback encode);

struct GeneratedRegexp {
    std::string source;
    std::vector<std::string> names;
    // Byte offset in `source` of the capturing group of each name.
    std::vector<std::size_t> group_offsets;
};

GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

}  // namespace window_shell::url_pattern_internal
