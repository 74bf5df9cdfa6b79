// Pattern strings: tokenizer, part-list parser, and the two forms generated from a part list (the
// regular expression and the normalized pattern string).

#include <unicode/uchar.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url_pattern_internal.hpp"

namespace window_shell::url_pattern_internal {

namespace {

// The regexp text that marks a full wildcard; add_part compares parsed regexps against it, so
// "(.*)" and "*" give the same part type.
constexpr std::string_view FULL_WILDCARD_REGEXP = ".*";

// True for UTF-8 continuation bytes, those of the form 10xxxxxx.
bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// Maps a modifier to its pattern and regexp suffix; none gives the empty string, so callers can
// append the result unconditionally.
std::string_view modifier_string(PartModifier modifier) {
    switch (modifier) {
        case PartModifier::zero_or_more:
            return "*";
        case PartModifier::optional:
            return "?";
        case PartModifier::one_or_more:
            return "+";
        case PartModifier::none:
            break;
    }
    return "";
}

// text must be non-empty valid UTF-8; every caller checks emptiness first.
char32_t first_code_point(std::string_view text) {
    std::size_t length = 0;
    return decode_at(text, 0, length);
}

// Steps back over continuation bytes from the final byte to the lead byte of the last code point.
// text must be non-empty; the caller checks this.
char32_t last_code_point(std::string_view text) {
    std::size_t pos = text.size() - 1;
    while (pos > 0 && is_continuation(static_cast<unsigned char>(text[pos]))) {
        --pos;
    }
    std::size_t length = 0;
    return decode_at(text, pos, length);
}

// Lazily matches one or more characters other than the delimiter. With pathname options the "/" is
// escaped, giving "[^\/]+?". With the empty default delimiter the result is "[^]+?".
std::string segment_wildcard_regexp(const PatternOptions& options) {
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// Splits a pattern string into tokens in one forward pass. index_ is the byte offset where the
// current token starts, next_index_ the offset just past the code point last decoded, and
// code_point_ that code point. add_token records a token at index_ and moves index_ on, so every
// branch of run must add a token to make progress.
class Tokenizer {
  public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    Result<std::vector<Token>> run() {
        while (index_ < input_.size()) {
            seek_and_get_next_code_point(index_);
            if (code_point_ == U'*') {
                add_token_with_default_position_and_length(TokenType::asterisk);
                continue;
            }
            if (code_point_ == U'+' || code_point_ == U'?') {
                add_token_with_default_position_and_length(TokenType::other_modifier);
                continue;
            }
            // A backslash makes the following code point an escaped_character token whose value
            // excludes the backslash. A trailing backslash is an error under strict policy; under
            // lenient policy it becomes an invalid_character token holding the backslash.
            if (code_point_ == U'\\') {
                if (next_index_ == input_.size()) {
                    // The result carries a failure only in strict mode; in lenient mode the
                    // invalid token is already added and index_ has moved past the backslash.
                    if (auto failed = tokenizing_error(next_index_, index_); !failed) {
                        return std::unexpected(failed.error());
                    }
                    continue;
                }
                const std::size_t escaped_index = next_index_;
                get_next_code_point();
                add_token_with_default_length(TokenType::escaped_character, next_index_,
                                              escaped_index);
                continue;
            }
            if (code_point_ == U'{') {
                add_token_with_default_position_and_length(TokenType::open);
                continue;
            }
            if (code_point_ == U'}') {
                add_token_with_default_position_and_length(TokenType::close);
                continue;
            }
            // ":" starts a name; the colon is not part of the token value.
            if (code_point_ == U':') {
                if (auto done = name(); !done) {
                    return std::unexpected(done.error());
                }
                continue;
            }
            // "(" starts a regexp group; the enclosing parentheses are not part of the value.
            if (code_point_ == U'(') {
                if (auto done = regexp(); !done) {
                    return std::unexpected(done.error());
                }
                continue;
            }
            // Anything else, including ")" and non-ASCII text, becomes a character token of one
            // code point.
            add_token_with_default_position_and_length(TokenType::character);
        }
        // The end token has an empty value and the input length as its index, so the parser always
        // finds a terminator.
        add_token_with_default_length(TokenType::end, index_, index_);
        return std::move(tokens_);
    }

  private:
    // Reads identifier code points after the colon, checking the first against the start rules and
    // later ones against the continue rules. The loop stops with name_position at the first code
    // point that does not qualify. For ":id/" the token is "id" at offset 0, and scanning resumes
    // at "/". A colon with no valid name is an error; under lenient policy it is an invalid ":"
    // token, and scanning resumes right behind the colon.
    Result<void> name() {
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < input_.size()) {
            seek_and_get_next_code_point(name_position);
            if (!is_valid_name_code_point(code_point_, name_position == name_start)) {
                break;
            }
            name_position = next_index_;
        }
        if (name_position <= name_start) {
            return tokenizing_error(name_start, index_);
        }
        add_token_with_default_length(TokenType::name, name_position, name_start);
        return {};
    }

    // Scans to the ")" that balances the opening "(", tracking nesting in depth. The body must be
    // ASCII and must not start with "?". A backslash escapes the next ASCII code point, so an
    // escaped ")" does not close the group. For "(\d+)", regexp_start is 1 and the closing ")" at
    // 4 leaves regexp_position at 5, so the length is 5 - 1 - 1 = 3 and the value is "\d+".
    Result<void> regexp() {
        std::size_t depth = 1;
        std::size_t regexp_position = next_index_;
        const std::size_t regexp_start = regexp_position;
        while (regexp_position < input_.size()) {
            seek_and_get_next_code_point(regexp_position);
            if (!is_ascii(code_point_) ||
                (regexp_position == regexp_start && code_point_ == U'?')) {
                return tokenizing_error(regexp_start, index_);
            }
            if (code_point_ == U'\\') {
                if (next_index_ == input_.size()) {
                    return tokenizing_error(regexp_start, index_);
                }
                // The escaped code point is consumed here so that the loop never examines it as a
                // bracket.
                get_next_code_point();
                if (!is_ascii(code_point_)) {
                    return tokenizing_error(regexp_start, index_);
                }
                regexp_position = next_index_;
                continue;
            }
            if (code_point_ == U')') {
                --depth;
                if (depth == 0) {
                    regexp_position = next_index_;
                    break;
                }
            } else if (code_point_ == U'(') {
                ++depth;
                // Only non-capturing and lookaround groups may nest: a capturing group inside
                // would shift the numbering of the pattern's own groups.
                if (next_index_ == input_.size()) {
                    return tokenizing_error(regexp_start, index_);
                }
                // Peeks at the code point after a nested "(", then rewinds so that "?" is scanned
                // again by the next iteration, where it is no longer at regexp_start and is
                // therefore allowed.
                const std::size_t temporary_position = next_index_;
                get_next_code_point();
                if (code_point_ != U'?') {
                    return tokenizing_error(regexp_start, index_);
                }
                next_index_ = temporary_position;
            }
            regexp_position = next_index_;
        }
        // The input ran out before the group closed.
        if (depth != 0) {
            return tokenizing_error(regexp_start, index_);
        }
        // Subtracts one for the closing ")", which regexp_position has already passed.
        const std::size_t regexp_length = regexp_position - regexp_start - 1;
        // An empty group "()" is rejected.
        if (regexp_length == 0) {
            return tokenizing_error(regexp_start, index_);
        }
        add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
        return {};
    }

    void get_next_code_point() {
        std::size_t length = 0;
        code_point_ = decode_at(input_, next_index_, length);
        next_index_ += length;
    }

    void seek_and_get_next_code_point(std::size_t position) {
        next_index_ = position;
        get_next_code_point();
    }

    // Records a token that starts at index_, with the given slice of input as its value, then
    // moves index_ to next_position, where the next scan begins.
    void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                   std::size_t value_length) {
        tokens_.push_back(
            Token{type, index_, std::string(input_.substr(value_position, value_length))});
        index_ = next_position;
    }

    void add_token_with_default_length(TokenType type, std::size_t next_position,
                                       std::size_t value_position) {
        add_token(type, next_position, value_position, next_position - value_position);
    }

    void add_token_with_default_position_and_length(TokenType type) {
        add_token_with_default_length(type, next_index_, index_);
    }

    // Under strict policy, returns an error naming the offset. Under lenient policy, records the
    // bytes from value_position to next_position as an invalid_character token and succeeds, so
    // scanning continues at next_position.
    Result<void> tokenizing_error(std::size_t next_position, std::size_t value_position) {
        if (policy_ == TokenizePolicy::strict) {
            return make_error("invalid URL pattern: unexpected character at offset " +
                              std::to_string(value_position));
        }
        add_token_with_default_length(TokenType::invalid_character, next_position, value_position);
        return {};
    }

    // A view only: the caller's string must outlive the tokenizer.
    std::string_view input_;
    TokenizePolicy policy_;
    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    std::size_t next_index_ = 0;
    char32_t code_point_ = 0;
};

// Turns the token list into parts. Plain text accumulates in pending_fixed_value_ and is flushed
// as one fixed_text part, through the encoding callback, just before any other part is added and
// before the end token. options_ is a reference, so the options passed in must outlive the parser.
class PatternParser {
  public:
    PatternParser(std::vector<Token> tokens, const PatternOptions& options, EncodingCallback encode)
        : tokens_(std::move(tokens)),
          options_(options),
          encode_(encode),
          segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

    // Each iteration tries these in order: an optional character followed by a name and/or a
    // regexp or "*"; then a lone character or escaped character; then a "{...}" group; and finally
    // the end token. Any other token, such as a stray "}" or a modifier with nothing before it, is
    // an error.
    Result<std::vector<Part>> run() {
        while (index_ < tokens_.size()) {
            const Token* char_token = try_consume(TokenType::character);
            const Token* name_token = try_consume(TokenType::name);
            const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
            if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
                std::string prefix;
                if (char_token != nullptr) {
                    prefix = char_token->value;
                }
                // Only a character equal to options_.prefix becomes the part's prefix. With
                // pathname options, "/:id" yields a segment_wildcard part named "id" with prefix
                // "/". "a:id" yields fixed text "a" and then the named part with no prefix.
                if (!prefix.empty() && prefix != options_.prefix) {
                    pending_fixed_value_ += prefix;
                    prefix.clear();
                }
                // The pending text is flushed before the new part so that parts stay in input
                // order.
                if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
                    return std::unexpected(added.error());
                }
                const Token* modifier_token = try_consume_modifier();
                if (auto added =
                        add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
                    !added) {
                    return std::unexpected(added.error());
                }
                continue;
            }
            const Token* fixed_token = char_token;
            if (fixed_token == nullptr) {
                fixed_token = try_consume(TokenType::escaped_character);
            }
            if (fixed_token != nullptr) {
                pending_fixed_value_ += fixed_token->value;
                continue;
            }
            // A group reads text, an optional name, an optional regexp ("*" only if unnamed), more
            // text, then "}" and an optional modifier. A second name or regexp inside the braces
            // makes the close check fail.
            if (try_consume(TokenType::open) != nullptr) {
                std::string prefix = consume_text();
                const Token* group_name = try_consume(TokenType::name);
                const Token* group_regexp = try_consume_regexp_or_wildcard(group_name);
                std::string suffix = consume_text();
                if (try_consume(TokenType::close) == nullptr) {
                    return make_error("invalid URL pattern: a group is not closed");
                }
                const Token* modifier_token = try_consume_modifier();
                if (auto added = add_part(prefix, group_name, group_regexp, suffix, modifier_token);
                    !added) {
                    return std::unexpected(added.error());
                }
                continue;
            }
            if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
                return std::unexpected(added.error());
            }
            // Reaching this point with anything but the end token means no rule matched. Once end
            // is consumed, index_ equals the token count and the loop stops.
            if (try_consume(TokenType::end) == nullptr) {
                return make_error("invalid URL pattern: unexpected '" + tokens_[index_].value +
                                  "' at offset " + std::to_string(tokens_[index_].index));
            }
        }
        return std::move(parts_);
    }

  private:
    // Returns a pointer into tokens_ and advances only when the current token has the wanted type.
    // These pointers stay valid because tokens_ is never modified after construction.
    const Token* try_consume(TokenType type) {
        if (index_ >= tokens_.size() || tokens_[index_].type != type) {
            return nullptr;
        }
        return &tokens_[index_++];
    }

    // A "*" directly after a part is a modifier, which is why ":id*" means zero or more segments
    // and not a name followed by a wildcard.
    const Token* try_consume_modifier() {
        if (const Token* token = try_consume(TokenType::other_modifier)) {
            return token;
        }
        return try_consume(TokenType::asterisk);
    }

    // After a name, only a regexp may follow. "*" is taken as a full wildcard only when there is
    // no name, so in ":name*" the asterisk is left for try_consume_modifier.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::regexp);
        if (name_token == nullptr && token == nullptr) {
            token = try_consume(TokenType::asterisk);
        }
        return token;
    }

    // Concatenates consecutive character and escaped_character values; escaped ones arrive without
    // their backslash.
    std::string consume_text() {
        std::string result;
        while (true) {
            const Token* token = try_consume(TokenType::character);
            if (token == nullptr) {
                token = try_consume(TokenType::escaped_character);
            }
            if (token == nullptr) {
                break;
            }
            result += token->value;
        }
        return result;
    }

    // An empty pending value adds nothing, so flushing twice is harmless. The value is cleared
    // only after encoding succeeds.
    Result<void> maybe_add_part_from_pending_fixed_value() {
        if (pending_fixed_value_.empty()) {
            return {};
        }
        auto encoded = encode_(pending_fixed_value_);
        if (!encoded) {
            return std::unexpected(encoded.error());
        }
        pending_fixed_value_.clear();
        parts_.push_back(
            Part{PartType::fixed_text, std::move(*encoded), PartModifier::none, {}, {}, {}});
        return {};
    }

    Result<void> add_part(const std::string& prefix, const Token* name_token,
                          const Token* regexp_or_wildcard_token, const std::string& suffix,
                          const Token* modifier_token) {
        // "?" maps to optional and "*" to zero_or_more; anything else, which can only be "+", maps
        // to one_or_more.
        PartModifier modifier = PartModifier::none;
        if (modifier_token != nullptr) {
            if (modifier_token->value == "?") {
                modifier = PartModifier::optional;
            } else if (modifier_token->value == "*") {
                modifier = PartModifier::zero_or_more;
            } else {
                modifier = PartModifier::one_or_more;
            }
        }
        // A brace group of plain text without a modifier, like "{abc}", is merged into the
        // surrounding fixed text and yields no part of its own.
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
            modifier == PartModifier::none) {
            pending_fixed_value_ += prefix;
            return {};
        }
        if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
            return added;
        }
        if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
            // A group of fixed text with a modifier; the grammar leaves no suffix here.
            if (prefix.empty()) {
                // A group like "{}?" has nothing to repeat and adds no part.
                return {};
            }
            auto encoded = encode_(prefix);
            if (!encoded) {
                return std::unexpected(encoded.error());
            }
            parts_.push_back(Part{PartType::fixed_text, std::move(*encoded), modifier, {}, {}, {}});
            return {};
        }
        std::string regexp_value;
        // Without a regexp token the part is a segment wildcard; a "*" token means a full
        // wildcard.
        if (regexp_or_wildcard_token == nullptr) {
            regexp_value = segment_wildcard_regexp_;
        } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
            regexp_value = FULL_WILDCARD_REGEXP;
        } else {
            regexp_value = regexp_or_wildcard_token->value;
        }
        PartType type = PartType::regexp;
        // A regexp spelled exactly like the segment wildcard or ".*" is stored as that wildcard
        // type with an empty value. Under pathname options, ":id([^\/]+?)" and ":id" therefore
        // parse to the same part.
        if (regexp_value == segment_wildcard_regexp_) {
            type = PartType::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == FULL_WILDCARD_REGEXP) {
            type = PartType::full_wildcard;
            regexp_value.clear();
        }
        // Unnamed regexps and wildcards are numbered from 0 in order of appearance; named parts do
        // not advance the counter.
        std::string name;
        if (name_token != nullptr) {
            name = name_token->value;
        } else if (regexp_or_wildcard_token != nullptr) {
            name = std::to_string(next_numeric_name_);
            ++next_numeric_name_;
        }
        // Fixed text parts have an empty name and the name here is never empty, so only group
        // names can collide.
        const bool duplicate = std::any_of(parts_.begin(), parts_.end(),
                                           [&](const Part& part) { return part.name == name; });
        if (duplicate) {
            return make_error("invalid URL pattern: duplicate group name '" + name + "'");
        }
        // Prefix and suffix are encoded separately from each other and from any neighbouring fixed
        // text.
        auto encoded_prefix = encode_(prefix);
        if (!encoded_prefix) {
            return std::unexpected(encoded_prefix.error());
        }
        auto encoded_suffix = encode_(suffix);
        if (!encoded_suffix) {
            return std::unexpected(encoded_suffix.error());
        }
        parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                              std::move(*encoded_prefix), std::move(*encoded_suffix)});
        return {};
    }

    std::vector<Token> tokens_;
    const PatternOptions& options_;
    EncodingCallback encode_;
    std::string segment_wildcard_regexp_;
    std::vector<Part> parts_;
    std::string pending_fixed_value_;
    std::size_t index_ = 0;
    std::size_t next_numeric_name_ = 0;
};

}  // namespace

// Each byte is consumed once, except a byte that breaks a sequence. pos is not advanced for that
// byte, so it is read again as a possible lead byte.
std::string sanitize_utf8(std::string_view input) {
    // The WHATWG UTF-8 decoder: each maximal ill-formed subsequence becomes one U+FFFD.
    std::string out;
    out.reserve(input.size());
    char32_t code_point = 0;
    unsigned bytes_needed = 0;
    unsigned bytes_seen = 0;
    unsigned lower = 0x80U;
    unsigned upper = 0xBFU;
    std::size_t pos = 0;
    while (pos < input.size()) {
        const auto byte = static_cast<unsigned char>(input[pos]);
        if (bytes_needed == 0) {
            ++pos;
            if (byte < 0x80U) {
                out.push_back(static_cast<char>(byte));
            } else if (byte >= 0xC2U && byte <= 0xDFU) {
                bytes_needed = 1;
                code_point = byte & 0x1FU;
            } else if (byte >= 0xE0U && byte <= 0xEFU) {
                // Narrowing the range of the first continuation byte excludes overlong forms after
                // E0 and F0, surrogates after ED and code points above U+10FFFF after F4.
                lower = byte == 0xE0U ? 0xA0U : 0x80U;
                upper = byte == 0xEDU ? 0x9FU : 0xBFU;
                bytes_needed = 2;
                code_point = byte & 0x0FU;
            } else if (byte >= 0xF0U && byte <= 0xF4U) {
                lower = byte == 0xF0U ? 0x90U : 0x80U;
                upper = byte == 0xF4U ? 0x8FU : 0xBFU;
                bytes_needed = 3;
                code_point = byte & 0x07U;
            } else {
                append_utf8(out, REPLACEMENT_CHARACTER);
            }
            continue;
        }
        // For the bytes E2 82 followed by "A", E2 and 82 are accepted and "A" is out of range. One
        // U+FFFD is emitted, and "A" is copied on the next iteration.
        if (byte < lower || byte > upper) {
            // The byte that broke the sequence starts over.
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
            lower = 0x80U;
            upper = 0xBFU;
            append_utf8(out, REPLACEMENT_CHARACTER);
            continue;
        }
        ++pos;
        // Only the first continuation byte has narrowed bounds; later ones take the full 80 to BF
        // range.
        lower = 0x80U;
        upper = 0xBFU;
        code_point = (code_point << 6U) | (byte & 0x3FU);
        ++bytes_seen;
        if (bytes_seen == bytes_needed) {
            append_utf8(out, code_point);
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
        }
    }
    // A sequence cut short by the end of input yields one U+FFFD.
    if (bytes_needed != 0) {
        append_utf8(out, REPLACEMENT_CHARACTER);
    }
    return out;
}

// Does no validation or bounds checks: the length comes from the lead byte alone. text must be
// valid UTF-8, such as the output of sanitize_utf8, and pos must be the start of a code point.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]) & 0x3FU);
    };
    if (lead < 0x80U) {
        length = 1;
        return lead;
    }
    if (lead < 0xE0U) {
        length = 2;
        return (static_cast<char32_t>(lead & 0x1FU) << 6U) | byte(1);
    }
    if (lead < 0xF0U) {
        length = 3;
        return (static_cast<char32_t>(lead & 0x0FU) << 12U) | (byte(1) << 6U) | byte(2);
    }
    length = 4;
    return (static_cast<char32_t>(lead & 0x07U) << 18U) | (byte(1) << 12U) | (byte(2) << 6U) |
           byte(3);
}

// c must not exceed U+10FFFF; values from 0x10000 up take four bytes.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80U) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800U) {
        out.push_back(static_cast<char>(0xC0U | (c >> 6U)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    } else if (c < 0x10000U) {
        out.push_back(static_cast<char>(0xE0U | (c >> 12U)));
        out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    } else {
        out.push_back(static_cast<char>(0xF0U | (c >> 18U)));
        out.push_back(static_cast<char>(0x80U | ((c >> 12U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    }
}

bool is_ascii(char32_t c) {
    return c < 0x80U;
}
bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// Property lookups use ICU. "$" and "_" are added for the first code point; "$", ZWNJ and ZWJ for
// later ones.
bool is_valid_name_code_point(char32_t c, bool first) {
    const auto code_point = static_cast<UChar32>(c);
    if (first) {
        return c == U'$' || c == U'_' || u_hasBinaryProperty(code_point, UCHAR_ID_START) != 0;
    }
    return c == U'$' || c == U'\u200C' || c == U'\u200D' ||
           u_hasBinaryProperty(code_point, UCHAR_ID_CONTINUE) != 0;
}

// Empty delimiter and prefix, case-sensitive.
PatternOptions default_options() {
    return PatternOptions{};
}
// Hostname segments are split at "." and take no prefix.
PatternOptions hostname_options() {
    return PatternOptions{".", "", false};
}
// Pathname segments are split at "/". A "/" directly before a name or group becomes the part's
// prefix.
PatternOptions pathname_options() {
    return PatternOptions{"/", "/", false};
}

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               EncodingCallback encode) {
    // Tokenizing is always strict here, so invalid_character tokens never reach the parser.
    auto tokens = tokenize(input, TokenizePolicy::strict);
    if (!tokens) {
        return std::unexpected(tokens.error());
    }
    return PatternParser(std::move(*tokens), options, encode).run();
}

// Builds an anchored regexp: fixed text is escaped, and every other part becomes one capturing
// group whose name goes into names. group_offsets records the byte offset of each capturing "(" in
// the same order. Pathname "/:id" gives "^(?:\/([^\/]+?))$", with the group at offset 6 (1 for
// "^", 3 for "(?:", 2 for "\/").
GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
    GeneratedRegexp result;
    std::string& out = result.source;
    out = "^";
    for (const Part& part : parts) {
        const std::string_view modifier = modifier_string(part.modifier);
        if (part.type == PartType::fixed_text) {
            // Fixed text with a modifier is wrapped in a non-capturing group so the modifier
            // applies to the whole text.
            if (part.modifier == PartModifier::none) {
                out += escape_regexp_string(part.value);
            } else {
                out += "(?:";
                out += escape_regexp_string(part.value);
                out += ")";
                out += modifier;
            }
            continue;
        }
        result.names.push_back(part.name);
        std::string regexp_value = part.value;
        // Wildcard parts store no value, so their regexp is rebuilt from the options.
        if (part.type == PartType::segment_wildcard) {
            regexp_value = segment_wildcard_regexp(options);
        } else if (part.type == PartType::full_wildcard) {
            regexp_value = FULL_WILDCARD_REGEXP;
        }
        if (part.prefix.empty() && part.suffix.empty()) {
            result.group_offsets.push_back(out.size());
            if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
                out += "(" + regexp_value + ")";
                out += modifier;
            } else {
                out += "((?:" + regexp_value + ")";
                out += modifier;
                out += ")";
            }
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
            out += "(?:" + prefix;
            result.group_offsets.push_back(out.size());
            out += "(" + regexp_value + ")" + suffix + ")";
            out += modifier;
            continue;
        }
        // With a prefix or suffix, repetition is spelled out so that they appear between items.
        // Pathname "/:id*" becomes "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?". The inner pattern
        // already requires one item, so one_or_more adds nothing and zero_or_more makes the whole
        // group optional.
        out += "(?:" + prefix;
        result.group_offsets.push_back(out.size());
        out += "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value + "))*)" +
               suffix + ")";
        if (part.modifier == PartModifier::zero_or_more) {
            out += "?";
        }
    }
    out += "$";
    return result;
}

// Rebuilds a pattern string that parse_pattern_string would turn back into the same parts. It adds
// braces or escapes wherever the plain spelling would be read differently.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        const std::string_view modifier = modifier_string(part.modifier);
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_pattern_string(part.value);
                continue;
            }
            result += "{";
            result += escape_pattern_string(part.value);
            result += "}";
            result += modifier;
            continue;
        }
        // Generated names are decimal numbers, so a name that does not start with a digit is
        // printed as ":name".
        const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
        // A suffix always needs braces. So does a prefix other than options.prefix, since only
        // that one character is taken as a prefix outside braces.
        bool needs_grouping =
            !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == PartModifier::none && next != nullptr && next->prefix.empty() &&
            next->suffix.empty()) {
            // Without braces the next text or group would read as more of this name.
            if (next->type == PartType::fixed_text) {
                needs_grouping = !next->value.empty() &&
                                 is_valid_name_code_point(first_code_point(next->value), false);
            } else {
                // An unnamed part that follows prints as "(...)" and would become this name's
                // regexp. So ":foo" followed by "(\d+)" prints as "{:foo}(\d+)".
                needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
            }
        }
        // If the previous fixed text ends with the prefix character, printing "/" then ":id"
        // plainly would make that "/" the prefix of ":id". Braces give "/{:id}".
        if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
            previous->type == PartType::fixed_text && !previous->value.empty() &&
            !options.prefix.empty() &&
            last_code_point(previous->value) == first_code_point(options.prefix)) {
            needs_grouping = true;
        }
        if (needs_grouping) {
            result += "{";
        }
        result += escape_pattern_string(part.prefix);
        if (custom_name) {
            result += ":";
            result += part.name;
        }
        if (part.type == PartType::regexp) {
            result += "(";
            result += part.value;
            result += ")";
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            result += "(";
            result += segment_wildcard_regexp(options);
            result += ")";
        } else if (part.type == PartType::full_wildcard) {
            // "*" is used only when it cannot be read as the modifier of the part before. Directly
            // after a non-fixed part with no modifier, braces or prefix, as in ":foo" followed by
            // a wildcard, it prints "(.*)" instead.
            if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                                 previous->modifier != PartModifier::none || needs_grouping ||
                                 !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(";
                result += FULL_WILDCARD_REGEXP;
                result += ")";
            }
        }
        // Escaping the first suffix character stops it from extending the name, giving
        // "{:foo\bar}" rather than "{:foobar}".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false)) {
            result += "\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) {
            result += "}";
        }
        result += modifier;
    }
    return result;
}

// Escapes regexp syntax byte by byte. The UTF-8 bytes of non-ASCII characters are 0x80 or above
// and pass through unchanged.
std::string escape_regexp_string(std::string_view input) {
    std::string result;
    for (const char c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

// Escapes the characters the tokenizer treats as syntax, so the parser reads them back as
// escaped_character tokens.
std::string escape_pattern_string(std::string_view input) {
    std::string result;
    for (const char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

}  // namespace window_shell::url_pattern_internal
