#pragma once

#include <optional>
#include <string>

namespace window_shell {

enum class WindowEventKind {
    close_requested,
    destroyed,
    resized,
    moved,
    focused,
    unfocused,
    scale_factor_changed,
    theme_changed,
};

// Lets a window-event callback keep a window open. Valid only during the callback's call.
class CloseRequest {
  public:
    void prevent_close() { prevented_ = true; }
    bool is_prevented() const { return prevented_; }

  private:
    bool prevented_ = false;
};

struct WindowEvent {
    WindowEventKind kind;
    // Present for close_requested only; lent for the duration of the call.
    CloseRequest* close_request = nullptr;
};

struct MenuEvent {
    std::string id;
};

enum class TrayIconEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };

struct PhysicalPosition {
    double x = 0;
    double y = 0;
};
struct PhysicalSize {
    double width = 0;
    double height = 0;
};
struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
};

struct TrayIconEvent {
    TrayIconEventKind kind;
    std::string id;
    PhysicalPosition position;                     // the pointer
    PhysicalRect rect;                             // the icon's area on the screen
    std::optional<MouseButton> button;             // click and double click
    std::optional<MouseButtonState> button_state;  // click
};

enum class RunEventKind { ready, exit_requested, exit, main_events_cleared };
struct RunEvent {
    RunEventKind kind;
    std::optional<int> exit_status;
};

}  // namespace window_shell
