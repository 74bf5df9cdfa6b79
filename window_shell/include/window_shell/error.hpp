#pragma once

#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace window_shell {

// The error value of every fallible window-shell operation. The text travels unchanged to a page
// when a command fails, so it is written for a reader, not for a log parser.
struct Error {
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> make_error(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

// Writes the report of an unrecoverable failure (failing thread, place, message) to the error
// stream and ends. On the main thread, and on any thread not started through spawn_thread, the
// process ends with exit status 101. On a thread started through spawn_thread only that thread
// ends: its stack is unwound (everything built so far is released) and its join reports failure.
[[noreturn]] void unrecoverable_failure(
    std::string_view message, std::source_location where = std::source_location::current());

// The success value of `result`, or an unrecoverable failure saying that a result expected to be a
// success held an error, followed by the error's own description.
template <typename T, typename E>
T expect_success(std::expected<T, E>&& result,
                 std::source_location where = std::source_location::current()) {
    if (!result) {
        std::string message = "called `expect_success` on an error value: ";
        if constexpr (requires { result.error().message; }) {
            message += result.error().message;
        } else {
            message += describe(result.error());
        }
        unrecoverable_failure(message, where);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// The C library's message for `code`, followed by " (os error N)".
std::string os_error_text(int code);

// Exit status of every unrecoverable failure.
inline constexpr int UNRECOVERABLE_EXIT_STATUS = 101;

}  // namespace window_shell
