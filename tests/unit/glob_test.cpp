#include "window_shell/glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace window_shell {
namespace {

struct MatchCase {
    std::string_view pattern;
    std::string_view label;
    bool matches;
};

constexpr MatchCase MATCH_CASES[] = {
    // A plain label matches only itself, case and length included.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "main ", false},
    {"main", "mai", false},
    {"main", "mainx", false},
    {"main", "", false},
    {"", "", true},
    {"", "a", false},
    // '*' takes any run, the empty one included; the whole label must match.
    {"*", "", true},
    {"*", "anything", true},
    {"main*", "main", true},
    {"main*", "main-2", true},
    {"*main", "my-main", true},
    {"*main", "main-2", false},
    {"m*n", "mn", true},
    {"m*n", "main", true},
    {"m*n", "mainx", false},
    {"a*b*c", "aXbYbZc", true},
    {"a*b*c", "aXcYb", false},
    {"**", "x", true},
    {"a**b", "ab", true},
    // '?' takes exactly one character.
    {"?", "", false},
    {"?", "a", true},
    {"?", "ab", false},
    {"ma?n", "main", true},
    {"ma?n", "man", false},
    {"*?", "", false},
    {"*?", "x", true},
    // Classes: ranges, negation with '!' or '^', ']' first is literal, '-' at the ends literal.
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "Bx", false},
    {"[!a-c]", "d", true},
    {"[!a-c]", "b", false},
    {"[^a-c]", "d", true},
    {"[^a-c]", "a", false},
    {"[]]", "]", true},
    {"[]a]", "a", true},
    {"[!]]", "]", false},
    {"[!]]", "x", true},
    {"[^]]", "]", false},
    {"[-a]", "-", true},
    {"[a-]", "-", true},
    {"[a-]", "b", false},
    {"[[]", "[", true},
    {"[!]x]", "x", false},
    {"[!]x]", "!", true},
    {"[a!]", "!", true},
    {"[a^]", "^", true},
    {"[0-9][0-9]", "42", true},
    {"[0-9][0-9]", "4a", false},
    {"win-[0-9]*", "win-1", true},
    {"win-[0-9]*", "win-x", false},
    {"[]-a]", "^", true},  // the range ']'..'a' holds '^'
    // Backslash escapes make any character plain, inside classes too.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\?", "?", true},
    {"\\?", "x", false},
    {"\\[a]", "[a]", true},
    {"\\\\", "\\", true},
    {"\\m\\a\\i\\n", "main", true},
    {"a\\*b*", "a*bc", true},
    {"a\\*b*", "axbc", false},
    {"[\\]]", "]", true},
    {"[\\!a]", "!", true},
    {"[a\\-z]", "-", true},
    {"[a\\-z]", "b", false},
    // Characters are code points: '?' and classes take a whole multi-byte character.
    {"?", "\xC3\xA9", true},          // é, 2 bytes
    {"?", "\xF0\x9F\x95\x8A", true},  // 🕊, 4 bytes
    {"??", "\xC3\xA9", false},
    {"caf?", "caf\xC3\xA9", true},
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},  // [à-ÿ] holds é
    {"[\xC3\xA0-\xC3\xBF]", "e", false},
    {"[!\xC3\xA9]", "\xC3\xA9", false},
    {"[!\xC3\xA9]", "e", true},
    {"*\xE2\x80\x94*", "a\xE2\x80\x94z", true},  // em dash
    // A byte that is not UTF-8 is one character for '?' and negated classes, never a literal.
    {"?", "\xFF", true},
    {"a?b",
     "a\xC3"
     "b",
     true},
    {"[!a]", "\x80", true},
    {"[a-z]", "\x80", false},
    {"*", "\xC0\xAF", true},
};

TEST(GlobPattern, Matches) {
    for (const MatchCase& c : MATCH_CASES) {
        const auto glob = GlobPattern::parse(c.pattern);
        ASSERT_TRUE(glob.has_value()) << c.pattern << ": " << glob.error().message;
        EXPECT_EQ(glob->matches(c.label), c.matches)
            << "pattern \"" << c.pattern << "\" label \"" << c.label << '"';
        EXPECT_EQ(glob->text(), c.pattern);
    }
}

TEST(GlobPattern, ParseErrors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"[abc", "class opened at byte 0 has no closing ']'"},
        {"x[", "class opened at byte 1 has no closing ']'"},
        {"[]", "has no closing ']'"},
        {"[!]", "has no closing ']'"},
        {"[^", "has no closing ']'"},
        {"[a\\", "has no closing ']'"},
        {"[a-\\", "has no closing ']'"},
        {"main\\", "ends with a lone backslash"},
        {"\\", "ends with a lone backslash"},
        {"[z-a]", "the range \"z-a\" ends before it starts"},
        {"ma\xFFin", "not valid UTF-8 at byte 2"},
        {"\xC0\xAF", "not valid UTF-8 at byte 0"},      // overlong '/'
        {"\xED\xA0\x80", "not valid UTF-8 at byte 0"},  // a surrogate
        {"[\xE2\x82]", "not valid UTF-8 at byte 1"},    // cut short
    };
    for (const auto& [pattern, expected] : cases) {
        const auto glob = GlobPattern::parse(pattern);
        ASSERT_FALSE(glob.has_value()) << pattern;
        EXPECT_NE(glob.error().message.find(expected), std::string::npos)
            << pattern << ": " << glob.error().message;
        EXPECT_NE(glob.error().message.find(std::string(pattern)), std::string::npos)
            << glob.error().message;
    }
}

// Naive backtracking would take exponential time on these; the matcher must answer promptly.
TEST(GlobPattern, ManyStarsDoNotBacktrackExponentially) {
    std::string pattern;
    for (int i = 0; i < 40; ++i) {
        pattern += "*a";
    }
    pattern += "*b";
    const auto glob = GlobPattern::parse(pattern);
    ASSERT_TRUE(glob.has_value());
    EXPECT_FALSE(glob->matches(std::string(2000, 'a')));
    EXPECT_TRUE(glob->matches(std::string(2000, 'a') + "b"));
}

TEST(GlobPattern, CopiesAndDefault) {
    auto parsed = GlobPattern::parse("ma[i]n*");
    ASSERT_TRUE(parsed.has_value());
    GlobPattern copy = *parsed;
    GlobPattern moved = std::move(*parsed);
    EXPECT_TRUE(copy.matches("main-1"));
    EXPECT_TRUE(moved.matches("main-1"));
    EXPECT_EQ(copy.text(), "ma[i]n*");

    const GlobPattern empty;
    EXPECT_TRUE(empty.matches(""));
    EXPECT_FALSE(empty.matches("main"));
}

}  // namespace
}  // namespace window_shell
