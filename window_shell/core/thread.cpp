/*
 * Starts named POSIX threads that run a body, records whether the body ended with ThreadFailure,
 * and tells unrecoverable_failure, through failure_ends_thread_only, whether the current thread
 * should throw or end the process. start_thread hands the thread a raw pointer to a shared
 * ThreadState; the thread sets its thread-local name and isolation flag on entry, and join_thread
 * reads the result after joining.
 */
#include "window_shell/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/thread_failure.hpp"

namespace window_shell {
namespace detail {
namespace {

// Points at the ThreadState name of a thread started here; it stays null on any other thread.
thread_local const std::string* current_name = nullptr;
// True only on threads started through start_thread.
thread_local bool isolated = false;

}  // namespace

struct ThreadState {
    pthread_t handle{};
    std::string name;
    std::function<void()> body;
    bool failed = false;
    bool joined = false;
};

bool failure_ends_thread_only() {
    return isolated;
}

namespace {

void* thread_entry(void* raw) {
    auto& state = *static_cast<ThreadState*>(raw);
    current_name = &state.name;
    isolated = true;
    // Linux keeps 15 bytes of a thread's name; reports use the whole one.
    const std::string short_name = state.name.substr(0, 15);
    pthread_setname_np(pthread_self(), short_name.c_str());
    try {
        state.body();
    } catch (const ThreadFailure&) {
        state.failed = true;
    }
    // Clears the body on the thread itself, so whatever it captured is released there before the
    // join.
    state.body = nullptr;
    return nullptr;
}

}  // namespace

Result<std::shared_ptr<ThreadState>> start_thread(std::string name, std::size_t stack_size,
                                                  std::function<void()> body) {
    auto state = std::make_shared<ThreadState>();
    state->name = std::move(name);
    state->body = std::move(body);

    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes); rc != 0) {
        return make_error(os_error_text(rc));
    }
    struct AttrGuard {
        pthread_attr_t* attributes;
        ~AttrGuard() { pthread_attr_destroy(attributes); }
    } guard{&attributes};
    if (int rc = pthread_attr_setstacksize(&attributes, stack_size); rc != 0) {
        return make_error(os_error_text(rc));
    }
    // The thread holds only this raw pointer, so the caller must keep the returned state alive
    // until join_thread.
    if (int rc = pthread_create(&state->handle, &attributes, thread_entry, state.get()); rc != 0) {
        return make_error(os_error_text(rc));
    }
    return state;
}

bool join_thread(ThreadState& state) {
    // The joined flag lets repeated calls return the recorded result without joining again.
    if (!state.joined) {
        pthread_join(state.handle, nullptr);
        state.joined = true;
    }
    return !state.failed;
}

}  // namespace detail

std::string current_thread_name() {
    if (detail::current_name != nullptr) {
        return *detail::current_name;
    }
    // The process's first thread is the main thread, whatever the process is called.
    if (::gettid() == ::getpid()) {
        return "main";
    }
    // Falls back to the OS thread name for threads not started here.
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') {
        return name;
    }
    return "<unnamed>";
}

}  // namespace window_shell
