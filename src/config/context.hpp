#pragma once

#include <window_shell/context.hpp>
#include <window_shell/web_content.hpp>

namespace dovrel::config {

// Builds the whole built-in configuration. Runs on the context creation thread; a built-in value
// that fails to parse is an unrecoverable failure of that thread.
window_shell::ApplicationContext create_application_context(
    window_shell::WebContentTable web_content);

}  // namespace dovrel::config
