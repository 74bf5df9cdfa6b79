// The page-command channel's portable half: argument errors, answering once, routing by origin
// and module, and the wire format the bridge scripts use.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/channel_router.hpp"
#include "fake_application.hpp"
#include "window_shell/application.hpp"
#include "window_shell/callbacks.hpp"
#include "window_shell/channel.hpp"
#include "window_shell/facility.hpp"

namespace window_shell {
namespace {

using nlohmann::json;

// ---- fakes ----

using FakeApplication = dovrel::testing::FakeApplication;

// Serves a fixed three-byte body for exactly the paths it was given, and nothing for any other
// path. The routing cases depend on this: a local-scheme address is admitted only when its decoded
// path is found here, so "missing.html" is refused while "index.html" and "pages/a b.html" pass.
class FakeWebContent final : public WebContent {
  public:
    explicit FakeWebContent(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    void prepare(Application&) override {}
    // Compares the whole path text, so the router must already have stripped the query and
    // fragment and turned "%20" into a space before asking. The bytes returned never matter, only
    // whether a value comes back.
    std::optional<std::vector<std::uint8_t>> find_content(std::string_view path) const override {
        for (const auto& p : paths_) {
            if (p == path) {
                return std::vector<std::uint8_t>{'<', 'p', '>'};
            }
        }
        return std::nullopt;
    }
    // Listing and hashes stay empty because no routing case reads them.
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list_content()
        const override {
        return {};
    }
    std::vector<std::string> list_security_hashes(std::string_view) const override { return {}; }

  private:
    std::vector<std::string> paths_;
};

// Keeps every response in arrival order rather than only the last, so a test can prove a call was
// answered exactly once or not at all.
class RecordingResponder final : public Responder {
  public:
    void respond(InvokeResponse response) override { answers.push_back(std::move(response)); }
    std::vector<InvokeResponse> answers;
};

// A shell-command callback that answers the commands it knows with their name.
class EchoCallback final : public PageCommandCallback {
  public:
    // Records the command and how many grants the invocation carried before deciding, so tests can
    // show whether it was reached. Only "known" is resolved, with its own name. Returning false
    // leaves the call unanswered, and the tests then expect the channel to reject with "Command
    // <name> not found".
    bool call(Invocation& invocation) override {
        seen.push_back(invocation.command());
        grant_counts.push_back(invocation.grants().size());
        if (invocation.command() == "known") {
            invocation.resolve(invocation.command());
            return true;
        }
        return false;
    }
    std::vector<std::string> seen;
    std::vector<std::size_t> grant_counts;
};

// Stands in for the module the access table calls "notification". It receives only the part after
// the "|" of a plugin key, so "plugin:notification|notify" arrives as "notify" and is answered
// "shown". Any other name returns false, and the tests expect "Command <name> not found".
class FakeFacility final : public Facility {
  public:
    std::string_view name() const override { return "notification"; }
    Result<void> initialize(Application&, const json&) override { return {}; }
    std::vector<std::string> page_scripts() const override { return {}; }
    bool handle_command(std::string_view command, Invocation& invocation) override {
        seen.emplace_back(command);
        grant_counts.push_back(invocation.grants().size());
        if (command == "notify") {
            invocation.resolve("shown");
            return true;
        }
        return false;
    }
    std::vector<std::string> seen;
    std::vector<std::size_t> grant_counts;
};

// Builds an invocation with an empty grant list, which is enough for argument and answering tests
// that never consult access.
Invocation make_invocation(std::string command, InvokeBody body, Application& app,
                           std::shared_ptr<Responder> responder) {
    return Invocation(std::move(command), std::move(body), app, std::move(responder), {});
}

// ---- argument lookup ----

struct ArgumentCase {
    // Each case pairs a body with either the string the lookup should give or the reason text that
    // follows the fixed prefix.
    const char* label;
    InvokeBody body;
    // The value, or the reason after "invalid args `name` for command `set_app_icon`: ".
    Result<std::string> expected;
};

// Lookup must treat every non-object body as a missing key, and every non-string value as a type
// error that names the JSON kind and shows the value. Raw bytes get their own error. For example,
// {"name":5} must give the prefix followed by "invalid type: integer `5`, expected a string". The
// whole-float case is parsed from text so the number stays a float and prints as "2.0", not "2".
TEST(InvocationArgument, GivesTheStringOrTheChannelsErrorText) {
    const std::string missing = "command set_app_icon missing required key name";
    const auto reason = [](std::string text) { return make_error(std::move(text)); };
    const std::vector<ArgumentCase> cases = {
        {"string", json{{"name", "terminal"}}, std::string("terminal")},
        {"empty string", json{{"name", ""}}, std::string()},
        {"other members ignored", json{{"app", 1}, {"name", "x"}}, std::string("x")},
        {"missing member", json::object(), reason(missing)},
        {"key differs in case", json{{"Name", "x"}}, reason(missing)},
        {"array, not an object", json::array({"name"}), reason(missing)},
        {"string, not an object", json("name"), reason(missing)},
        {"null, not an object", json(nullptr), reason(missing)},
        {"null", json{{"name", nullptr}}, reason("invalid type: null, expected a string")},
        {"true", json{{"name", true}}, reason("invalid type: boolean `true`, expected a string")},
        {"false", json{{"name", false}},
         reason("invalid type: boolean `false`, expected a string")},
        {"integer", json{{"name", 5}}, reason("invalid type: integer `5`, expected a string")},
        {"negative integer", json{{"name", -7}},
         reason("invalid type: integer `-7`, expected a string")},
        {"float", json{{"name", 1.5}},
         reason("invalid type: floating point `1.5`, expected a string")},
        {"whole float", json::parse(R"({"name":2.0})"),
         reason("invalid type: floating point `2.0`, expected a string")},
        {"array", json{{"name", json::array({1})}},
         reason("invalid type: sequence, expected a string")},
        {"object", json{{"name", json::object()}}, reason("invalid type: map, expected a string")},
        {"raw bytes", std::vector<std::uint8_t>{1, 2, 3},
         reason("command set_app_icon expected a value for key name but the IPC call used a "
                "bytes payload")},
        {"empty raw bytes", std::vector<std::uint8_t>{},
         reason("command set_app_icon expected a value for key name but the IPC call used a "
                "bytes payload")},
    };
    // One application serves all cases, and no responder is passed because only argument lookup is
    // exercised.
    FakeApplication app;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto invocation = make_invocation("set_app_icon", c.body, app, nullptr);
        const auto got = invocation.string_argument("name");
        // c.expected converts to true only when it holds a value, which picks the half of the
        // comparison that applies.
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, *c.expected);
        } else {
            ASSERT_FALSE(got.has_value());
            // The error puts the argument name and command before the reason, so the test rebuilds
            // the full text instead of matching a fragment.
            EXPECT_EQ(got.error().message, "invalid args `name` for command `set_app_icon`: " +
                                               c.expected.error().message);
        }
    }
}

// ---- answering ----

TEST(InvocationAnswer, OnlyTheFirstAnswerReachesThePage) {
    FakeApplication app;
    auto responder = std::make_shared<RecordingResponder>();
    auto invocation = make_invocation("c", json::object(), app, responder);
    // Nothing has been sent until the first resolve or reject.
    EXPECT_FALSE(invocation.answered());
    invocation.resolve("first");
    // The later reject and resolve must be swallowed: only "first" reaches the responder, and
    // answered() stays true.
    invocation.reject("second");
    invocation.resolve("third");
    EXPECT_TRUE(invocation.answered());
    ASSERT_EQ(responder->answers.size(), 1u);
    EXPECT_EQ(responder->answers[0], InvokeResponse(json("first")));
}

TEST(InvocationAnswer, MovedFromAndGivenAwayInvocationsCannotAnswer) {
    FakeApplication app;
    auto responder = std::make_shared<RecordingResponder>();
    auto original = make_invocation("c", json::object(), app, responder);
    // Moving takes the responder along and leaves the source counted as answered. Its resolve
    // below therefore reaches nobody, while the new invocation is still open.
    Invocation moved(std::move(original));
    original.resolve("from the moved-from one");
    EXPECT_TRUE(original.answered());
    EXPECT_FALSE(moved.answered());

    // Handing the responder away also marks the invocation answered, so its later resolve is
    // dropped and only the holder can reach the page.
    auto held = moved.take_responder();
    EXPECT_TRUE(moved.answered());
    moved.resolve("from the invocation after giving its responder away");
    EXPECT_TRUE(responder->answers.empty());

    // The holder answers through the same responder, which gives the single recorded reply.
    held->respond(std::unexpected(json("from the holder")));
    ASSERT_EQ(responder->answers.size(), 1u);
    EXPECT_EQ(responder->answers[0], InvokeResponse(std::unexpected(json("from the holder"))));
}

// ---- routing ----

constexpr std::string_view DASHBOARD = "https://dash.example.com/";

// A grant for pages served from local content, limited to windows whose label matches the glob
// "main"; the other lists stay empty and the scope absent.
AccessGrant local_grant() {
    AccessGrant grant{LocalOrigin{}, {}, {}, std::nullopt};
    grant.window_patterns.push_back(expect_success(GlobPattern::parse("main")));
    return grant;
}

// A grant for remote pages whose address matches the pattern. The pattern is kept both as text and
// compiled, and expect_success unwraps the parse result.
AccessGrant remote_grant(std::string_view pattern) {
    AccessGrant grant{
        RemoteOrigin{std::string(pattern), expect_success(compile_remote_url_pattern(pattern))},
        {},
        {},
        std::nullopt};
    grant.window_patterns.push_back(expect_success(GlobPattern::parse("main")));
    return grant;
}

// Both notification keys admit local content and the dashboard pattern, while
// "plugin:window|title" admits local content only; this split separates the remote-page and
// local-page routing cases. Leaving checks_shell_commands false means names without the plugin
// prefix bypass the table.
AccessAuthority make_authority(bool checks_shell_commands = false) {
    CommandAccessTable table;
    for (const char* key : {"plugin:notification|notify", "plugin:notification|batch"}) {
        std::vector<AccessGrant> grants;
        grants.push_back(local_grant());
        grants.push_back(remote_grant("https://dash.example.com/*"));
        table.allowed.emplace(key, std::move(grants));
    }
    std::vector<AccessGrant> local_only;
    local_only.push_back(local_grant());
    table.allowed.emplace("plugin:window|title", std::move(local_only));
    table.checks_shell_commands = checks_shell_commands;
    return build_access_authority({}, std::move(table));
}

// Gathers what route_page_call needs; a fresh Channel per case keeps recorded calls from mixing.
// "window" is in the module list, so an admitted "plugin:window|title" reaches nothing that
// answers it and ends as "Command title not found".
struct Channel {
    FakeApplication app;
    AccessAuthority authority = make_authority();
    FakeWebContent content{{"index.html", "pages/a b.html"}};
    EchoCallback callback;
    FakeFacility facility;
    std::vector<Facility*> facilities{&facility};
    std::vector<std::string> modules{"path", "event", "window", "webview", "app"};

    struct Outcome {
        CallFate fate;
        std::vector<InvokeResponse> answers;
    };

    // Routes one call with an empty object body and a new responder, and returns how the call
    // ended plus every answer it produced. The shell callback falls back to the echo callback when
    // none is given.
    Outcome route(std::string command, std::string url, std::string window = "main",
                  KeyCheck key = KeyCheck::matched, PageCommandCallback* shell = nullptr) {
        const ChannelRoutes routes{app,        authority, content, shell ? shell : &callback,
                                   facilities, modules};
        auto responder = std::make_shared<RecordingResponder>();
        const CallFate fate = route_page_call(
            routes, {window, "main"},
            PageCall{std::move(command), json::object(), std::move(url), key}, responder);
        return {fate, responder->answers};
    }
};

InvokeResponse rejected(std::string text) {
    return std::unexpected(json(std::move(text)));
}

TEST(ChannelRouting, ShellCommandsGoToTheCallbackWithoutADecision) {
    Channel channel;
    // Any origin, also one that does not parse: shell commands are not decided here.
    const auto known = channel.route("known", "not a url");
    ASSERT_EQ(known.answers.size(), 1u);
    EXPECT_EQ(known.answers[0], InvokeResponse(json("known")));

    // The trailing underscore keeps this from matching "known", so the callback declines and the
    // channel rejects it.
    const auto unknown = channel.route("get_app_icon_", std::string(DASHBOARD));
    ASSERT_EQ(unknown.answers.size(), 1u);
    EXPECT_EQ(unknown.answers[0], rejected("Command get_app_icon_ not found"));

    // A prefix that is not exactly "plugin:" makes a shell command.
    const auto near_key = channel.route("Plugin:notification|notify", std::string(DASHBOARD));
    EXPECT_EQ(near_key.answers[0], rejected("Command Plugin:notification|notify not found"));
    // All three reached the callback in order and the facility saw none, which shows the exact
    // prefix alone decides the route.
    EXPECT_EQ(channel.callback.seen,
              (std::vector<std::string>{"known", "get_app_icon_", "Plugin:notification|notify"}));
    EXPECT_TRUE(channel.facility.seen.empty());
}

// With a null callback there is nothing to ask, so even "known", which the echo callback would
// answer, is rejected as not found.
TEST(ChannelRouting, WithoutACallbackEveryShellCommandIsNotFound) {
    Channel channel;
    const ChannelRoutes routes{channel.app, channel.authority,  channel.content,
                               nullptr,     channel.facilities, channel.modules};
    auto responder = std::make_shared<RecordingResponder>();
    route_page_call(routes, {"main", "main"},
                    PageCall{"known", json::object(), std::string(DASHBOARD), KeyCheck::matched},
                    responder);
    ASSERT_EQ(responder->answers.size(), 1u);
    EXPECT_EQ(responder->answers[0], rejected("Command known not found"));
}

// A key mismatch ends the call before any routing, for shell and plugin commands alike. No answer
// is sent, neither handler is reached, and the fate is dropped rather than dispatched. Each
// dropped call writes one line naming the command to standard error.
TEST(ChannelRouting, AWrongKeyIsDroppedWithoutAnswerAndNamedOnTheErrorStream) {
    Channel channel;
    // Captures standard error around both calls so the two report lines can be compared as one
    // text.
    testing::internal::CaptureStderr();
    const auto outcome =
        channel.route("get_app_icon", std::string(DASHBOARD), "main", KeyCheck::mismatched);
    const auto notify = channel.route("plugin:notification|notify", std::string(DASHBOARD), "main",
                                      KeyCheck::mismatched);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.fate, CallFate::dropped);
    EXPECT_TRUE(outcome.answers.empty());
    EXPECT_TRUE(notify.answers.empty());
    EXPECT_TRUE(channel.callback.seen.empty());
    EXPECT_TRUE(channel.facility.seen.empty());
    EXPECT_EQ(err,
              "dovrel: ignored a page call to `get_app_icon` that carried a wrong invocation key\n"
              "dovrel: ignored a page call to `plugin:notification|notify` that carried a wrong "
              "invocation key\n");
}

// expected is the single answer the page must receive, either a value or a rejection.
struct KeyCase {
    const char* label;
    std::string command;
    std::string url;
    std::string window;
    InvokeResponse expected;
};

// Covers each way a plugin key is refused: a remote page on a local-only key, the wrong window
// label, plain http against an https pattern, a key absent from the table, an unparsable address,
// and the local scheme with an unknown path or host. It also covers each way an admitted key ends:
// a facility answer, a facility decline, or a built-in module with no handler. The local root "/"
// counts as index.html, and query and fragment are ignored.
TEST(ChannelRouting, CommandKeysAreDecidedByOriginAndWindowThenRoutedByModule) {
    const std::vector<KeyCase> cases = {
        {"dashboard page, facility command", "plugin:notification|notify",
         "https://dash.example.com/app?x=1#top", "main", json("shown")},
        {"admitted but unanswered by the facility", "plugin:notification|batch",
         "https://dash.example.com/", "main", rejected("Command batch not found")},
        {"remote page, local-only key", "plugin:window|title", "https://dash.example.com/", "main",
         rejected("Command plugin:window|title not allowed by ACL")},
        {"other window", "plugin:notification|notify", "https://dash.example.com/", "settings",
         rejected("Command plugin:notification|notify not allowed by ACL")},
        {"plain HTTP", "plugin:notification|notify", "http://dash.example.com/", "main",
         rejected("Command plugin:notification|notify not allowed by ACL")},
        {"key not in the table", "plugin:notification|Notify", "https://dash.example.com/", "main",
         rejected("Command plugin:notification|Notify not allowed by ACL")},
        {"address that does not parse", "plugin:notification|notify", "no address", "main",
         rejected("Command plugin:notification|notify not allowed by ACL")},
        {"local content, built-in module", "plugin:window|title",
         "appcontent://localhost/index.html", "main", rejected("Command title not found")},
        {"local root is index.html", "plugin:window|title", "appcontent://localhost/", "main",
         rejected("Command title not found")},
        {"local path, percent-encoded", "plugin:window|title",
         "appcontent://localhost/pages/a%20b.html?q#h", "main",
         rejected("Command title not found")},
        {"local scheme, nothing served there", "plugin:window|title",
         "appcontent://localhost/missing.html", "main",
         rejected("Command plugin:window|title not allowed by ACL")},
        {"local scheme, other host", "plugin:window|title", "appcontent://example/index.html",
         "main", rejected("Command plugin:window|title not allowed by ACL")},
        {"local content, facility command", "plugin:notification|notify",
         "appcontent://localhost/index.html", "main", json("shown")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Channel channel;
        const auto outcome = channel.route(c.command, c.url, c.window);
        // Every case, refused or admitted, counts as dispatched and gets exactly one answer, so
        // dispatched means the page was answered, not that a handler ran.
        EXPECT_EQ(outcome.fate, CallFate::dispatched);
        ASSERT_EQ(outcome.answers.size(), 1u);
        EXPECT_EQ(outcome.answers[0], c.expected);
        // Plugin keys never reach the shell callback.
        EXPECT_TRUE(channel.callback.seen.empty());
    }
}

// The table holds two grants per notification key, yet the facility sees one each time. Only the
// grant matching the caller is passed: the remote one for the dashboard page and the local one for
// local content.
TEST(ChannelRouting, TheFacilityGetsTheCommandNameAndTheCountingGrants) {
    Channel channel;
    channel.route("plugin:notification|notify", "https://dash.example.com/");
    channel.route("plugin:notification|batch", "appcontent://localhost/index.html");
    EXPECT_EQ(channel.facility.seen, (std::vector<std::string>{"notify", "batch"}));
    EXPECT_EQ(channel.facility.grant_counts, (std::vector<std::size_t>{1, 1}));
}

// Once the table checks shell commands, "known" has no entry and is refused before the callback is
// asked.
TEST(ChannelRouting, ShellCommandsAreDecidedWhenTheTableChecksThem) {
    Channel channel;
    channel.authority = make_authority(true);
    const auto outcome = channel.route("known", std::string(DASHBOARD));
    ASSERT_EQ(outcome.answers.size(), 1u);
    EXPECT_EQ(outcome.answers[0], rejected("Command known not allowed by ACL"));
    EXPECT_TRUE(channel.callback.seen.empty());
}

// ---- wire format ----

TEST(ChannelWire, CallEnvelopes) {
    // A call is a JSON array header of id, key, command and kind, then a newline, then the
    // payload. The payload stays raw text until decode_call_payload reads it as JSON or base64
    // according to kind.
    const auto call = parse_call_envelope("[7,\"k\",\"get_app_icon\",\"json\"]\n{\"a\":\"\\n\"}");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->key, "k");
    EXPECT_EQ(call->command, "get_app_icon");
    EXPECT_EQ(call->kind, PayloadKind::json);
    EXPECT_EQ(call->payload, "{\"a\":\"\\n\"}");
    auto body = decode_call_payload(*call);
    ASSERT_TRUE(body);
    EXPECT_EQ(std::get<json>(*body), json({{"a", "\n"}}));

    const auto bytes = parse_call_envelope("[8,\"k\",\"c\",\"bytes\"]\nAAEC/w==");
    ASSERT_TRUE(bytes);
    body = decode_call_payload(*bytes);
    ASSERT_TRUE(body);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*body),
              (std::vector<std::uint8_t>{0, 1, 2, 255}));

    // Refused headers: empty text, a header with no newline and payload, an unknown kind, a
    // negative or fractional id, a non-string key, three or five members, and an object instead of
    // an array.
    for (const char* text : {"", "[1,\"k\",\"c\",\"json\"]", "[1,\"k\",\"c\",\"xml\"]\n{}",
                             "[-1,\"k\",\"c\",\"json\"]\n{}", "[1.5,\"k\",\"c\",\"json\"]\n{}",
                             "[1,2,\"c\",\"json\"]\n{}", "[1,\"k\",\"c\"]\n{}", "{\"id\":1}\n{}",
                             "[1,\"k\",\"c\",\"json\",0]\n{}"}) {
        EXPECT_FALSE(parse_call_envelope(text)) << text;
    }
}

TEST(ChannelWire, AnUnreadablePayloadStillHasAnIdToRejectWith) {
    // The payload is cut off, yet the header still parses, so the id is known and the page can be
    // sent a rejection.
    const auto bad_json = parse_call_envelope("[3,\"k\",\"set_app_icon\",\"json\"]\n{\"name\":");
    ASSERT_TRUE(bad_json);
    const auto body = decode_call_payload(*bad_json);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().message,
              "invalid args for command `set_app_icon`: the arguments are not valid JSON");

    // A lone surrogate, as JSON.stringify writes it, is not text the window shell can hold.
    const auto surrogate = parse_call_envelope("[4,\"k\",\"c\",\"json\"]\n\"\\ud800\"");
    ASSERT_TRUE(surrogate);
    EXPECT_FALSE(decode_call_payload(*surrogate));

    // Three padding characters after one data character cannot form base64, so this bytes payload
    // fails to decode.
    const auto bad_base64 = parse_call_envelope("[5,\"k\",\"c\",\"bytes\"]\nA===");
    ASSERT_TRUE(bad_base64);
    EXPECT_FALSE(decode_call_payload(*bad_base64));
}

// A success reply carries the value under "ok" and a rejection under "err", each tagged with the
// call's id.
TEST(ChannelWire, Replies) {
    EXPECT_EQ(format_reply(1, json(nullptr)), R"({"id":1,"ok":null})");
    EXPECT_EQ(format_reply(2, json("terminal")), R"({"id":2,"ok":"terminal"})");
    EXPECT_EQ(format_reply(3, rejected("Command x not found")),
              R"({"id":3,"err":"Command x not found"})");
    // Text that is not UTF-8 still makes a reply the page can read.
    const auto reply = format_reply(4, rejected(std::string("bad \xff byte")));
    EXPECT_TRUE(json::accept(reply)) << reply;
}

// Valid inputs cover empty text, one and two padding characters, no padding, and the + and /
// characters of the standard alphabet.
TEST(ChannelWire, Base64) {
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> valid = {
        {"", {}},
        {"AA==", {0}},
        {"AAE=", {0, 1}},
        {"AAEC", {0, 1, 2}},
        {"+/+/", {0xfb, 0xff, 0xbf}},
    };
    for (const auto& [text, bytes] : valid) {
        EXPECT_EQ(decode_base64(text), bytes) << text;
    }
    // Rejected inputs include lengths that are not a multiple of four, too much padding, and data
    // after padding. They also include leftover set bits in the last character before padding
    // (AB==, AAF=), the URL-safe - and _ characters, and a space.
    for (const char* text :
         {"A", "AA=", "A===", "====", "AA==AA==", "AB==", "AAF=", "AA-_", "AA A", "AA=A"}) {
        EXPECT_FALSE(decode_base64(text)) << text;
    }
}

// Keys match only when every character and the length agree; a prefix, or an empty key against a
// longer one, never matches.
TEST(ChannelWire, KeysCompareWholly) {
    EXPECT_TRUE(keys_equal("0123abcd", "0123abcd"));
    EXPECT_FALSE(keys_equal("0123abcd", "0123abce"));
    EXPECT_FALSE(keys_equal("0123abcd", "0123abc"));
    EXPECT_FALSE(keys_equal("", "a"));
}

}  // namespace
}  // namespace window_shell
