#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "window_shell/error.hpp"

namespace window_shell {

// A glob pattern on labels: `*` (any run of characters, the empty one included), `?` (one
// character), `[...]` classes with ranges and `!`/`^` negation (a `]` right after the opening
// bracket or the negation is literal), and backslash escapes, inside classes too. Characters are
// UTF-8 code points; matching is case-sensitive and covers the whole label. A byte of a label
// that is not valid UTF-8 counts as one character that only `?`, `*` and negated classes match.
//
// Parse errors: an unclosed class, a trailing lone backslash, a range whose end comes before its
// start, and a pattern that is not valid UTF-8.
//
// Matching takes time proportional to pattern length times label length at worst, whatever the
// number of stars.
class GlobPattern {
  public:
    static Result<GlobPattern> parse(std::string_view pattern);

    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

    struct Token;

    // The empty pattern: it matches only the empty label.
    GlobPattern();
    GlobPattern(const GlobPattern&);
    GlobPattern(GlobPattern&&) noexcept;
    GlobPattern& operator=(const GlobPattern&);
    GlobPattern& operator=(GlobPattern&&) noexcept;
    ~GlobPattern();

  private:
    std::string text_;
    std::vector<Token> tokens_;
    bool literal_ = false;  // no wildcard and no escape: a plain comparison with text_
};

}  // namespace window_shell
