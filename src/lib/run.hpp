#pragma once

#include <functional>

#include <window_shell/context.hpp>
#include <window_shell/thread.hpp>

namespace dovrel {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";

// The program: assembles the application on the window shell and hands the main thread to its
// event loop. Does not return; the process ends with the loop's exit status.
[[noreturn]] void run();

// The steps `run` takes from outside, so tests can make them fail. `run` uses the real ones.
struct StartHooks {
    std::function<window_shell::ApplicationContext(window_shell::WebContentTable)> create_context;
    std::size_t context_thread_stack_size;
};
StartHooks default_start_hooks();
[[noreturn]] void run_with(StartHooks hooks);

}  // namespace dovrel
