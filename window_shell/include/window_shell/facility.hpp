#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_shell/error.hpp"

namespace window_shell {

class Application;
class Invocation;

// A named set of commands that pages reach as "plugin:<name>|<command>", admitted by the access
// authority, plus page-world scripts put into every page of every window at document start.
class Facility {
  public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // Called once while the application is built. `settings` is the facility's entry of
    // plugin_settings, or null.
    virtual Result<void> initialize(Application& app, const nlohmann::json& settings) = 0;
    // Scripts run in the page world of the top frame before the page's own scripts.
    virtual std::vector<std::string> page_scripts() const = 0;
    // Called on the main thread for an admitted command of this facility. Returns false when the
    // facility has no such command, leaving `invocation` unanswered; the channel then rejects it
    // as not found. A facility may keep the invocation and answer it later from any thread.
    virtual bool handle_command(std::string_view command, Invocation& invocation) = 0;
};

// Desktop notifications through the freedesktop notification service, reached from pages
// through the standard web Notification API. Its name is "notification". It answers "notify"
// (arguments `title` and `body`, texts; answers the service's notification id),
// "request_permission" ("granted") and "is_permission_granted" (true); the access table has
// decided whether a page may call them at all. Notifications go out under `app_name`.
std::unique_ptr<Facility> new_notification_facility(std::string app_name);

// The product name the facility announces when it is not told one.
inline constexpr std::string_view DEFAULT_NOTIFICATION_APP_NAME = "Dovrel";
std::unique_ptr<Facility> new_notification_facility();

}  // namespace window_shell
