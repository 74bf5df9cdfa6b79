// Parses arbitrary bytes as a URL, alone, against a base, and through each setter, and checks
// that every serialization reads back as itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url_parser.hpp"
#include "window_shell/url.hpp"

namespace {

using window_shell::parse_url;
using window_shell::Url;
using window_shell::UrlComponent;

[[noreturn]] void fail(std::string_view what, std::string_view href) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(href.size()), href.data());
    std::abort();
}

void check(const Url& url) {
    const auto again = parse_url(url.href());
    if (!again)
        fail("serialization does not parse", url.href());
    if (again->href() != url.href())
        fail("serialization does not read back as itself", url.href());
    const auto record = window_shell::url_internal::to_record(url);
    if (window_shell::url_internal::serialize(record) != url.href()) {
        fail("record does not serialize as the value", url.href());
    }
    // Offsets that drifted would show as a record that serializes differently, or as getters
    // that do not start as their component does.
    if (!url.search().empty() && url.search().front() != '?')
        fail("search", url.href());
    if (!url.hash().empty() && url.hash().front() != '#')
        fail("hash", url.href());
    if (!url.protocol().ends_with(':'))
        fail("protocol", url.href());
    for (char c : url.port()) {
        if (c < '0' || c > '9')
            fail("port", url.href());
    }
    if (!url.has_host() && !url.host().empty())
        fail("host", url.href());
    (void)url.origin();
}

constexpr UrlComponent COMPONENTS[] = {
    UrlComponent::protocol, UrlComponent::username, UrlComponent::password,
    UrlComponent::host,     UrlComponent::hostname, UrlComponent::port,
    UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const Url base =
        *parse_url("https://user:pw@dash.dovrel.com:8443/projects/42/builds?tab=log#x");
    static const Url file_base = *parse_url("file:///C:/projects/42");
    static const Url opaque_base = *parse_url("sc:opaque?q#f");

    if (const auto url = parse_url(input)) {
        check(*url);
        // The input serves as a base too.
        if (const auto relative = parse_url("../x?y#z", &*url))
            check(*relative);
    }
    for (const Url* each : {&base, &file_base, &opaque_base}) {
        if (const auto url = parse_url(input, each))
            check(*url);
    }
    // The first byte picks a setter and a starting URL; the rest is the value.
    if (size > 0) {
        const std::string_view value = input.substr(1);
        const UrlComponent component = COMPONENTS[data[0] % std::size(COMPONENTS)];
        const Url* starts[] = {&base, &file_base, &opaque_base};
        const Url& start = *starts[(data[0] / std::size(COMPONENTS)) % std::size(starts)];
        check(start.with_component(component, value));
    }
    // The URL Pattern code runs single states over fresh records; they must hold up as well.
    if (size > 0) {
        using window_shell::url_internal::ParserState;
        constexpr ParserState STATES[] = {
            ParserState::scheme_start, ParserState::hostname,   ParserState::host,
            ParserState::port,         ParserState::path_start, ParserState::opaque_path,
            ParserState::query,        ParserState::fragment,   ParserState::file_host,
        };
        window_shell::url_internal::UrlRecord record;
        if ((data[0] & 0x80U) != 0)
            record.scheme = "https";
        const ParserState state = STATES[(data[0] & 0x7FU) % std::size(STATES)];
        if (state == ParserState::opaque_path)
            record.path = std::string();
        (void)window_shell::url_internal::basic_parse_with_override(input.substr(1), record, state);
        (void)window_shell::url_internal::serialize(record);
    }
    return 0;
}
