#pragma once

// The five interfaces through which the window shell calls a program. Destroying a callback object
// is its `destroy`; once registered, the object belongs to the window shell. `call_once` consumes
// the object's right to be called and behaves as `call`.

#include "window_shell/error.hpp"
#include "window_shell/events.hpp"

namespace window_shell {

class Application;
class Window;
class TrayIcon;
class Invocation;

class SetupCallback {
  public:
    virtual ~SetupCallback() = default;
    // Called once, on the main thread, after the windows of the context exist.
    virtual Result<void> call(Application& app) = 0;
    Result<void> call_once(Application& app) && { return call(app); }
};

class WindowEventCallback {
  public:
    virtual ~WindowEventCallback() = default;
    // Every event of every window, on the main thread, after the window shell's own handling.
    virtual void call(Window& window, const WindowEvent& event) = 0;
    void call_once(Window& window, const WindowEvent& event) && { call(window, event); }
};

class PageCommandCallback {
  public:
    virtual ~PageCommandCallback() = default;
    // Every page command without a module prefix, on the main thread. Returns whether it handled
    // the command; when not, the channel answers the page that the command was not found.
    virtual bool call(Invocation& invocation) = 0;
    bool call_once(Invocation& invocation) && { return call(invocation); }
};

class MenuEventCallback {
  public:
    virtual ~MenuEventCallback() = default;
    virtual void call(Application& app, MenuEvent event) = 0;
    void call_once(Application& app, MenuEvent event) && { call(app, std::move(event)); }
};

class TrayIconEventCallback {
  public:
    virtual ~TrayIconEventCallback() = default;
    virtual void call(TrayIcon& tray, TrayIconEvent event) = 0;
    void call_once(TrayIcon& tray, TrayIconEvent event) && { call(tray, std::move(event)); }
};

}  // namespace window_shell
