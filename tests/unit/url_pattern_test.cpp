#include "window_shell/url_pattern.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell/url.hpp"

namespace {

using nlohmann::json;
using window_shell::compile_remote_url_pattern;
using window_shell::parse_url;
using window_shell::UrlPattern;
using window_shell::UrlPatternComponentResult;
using window_shell::UrlPatternInit;
using window_shell::UrlPatternOptions;
using window_shell::UrlPatternResult;

constexpr std::array<std::string_view, 8> COMPONENTS{"protocol", "username", "password", "hostname",
                                                     "port",     "pathname", "search",   "hash"};

// The data holds strings with lone UTF-16 surrogates, which no UTF-8 text can carry; a URL
// pattern receives them as U+FFFD (the USVString conversion), so the loader does the same.
std::string replace_lone_surrogates(const std::string& text) {
    auto hex4 = [&](std::size_t at, unsigned& value) {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
            return false;
        }
        value = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = text[i];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
            value = value * 16 + digit;
        }
        return true;
    };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\') {
            out.push_back(text[i++]);
            continue;
        }
        unsigned unit = 0;
        if (!hex4(i, unit)) {
            out.append(text, i, 2);  // any other escape, including "\\"
            i += 2;
            continue;
        }
        unsigned trail = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && hex4(i + 6, trail) && trail >= 0xDC00 &&
            trail <= 0xDFFF) {
            out.append(text, i, 12);
            i += 12;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
        } else {
            out.append(text, i, 6);
            i += 6;
        }
    }
    return out;
}

const json& conformance_entries() {
    static const json entries = [] {
        std::ifstream file(std::string(DOVREL_CONFORMANCE_DIR) + "/urlpatterntestdata.json");
        std::stringstream text;
        text << file.rdbuf();
        json all = json::parse(replace_lone_surrogates(text.str()));
        json objects = json::array();
        for (auto& entry : all) {
            if (entry.is_object()) {
                objects.push_back(std::move(entry));
            }
        }
        return objects;
    }();
    return entries;
}

UrlPatternInit init_from(const json& object) {
    UrlPatternInit init;
    auto take = [&](const char* key, std::optional<std::string>& target) {
        if (object.contains(key)) {
            target = object.at(key).get<std::string>();
        }
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

UrlPatternOptions options_from(const json& object) {
    UrlPatternOptions options;
    options.ignore_case = object.value("ignoreCase", false);
    return options;
}

std::size_t component_index(std::string_view name) {
    for (std::size_t i = 0; i < COMPONENTS.size(); ++i) {
        if (COMPONENTS[i] == name) {
            return i;
        }
    }
    return COMPONENTS.size() - 1;
}

const std::string& component_of(const UrlPattern& pattern, std::string_view name) {
    using Getter = const std::string& (UrlPattern::*)() const;
    static constexpr std::array<Getter, 8> GETTERS{
        &UrlPattern::protocol, &UrlPattern::username, &UrlPattern::password, &UrlPattern::hostname,
        &UrlPattern::port,     &UrlPattern::pathname, &UrlPattern::search,   &UrlPattern::hash};
    return (pattern.*GETTERS[component_index(name)])();
}

const UrlPatternComponentResult& component_of(const UrlPatternResult& result,
                                              std::string_view name) {
    static constexpr std::array<UrlPatternComponentResult UrlPatternResult::*, 8> MEMBERS{
        &UrlPatternResult::protocol, &UrlPatternResult::username, &UrlPatternResult::password,
        &UrlPatternResult::hostname, &UrlPatternResult::port,     &UrlPatternResult::pathname,
        &UrlPatternResult::search,   &UrlPatternResult::hash};
    return result.*MEMBERS[component_index(name)];
}

std::string signature(const json& value) {
    std::string kinds;
    for (const auto& item : value) {
        kinds += item.is_string() ? "s" : "d";
    }
    return kinds;
}

// Cases written for an API shape this one does not have. The standard's constructor and
// test()/exec() throw a TypeError for a dictionary given together with a base URL; here the
// dictionary carries its own base URL and no such call can be written. Likewise for options
// passed where a base URL belongs.
std::optional<std::string> not_expressible(const json& entry) {
    const std::string pattern = signature(entry.at("pattern"));
    if (pattern == "ds" || pattern == "sds") {
        return "the pattern is a dictionary plus a base URL, or options before a base URL: no "
               "such overload exists";
    }
    if (entry.contains("inputs") && signature(entry.at("inputs")) == "ds") {
        return "the input is a dictionary plus a base URL: no such overload exists";
    }
    return std::nullopt;
}

// Cases of the data this implementation does not pass, with the reason. Empty: every case that
// can be written against this API passes.
struct KnownFailure {
    std::string_view pattern;
    std::string_view reason;
};
constexpr std::array<KnownFailure, 0> KNOWN_FAILURES{};

std::optional<std::string_view> known_failure(const json& entry) {
    const std::string pattern = entry.at("pattern").dump();
    for (const KnownFailure& failure : KNOWN_FAILURES) {
        if (failure.pattern == pattern) {
            return failure.reason;
        }
    }
    return std::nullopt;
}

window_shell::Result<UrlPattern> construct(const json& arguments) {
    const std::string kinds = signature(arguments);
    if (kinds.empty()) {
        return UrlPattern::from_init({});
    }
    const json& first = arguments.at(0);
    if (first.is_object()) {
        return UrlPattern::from_init(init_from(first), arguments.size() > 1
                                                           ? options_from(arguments.at(1))
                                                           : UrlPatternOptions{});
    }
    const std::string text = first.get<std::string>();
    if (kinds == "s") {
        return UrlPattern::parse(text);
    }
    if (kinds == "ss") {
        return UrlPattern::parse(text, arguments.at(1).get<std::string>());
    }
    if (kinds == "sd") {
        return UrlPattern::parse(text, std::nullopt, options_from(arguments.at(1)));
    }
    return UrlPattern::parse(text, arguments.at(1).get<std::string>(),
                             options_from(arguments.at(2)));
}

// The component pattern string the standard's test harness expects when the data gives none.
std::string default_expected_component(const json& entry, std::string_view component) {
    const json& arguments = entry.at("pattern");
    if (entry.contains("exactly_empty_components")) {
        for (const auto& name : entry.at("exactly_empty_components")) {
            if (name == component) {
                return "";
            }
        }
    }
    const json* init =
        arguments.empty() || !arguments.at(0).is_object() ? nullptr : &arguments.at(0);
    if (init != nullptr && init->contains(std::string(component)) &&
        !init->at(std::string(component)).get<std::string>().empty()) {
        return init->at(std::string(component)).get<std::string>();
    }
    static const std::map<std::string_view, std::vector<std::string_view>> EARLIER{
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    if (init != nullptr) {
        for (const std::string_view earlier : EARLIER.at(component)) {
            if (init->contains(std::string(earlier))) {
                return "*";
            }
        }
    }
    std::optional<std::string> base_text;
    if (init != nullptr && init->contains("baseURL")) {
        base_text = init->at("baseURL").get<std::string>();
    } else if (arguments.size() > 1 && arguments.at(1).is_string()) {
        base_text = arguments.at(1).get<std::string>();
    }
    if (base_text && component != "username" && component != "password") {
        auto base = parse_url(*base_text);
        if (base) {
            using Getter = std::string_view (window_shell::Url::*)() const;
            static constexpr std::array<Getter, 8> GETTERS{
                &window_shell::Url::scheme,   &window_shell::Url::username,
                &window_shell::Url::password, &window_shell::Url::hostname,
                &window_shell::Url::port,     &window_shell::Url::pathname,
                &window_shell::Url::search,   &window_shell::Url::hash};
            std::string_view value = ((*base).*GETTERS[component_index(component)])();
            if ((component == "search" || component == "hash") && !value.empty()) {
                value.remove_prefix(1);  // the "?" or "#"
            }
            return std::string(value);
        }
    }
    return "*";
}

class Conformance : public testing::TestWithParam<std::size_t> {};

TEST_P(Conformance, MatchesTheStandardsData) {
    const json& entry = conformance_entries().at(GetParam());
    SCOPED_TRACE("pattern " + entry.at("pattern").dump() + " inputs " +
                 entry.value("inputs", json::array()).dump());
    if (auto reason = not_expressible(entry)) {
        GTEST_SKIP() << *reason;
    }
    if (auto reason = known_failure(entry)) {
        GTEST_SKIP() << *reason;
    }

    auto pattern = construct(entry.at("pattern"));
    const json expected_obj = entry.value("expected_obj", json::object());
    if (expected_obj == "error") {
        EXPECT_FALSE(pattern) << "the pattern was expected not to compile";
        return;
    }
    ASSERT_TRUE(pattern) << pattern.error().message;
    for (const std::string_view component : COMPONENTS) {
        const std::string key(component);
        const std::string expected = expected_obj.contains(key)
                                         ? expected_obj.at(key).get<std::string>()
                                         : default_expected_component(entry, component);
        EXPECT_EQ(component_of(*pattern, component), expected) << "component " << component;
    }

    if (!entry.contains("expected_match")) {
        return;
    }
    const json& inputs = entry.at("inputs");
    const json& expected_match = entry.at("expected_match");
    std::optional<UrlPatternResult> result;
    bool tested = false;
    if (inputs.empty() || inputs.at(0).is_object()) {
        const UrlPatternInit input = inputs.empty() ? UrlPatternInit{} : init_from(inputs.at(0));
        auto test_result = pattern->test(input);
        ASSERT_TRUE(test_result);
        tested = *test_result;
        result = pattern->exec(input);
    } else {
        const std::string input = inputs.at(0).get<std::string>();
        std::optional<std::string> base;
        if (inputs.size() > 1) {
            base = inputs.at(1).get<std::string>();
        }
        auto test_result = pattern->test(input, base);
        ASSERT_TRUE(test_result);
        tested = *test_result;
        result = pattern->exec(input, base);
        // test(Url) is the form the access table uses; it must agree.
        auto url = base ? [&] {
            auto parsed_base = parse_url(*base);
            return parsed_base ? parse_url(input, &*parsed_base) : parsed_base;
        }()
                        : parse_url(input);
        if (url) {
            EXPECT_EQ(pattern->test(*url), tested);
        }
    }
    const bool expected_to_match = expected_match.is_object();
    EXPECT_EQ(tested, expected_to_match);
    ASSERT_EQ(result.has_value(), expected_to_match);
    if (!expected_to_match) {
        return;
    }
    for (const std::string_view component : COMPONENTS) {
        const std::string key(component);
        json expected_component;
        if (expected_match.contains(key)) {
            expected_component = expected_match.at(key);
        } else {
            expected_component = {{"input", ""}, {"groups", json::object()}};
            bool exactly_empty = false;
            for (const auto& name : entry.value("exactly_empty_components", json::array())) {
                exactly_empty = exactly_empty || name == key;
            }
            if (!exactly_empty) {
                expected_component["groups"]["0"] = "";
            }
        }
        const UrlPatternComponentResult& actual = component_of(*result, component);
        EXPECT_EQ(actual.input, expected_component.at("input").get<std::string>())
            << "input of " << component;
        std::map<std::string, std::optional<std::string>> expected_groups;
        for (const auto& [name, value] : expected_component.at("groups").items()) {
            expected_groups[name] =
                value.is_null() ? std::nullopt : std::optional<std::string>(value);
        }
        EXPECT_EQ(actual.groups, expected_groups) << "groups of " << component;
    }
}

std::vector<std::size_t> entry_indices() {
    std::vector<std::size_t> indices(conformance_entries().size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = i;
    }
    return indices;
}

INSTANTIATE_TEST_SUITE_P(UrlPatternTestData, Conformance, testing::ValuesIn(entry_indices()));

// urlpattern-generate-test-data.json and urlpattern-compare-test-data.json exercise the
// standard's generate() and compareComponent(); this API offers neither.

// --- The window shell's remote-content patterns ---

constexpr std::string_view DASHBOARD = "https://dash.dovrel.com/*";
constexpr std::string_view MAKER_DOMAIN = "https://*.dovrel.com/*";

struct RemoteCase {
    std::string_view url;
    bool dashboard;
    bool maker_domain;
};

class RemotePattern : public testing::TestWithParam<RemoteCase> {};

TEST_P(RemotePattern, AdmitsExactlyTheHttpsPagesOfItsHosts) {
    const RemoteCase& c = GetParam();
    auto dashboard = compile_remote_url_pattern(DASHBOARD);
    auto maker_domain = compile_remote_url_pattern(MAKER_DOMAIN);
    ASSERT_TRUE(dashboard) << dashboard.error().message;
    ASSERT_TRUE(maker_domain) << maker_domain.error().message;
    auto url = parse_url(c.url);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(dashboard->test(*url), c.dashboard) << c.url;
    EXPECT_EQ(maker_domain->test(*url), c.maker_domain) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    BuiltInSettings, RemotePattern,
    testing::Values(RemoteCase{"https://dash.dovrel.com/", true, true},
                    RemoteCase{"https://dash.dovrel.com", true, true},
                    RemoteCase{"https://dash.dovrel.com/app/settings/profile", true, true},
                    RemoteCase{"https://dash.dovrel.com/?tab=alerts", true, true},
                    RemoteCase{"https://dash.dovrel.com/#inbox", true, true},
                    RemoteCase{"https://dash.dovrel.com/a/b?c=d&e=f#g", true, true},
                    RemoteCase{"https://DASH.Dovrel.COM/Inbox", true, true},
                    RemoteCase{"https://dash.dovrel.com:443/", true, true},
                    RemoteCase{"https://user:secret@dash.dovrel.com/", true, true},
                    RemoteCase{"https://dash.dovrel.com:8443/", false, false},
                    RemoteCase{"https://api.dovrel.com/v1/items", false, true},
                    RemoteCase{"https://a.b.dovrel.com/", false, true},
                    RemoteCase{"https://dovrel.com/", false, false},
                    RemoteCase{"https://www.dovrel.com:8080/", false, false},
                    RemoteCase{"http://dash.dovrel.com/", false, false},
                    RemoteCase{"http://api.dovrel.com/", false, false},
                    RemoteCase{"wss://dash.dovrel.com/", false, false},
                    RemoteCase{"https://evildovrel.com/", false, false},
                    RemoteCase{"https://dash.dovrel.com.evil.example/", false, false},
                    RemoteCase{"https://dash.dovrel.com%2eevil.example/", false, false},
                    RemoteCase{"https://evil.example/dash.dovrel.com/", false, false},
                    RemoteCase{"https://evil.example/?u=https://dash.dovrel.com/", false, false},
                    RemoteCase{"https://dash.dovrel.com@evil.example/", false, false},
                    RemoteCase{"https://dash.dovrel.com./", false, false},
                    RemoteCase{"file:///dash.dovrel.com/", false, false}));

TEST(RemotePatternWidening, EmptyPathSearchAndHashBecomeWildcards) {
    struct Case {
        std::string_view text;
        std::string_view pathname, search, hash;
    };
    for (const Case& c : {Case{"https://dash.dovrel.com", "*", "*", "*"},
                          Case{"https://dash.dovrel.com/", "*", "*", "*"},
                          Case{"https://dash.dovrel.com/*", "/*", "*", "*"},
                          Case{"https://dash.dovrel.com/app", "/app", "*", "*"},
                          Case{"https://dash.dovrel.com/?", "*", "*", "*"},
                          Case{"https://dash.dovrel.com/#", "*", "*", "*"},
                          Case{"https://dash.dovrel.com/app?view=:v", "/app", "view=:v", "*"},
                          Case{"https://dash.dovrel.com/app#top", "/app", "*", "top"}}) {
        auto pattern = compile_remote_url_pattern(c.text);
        ASSERT_TRUE(pattern) << c.text << ": " << pattern.error().message;
        EXPECT_EQ(pattern->pathname(), c.pathname) << c.text;
        EXPECT_EQ(pattern->search(), c.search) << c.text;
        EXPECT_EQ(pattern->hash(), c.hash) << c.text;
        EXPECT_EQ(pattern->protocol(), "https");
        EXPECT_EQ(pattern->port(), "");
    }
    auto root = compile_remote_url_pattern("https://dash.dovrel.com/");
    ASSERT_TRUE(root);
    for (const std::string_view url : {"https://dash.dovrel.com/", "https://dash.dovrel.com/a/b",
                                       "https://dash.dovrel.com/?q#f"}) {
        EXPECT_TRUE(root->test(*parse_url(url))) << url;
    }
    // A pattern naming a path keeps it: only the empty path and "/" widen.
    auto app = compile_remote_url_pattern("https://dash.dovrel.com/app");
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->test(*parse_url("https://dash.dovrel.com/app?x#y")));
    EXPECT_FALSE(app->test(*parse_url("https://dash.dovrel.com/app/more")));
}

TEST(RemotePatternWidening, RefusesTextThatIsNoAbsolutePattern) {
    for (const std::string_view text : {"dash.dovrel.com/*", "/*", "", "https://dash.dovrel.com/(",
                                        "https://{dash", "https://a b/"}) {
        EXPECT_FALSE(compile_remote_url_pattern(text)) << text;
    }
}

// --- Regular expressions: ECMAScript's meaning, not PCRE2's ---

UrlPatternInit with_pathname(std::string pathname) {
    UrlPatternInit init;
    init.pathname = std::move(pathname);
    return init;
}

TEST(UrlPatternRegexp, RefusesWhatEcmascriptRefuses) {
    for (const std::string_view pathname :
         {"/((?R))",        "/(\\H)",           "/(\\z)",
          "/(\\Qa\\E)",     "/((?|a))",         "/(a++)",
          "/((*ACCEPT))",   "/(a{2,1})",        "/(a{)",
          "/(\\2)",         "/((?<n>a)\\k<m>)", "/([z-a])",
          "/([(])",         "/([a&&&b])",       "/([^\\q{ab}])",
          "/((?=a)*)",      "/(\\p{letter})",   "/(\\p{Script=Elvish})",
          "/((?ii:a))",     "/((?-:a))",        "/(\\c1)",
          "/(\\u{110000})", "/(\\00)"}) {
        auto pattern = UrlPattern::from_init(with_pathname(std::string(pathname)));
        EXPECT_FALSE(pattern) << pathname;
    }
}

TEST(UrlPatternRegexp, KeepsEcmascriptMeaning) {
    struct Case {
        std::string_view pathname;
        std::string_view input;
        bool matches;
    };
    for (const Case& c : {
             // \d, \w and \b are ASCII; PCRE2 with Unicode properties would widen them.
             Case{"/(\\d+)", "/0123456789", true},
             Case{"/(\\w+)", "/caf%C3%A9", false},
             Case{"/(\\w+)", "/Az_09", true},
             // Nested classes with the "v" flag, where PCRE2 reads POSIX classes.
             Case{"/([[:alpha:]]+)", "/:pal", true},
             Case{"/([[:alpha:]]+)", "/b", false},
             Case{"/([\\w--\\d]+)", "/abc", true},
             Case{"/([\\w--\\d]+)", "/abc1", false},
             Case{"/([\\q{ab|cd}x]+)", "/abxcd", true},
             Case{"/(\\p{Lu}\\p{Ll}+)", "/Hello", true},
             Case{"/(\\p{ASCII_Hex_Digit}+)", "/c0ffee", true},
             // Modifier groups and backreferences.
             Case{"/((?i:ab)c)", "/ABc", true},
             Case{"/((?i:ab)c)", "/ABC", false},
             Case{"/((?<x>[a-z])\\k<x>)", "/aa", true},
             Case{"/((?<x>[a-z])\\k<x>)", "/ab", false},
             // A reference to a group that has not taken part matches the empty string.
             Case{"/(\\2a)(b)", "/ab", true},
             Case{"/(a)(\\1b)", "/aab", true},
             Case{"/(\\2+b)(x)?", "/b", true},
             // Group names may use any identifier characters.
             Case{"/((?<caf\\u00e9>a)\\k<caf\\u{e9}>)", "/aa", true},
         }) {
        auto pattern = UrlPattern::from_init(with_pathname(std::string(c.pathname)));
        ASSERT_TRUE(pattern) << c.pathname << ": " << pattern.error().message;
        auto result = pattern->test(with_pathname(std::string(c.input)));
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.matches) << c.pathname << " on " << c.input;
    }
}

TEST(UrlPatternRegexp, GroupsOfTheRegexpDoNotShiftThePatternsGroups) {
    auto pattern = UrlPattern::from_init(with_pathname("/:a((?<inner>x)y)/:b"));
    ASSERT_TRUE(pattern) << pattern.error().message;
    auto result = pattern->exec(with_pathname("/xy/zz"));
    ASSERT_TRUE(result);
    const std::map<std::string, std::optional<std::string>> expected{{"a", "xy"}, {"b", "zz"}};
    EXPECT_EQ(result->pathname.groups, expected);
    EXPECT_TRUE(pattern->has_regexp_groups());
    EXPECT_FALSE(UrlPattern::from_init(with_pathname("/:a/*"))->has_regexp_groups());
}

// --- Bounded matching ---

TEST(UrlPatternLimits, CatastrophicBacktrackingEndsAsNoMatch) {
    // Without a step limit this takes about 2^40 steps.
    auto pattern = UrlPattern::from_init(with_pathname("/((?:a|a)+)"));
    ASSERT_TRUE(pattern) << pattern.error().message;
    const std::string input = "/" + std::string(40, 'a') + "!";
    auto result = pattern->test(with_pathname(input));
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

TEST(UrlPatternLimits, MebibyteUrlMatchesTheBuiltInPatterns) {
    auto dashboard = compile_remote_url_pattern(DASHBOARD);
    auto maker_domain = compile_remote_url_pattern(MAKER_DOMAIN);
    ASSERT_TRUE(dashboard && maker_domain);
    std::string text = "https://dash.dovrel.com/";
    while (text.size() < (1U << 20U)) {
        text += "segment/";
    }
    text += "?q=" + std::string(4096, 'x') + "#" + std::string(4096, 'y');
    auto url = parse_url(text);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_TRUE(dashboard->test(*url));
    EXPECT_TRUE(maker_domain->test(*url));
    // exec() runs the regular expressions themselves.
    auto result = dashboard->exec(*url);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pathname.groups.at("0")->size(), url->pathname().size() - 1);
    auto evil = parse_url("https://evil.example/" + std::string(1U << 20U, 'a') + ".dovrel.com");
    ASSERT_TRUE(evil);
    EXPECT_FALSE(maker_domain->test(*evil));
}

TEST(UrlPattern, DefaultConstructedMatchesNothing) {
    const UrlPattern pattern;
    EXPECT_FALSE(pattern.test(*parse_url("https://dash.dovrel.com/")));
    EXPECT_EQ(pattern.pathname(), "");
}

TEST(UrlPattern, TextThatIsNotUtf8ReadsAsReplacementCharacters) {
    auto pattern =
        UrlPattern::from_init(with_pathname(std::string("/a\xff"
                                                        "b")));
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->pathname(), "/a%EF%BF%BDb");
}

}  // namespace
