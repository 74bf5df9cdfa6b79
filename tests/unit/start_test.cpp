#include <csignal>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>
#include <window_shell/error.hpp>

#include "lib/run.hpp"

namespace dovrel {
namespace {

using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

window_shell::ApplicationContext unused_context(window_shell::WebContentTable table) {
    window_shell::ApplicationContext context;
    context.web_content = window_shell::make_embedded_web_content(std::move(table));
    return context;
}

TEST(StartDeathTest, ContextThreadThatCannotStart) {
    StartHooks hooks{.create_context = unused_context,
                     // No system gives a thread a stack this large.
                     .context_thread_stack_size = std::size_t{1} << 46U};
    EXPECT_EXIT(run_with(hooks), ExitedWithCode(101),
                "thread 'main' failed at .*\nunable to create thread with 8MiB stack: .*\\(os "
                "error [0-9]+\\)");
}

TEST(StartDeathTest, FailureInsideContextCreation) {
    StartHooks hooks{
        .create_context = [](window_shell::WebContentTable) -> window_shell::ApplicationContext {
            window_shell::Result<int> parsed = window_shell::make_error("bad built-in value");
            (void)window_shell::expect_success(std::move(parsed));
            std::abort();  // not reached
        },
        .context_thread_stack_size = default_start_hooks().context_thread_stack_size};
    EXPECT_EXIT(
        run_with(hooks), ExitedWithCode(101),
        "thread 'creator-of-generated-app-context' failed at .*start_test.cpp:[0-9]+:[0-9]+:"
        "\ncalled `expect_success` on an error value: bad built-in value\n"
        "dovrel: the generated application context failed during its creation\n");
}

TEST(StartDeathTest, ContextThreadHasItsOwnStack) {
    StartHooks hooks{.create_context =
                         [](window_shell::WebContentTable table) {
                             pthread_attr_t attributes;
                             pthread_getattr_np(pthread_self(), &attributes);
                             std::size_t size = 0;
                             pthread_attr_getstacksize(&attributes, &size);
                             pthread_attr_destroy(&attributes);
                             char name[16] = {};
                             pthread_getname_np(pthread_self(), name, sizeof name);
                             std::fprintf(stderr, "stack %zu name %s\n", size, name);
                             return unused_context(std::move(table));
                         },
                     .context_thread_stack_size = default_start_hooks().context_thread_stack_size};
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EXIT(run_with(hooks), ExitedWithCode(101), "stack 8388608 name creator-of-gene\n");
}

TEST(StartDeathTest, BuildFailureWithoutADisplay) {
    StartHooks hooks{.create_context = unused_context,
                     .context_thread_stack_size = default_start_hooks().context_thread_stack_size};
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EXIT(run_with(hooks), ExitedWithCode(101),
                "thread 'main' failed at .*\nerror while running the application: .*display");
}

TEST(StartDeathTest, ExhaustedMemoryEndsAtOnceWithTheRequestedSize) {
    EXPECT_EXIT(
        {
            volatile std::size_t size = std::size_t{1} << 60U;
            void* memory = ::operator new(size);
            std::printf("%p", memory);
        },
        KilledBySignal(SIGABRT), "memory allocation of 1152921504606846976 bytes failed\n");
}

}  // namespace
}  // namespace dovrel
