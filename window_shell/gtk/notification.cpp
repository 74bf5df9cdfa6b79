// Desktop notifications for pages, through the freedesktop notification service on the session
// bus. The page side is notification.js, which stands in for the web Notification interface.
//
// The access table has already admitted a page by the time a command arrives here, so the
// permission queries simply say yes. Notify goes out with GDBus's asynchronous calls: the main
// loop never waits for the bus, and the page is answered when the bus answers.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "window_shell/channel.hpp"
#include "window_shell/facility.hpp"
#include "window_shell_scripts.hpp"

namespace window_shell {
namespace {

constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";
constexpr gint32 SERVER_CHOOSES_TIMEOUT = -1;

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) {
            g_object_unref(object);
        }
    }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantHandle = std::unique_ptr<GVariant, VariantUnref>;

// One notification on its way to the bus; answers the page when the bus has answered.
struct PendingNotification {
    std::shared_ptr<Responder> responder;
    std::string app_name;
    std::string summary;
    std::string body;

    void fail(const std::string& why) {
        responder->respond(
            std::unexpected(nlohmann::json("the notification could not be shown: " + why)));
    }
};

void on_notify_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
    GError* raw_error = nullptr;
    VariantHandle answer(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    ErrorHandle error(raw_error);
    if (!answer) {
        pending->fail(error ? error->message : "the notification service did not answer");
        return;
    }
    guint32 id = 0;
    g_variant_get(answer.get(), "(u)", &id);
    pending->responder->respond(nlohmann::json(id));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
    GError* raw_error = nullptr;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_finish(result, &raw_error));
    ErrorHandle error(raw_error);
    if (!bus) {
        pending->fail(std::string("no session bus (") + (error ? error->message : "unknown error") +
                      ")");
        return;
    }
    // The bus going away must not take the whole program with it.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", pending->app_name.c_str(), guint32{0},
                                         "", pending->summary.c_str(), pending->body.c_str(),
                                         &actions, &hints, SERVER_CHOOSES_TIMEOUT);
    g_dbus_connection_call(bus.get(), NOTIFICATIONS_NAME, NOTIFICATIONS_PATH,
                           NOTIFICATIONS_INTERFACE, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_notify_answered,
                           pending.release());
}

// A text argument that may be left out; the error when it is there but not a text.
Result<std::string> optional_text(const Invocation& invocation, std::string_view key) {
    const auto* json = std::get_if<nlohmann::json>(&invocation.body());
    if (json && json->is_object()) {
        const auto member = json->find(key);
        if (member == json->end() || member->is_null()) {
            return std::string();
        }
    }
    return invocation.string_argument(key);
}

class NotificationFacility final : public Facility {
  public:
    explicit NotificationFacility(std::string app_name) : app_name_(std::move(app_name)) {}

    std::string_view name() const override { return "notification"; }

    Result<void> initialize(Application&, const nlohmann::json&) override { return {}; }

    std::vector<std::string> page_scripts() const override {
        const auto script = scripts::NOTIFICATION_JS;
        return {std::string(reinterpret_cast<const char*>(script.data()), script.size())};
    }

    bool handle_command(std::string_view command, Invocation& invocation) override {
        if (command == "notify") {
            notify(invocation);
            return true;
        }
        if (command == "request_permission") {
            invocation.resolve("granted");
            return true;
        }
        if (command == "is_permission_granted") {
            invocation.resolve(true);
            return true;
        }
        return false;
    }

  private:
    void notify(Invocation& invocation) {
        auto title = invocation.string_argument("title");
        if (!title) {
            invocation.reject(title.error().message);
            return;
        }
        auto body = optional_text(invocation, "body");
        if (!body) {
            invocation.reject(body.error().message);
            return;
        }
        auto* pending = new PendingNotification{invocation.take_responder(), app_name_,
                                                std::move(*title), std::move(*body)};
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, pending);
    }

    std::string app_name_;
};

}  // namespace

std::unique_ptr<Facility> new_notification_facility() {
    return new_notification_facility(std::string(DEFAULT_NOTIFICATION_APP_NAME));
}

std::unique_ptr<Facility> new_notification_facility(std::string app_name) {
    return std::make_unique<NotificationFacility>(std::move(app_name));
}

}  // namespace window_shell
