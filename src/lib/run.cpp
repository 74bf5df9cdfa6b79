// Program start: register with the window shell, build the context on a thread of its own, then
// hand the main thread to the event loop.

#include "lib/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <window_shell/application.hpp>
#include <window_shell/error.hpp>
#include <window_shell/facility.hpp>

#include "config/context.hpp"
#include "lib/shell.hpp"

namespace dovrel {
namespace {

// 32 characters; Linux shows only the first 15 of a thread's name.
constexpr const char* CONTEXT_THREAD_NAME = "creator-of-generated-app-context";
// The context is built from deep tables on a stack of its own, apart from the main thread's.
constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

}  // namespace

StartHooks default_start_hooks() {
    return StartHooks{
        .create_context = config::create_application_context,
        .context_thread_stack_size = CONTEXT_THREAD_STACK_SIZE,
    };
}

void run_with(StartHooks hooks) {
    auto builder = window_shell::new_application_builder();
    builder.register_facility(window_shell::new_notification_facility());
    builder.add_window_event_callback(window_event_callback());
    builder.set_setup_callback(setup_callback());
    builder.set_page_command_callback(page_command_callback());

    window_shell::WebContentTable web_content;
    auto thread = window_shell::spawn_thread(
        CONTEXT_THREAD_NAME, hooks.context_thread_stack_size,
        [create = std::move(hooks.create_context), web_content = std::move(web_content)]() mutable {
            return create(std::move(web_content));
        });
    if (!thread) {
        window_shell::unrecoverable_failure("unable to create thread with 8MiB stack: " +
                                            thread.error().message);
    }
    auto context = std::move(*thread).join();
    if (!context) {
        std::fputs("dovrel: the generated application context failed during its creation\n",
                   stderr);
        std::fflush(stderr);
        _exit(window_shell::UNRECOVERABLE_EXIT_STATUS);
    }

    auto app = window_shell::build_application(std::move(builder), std::move(*context));
    if (!app) {
        window_shell::unrecoverable_failure("error while running the application: " +
                                            app.error().message);
    }
    window_shell::run_event_loop(std::move(*app),
                                 [](window_shell::Application&, window_shell::RunEvent&) {});
}

void run() {
    run_with(default_start_hooks());
}

}  // namespace dovrel
