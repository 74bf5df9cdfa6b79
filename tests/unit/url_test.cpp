// URL parsing and serialization, run against the public URL conformance data, plus the contract
// the URL Pattern code relies on (the parser with a state override).

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url_parser.hpp"
#include "window_shell/url.hpp"

namespace window_shell {
namespace {

using nlohmann::json;

// Builds the path from the conformance directory set at build time. An open or parse failure is
// printed to stderr and returns a default (null) json, which every caller treats as holding no
// cases, so a bad file yields an empty suite instead of an exception.
json load_conformance_file(const std::string& name) {
    const std::string path = std::string(DOVREL_CONFORMANCE_DIR) + "/" + name;
    std::ifstream file(path);
    if (!file) {
        std::cerr << "cannot open conformance file " << path << "\n";
        return json();
    }
    // With a null callback and exceptions turned off, malformed JSON gives a discarded value
    // instead of throwing, so the check below can catch it.
    json data = json::parse(file, nullptr, false);
    if (data.is_discarded()) {
        std::cerr << "cannot parse conformance file " << path << "\n";
        return json();
    }
    return data;
}

// Cases of the conformance data this build does not pass, with the reason. Each is skipped by
// name so the rest of its file still runs.
struct KnownFailure {
    std::string_view file;
    // Exact text of the case's input. For setters_tests.json, the lookup key is the setter name,
    // href and new value joined by single spaces.
    std::string_view input;
    std::string_view reason;
};

// A function-local static, so the list is built once on first use and the returned reference stays
// valid for the whole run.
const std::vector<KnownFailure>& known_failures() {
    // ICU 72 carries the IDNA mapping table of Unicode 15.0. Unicode 15.1 changed the status of
    // these code points, and the data follows the newer table.
    static const std::vector<KnownFailure> list = {
        {"toascii.json", "look\u180Eout.net",
         "ICU 72 (Unicode 15.0) disallows U+180E; Unicode 15.1 ignores it"},
        {"toascii.json", "look\u206Bout.net",
         "ICU 72 (Unicode 15.0) disallows U+206B; Unicode 15.1 ignores it"},
        {"toascii.json", "\u04C0.com",
         "ICU 72 (Unicode 15.0) disallows U+04C0; Unicode 15.1 maps it to U+04CF"},
        {"toascii.json", "\U0002F868.com",
         "ICU 72 (Unicode 15.0) disallows U+2F868; Unicode 15.1 maps it to U+36FC"},
        {"toascii.json", "\u2183.com",
         "ICU 72 (Unicode 15.0) disallows U+2183; Unicode 15.1 maps it to U+2184"},
        {"toascii.json", "\u1E9E.com",
         "ICU 72 (Unicode 15.0) maps U+1E9E to \"ss\"; Unicode 15.1 maps it to U+00DF"},
        {"toascii.json", "\u1E9E.foo.com",
         "ICU 72 (Unicode 15.0) maps U+1E9E to \"ss\"; Unicode 15.1 maps it to U+00DF"},
    };
    return list;
}

// Linear scan that needs both file and input to match exactly; the first match gives its reason.
// Every listed entry is from toascii.json, so lookups for other files always return nullopt.
std::optional<std::string_view> known_failure(std::string_view file, std::string_view input) {
    for (const KnownFailure& failure : known_failures()) {
        if (failure.file == file && failure.input == input)
            return failure.reason;
    }
    return std::nullopt;
}

struct DataCase {
    // Position in the whole data array, comment strings included. If entry 0 is a string, the
    // first case is case_1, so a name points straight at its array slot.
    std::size_t index = 0;
    json entry;
};

// gtest finds this overload by argument-dependent lookup and prints a failing case's parameter as
// its JSON text instead of raw object bytes.
void PrintTo(const DataCase& test, std::ostream* out) {
    *out << test.entry.dump();
}

// The index makes each name unique and keeps it to letters, digits and underscores, as gtest
// requires.
std::string case_name(const testing::TestParamInfo<DataCase>& info) {
    return "case_" + std::to_string(info.param.index);
}

std::vector<DataCase> load_cases(const std::string& file) {
    std::vector<DataCase> cases;
    const json data = load_conformance_file(file);
    // Also covers the null returned by load_conformance_file on error, which gives zero cases.
    if (!data.is_array())
        return cases;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Plain strings in the data are comments.
        if (data[i].is_object())
            cases.push_back({i, data[i]});
    }
    return cases;
}

// The URL object's getters by the names the data uses.
std::string component(const Url& url, std::string_view name) {
    // href and origin already return std::string. The other getters are copied into a std::string
    // so every branch returns an owning value.
    if (name == "href")
        return url.href();
    if (name == "origin")
        return url.origin();
    if (name == "protocol")
        return std::string(url.protocol());
    if (name == "username")
        return std::string(url.username());
    if (name == "password")
        return std::string(url.password());
    if (name == "host")
        return std::string(url.host());
    if (name == "hostname")
        return std::string(url.hostname());
    if (name == "port")
        return std::string(url.port());
    if (name == "pathname")
        return std::string(url.pathname());
    if (name == "search")
        return std::string(url.search());
    if (name == "hash")
        return std::string(url.hash());
    // A non-fatal failure, then an empty string, so the calling comparison also fails and names
    // the getter.
    ADD_FAILURE() << "no getter named " << name;
    return {};
}

Result<Url> parse_with_optional_base(const std::string& input, const json& base) {
    // In the data, base is either a string or null; anything other than a string parses the input
    // alone.
    if (base.is_string())
        return parse_url(input, base.get<std::string>());
    return parse_url(input);
}

// ---- urltestdata.json ----

class UrlTestData : public testing::TestWithParam<DataCase> {};

TEST_P(UrlTestData, ParsesAsExpected) {
    const json& entry = GetParam().entry;
    const auto input = entry.at("input").get<std::string>();
    const json& base = entry.at("base");
    SCOPED_TRACE("input: " + json(input).dump() + ", base: " + base.dump());
    if (const auto reason = known_failure("urltestdata.json", input))
        GTEST_SKIP() << *reason;

    const auto url = parse_with_optional_base(input, base);
    // value() with a default treats a missing "failure" key as false.
    if (entry.value("failure", false)) {
        // gtest streams the message only when the expectation fails, that is when url holds a
        // value, so the dereference happens only then.
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        // Only checked for entries with no base, where the input was meant to stand alone as an
        // absolute URL.
        if (base.is_null()) {
            // What fails to parse on its own cannot serve as a base either.
            EXPECT_FALSE(parse_url("about:blank", input).has_value());
        }
        return;
    }
    // error() is reached only when the assertion fails, which is when url holds no value.
    ASSERT_TRUE(url.has_value()) << url.error().message;
    for (const char* name : {"href", "protocol", "username", "password", "host", "hostname", "port",
                             "pathname", "search", "hash", "origin"}) {
        // Entries may omit any component, so only the keys present are compared.
        if (!entry.contains(name))
            continue;
        EXPECT_EQ(component(*url, name), entry.at(name).get<std::string>()) << name;
    }
    // The serialization reads back as itself.
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->href(), url->href());
}

// load_cases runs when the suite is registered. A missing file gives zero instances here, which
// EveryFileLoads below reports.
INSTANTIATE_TEST_SUITE_P(Conformance, UrlTestData,
                         testing::ValuesIn(load_cases("urltestdata.json")), case_name);

// ---- toascii.json ----

class ToAsciiData : public testing::TestWithParam<DataCase> {};

// Each input reaches the host parser three ways: a full parse, the host setter and the hostname
// setter, all on an https URL so the special-scheme domain-to-ASCII rules apply.
TEST_P(ToAsciiData, HostParserAppliesDomainToAscii) {
    const json& entry = GetParam().entry;
    const auto input = entry.at("input").get<std::string>();
    SCOPED_TRACE("input: " + json(input).dump());
    if (const auto reason = known_failure("toascii.json", input))
        GTEST_SKIP() << *reason;
    const json& output = entry.at("output");

    // The fixed "/x" path lets the checks below confirm that host processing left the rest of the
    // URL alone.
    const auto url = parse_url("https://" + input + "/x");
    const auto start = parse_url("https://x/x");
    ASSERT_TRUE(start.has_value());
    const Url by_host = start->with_component(UrlComponent::host, input);
    const Url by_hostname = start->with_component(UrlComponent::hostname, input);
    // A null output means the input must be rejected: the parse fails, and both setters keep the
    // old host "x" instead of reporting an error.
    if (output.is_null()) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        EXPECT_EQ(by_host.host(), "x");
        EXPECT_EQ(by_hostname.hostname(), "x");
        return;
    }
    const auto expected = output.get<std::string>();
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->host(), expected);
    EXPECT_EQ(url->hostname(), expected);
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(url->href(), "https://" + expected + "/x");
    EXPECT_EQ(by_host.host(), expected);
    EXPECT_EQ(by_hostname.hostname(), expected);
}

INSTANTIATE_TEST_SUITE_P(Conformance, ToAsciiData, testing::ValuesIn(load_cases("toascii.json")),
                         case_name);

// ---- setters_tests.json ----

struct SetterCase {
    // Top-level key of the data object, such as "host"; "href" is handled apart from the component
    // map.
    std::string setter;
    // Position inside that setter's own array, so it restarts at 0 for each setter.
    std::size_t index = 0;
    json entry;
};

void PrintTo(const SetterCase& test, std::ostream* out) {
    *out << test.setter << ": " << test.entry.dump();
}

// The data is an object mapping each setter name to an array of cases; its "comment" key holds no
// cases.
std::vector<SetterCase> load_setter_cases() {
    std::vector<SetterCase> cases;
    const json data = load_conformance_file("setters_tests.json");
    if (!data.is_object())
        return cases;
    // nlohmann::json objects keep keys sorted by default, so cases are registered in alphabetical
    // setter order.
    for (const auto& [setter, entries] : data.items()) {
        if (setter == "comment")
            continue;
        for (std::size_t i = 0; i < entries.size(); ++i)
            cases.push_back({setter, i, entries[i]});
    }
    return cases;
}

std::optional<UrlComponent> setter_component(std::string_view name) {
    // Keys view string literals, which live for the whole program. Built once on first call.
    static const std::map<std::string_view, UrlComponent> components = {
        {"protocol", UrlComponent::protocol}, {"username", UrlComponent::username},
        {"password", UrlComponent::password}, {"host", UrlComponent::host},
        {"hostname", UrlComponent::hostname}, {"port", UrlComponent::port},
        {"pathname", UrlComponent::pathname}, {"search", UrlComponent::search},
        {"hash", UrlComponent::hash},
    };
    const auto found = components.find(name);
    // "href" and any unknown name land here; the test handles "href" before asking.
    if (found == components.end())
        return std::nullopt;
    return found->second;
}

std::string setter_case_name(const testing::TestParamInfo<SetterCase>& info) {
    // Combines setter and index, for example "host_3", because indexes repeat across setters.
    return info.param.setter + "_" + std::to_string(info.param.index);
}

class SetterData : public testing::TestWithParam<SetterCase> {};

TEST_P(SetterData, SetterGivesExpectedComponents) {
    const SetterCase& test = GetParam();
    const auto href = test.entry.at("href").get<std::string>();
    const auto value = test.entry.at("new_value").get<std::string>();
    SCOPED_TRACE(test.setter + " of " + json(href).dump() + " to " + json(value).dump());
    // The joined key matches the form described at KnownFailure::input; no current entry uses this
    // file, so the lookup never skips.
    if (const auto reason =
            known_failure("setters_tests.json", test.setter + " " + href + " " + value)) {
        GTEST_SKIP() << *reason;
    }
    const auto url = parse_url(href);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    // url is const, so the change is made on a copy; with_component returns the new value, which
    // is assigned below.
    Url changed = *url;
    if (test.setter == "href") {
        // Setting the whole URL is parsing it; a failure would leave it unchanged.
        if (auto parsed = parse_url(value))
            changed = *parsed;
    } else {
        const auto which = setter_component(test.setter);
        ASSERT_TRUE(which.has_value()) << "unknown setter " << test.setter;
        // An invalid value gives back a Url, not an error, so the expected components describe the
        // setter's outcome in both cases.
        changed = url->with_component(*which, value);
    }
    // Only the components listed under "expected" are compared; the rest are not checked.
    for (const auto& [name, expected] : test.entry.at("expected").items()) {
        EXPECT_EQ(component(changed, name), expected.get<std::string>()) << name;
    }
    // Same read-back check as in UrlTestData: a setter must never leave an href that parses to
    // something else.
    const auto again = parse_url(changed.href());
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->href(), changed.href());
}

INSTANTIATE_TEST_SUITE_P(Conformance, SetterData, testing::ValuesIn(load_setter_cases()),
                         setter_case_name);

// ---- percent-encoding.json ----

class PercentEncodingData : public testing::TestWithParam<DataCase> {};

// The same input goes into both query and fragment, and both must match the same "utf-8" output;
// the host plays no part.
TEST_P(PercentEncodingData, QueryAndFragmentEncodeUtf8) {
    const json& entry = GetParam().entry;
    const auto input = entry.at("input").get<std::string>();
    SCOPED_TRACE("input: " + json(input).dump());
    const auto expected = entry.at("output").at("utf-8").get<std::string>();
    const auto url = parse_url("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    // The getters include the leading "?" and "#", so the expected text gets the same prefix.
    EXPECT_EQ(url->search(), "?" + expected);
    EXPECT_EQ(url->hash(), "#" + expected);
}

INSTANTIATE_TEST_SUITE_P(Conformance, PercentEncodingData,
                         testing::ValuesIn(load_cases("percent-encoding.json")), case_name);

// Guards the parameterized suites above, which would otherwise pass silently with zero cases if a
// file were missing or unreadable.
TEST(ConformanceData, EveryFileLoads) {
    EXPECT_FALSE(load_cases("urltestdata.json").empty());
    EXPECT_FALSE(load_cases("toascii.json").empty());
    EXPECT_FALSE(load_setter_cases().empty());
    EXPECT_FALSE(load_cases("percent-encoding.json").empty());
}

// ---- errors ----

TEST(UrlErrors, MessageNamesTheFailure) {
    // Messages are "invalid URL: " plus a reason, and host errors give their detail in
    // parentheses.
    const struct {
        std::string_view input;
        std::string_view message;
    } cases[] = {
        {"", "invalid URL: missing scheme"},
        {"dash.dovrel.com/projects", "invalid URL: missing scheme"},
        {"https://", "invalid URL: missing host"},
        {"https://user@/x", "invalid URL: missing host"},
        {"https://dash.dovrel.com:99999/", "invalid URL: port out of range"},
        {"https://dash.dovrel.com:8o/", "invalid URL: invalid port"},
        {"https://[::1/", "invalid URL: invalid host (unclosed IPv6 address)"},
        {"https://[1:2:3]/", "invalid URL: invalid host (invalid IPv6 address)"},
        {"https://1.2.3.256/", "invalid URL: invalid host (IPv4 address out of range)"},
        {"https://1.2.3.4.5/", "invalid URL: invalid host (IPv4 address with too many parts)"},
        {"https://dash%2Fdovrel.com/", "invalid URL: invalid host (forbidden code point)"},
        {"https://xn--tešla.com/", "invalid URL: invalid host (invalid domain)"},
        {"sc://a b/", "invalid URL: invalid host (forbidden code point)"},
    };
    for (const auto& test : cases) {
        const auto url = parse_url(test.input);
        // An ASSERT inside the loop stops the whole test at the first input that parses; the
        // message dereferences url only in that case.
        ASSERT_FALSE(url.has_value()) << test.input << " parsed as " << url->href();
        EXPECT_EQ(url.error().message, test.message) << test.input;
    }
}

TEST(UrlErrors, BaseThatFailsIsReported) {
    // The base is passed as text, so it is parsed first and its error is wrapped. "not a url" has
    // no scheme, giving "invalid URL: missing scheme" inside the outer message.
    const auto url = parse_url("/x", std::string_view("not a url"));
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error().message, "invalid URL: invalid base URL (invalid URL: missing scheme)");
}

// ---- values the shell's access decisions depend on ----

TEST(UrlOrigin, TupleOriginsAndOpaqueOnes) {
    // Covers a dropped default port (443), a kept non-default one, host lowercasing, dropped
    // credentials, a blob URL taking its inner URL's origin, and "null" for file, data and
    // non-special schemes.
    const struct {
        std::string_view input;
        std::string_view origin;
    } cases[] = {
        {"https://dash.dovrel.com/projects/42?tab=log#x", "https://dash.dovrel.com"},
        {"https://DASH.dovrel.com:443/", "https://dash.dovrel.com"},
        {"https://dash.dovrel.com:8443/", "https://dash.dovrel.com:8443"},
        {"https://user:pw@dash.dovrel.com/", "https://dash.dovrel.com"},
        {"http://[::ffff:127.0.0.1]:80/", "http://[::ffff:7f00:1]"},
        {"blob:https://dash.dovrel.com/1234", "https://dash.dovrel.com"},
        {"blob:null/1234", "null"},
        {"file:///etc/passwd", "null"},
        {"data:text/html,hi", "null"},
        {"dovrel://dash.dovrel.com/", "null"},
    };
    for (const auto& test : cases) {
        const auto url = parse_url(test.input);
        ASSERT_TRUE(url.has_value()) << test.input << ": " << url.error().message;
        EXPECT_EQ(url->origin(), test.origin) << test.input;
    }
}

// Where the authority ends decides the host: "@" splits off credentials, and backslash, "#" and
// "?" end the authority in a special URL. "%2e" decodes to a dot, giving two dots in a row.
TEST(UrlParse, LookalikeHostsStayDistinct) {
    // Every one of these must name a host other than dash.dovrel.com.
    const struct {
        std::string_view input;
        std::string_view hostname;
    } cases[] = {
        {"https://dash.dovrel.com.evil.example/", "dash.dovrel.com.evil.example"},
        {"https://dash.dovrel.com@evil.example/", "evil.example"},
        {"https://evil.example\\@dash.dovrel.com/", "evil.example"},
        {"https://evil.example#@dash.dovrel.com/", "evil.example"},
        {"https://evil.example?@dash.dovrel.com/", "evil.example"},
        {"https://dash.dovrel.com%2e.evil.example/", "dash.dovrel.com..evil.example"},
        {"https://dash\xE3\x80\x82"
         "dovrel\xEF\xBC\x8E"
         "com/",
         "dash.dovrel.com"},
    };
    for (const auto& test : cases) {
        const auto url = parse_url(test.input);
        ASSERT_TRUE(url.has_value()) << test.input << ": " << url.error().message;
        EXPECT_EQ(url->hostname(), test.hostname) << test.input;
    }
}

// Invalid byte runs become U+FFFD, which percent-encodes as %EF%BF%BD. The path, query and
// fragment show 2, 1 and 3 of them. An invalid byte in a host rejects the URL instead.
TEST(UrlParse, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    const auto url = parse_url("https://dash.dovrel.com/a\xFF\xC3(?\xE2\x82#\xED\xA0\x80");
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->pathname(), "/a%EF%BF%BD%EF%BF%BD(");
    EXPECT_EQ(url->search(), "?%EF%BF%BD");
    EXPECT_EQ(url->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    EXPECT_FALSE(parse_url("https://dash\xFF.dovrel.com/").has_value());
}

// The base is given once as a parsed Url pointer and once as its href text. Inputs cover dot
// segments, query-only, fragment-only, scheme-relative, file and opaque-path forms.
TEST(UrlParse, BaseAsValueOrTextGivesTheSameResult) {
    const auto base = parse_url("https://dash.dovrel.com/projects/42/builds?tab=log");
    ASSERT_TRUE(base.has_value());
    for (std::string_view input : {"../7", "?tab=x", "#line-1", "//other.dovrel.com/", "x/./y/..",
                                   "file:c:/x", "sc:opaque"}) {
        const auto by_value = parse_url(input, &*base);
        const auto by_text = parse_url(input, base->href());
        ASSERT_TRUE(by_value.has_value()) << input;
        ASSERT_TRUE(by_text.has_value()) << input;
        EXPECT_EQ(by_value->href(), by_text->href()) << input;
    }
}

TEST(UrlParse, LongInputsKeepTheirStructure) {
    // Paths that climb as much as they descend, and runs of empty segments, at 1 MiB.
    std::string climbing = "https://dash.dovrel.com";
    // Each "/a/b/../.." adds 10 bytes that cancel out, so after about 2^20 = 1048576 bytes only
    // "/end" is left.
    while (climbing.size() < (1U << 20))
        climbing += "/a/b/../..";
    climbing += "/end";
    const auto url = parse_url(climbing);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://dash.dovrel.com/end");

    // After "sc:" come 2^20 + 1 slashes. The first two open an empty authority, leaving 2^20 - 1
    // slashes plus "x", a path of exactly 2^20 characters.
    const std::string slashes = "sc:/" + std::string(1U << 20, '/') + "x";
    const auto opaque_host_free = parse_url(slashes);
    ASSERT_TRUE(opaque_host_free.has_value());
    EXPECT_EQ(opaque_host_free->hostname(), "");
    EXPECT_EQ(opaque_host_free->pathname().size(), 1U << 20);
    const auto reparsed = parse_url(opaque_host_free->href());
    ASSERT_TRUE(reparsed.has_value());
    EXPECT_EQ(reparsed->href(), opaque_host_free->href());

    // A double quote is in the query percent-encode set, so each becomes "%22": 3 × 2^20
    // characters plus the leading "?".
    const std::string query = "https://dash.dovrel.com/?" + std::string(1U << 20, '"');
    const auto quoted = parse_url(query);
    ASSERT_TRUE(quoted.has_value());
    EXPECT_EQ(quoted->search().size(), 1 + 3 * (1U << 20));
}

// ---- the state-override contract the URL Pattern code uses ----

using url_internal::basic_parse_with_override;
using url_internal::ParserState;
using url_internal::UrlRecord;

// Each block uses a fresh record, so no state carries between blocks.
TEST(UrlOverride, CanonicalizesComponentsOnAFreshRecord) {
    {
        UrlRecord record;
        EXPECT_EQ(basic_parse_with_override("EXAMPLE.com", record, ParserState::hostname), true);
        // A record without a scheme takes its host as opaque, as the standard's dummy URL does.
        EXPECT_EQ(record.host, "EXAMPLE.com");
    }
    {
        UrlRecord record;
        record.scheme = "https";
        // With a special scheme the host is lowercased. A colon and a space make the hostname
        // override fail instead of starting a port or being kept.
        EXPECT_EQ(basic_parse_with_override("EXAMPLE.com", record, ParserState::hostname), true);
        EXPECT_EQ(record.host, "example.com");
        EXPECT_EQ(basic_parse_with_override("a:b", record, ParserState::hostname), false);
        EXPECT_EQ(basic_parse_with_override("exa mple", record, ParserState::hostname), false);
    }
    {
        UrlRecord record;
        record.scheme = "https";
        // "0443" reads as 443, the https default, so the port stays empty. Failed inputs leave the
        // earlier 8080 in place, as checked below.
        EXPECT_EQ(basic_parse_with_override("0443", record, ParserState::port), true);
        EXPECT_EQ(record.port, std::nullopt);
        EXPECT_EQ(basic_parse_with_override("8080", record, ParserState::port), true);
        EXPECT_EQ(record.port, 8080);
        EXPECT_EQ(basic_parse_with_override("65536", record, ParserState::port), false);
        EXPECT_EQ(basic_parse_with_override("x", record, ParserState::port), false);
        EXPECT_EQ(record.port, 8080);
    }
    {
        UrlRecord record;
        // "." is dropped and ".." removes "b". A space becomes %20, and "?" becomes %3F because
        // the override stops a query from starting.
        EXPECT_EQ(basic_parse_with_override("/-a/./b/../c d?", record, ParserState::path_start),
                  true);
        EXPECT_EQ(url_internal::serialize_path(record), "/-a/c%20d%3F");
    }
    {
        UrlRecord record;
        // Setting path to a string gives the record an opaque path. That state encodes control
        // bytes such as 0x01 as %01 but keeps the space.
        record.path = std::string();
        EXPECT_EQ(basic_parse_with_override("a b\x01", record, ParserState::opaque_path), true);
        EXPECT_EQ(url_internal::serialize_path(record), "a b%01");
    }
    {
        UrlRecord record;
        // Query and fragment are set to empty strings first. With the override, "#" stays in the
        // query as %23, and a backtick in the fragment becomes %60.
        record.query = std::string();
        EXPECT_EQ(basic_parse_with_override("a=b c#d", record, ParserState::query), true);
        EXPECT_EQ(record.query, "a=b%20c%23d");
        record.fragment = std::string();
        EXPECT_EQ(basic_parse_with_override("a`b", record, ParserState::fragment), true);
        EXPECT_EQ(record.fragment, "a%60b");
    }
}

TEST(UrlOverride, SchemeChangeKeepsSpecialAndNonSpecialApart) {
    // A null base: the input is absolute. Port 80 is not the https default, so it is stored.
    auto record = url_internal::basic_parse("https://dash.dovrel.com:80/", nullptr);
    ASSERT_TRUE(record.has_value());
    // Changing a special scheme to a non-special one fails and leaves the scheme as it was.
    EXPECT_EQ(basic_parse_with_override("sc:", *record, ParserState::scheme_start), false);
    EXPECT_EQ(record->scheme, "https");
    EXPECT_EQ(basic_parse_with_override("http:", *record, ParserState::scheme_start), true);
    EXPECT_EQ(record->scheme, "http");
    EXPECT_EQ(record->port, std::nullopt);  // 80 is now the default
    // A scheme must start with a letter, so the leading digit fails.
    EXPECT_EQ(basic_parse_with_override("1http:", *record, ParserState::scheme_start), false);
}

TEST(UrlOverride, PublicValueRoundTripsThroughTheRecord) {
    // Inputs cover credentials and a port, an opaque path with an empty fragment, a hostless path
    // starting "//", a drive letter, and an empty query or fragment that must stay apart from an
    // absent one.
    for (std::string_view input :
         {"https://u:p@dash.dovrel.com:8443/a//b/?q#f", "sc:opaque?q#", "sc:/.//p", "file:///C:/x",
          "sc://h", "https://h/?", "https://h/#"}) {
        const auto url = parse_url(input);
        ASSERT_TRUE(url.has_value()) << input;
        const UrlRecord record = url_internal::to_record(*url);
        EXPECT_EQ(url_internal::serialize(record), url->href()) << input;
        EXPECT_EQ(url_internal::to_url(record), *url) << input;
    }
}

// opaque true selects the non-special host parser: no IPv4 or IDNA handling, and non-ASCII bytes
// are percent-encoded while "%41" and case are kept.
TEST(UrlHost, HostParserForms) {
    const struct {
        std::string_view input;
        bool opaque;
        std::optional<std::string_view> host;
    } cases[] = {
        {"0x7f.1", false, "127.0.0.1"},
        {"0177.0.0.1", false, "127.0.0.1"},
        {"4294967295", false, "255.255.255.255"},
        {"4294967296", false, std::nullopt},
        {"1.2.3.09", false, std::nullopt},
        {"foo.09", false, std::nullopt},
        {"foo.0x", false, std::nullopt},
        {"09.foo", false, "09.foo"},
        {"[0:0:0:0:0:0:0:1]", false, "[::1]"},
        {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},
        {"[::1.2.3.4]", false, "[::102:304]"},
        {"[::1.2.3.04]", false, std::nullopt},
        {"EXAMPLE%41.com", true, "EXAMPLE%41.com"},
        {"ex\xC3\xA9", true, "ex%C3%A9"},
        {"%C3%89t\xC3\xA9.example", false, "xn--t-9fab.example"},
    };
    for (const auto& test : cases) {
        const auto host = url_internal::parse_host(test.input, test.opaque);
        if (!test.host) {
            // The dereference runs only when this expectation fails, which is when host holds a
            // value.
            EXPECT_FALSE(host.has_value()) << test.input << " gave " << *host;
            continue;
        }
        ASSERT_TRUE(host.has_value()) << test.input << ": " << host.error().message;
        EXPECT_EQ(*host, *test.host) << test.input;
    }
}

}  // namespace
}  // namespace window_shell
