#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "window_shell/error.hpp"
#include "window_shell/url.hpp"

namespace window_shell {

// The dictionary form of a URL pattern (the standard's URLPatternInit).
struct UrlPatternInit {
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
        base_url;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

struct UrlPatternComponentResult {
    std::string input;
    std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
    UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// A pattern by the WHATWG URL Pattern Standard. Each component is compiled once into a regular
// expression; matching has bounded cost whatever the input. Text is UTF-8; bytes that do not form
// UTF-8 read as U+FFFD. Copies share the compiled form; a pattern is immutable and may be tested
// from several threads at once. A default-constructed pattern matches nothing.
class UrlPattern {
  public:
    // The constructor-string form, with an optional base URL.
    static Result<UrlPattern> parse(std::string_view pattern,
                                    std::optional<std::string_view> base_url = std::nullopt,
                                    UrlPatternOptions options = {});
    static Result<UrlPattern> from_init(const UrlPatternInit& init, UrlPatternOptions options = {});

    // The normalized pattern string of each component.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;
    bool has_regexp_groups() const;

    // Every component must match. An input or base URL that does not parse, or a dictionary
    // whose components do not canonicalize, matches nothing: the text-taking forms then hold
    // false (or nothing), never an error, as the standard's test() and exec() answer.
    bool test(const Url& url) const;
    Result<bool> test(std::string_view input, std::optional<std::string_view> base_url = {}) const;
    Result<bool> test(const UrlPatternInit& input) const;
    // The matched input and the groups of each component; a group that took no part in the match
    // is present with no value.
    std::optional<UrlPatternResult> exec(const Url& url) const;
    std::optional<UrlPatternResult> exec(std::string_view input,
                                         std::optional<std::string_view> base_url = {}) const;
    std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

    struct Compiled;

  private:
    std::shared_ptr<const Compiled> compiled_;
};

// The window shell's form of a remote-content pattern: the constructor string, where an absent or
// empty search or hash becomes "*", and an absent or empty pathname, or "/", becomes "*".
Result<UrlPattern> compile_remote_url_pattern(std::string_view text);

}  // namespace window_shell
