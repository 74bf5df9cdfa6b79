#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell/error.hpp"

namespace window_shell {

// A glob pattern on labels: `*`, `?`, `[...]` classes with ranges and `!`/`^` negation, and
// backslash escapes. Matching is case-sensitive and covers the whole label.
class GlobPattern {
public:
    static Result<GlobPattern> parse(std::string_view pattern);

    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

    struct Token;

private:
    std::string text_;
    std::shared_ptr<const std::vector<Token>> tokens_;
    bool literal_ = false;  // no wildcard at all: a plain comparison
};

}  // namespace window_shell
