// Access decisions with the built-in authority, on generated callers, labels and command texts.
// Property: a remote page is admitted only to the notification keys, only over HTTPS from a host
// of the maker's domain, and only in the window "main"; a local page only to keys of the table in
// the window "main"; a text without the "plugin:" prefix is never decided. Conversely every HTTPS
// page of the maker's domain in the window "main" is admitted to every notification key.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include <dovrel/build_settings.hpp>
#include <window_shell/access.hpp>
#include <window_shell/url.hpp>

#include "config/context.hpp"

namespace {

// The program's own authority, as the built-in configuration makes it.
const window_shell::AccessAuthority& authority() {
    static const window_shell::ApplicationContext context =
        dovrel::config::create_application_context({});
    return context.access_authority;
}

// The suffix that host_of_maker_domain requires, leading dot included, so "evildovrel.com" does
// not end with it.
constexpr std::string_view MAKER_DOMAIN = ".dovrel.com";
constexpr std::string_view NOTIFICATION_PREFIX = "plugin:notification|";

// Schemes that come close to "https": other case, other protocols, and a blob: form.
constexpr std::array<std::string_view, 8> SCHEMES = {"https", "http", "HTTPS",      "wss",
                                                     "ftp",   "file", "blob:https", "data"};
// Hosts that come close to the maker's domain: lookalike suffixes, a trailing dot, mixed case, an
// escaped dot, ports, credentials, IP addresses and an unrelated site.
constexpr std::array<std::string_view, 18> HOSTS = {"dash.dovrel.com",
                                                    "status.dovrel.com",
                                                    "a.b.dovrel.com",
                                                    "dovrel.com",
                                                    "evildovrel.com",
                                                    "dovrel.com.evil.net",
                                                    "dash.dovrel.com.",
                                                    ".dovrel.com",
                                                    "DASH.Dovrel.COM",
                                                    "dash%2Edovrel.com",
                                                    "xn--dsh-qoa.dovrel.com",
                                                    "dash.dovrel.co",
                                                    "127.0.0.1",
                                                    "[::1]",
                                                    "dash.dovrel.com:443",
                                                    "dash.dovrel.com:8443",
                                                    "user:pw@dash.dovrel.com",
                                                    "example.com"};
constexpr std::array<std::string_view, 8> PATHS = {"/",    "",      "/app",  "/a/../b",
                                                   "?x=1", "#frag", "/%2e/", "/*"};
// Window labels that come close to "main": other case, a trailing space, empty, another name, and
// "*".
constexpr std::array<std::string_view, 6> WINDOWS = {"main", "Main", "main ", "", "other", "*"};

// Half of the inputs are fully random text of up to 200 bytes. The rest join a listed scheme,
// "://" or ":", a listed host or a random label plus ".dovrel.com", a listed path and a random
// tail of up to 30 bytes.
std::string generated_url(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        return input.ConsumeRandomLengthString(200);
    }
    std::string url(input.PickValueInArray(SCHEMES));
    url += input.ConsumeBool() ? "://" : ":";
    url += input.ConsumeBool() ? std::string(input.PickValueInArray(HOSTS))
                               : input.ConsumeRandomLengthString(40) + std::string(MAKER_DOMAIN);
    url += input.PickValueInArray(PATHS);
    url += input.ConsumeRandomLengthString(30);
    return url;
}

// Picks one of four command shapes: an exact key of the table, a key with one byte changed, added
// or removed, the command key prefix followed by random text, or random text alone.
std::string generated_command(FuzzedDataProvider& input) {
    const auto& allowed = authority().table().allowed;
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            auto entry = allowed.begin();
            std::advance(entry, input.ConsumeIntegralInRange<std::size_t>(0, allowed.size() - 1));
            return entry->first;
        }
        case 1: {
            // A key of the table with one byte changed, added or removed.
            auto entry = allowed.begin();
            std::advance(entry, input.ConsumeIntegralInRange<std::size_t>(0, allowed.size() - 1));
            std::string key = entry->first;
            const auto at = input.ConsumeIntegralInRange<std::size_t>(0, key.size() - 1);
            switch (input.ConsumeIntegralInRange(0, 2)) {
                case 0:
                    key[at] = input.ConsumeIntegral<char>();
                    break;
                case 1:
                    key.insert(at, 1, input.ConsumeIntegral<char>());
                    break;
                default:
                    key.erase(at, 1);
            }
            return key;
        }
        case 2:
            return std::string(window_shell::COMMAND_KEY_PREFIX) +
                   input.ConsumeRandomLengthString(60);
        default:
            return input.ConsumeRandomLengthString(60);
    }
}

// Prints the case that broke a property and aborts, which the fuzzer records as a crash together
// with its input.
[[noreturn]] void violated(const char* what, std::string_view url, std::string_view window,
                           std::string_view command) {
    std::fprintf(stderr, "property violated: %s\n  url: %.*s\n  window: %.*s\n  command: %.*s\n",
                 what, static_cast<int>(url.size()), url.data(), static_cast<int>(window.size()),
                 window.data(), static_cast<int>(command.size()), command.data());
    std::abort();
}

// The pattern's wildcard label matches the empty one too, so ".dovrel.com" counts. No page can
// be served from such a host over HTTPS: no certificate names it and it resolves nowhere.
bool host_of_maker_domain(std::string_view host) {
    return host.ends_with(MAKER_DOMAIN);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // One input in eight (the value 0 out of 0..7) is a local caller, which has no URL.
    const bool local = input.ConsumeIntegralInRange(0, 7) == 0;
    const std::string window = input.ConsumeBool() ? std::string(input.PickValueInArray(WINDOWS))
                                                   : input.ConsumeRandomLengthString(20);
    const std::string webview = input.ConsumeRandomLengthString(20);
    const std::string command = generated_command(input);
    const std::string url_text = local ? std::string() : generated_url(input);

    window_shell::CallerOrigin origin = window_shell::LocalCaller{};
    if (!local) {
        auto url = window_shell::parse_url(url_text);
        // Text that does not parse gives no caller, so the input is dropped.
        if (!url) {
            return 0;
        }
        origin = window_shell::RemoteCaller{*url};
    }

    const auto decision =
        window_shell::decide_access(authority(), {command, window, webview, origin});
    const auto* admitted = std::get_if<window_shell::Admitted>(&decision);
    // Only texts that pass is_command_key fall under the table; every other text must come back
    // admitted with no grants.
    const bool decided = window_shell::is_command_key(command);

    if (!decided) {
        if (admitted == nullptr || !admitted->grants.empty()) {
            violated("a shell command was decided", url_text, window, command);
        }
        return 0;
    }
    // And the converse: every such page is admitted to every notification key.
    if (const auto* remote = std::get_if<window_shell::RemoteCaller>(&origin);
        remote != nullptr && admitted == nullptr && window == "main" &&
        command.starts_with(NOTIFICATION_PREFIX) && authority().table().allowed.contains(command) &&
        remote->url.scheme() == "https" && remote->url.port().empty() &&
        host_of_maker_domain(remote->url.hostname())) {
        violated("a page of the maker's domain was refused a notification key", url_text, window,
                 command);
    }
    if (admitted == nullptr) {
        const auto& refused = std::get<window_shell::Refused>(decision);
        // Every refusal must carry exactly this text, built from the command as given.
        if (refused.message != "Command " + command + " not allowed by ACL") {
            violated("refusal text", url_text, window, command);
        }
        return 0;
    }
    if (admitted->grants.empty()) {
        violated("admitted without a grant", url_text, window, command);
    }
    // Any admission requires at least one grant, the window "main", and a key the table holds;
    // remote and local callers then get their own checks.
    if (window != "main") {
        violated("admitted outside the window main", url_text, window, command);
    }
    if (!authority().table().allowed.contains(command)) {
        violated("admitted a key the table does not hold", url_text, window, command);
    }
    if (const auto* remote = std::get_if<window_shell::RemoteCaller>(&origin)) {
        if (!command.starts_with(NOTIFICATION_PREFIX)) {
            violated("remote page admitted to a key other than notification", url_text, window,
                     command);
        }
        if (remote->url.scheme() != "https" || !remote->url.port().empty()) {
            violated("remote page admitted other than by HTTPS on the default port", url_text,
                     window, command);
        }
        if (!host_of_maker_domain(remote->url.hostname())) {
            violated("remote page admitted from a host outside the maker's domain", url_text,
                     window, command);
        }
        // Each grant behind a remote admission must have a remote origin, and below, each grant
        // behind a local one must have a local origin.
        for (const auto* grant : admitted->grants) {
            if (!std::holds_alternative<window_shell::RemoteOrigin>(grant->origin)) {
                violated("remote page admitted by a local grant", url_text, window, command);
            }
        }
    } else {
        for (const auto* grant : admitted->grants) {
            if (!std::holds_alternative<window_shell::LocalOrigin>(grant->origin)) {
                violated("local page admitted by a remote grant", url_text, window, command);
            }
        }
    }
    return 0;
}
