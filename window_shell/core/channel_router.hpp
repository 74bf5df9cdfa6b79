#pragma once

// The portable half of the page-command channel: where a page call goes once a web view backend
// has taken it off the wire, and the wire format that the bridge scripts and the backend share.
// Internal to the window shell.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell/access.hpp"
#include "window_shell/channel.hpp"
#include "window_shell/error.hpp"
#include "window_shell/web_content.hpp"

namespace window_shell {

class Application;
class Facility;
class PageCommandCallback;

// ---- routing ----

// Whether the call carried the invocation key that the window shell last gave the calling page.
enum class KeyCheck { matched, mismatched };

// What became of a call. A dropped call gets no answer at all; the backend only tells its own
// script to forget it.
enum class CallFate { dispatched, dropped };

struct PageCall {
    std::string command;  // as sent by the page
    InvokeBody body;
    // The caller's address as the bridge read it in the page at send time. It decides the origin;
    // the web view's own idea of its URL is not trusted (it runs ahead during redirects).
    std::string caller_url;
    KeyCheck key_check = KeyCheck::mismatched;
};

struct CallerLabels {
    std::string_view window;
    std::string_view webview;
};

// Everything a call may be routed to. Borrowed for the duration of one routing.
struct ChannelRoutes {
    Application& app;
    const AccessAuthority& authority;
    const WebContent& web_content;
    PageCommandCallback* page_command_callback;  // may be null
    std::span<Facility* const> facilities;
    std::span<const std::string> module_names;  // built-in modules: admitted, but no commands
};

// Decides and delivers one page call on the main thread. Every call that is not dropped is
// answered through `responder`, at once or later by the facility that took it. A call with a
// mismatched key is dropped and named in one line on the error stream.
CallFate route_page_call(const ChannelRoutes& routes, CallerLabels labels, PageCall call,
                         std::shared_ptr<Responder> responder);

// The caller's origin for an access decision: local only for an app-content address whose path
// the web content really serves, remote (with the parsed URL) for everything else. Fails for an
// address that does not parse.
Result<CallerOrigin> determine_caller_origin(std::string_view caller_url,
                                             const WebContent& web_content);

// ---- local content addresses ----

inline constexpr std::string_view APP_CONTENT_SCHEME_NAME = "appcontent";
inline constexpr std::string_view APP_CONTENT_HOST = "localhost";

// The content path that an "appcontent://localhost/<path>" address names: the path without its
// leading "/", percent-decoded, with "index.html" for the root. Nothing for any other address.
std::optional<std::string> app_content_path(const Url& url);

// ---- wire format ----
//
// A call travels from the page world to the relay as one text: a header line, a JSON array
// [id, key, command, kind] where kind is "json" or "bytes", then "\n" and the payload, which is
// JSON text for "json" and standard base64 for "bytes". The header never holds a raw newline, so
// the first "\n" ends it, and a payload the backend cannot read still leaves the id to answer.
// Answers go back as {"id":N,"ok":value} or {"id":N,"err":value}.

enum class PayloadKind { json, bytes };

struct CallEnvelope {
    std::uint64_t id = 0;
    std::string key;
    std::string command;
    PayloadKind kind = PayloadKind::json;
    std::string_view payload;  // into the text given to parse_call_envelope
};

// The envelope of a call text, or nothing when its header is not one of ours.
std::optional<CallEnvelope> parse_call_envelope(std::string_view text);

// The page's arguments from the envelope's payload, or the error text to reject the call with.
Result<InvokeBody> decode_call_payload(const CallEnvelope& envelope);

std::string format_reply(std::uint64_t id, const InvokeResponse& response);

// Standard base64 with padding; nothing when the text is not valid base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Compares two keys in time that depends only on their lengths.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace window_shell
