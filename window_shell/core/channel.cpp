/*
 * Carries a page's command call from its wire text to a handler and back. parse_call_envelope
 * splits a one-line JSON header (id, key, command, payload kind) from the payload, and
 * decode_call_payload turns the payload into JSON or bytes. route_page_call drops calls whose key
 * check failed, checks access for prefixed commands or whenever the table asks for it, then gives
 * an Invocation to the page command callback or to the facility named in the command. An
 * Invocation answers at most once through its shared Responder, and format_reply writes that
 * answer as JSON tagged with the call's id.
 */
#include "window_shell/channel.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

#include "core/channel_router.hpp"
#include "window_shell/callbacks.hpp"
#include "window_shell/facility.hpp"
#include "window_shell/url.hpp"

namespace window_shell {

// ---- Invocation ----

Invocation::Invocation(std::string command, InvokeBody body, Application& app,
                       std::shared_ptr<Responder> responder, std::vector<const AccessGrant*> grants)
    : command_(std::move(command)),
      body_(std::move(body)),
      app_(&app),
      responder_(std::move(responder)),
      grants_(std::move(grants)) {}

// The moved-from invocation is marked answered, so a later resolve or reject on it does nothing
// and the single answer belongs to the new object.
Invocation::Invocation(Invocation&& other) noexcept
    : command_(std::move(other.command_)),
      body_(std::move(other.body_)),
      app_(other.app_),
      responder_(std::move(other.responder_)),
      grants_(std::move(other.grants_)),
      answered_(std::exchange(other.answered_, true)) {}

Invocation::~Invocation() = default;

namespace {

// to_chars writes the shortest text that reads back to the same double; any conversion error
// yields "NaN". Example: 3.0 becomes "3" and then "3.0", while "1e+300", "inf" and "nan" already
// contain one of the listed characters and stay as they are.
std::string format_float(double value) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc{}) {
        return "NaN";
    }
    std::string text(buffer.data(), end);
    // Keep a float recognisable as one when it happens to be whole.
    if (text.find_first_of(".eEna") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// How an argument error names a value of the wrong kind.
std::string describe_kind(const nlohmann::json& value) {
    // A discarded value, left by a failed non-throwing parse, is described the same way as null.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + format_float(value.get<double>()) + "`";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
            return "byte array";
    }
    return "unknown value";
}

}  // namespace

// Checks run in a fixed order: a bytes body, then a non-object or missing key, then a non-string
// value. Example: key "path" holding 5 for command "open" gives "invalid args `path` for command
// `open`: invalid type: integer `5`, expected a string".
Result<std::string> Invocation::string_argument(std::string_view key) const {
    const auto argument_error = [&](const std::string& reason) {
        std::string text = "invalid args `";
        text.append(key);
        text += "` for command `" + command_ + "`: " + reason;
        return make_error(std::move(text));
    };
    if (std::holds_alternative<std::vector<std::uint8_t>>(body_)) {
        return argument_error("command " + command_ + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload");
    }
    const auto& json = std::get<nlohmann::json>(body_);
    // find is only called on an object; otherwise the end sentinel stands in, so the check below
    // covers both cases.
    const auto member = json.is_object() ? json.find(key) : json.end();
    if (!json.is_object() || member == json.end()) {
        return argument_error("command " + command_ + " missing required key " + std::string(key));
    }
    if (!member->is_string()) {
        return argument_error("invalid type: " + describe_kind(*member) + ", expected a string");
    }
    return member->get<std::string>();
}

// The first answer wins and later resolve or reject calls are ignored. Without a responder, the
// invocation is still marked answered even though nothing is sent.
void Invocation::resolve(nlohmann::json value) {
    if (answered_) {
        return;
    }
    answered_ = true;
    if (responder_) {
        responder_->respond(std::move(value));
    }
}

void Invocation::reject(nlohmann::json value) {
    if (answered_) {
        return;
    }
    answered_ = true;
    if (responder_) {
        responder_->respond(std::unexpected(std::move(value)));
    }
}

bool Invocation::answered() const {
    return answered_;
}

// After this call, resolve and reject on this invocation are no-ops, and the caller must answer
// through the returned responder.
std::shared_ptr<Responder> Invocation::take_responder() {
    // Whoever holds the responder now answers; this invocation no longer can.
    answered_ = true;
    return std::move(responder_);
}

// ---- local content addresses ----

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Only a percent sign followed by two hex digits decodes; anything else, such as "%zz" or a
// trailing "%4", is copied literally. Example: "a%20b" becomes "a b".
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // The high digit counts sixteens: "%2F" gives 2 times 16 plus 15, which is 47, a
                // slash.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

// Rejects any other scheme or host, any username or password, and opaque paths. It strips one
// leading slash and maps an empty path to index.html, so a bare root address names the index page.
// Only the pathname is used, so queries and fragments never reach the lookup.
std::optional<std::string> app_content_path(const Url& url) {
    if (url.scheme() != APP_CONTENT_SCHEME_NAME || url.host() != APP_CONTENT_HOST ||
        !url.username().empty() || !url.password().empty() || url.has_opaque_path()) {
        return std::nullopt;
    }
    std::string_view path = url.pathname();
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    if (path.empty()) {
        return std::string("index.html");
    }
    return percent_decode(path);
}

Result<CallerOrigin> determine_caller_origin(std::string_view caller_url,
                                             const WebContent& web_content) {
    // An unreadable address is passed back as an error, which route_page_call turns into a
    // refusal.
    auto url = parse_url(caller_url);
    if (!url) {
        return std::unexpected(url.error());
    }
    // An app-content address that names nothing the program ships is not the program's own
    // content, whatever its scheme says.
    if (const auto path = app_content_path(*url); path && web_content.find_content(*path)) {
        return CallerOrigin{LocalCaller{}};
    }
    return CallerOrigin{RemoteCaller{std::move(*url)}};
}

// ---- routing ----

namespace {

std::string not_found_text(std::string_view name) {
    std::string text = "Command ";
    text.append(name);
    text += " not found";
    return text;
}

std::string refused_text(std::string_view command) {
    std::string text = "Command ";
    text.append(command);
    text += " not allowed by ACL";
    return text;
}

// The page gets no reply for such a call; the only trace is this line on stderr, flushed at once.
void report_wrong_key(std::string_view command) {
    std::string line = "dovrel: ignored a page call to `";
    line.append(command);
    line += "` that carried a wrong invocation key\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

CallFate route_page_call(const ChannelRoutes& routes, CallerLabels labels, PageCall call,
                         std::shared_ptr<Responder> responder) {
    // A dropped call never touches the responder.
    if (call.key_check != KeyCheck::matched) {
        report_wrong_key(call.command);
        return CallFate::dropped;
    }

    const bool command_key = is_command_key(call.command);
    std::vector<const AccessGrant*> grants;
    // Prefixed commands are always checked; plain page commands are checked only when the table
    // covers shell commands too.
    if (command_key || routes.authority.table().checks_shell_commands) {
        auto origin = determine_caller_origin(call.caller_url, routes.web_content);
        if (!origin) {
            // A caller whose address cannot be read is nobody the table can admit.
            responder->respond(std::unexpected(nlohmann::json(refused_text(call.command))));
            return CallFate::dispatched;
        }
        const AccessRequest request{call.command, labels.window, labels.webview, *origin};
        auto decision = decide_access(routes.authority, request);
        if (auto* refused = std::get_if<Refused>(&decision)) {
            responder->respond(std::unexpected(nlohmann::json(std::move(refused->message))));
            return CallFate::dispatched;
        }
        // The grants point into routes.authority's table, which must outlive the invocation that
        // carries them.
        grants = std::move(std::get<Admitted>(decision).grants);
    }

    if (!command_key) {
        // A plain command goes to the page command callback. A null callback or a false return
        // both end in a "not found" rejection, unless the callback already answered.
        Invocation invocation(std::move(call.command), std::move(call.body), routes.app,
                              std::move(responder), std::move(grants));
        const bool handled =
            routes.page_command_callback && routes.page_command_callback->call(invocation);
        if (!handled) {
            invocation.reject(not_found_text(invocation.command()));
        }
        return CallFate::dispatched;
    }

    // After the prefix, the text splits at the first '|' into module and command name. Example:
    // prefix plus "fs|read" gives module "fs" and name "read"; with no '|', the whole rest is used
    // as the name and the call is rejected.
    const std::string_view rest = std::string_view(call.command).substr(COMMAND_KEY_PREFIX.size());
    const auto bar = rest.find('|');
    const std::string_view module = rest.substr(0, bar);
    const std::string_view name = bar == std::string_view::npos ? rest : rest.substr(bar + 1);

    // Null facility entries are skipped, and the first facility with a matching name wins.
    const auto facility = std::find_if(routes.facilities.begin(), routes.facilities.end(),
                                       [&](Facility* f) { return f && f->name() == module; });
    if (bar == std::string_view::npos || facility == routes.facilities.end()) {
        // Built-in modules are known by name only; none of them carries a command here.
        responder->respond(std::unexpected(nlohmann::json(not_found_text(name))));
        return CallFate::dispatched;
    }

    Invocation invocation(std::string(name), std::move(call.body), routes.app, std::move(responder),
                          std::move(grants));
    // The facility sees the name without its module. name views call.command, which is still
    // intact because only the body was moved.
    if (!(*facility)->handle_command(name, invocation)) {
        invocation.reject(not_found_text(name));
    }
    return CallFate::dispatched;
}

// ---- wire format ----

std::optional<CallEnvelope> parse_call_envelope(std::string_view text) {
    // Only the first line is the header; the payload is everything after it and may itself contain
    // newlines. Example: [7,"k","cmd","json"] on the first line and {"a":1} after it.
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) {
        return std::nullopt;
    }
    // The parse does not throw: bad JSON becomes a discarded value, which fails the array check
    // below.
    const auto header = nlohmann::json::parse(text.substr(0, newline), nullptr, false);
    // The id must be a non-negative integer, which this JSON library stores as unsigned, so
    // negative or fractional ids are rejected.
    if (!header.is_array() || header.size() != 4 || !header[0].is_number_unsigned() ||
        !header[1].is_string() || !header[2].is_string() || !header[3].is_string()) {
        return std::nullopt;
    }
    CallEnvelope envelope;
    envelope.id = header[0].get<std::uint64_t>();
    envelope.key = header[1].get<std::string>();
    envelope.command = header[2].get<std::string>();
    const auto& kind = header[3].get_ref<const std::string&>();
    if (kind == "json") {
        envelope.kind = PayloadKind::json;
    } else if (kind == "bytes") {
        envelope.kind = PayloadKind::bytes;
    } else {
        return std::nullopt;
    }
    envelope.payload = text.substr(newline + 1);
    return envelope;
}

Result<InvokeBody> decode_call_payload(const CallEnvelope& envelope) {
    if (envelope.kind == PayloadKind::bytes) {
        // A bytes payload must be strict base64, as decode_base64 below requires.
        auto bytes = decode_base64(envelope.payload);
        if (!bytes) {
            return make_error("invalid args for command `" + envelope.command +
                              "`: the bytes payload is not valid base64");
        }
        return InvokeBody(std::move(*bytes));
    }
    // Non-throwing parse; a discarded result means the text was not JSON.
    auto json = nlohmann::json::parse(envelope.payload, nullptr, false);
    if (json.is_discarded()) {
        return make_error("invalid args for command `" + envelope.command +
                          "`: the arguments are not valid JSON");
    }
    return InvokeBody(std::move(json));
}

std::string format_reply(std::uint64_t id, const InvokeResponse& response) {
    // Texts from the system (file names, error messages) need not be UTF-8; they must not stop
    // the answer from reaching the page.
    constexpr auto lenient = nlohmann::json::error_handler_t::replace;
    // Example: id 7 with the value true gives {"id":7,"ok":true}; a failure uses "err" instead.
    // The dump is compact, and invalid UTF-8 is replaced rather than throwing.
    std::string text = "{\"id\":" + std::to_string(id);
    if (response) {
        text += ",\"ok\":" + response->dump(-1, ' ', false, lenient) + "}";
    } else {
        text += ",\"err\":" + response.error().dump(-1, ' ', false, lenient) + "}";
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Built once at compile time: the 64 alphabet characters map to 0 to 63 and every other byte,
    // '=' included, maps to -1, so padding is rejected anywhere but at the end.
    static constexpr auto TABLE = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        constexpr std::string_view ALPHABET =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
            table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
        }
        return table;
    }();
    // Only whole groups of four are accepted; an empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // The length check guarantees at least four characters whenever the last one is '=', so
    // looking one further back stays in range; at most two pad characters are counted.
    if (!text.empty() && text.back() == '=') {
        ++padding;
        if (text[text.size() - 2] == '=') {
            ++padding;
        }
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    const std::size_t data_end = text.size() - padding;
    std::uint32_t accumulator = 0;
    int bits = 0;
    // Each character adds six bits, and a byte is emitted whenever eight are pending. Example:
    // three data characters give 18 bits, which is two bytes with two bits left over; four give 24
    // bits, three bytes and none left. Older bits shift out of the 32-bit accumulator, but only
    // the low pending bits are read.
    for (std::size_t i = 0; i < data_end; ++i) {
        const std::int8_t value = TABLE[static_cast<unsigned char>(text[i])];
        if (value < 0) {
            return std::nullopt;
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFFu));
        }
    }
    // Leftover bits must be zero, or two encodings would name the same bytes.
    if ((accumulator & ((1u << bits) - 1u)) != 0) {
        return std::nullopt;
    }
    return out;
}

// Lengths are compared first. After that, every byte is compared instead of stopping at the first
// difference, so the running time does not depend on where the keys differ.
bool keys_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace window_shell
