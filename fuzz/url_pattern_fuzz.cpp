// Arbitrary pattern text compiled in each form the window shell offers, and arbitrary URLs and
// component values matched against whatever compiled.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url_pattern_internal.hpp"
#include "core/url_pattern_regexp.hpp"
#include "window_shell/url.hpp"
#include "window_shell/url_pattern.hpp"

namespace {

using window_shell::UrlPattern;
using window_shell::UrlPatternInit;

// Aborts instead of asserting, so failures still crash the fuzzer when NDEBUG is defined.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Matches one input in three forms: as text resolved against a fixed base, as a parsed Url when it
// parses, and as an init. In each form, test() must report a match exactly when exec() returns
// one.
void match_all(const UrlPattern& pattern, std::string_view input) {
    // test() and exec() must agree in every form.
    const auto text_result = pattern.test(input, std::string_view("https://example.com/base/"));
    // The text and init forms return a result that can carry an error; any error here counts as a
    // crash.
    check(text_result.has_value());
    check(*text_result ==
          pattern.exec(input, std::string_view("https://example.com/base/")).has_value());
    if (auto url = window_shell::parse_url(input)) {
        check(pattern.test(*url) == pattern.exec(*url).has_value());
    }
    UrlPatternInit init;
    init.pathname = std::string(input);
    // The hostname takes the first half of the input, rounded down; for example, "abcde" gives
    // "ab", and an empty input gives an empty hostname.
    init.hostname = std::string(input.substr(0, input.size() / 2));
    const auto init_result = pattern.test(init);
    check(init_result.has_value());
    check(*init_result == pattern.exec(init).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte only selects the mode; size is known to be nonzero here, so size - 1 cannot
    // wrap.
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = bytes.find('\n');
    const std::string_view pattern_text = bytes.substr(0, split);
    // Without a newline, everything after the first byte is pattern text and the input is empty;
    // for example, "a:b\nx" gives pattern "a:b" and input "x".
    const std::string_view input =
        split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
    // For example, byte 0x13 (19) gives 19 % 5 == 4, and it also has bit 0x10 set, so this path
    // compiles case-insensitively.
    if (data[0] % 5U == 4U) {
        // The regular expression translator alone, past the pattern tokenizer's restrictions
        // (non-ASCII text, capturing groups).
        namespace upi = window_shell::url_pattern_internal;
        // Both the pattern and the subject pass through sanitize_utf8 before they reach the
        // translator.
        const auto regexp =
            upi::Regexp::compile(upi::sanitize_utf8(pattern_text),
                                 (data[0] & 0x10U) != 0 ? upi::CaseSensitivity::insensitive
                                                        : upi::CaseSensitivity::sensitive);
        if (regexp) {
            const std::string subject = upi::sanitize_utf8(input);
            check(regexp->test(subject) == regexp->exec(subject).has_value());
        }
        return 0;
    }
    window_shell::UrlPatternOptions options;
    options.ignore_case = (data[0] & 0x10U) != 0;
    // Every branch that can run overwrites this placeholder error, since remainder 4 has already
    // returned.
    window_shell::Result<UrlPattern> pattern = window_shell::make_error("unset");
    switch (data[0] % 5U) {
        case 0:
            pattern = UrlPattern::parse(pattern_text, std::nullopt, options);
            break;
        case 1:
            pattern = UrlPattern::parse(pattern_text, std::string_view("https://example.com/a/b"),
                                        options);
            break;
        case 2: {
            // The component syntax alone, where custom regular expressions are most at home.
            UrlPatternInit init;
            init.pathname = std::string(pattern_text);
            init.search = std::string(pattern_text);
            pattern = UrlPattern::from_init(init, options);
            break;
        }
        // Only remainder 3 reaches here, because 4 returned above; this form ignores the
        // ignore_case option.
        default:
            pattern = window_shell::compile_remote_url_pattern(pattern_text);
            break;
    }
    // Patterns that fail to compile are skipped; only compiled ones are matched.
    if (pattern) {
        match_all(*pattern, input);
    }
    return 0;
}
