#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "window_shell/error.hpp"

namespace window_shell {

// A thread with a name and a stack size of its own, whose body gives one value back through the
// join. An unrecoverable failure inside the body ends only this thread (see error.hpp).
template <typename T>
class JoinHandle;

namespace detail {
struct ThreadState;
Result<std::shared_ptr<ThreadState>> start_thread(std::string name, std::size_t stack_size,
                                                  std::function<void()> body);
// Waits for the thread; false when it ended in an unrecoverable failure.
bool join_thread(ThreadState& state);
}  // namespace detail

template <typename T>
class JoinHandle {
  public:
    // Waits for the thread. The value, or nothing when the body ended in an unrecoverable failure.
    std::optional<T> join() && {
        if (!detail::join_thread(*state_)) {
            return std::nullopt;
        }
        return std::move(*value_);
    }

  private:
    template <typename F>
    friend auto spawn_thread(std::string name, std::size_t stack_size, F body)
        -> Result<JoinHandle<std::invoke_result_t<F>>>;
    JoinHandle(std::shared_ptr<detail::ThreadState> state, std::shared_ptr<std::optional<T>> value)
        : state_(std::move(state)), value_(std::move(value)) {}
    std::shared_ptr<detail::ThreadState> state_;
    std::shared_ptr<std::optional<T>> value_;
};

// Starts `body` on a new thread named `name` (the operating system may keep only a prefix of it;
// failure reports use the whole name) with a stack of `stack_size` bytes. Fails with the
// operating system's error text when the thread cannot be started.
template <typename F>
auto spawn_thread(std::string name, std::size_t stack_size, F body)
    -> Result<JoinHandle<std::invoke_result_t<F>>> {
    using T = std::invoke_result_t<F>;
    auto value = std::make_shared<std::optional<T>>();
    auto state =
        detail::start_thread(std::move(name), stack_size,
                             [value, body = std::move(body)]() mutable { value->emplace(body()); });
    if (!state) {
        return std::unexpected(state.error());
    }
    return JoinHandle<T>(std::move(*state), std::move(value));
}

// The name of the calling thread as given to spawn_thread, or "main" / "<unnamed>".
std::string current_thread_name();

}  // namespace window_shell
