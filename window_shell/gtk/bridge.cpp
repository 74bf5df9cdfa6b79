// The web view side of the page-command channel.
//
// Two scripts go into the top frame of every page at document start: the call interface in the
// page's own world (page_api.js) and a relay in an isolated world of ours (relay.js). Only that
// world can post to our message handler, so page-world scripts, frames and iframes cannot reach
// it at all; the two scripts talk through DOM events carrying JSON strings. The relay reads the
// caller's address in its own world at send time, which stays right during redirects, unlike
// webkit_web_view_get_uri().
//
// The invocation key: each page load's relay says hello at document start; the handler makes a
// fresh random key, keeps it as the web view's only valid key and answers with it; the relay
// hands it to the page world, whose interface holds calls back until it has the key. A call with
// any other key (from a page that has since been replaced) is dropped without an answer. The
// handshake has no race with the document: both scripts run before any page script, the key
// reaches the page only through the reply, and either script may run first (see the scripts).

#include "gtk/bridge.hpp"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/channel_router.hpp"
#include "gtk/gobject_ptr.hpp"
#include "window_shell_scripts.hpp"

namespace window_shell::gtk {
namespace {

static_assert(APP_CONTENT_SCHEME == APP_CONTENT_SCHEME_NAME);

// Our isolated script world and the message handler that exists only in it. relay.js names the
// handler too.
constexpr const char* SCRIPT_WORLD = "dovrel-channel";
constexpr const char* MESSAGE_HANDLER = "dovrelChannel";
constexpr const char* MESSAGE_SIGNAL = "script-message-with-reply-received::dovrelChannel";

// 128 bits from the system's random source, as 32 hex digits.
constexpr std::size_t KEY_BYTES = 16;

template <typename T, void (*Free)(T*)>
struct Unref {
    void operator()(T* p) const {
        if (p) {
            Free(p);
        }
    }
};

// Owns one reference each.
using ReplyHandle =
    std::unique_ptr<WebKitScriptMessageReply,
                    Unref<WebKitScriptMessageReply, webkit_script_message_reply_unref>>;
using UserScriptHandle =
    std::unique_ptr<WebKitUserScript, Unref<WebKitUserScript, webkit_user_script_unref>>;

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesHandle = std::unique_ptr<GBytes, BytesUnref>;

struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
using TextHandle = std::unique_ptr<gchar, GFree>;

ReplyHandle hold(WebKitScriptMessageReply* reply) {
    return ReplyHandle(webkit_script_message_reply_ref(reply));
}

std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Answers a message with `text`, or with null (the relay's sign to forget the call).
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string* text) {
    auto value = GObjectPtr<JSCValue>::adopt(text ? jsc_value_new_string(context, text->c_str())
                                                  : jsc_value_new_null(context));
    webkit_script_message_reply_return_value(reply, value.get());
}

// The answer to one page call. May be answered from any thread; WebKit is only touched on the
// main thread, where the answer is carried if it was given elsewhere. An invocation that is let go
// without an answer still settles the page's promise, with an error.
class ScriptReply final : public Responder {
  public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, std::uint64_t id)
        : reply_(hold(reply)), context_(GObjectPtr<JSCContext>::retain(context)), id_(id) {}

    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;

    ~ScriptReply() override {
        if (!answered_.exchange(true)) {
            deliver(format_reply(
                id_, std::unexpected(nlohmann::json("the command ended without an answer"))));
        }
    }

    void respond(InvokeResponse response) override {
        if (!answered_.exchange(true)) {
            deliver(format_reply(id_, response));
        }
    }

    // The call was dropped: tell the relay to forget it, and never answer the page.
    void forget() {
        if (!answered_.exchange(true)) {
            deliver(std::nullopt);
        }
    }

  private:
    struct Delivery {
        ReplyHandle reply;
        GObjectPtr<JSCContext> context;
        std::optional<std::string> text;
    };

    void deliver(std::optional<std::string> text) {
        auto* delivery = new Delivery{std::move(reply_), std::move(context_), std::move(text)};
        // Runs at once on the main thread, otherwise from the main loop.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& d = *static_cast<Delivery*>(data);
                send_reply(d.reply.get(), d.context.get(), d.text ? &*d.text : nullptr);
                return G_SOURCE_REMOVE;
            },
            delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
    }

    ReplyHandle reply_;
    GObjectPtr<JSCContext> context_;
    std::uint64_t id_;
    std::atomic<bool> answered_{false};
};

std::optional<std::string> make_invocation_key() {
    std::uint8_t bytes[KEY_BYTES];
    std::size_t filled = 0;
    while (filled < KEY_BYTES) {
        const ssize_t got = getrandom(bytes + filled, KEY_BYTES - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string key;
    key.reserve(KEY_BYTES * 2);
    for (const std::uint8_t byte : bytes) {
        key += DIGITS[byte >> 4];
        key += DIGITS[byte & 0x0F];
    }
    return key;
}

class Bridge final : public PageBridge {
  public:
    Bridge(WebKitWebView* view, std::string window_label, std::string webview_label,
           ChannelEnvironment& environment)
        : manager_(GObjectPtr<WebKitUserContentManager>::retain(
              webkit_web_view_get_user_content_manager(view))),
          window_label_(std::move(window_label)),
          webview_label_(std::move(webview_label)),
          environment_(environment) {
        // The handler must be this view's alone: a message names no web view, so a manager shared
        // between views would mix their keys.
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(
                manager_.get(), MESSAGE_HANDLER, SCRIPT_WORLD)) {
            std::fputs("dovrel: the page-command channel could not be attached to a web view\n",
                       stderr);
        }
        message_handler_ =
            connect_signal(manager_.get(), MESSAGE_SIGNAL, &Bridge::on_message, this);

        add_script(text_of(scripts::RELAY_JS), SCRIPT_WORLD);
        add_script(text_of(scripts::PAGE_API_JS), nullptr);
        for (Facility* facility : environment_.facilities) {
            for (const std::string& script : facility->page_scripts()) {
                add_script(script, nullptr);
            }
        }

        // The web view's own notifications would reach the desktop around the access table.
        permission_handler_ =
            connect_signal(view, "permission-request", &Bridge::on_permission_request, nullptr);
        notification_handler_ =
            connect_signal(view, "show-notification", &Bridge::on_show_notification, nullptr);
    }

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    ~Bridge() override {
        message_handler_.disconnect();
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            manager_.get(), MESSAGE_HANDLER, SCRIPT_WORLD);
        for (const auto& script : scripts_) {
            webkit_user_content_manager_remove_script(manager_.get(), script.get());
        }
    }

  private:
    void add_script(const std::string& source, const char* world) {
        UserScriptHandle script(
            world ? webkit_user_script_new_for_world(
                        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
                  : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                           nullptr));
        webkit_user_content_manager_add_script(manager_.get(), script.get());
        scripts_.push_back(std::move(script));
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
        auto& self = *static_cast<Bridge*>(data);
        JSCContext* context = jsc_value_get_context(value);
        try {
            self.handle_message(value, reply, context);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "dovrel: a page call failed inside the window shell: %s\n",
                         error.what());
        } catch (...) {
            std::fputs("dovrel: a page call failed inside the window shell\n", stderr);
        }
        return TRUE;
    }

    // A message is "hello", or "call", the caller's address and the call text, each ended by a
    // newline but the last. A serialized URL never holds a newline, so the second one is ours.
    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply, JSCContext* context) {
        const BytesHandle message(jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value)
                                                             : nullptr);
        gsize size = 0;
        const auto* data =
            message ? static_cast<const char*>(g_bytes_get_data(message.get(), &size)) : nullptr;
        const std::string_view text = data ? std::string_view(data, size) : std::string_view();
        constexpr std::string_view CALL = "call\n";
        if (text.starts_with(CALL)) {
            const auto rest = text.substr(CALL.size());
            const auto newline = rest.find('\n');
            if (newline != std::string_view::npos) {
                handle_call(std::string(rest.substr(0, newline)), rest.substr(newline + 1), reply,
                            context);
                return;
            }
        } else if (text == "hello") {
            // Whatever key the view had stops working here: it belonged to the page before.
            auto key = make_invocation_key();
            if (key) {
                key_ = std::move(*key);
                send_reply(reply, context, &key_);
                return;
            }
            key_.clear();
            std::fprintf(stderr, "dovrel: no invocation key for a page: %s\n",
                         os_error_text(errno).c_str());
        }
        send_reply(reply, context, nullptr);
    }

    void handle_call(std::string caller_url, std::string_view text, WebKitScriptMessageReply* reply,
                     JSCContext* context) {
        auto envelope = parse_call_envelope(text);
        if (!envelope) {
            // Not one of our calls: there is no id to answer.
            send_reply(reply, context, nullptr);
            return;
        }
        auto responder = std::make_shared<ScriptReply>(reply, context, envelope->id);
        const KeyCheck check = !key_.empty() && keys_equal(envelope->key, key_)
                                   ? KeyCheck::matched
                                   : KeyCheck::mismatched;
        PageCall call{std::move(envelope->command), nlohmann::json(), std::move(caller_url), check};
        if (check == KeyCheck::matched) {
            auto body = decode_call_payload(*envelope);
            if (!body) {
                responder->respond(std::unexpected(nlohmann::json(body.error().message)));
                return;
            }
            call.body = std::move(*body);
        }
        const ChannelRoutes routes{environment_.app,         environment_.authority,
                                   environment_.web_content, environment_.page_command_callback,
                                   environment_.facilities,  environment_.module_names};
        if (route_page_call(routes, {window_label_, webview_label_}, std::move(call), responder) ==
            CallFate::dropped) {
            responder->forget();
        }
    }

    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer) {
        if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        return FALSE;
    }

    static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                         gpointer) {
        webkit_notification_close(notification);
        return TRUE;
    }

    GObjectPtr<WebKitUserContentManager> manager_;
    std::string window_label_;
    std::string webview_label_;
    ChannelEnvironment& environment_;
    std::vector<UserScriptHandle> scripts_;
    std::string key_;  // the only key that calls from this view may carry; empty before hello
    SignalConnection message_handler_;
    SignalConnection permission_handler_;
    SignalConnection notification_handler_;
};

// ---- local content ----

void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no local content at %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_app_content(WebKitURISchemeRequest* request, gpointer data) {
    const auto& content = *static_cast<const WebContent*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto url = parse_url(uri ? uri : "");
    const auto path = url ? app_content_path(*url) : std::nullopt;
    auto found = path ? content.find_content(*path) : std::nullopt;
    if (!found) {
        finish_not_found(request, uri ? uri : "");
        return;
    }

    auto* owned = new std::vector<std::uint8_t>(std::move(*found));
    const auto size = static_cast<gint64>(owned->size());
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);

    gchar* content_type = g_content_type_guess(
        path->c_str(), static_cast<const guchar*>(g_bytes_get_data(bytes, nullptr)),
        g_bytes_get_size(bytes), nullptr);
    TextHandle mime(content_type ? g_content_type_get_mime_type(content_type) : nullptr);
    g_free(content_type);

    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response,
                                                mime ? mime.get() : "application/octet-stream");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_app_content_scheme(WebKitWebContext* context, const WebContent& content) {
    const std::string scheme(APP_CONTENT_SCHEME);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_app_content,
                                           const_cast<WebContent*>(&content), nullptr);
    // The program's own pages are a secure context and may fetch from one another.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::unique_ptr<PageBridge> attach_page_bridge(WebKitWebView* view, std::string window_label,
                                               std::string webview_label,
                                               ChannelEnvironment& environment) {
    return std::make_unique<Bridge>(view, std::move(window_label), std::move(webview_label),
                                    environment);
}

}  // namespace window_shell::gtk
