#include "window_shell/error.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/thread_failure.hpp"
#include "window_shell/thread.hpp"

namespace window_shell {

void unrecoverable_failure(std::string_view message, std::source_location where) {
    std::string report = "thread '" + current_thread_name() + "' failed at " + where.file_name() +
                         ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                         ":\n";
    report.append(message);
    report += '\n';
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    if (detail::failure_ends_thread_only()) {
        // Caught at the top of the thread, so the stack unwinds and releases what it built.
        throw detail::ThreadFailure{};
    }
    std::fflush(stdout);
    // No unwinding and no exit handlers: the window system's own clean-up may not run safely
    // from an arbitrary point of failure.
    _exit(UNRECOVERABLE_EXIT_STATUS);
}

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r returns the message, which need not be in `buffer`.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace window_shell
