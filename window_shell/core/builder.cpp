/*
 * Collects the parts of an application before it is built: facilities, window event callbacks, a
 * setup callback and a page command callback, each held by unique_ptr. The constructor installs
 * defaults, a setup that succeeds without doing anything and a page command handler that handles
 * nothing, and the setters ignore null, so both callbacks are never null while the builder owns
 * them. The accessors hand out references so later code can move the parts out. The detail helpers
 * find the running executable through /proc/self/exe and, for a fixed WebView2 runtime, point an
 * environment variable at a folder beside it.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>

#include "core/webview2_install.hpp"
#include "window_shell/application.hpp"
#include "window_shell/facility.hpp"

namespace window_shell {
namespace {

// Default setup step: reports success and leaves the application untouched.
class DefaultSetup final : public SetupCallback {
  public:
    Result<void> call(Application&) override { return {}; }
};

class NoPageCommands final : public PageCommandCallback {
  public:
    // Returning false means "not handled", so route_page_call rejects every plain page command
    // with a "not found" answer until a real callback is set.
    bool call(Invocation&) override { return false; }
};

}  // namespace

ApplicationBuilder::ApplicationBuilder()
    : setup_callback_(std::make_unique<DefaultSetup>()),
      page_command_callback_(std::make_unique<NoPageCommands>()) {}

ApplicationBuilder::~ApplicationBuilder() = default;
ApplicationBuilder::ApplicationBuilder(ApplicationBuilder&&) noexcept = default;
ApplicationBuilder& ApplicationBuilder::operator=(ApplicationBuilder&&) noexcept = default;

// A null facility is ignored. A facility whose name is already registered replaces the earlier
// one, and the new one goes to the end: registering A, B, then a new A leaves B, A. The name view
// comes from the incoming facility, which is not among those erased, so it stays valid through
// erase_if.
ApplicationBuilder& ApplicationBuilder::register_facility(std::unique_ptr<Facility> facility) {
    if (!facility) {
        return *this;
    }
    const std::string_view name = facility->name();
    std::erase_if(facilities_, [name](const std::unique_ptr<Facility>& registered) {
        return registered->name() == name;
    });
    facilities_.push_back(std::move(facility));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::add_window_event_callback(
    std::unique_ptr<WindowEventCallback> callback) {
    // Null callbacks are dropped; the rest are kept in the order added, and the same kind may be
    // added more than once.
    if (callback) {
        window_event_callbacks_.push_back(std::move(callback));
    }
    return *this;
}

ApplicationBuilder& ApplicationBuilder::set_setup_callback(
    std::unique_ptr<SetupCallback> callback) {
    // Null keeps the current callback instead of clearing it.
    if (callback) {
        setup_callback_ = std::move(callback);
    }
    return *this;
}

ApplicationBuilder& ApplicationBuilder::set_page_command_callback(
    std::unique_ptr<PageCommandCallback> callback) {
    if (callback) {
        page_command_callback_ = std::move(callback);
    }
    return *this;
}

std::vector<std::unique_ptr<Facility>>& ApplicationBuilder::facilities() {
    return facilities_;
}
std::vector<std::unique_ptr<WindowEventCallback>>& ApplicationBuilder::window_event_callbacks() {
    return window_event_callbacks_;
}
std::unique_ptr<SetupCallback>& ApplicationBuilder::setup_callback() {
    return setup_callback_;
}
std::unique_ptr<PageCommandCallback>& ApplicationBuilder::page_command_callback() {
    return page_command_callback_;
}

ApplicationBuilder new_application_builder() {
    return ApplicationBuilder{};
}

namespace detail {

// Reads the Linux procfs link to the running binary; any error or an empty result gives nullopt
// instead of a guess.
std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path;
}

// Only the fixed-runtime mode changes anything. Without an executable path or its parent
// directory, the function returns quietly and the variable stays unset. The folder is joined to
// the executable's directory, so a relative folder resolves beside the binary, while an absolute
// one replaces the directory under std::filesystem's path joining rules.
void apply_webview2_install_mode(const WindowsPackaging& packaging) {
    const auto* fixed = std::get_if<WebView2FixedRuntime>(&packaging.webview2_install_mode);
    if (fixed == nullptr) {
        return;
    }
    const auto executable = executable_path();
    if (!executable || !executable->has_parent_path()) {
        return;
    }
    const std::string folder = (executable->parent_path() / fixed->folder).string();
    // The overwrite flag of 1 replaces any value already in the environment; a failure to set it
    // is fatal and reports the errno text.
    if (setenv(WEBVIEW2_FOLDER_VARIABLE, folder.c_str(), 1) != 0) {
        unrecoverable_failure(std::string("cannot set ") + WEBVIEW2_FOLDER_VARIABLE + ": " +
                              os_error_text(errno));
    }
}

}  // namespace detail
}  // namespace window_shell
