// Interim: the facility exists under its name and answers no command yet.
#include "window_shell/facility.hpp"

namespace window_shell {
namespace {

class NotificationFacility final : public Facility {
public:
    std::string_view name() const override { return "notification"; }
    Result<void> initialize(Application&, const nlohmann::json&) override { return {}; }
    std::vector<std::string> page_scripts() const override { return {}; }
    bool handle_command(std::string_view, Invocation&) override { return false; }
};

}  // namespace

std::unique_ptr<Facility> new_notification_facility() {
    return std::make_unique<NotificationFacility>();
}

}  // namespace window_shell
