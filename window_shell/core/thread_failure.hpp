#pragma once

namespace window_shell::detail {

// Thrown only by unrecoverable_failure on a thread started by spawn_thread, and caught at that
// thread's entry; it never leaves the thread.
struct ThreadFailure {};

bool failure_ends_thread_only();

}  // namespace window_shell::detail
