// The two shell commands the dashboard page may call: reading and changing the window's icon.

#include <string>
#include <string_view>

#include <dovrel/icons.hpp>
#include <window_shell/image.hpp>

#include "lib/icon_choice.hpp"
#include "lib/shell.hpp"

namespace dovrel {
namespace {

constexpr std::string_view GET_APP_ICON = "get_app_icon";
constexpr std::string_view SET_APP_ICON = "set_app_icon";
// dispatch_command turns away any name whose length differs from these, so both names must stay
// the same length.
static_assert(GET_APP_ICON.size() == SET_APP_ICON.size());

void get_app_icon(window_shell::Invocation& invocation) {
    // Resolves with "default" or "terminal" as read from the file at this moment.
    invocation.resolve(load_saved_icon(invocation.app()));
}

std::expected<void, std::string> apply_and_store(window_shell::Application& app,
                                                 std::string_view requested) {
    // Only the exact text selects the terminal image; anything else is the default, and the
    // page's own text is never stored.
    const bool terminal = requested == TERMINAL_CHOICE;
    const auto png = terminal ? icons::TERMINAL_ICON_PNG : icons::DEFAULT_ICON_PNG;
    const std::string_view choice = terminal ? TERMINAL_CHOICE : DEFAULT_CHOICE;

    // The image is decoded before anything changes, so a bad image leaves both the window and the
    // file untouched.
    auto image = window_shell::decode_png(png);
    if (!image) {
        return std::unexpected("failed to process image: " + image.error().message);
    }
    // With no main window the choice is still stored; a window that refuses the icon stops the
    // save, but a save that fails after the window changed leaves the window and the file
    // disagreeing.
    if (auto main = find_main_window(app)) {
        if (auto set = main->window->set_icon(*image); !set) {
            return std::unexpected("runtime error: " + set.error().message);
        }
    }
    return save_icon(app, choice);
}

void set_app_icon(window_shell::Invocation& invocation) {
    // A missing or non-text "name" is rejected with the shell's own message.
    auto name = invocation.string_argument("name");
    if (!name) {
        invocation.reject(name.error().message);
        return;
    }
    if (auto result = apply_and_store(invocation.app(), *name); !result) {
        invocation.reject(result.error());
        return;
    }
    invocation.resolve(nullptr);
}

}  // namespace

bool dispatch_command(window_shell::Invocation& invocation) {
    const std::string& name = invocation.command();
    // One length comparison turns away most other command names before any text compare; false
    // reports the command as not one of these two.
    if (name.size() != GET_APP_ICON.size()) {
        return false;
    }
    if (name == GET_APP_ICON) {
        get_app_icon(invocation);
        return true;
    }
    if (name == SET_APP_ICON) {
        set_app_icon(invocation);
        return true;
    }
    return false;
}

}  // namespace dovrel
