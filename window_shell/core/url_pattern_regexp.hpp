#pragma once

// Regular expressions of URL patterns. The pattern language is ECMAScript's with the "v" flag
// (and "i" when a pattern ignores case); PCRE2 runs them. ECMAScript syntax is parsed and checked
// here and rewritten into PCRE2 syntax with the same meaning, since the two differ in places that
// matter (\d, \w, \s and \b stay ASCII in ECMAScript, `$` must not match before a final newline,
// `.` excludes four line terminators, v-flag class set operations, what is an error at all).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell/error.hpp"

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace window_shell::url_pattern_internal {

enum class CaseSensitivity { sensitive, insensitive };

// The PCRE2 pattern for an ECMAScript pattern, and the byte offset in `source` of the "(" of each
// capturing group, in group order.
struct TranslatedRegexp {
    std::string pcre2_pattern;
    std::vector<std::size_t> capture_offsets;
};

Result<TranslatedRegexp> translate_regexp(std::string_view source,
                                          CaseSensitivity case_sensitivity);

// A compiled regular expression. Immutable after compile and safe to match from several threads
// at once. Matching is bounded: a match that would exceed the step, depth or memory limits counts
// as no match, whatever the subject.
class Regexp {
  public:
    static Result<Regexp> compile(std::string_view source, CaseSensitivity case_sensitivity);

    Regexp(Regexp&&) noexcept;
    Regexp& operator=(Regexp&&) noexcept;
    ~Regexp();

    // Captures 1..n of the first match (absent for a group that did not take part), or nothing
    // when the subject does not match.
    using Captures = std::vector<std::optional<std::string_view>>;
    std::optional<Captures> exec(std::string_view subject) const;
    bool test(std::string_view subject) const;

    const std::vector<std::size_t>& capture_offsets() const { return capture_offsets_; }

  private:
    Regexp() = default;
    int run(std::string_view subject, bool want_captures, Captures* captures) const;

    struct CodeFree {
        void operator()(pcre2_real_code_8* code) const;
    };
    struct MatchContextFree {
        void operator()(pcre2_real_match_context_8* context) const;
    };
    std::unique_ptr<pcre2_real_code_8, CodeFree> code_;
    std::unique_ptr<pcre2_real_match_context_8, MatchContextFree> match_context_;
    std::vector<std::size_t> capture_offsets_;
    std::size_t capture_count_ = 0;
};

}  // namespace window_shell::url_pattern_internal
