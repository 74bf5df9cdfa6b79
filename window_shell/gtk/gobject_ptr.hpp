#pragma once

// Ownership of GLib objects, with the reference rule written once. Internal to the GTK backend.

#include <glib-object.h>

#include <utility>

namespace window_shell::gtk {

// Holds one strong reference to a GObject. `adopt` takes over a reference the caller already owns
// (a constructor's result, a "transfer full" getter); a floating reference is sunk first, so
// widgets made by *_new() and not yet packed end up owned here as well. `retain` adds a reference
// of its own to an object someone else owns.
template <typename T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) {
        if (object != nullptr && g_object_is_floating(object)) {
            g_object_ref_sink(object);
        }
        return GObjectPtr(object);
    }
    static GObjectPtr retain(T* object) {
        if (object != nullptr) {
            g_object_ref(object);
        }
        return GObjectPtr(object);
    }

    GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
        if (object_ != nullptr) {
            g_object_ref(object_);
        }
    }
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (auto* object = std::exchange(object_, nullptr); object != nullptr) {
            g_object_unref(object);
        }
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// A signal connection that ends with its owner. The instance must outlive the connection or be
// tracked with a weak pointer, which `disconnect` then honours.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            if (other.instance_ != nullptr) {
                g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
                instance_ = std::exchange(other.instance_, nullptr);
                g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
            }
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    bool connected() const { return instance_ != nullptr && id_ != 0; }

    void disconnect() {
        if (instance_ != nullptr) {
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
            if (id_ != 0) {
                g_signal_handler_disconnect(instance_, id_);
            }
            instance_ = nullptr;
        }
        id_ = 0;
    }

  private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

// g_signal_connect with the callback's type checked at the call site and the connection owned.
template <typename Instance, typename Callback>
SignalConnection connect_signal(Instance* instance, const char* signal, Callback callback,
                                gpointer data) {
    const gulong id = g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(callback),
                                            data, nullptr, static_cast<GConnectFlags>(0));
    return SignalConnection(instance, id);
}

}  // namespace window_shell::gtk
