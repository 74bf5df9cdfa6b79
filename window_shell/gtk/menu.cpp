/*
 * Turns accelerator texts into GTK key and modifier values, and builds the GTK menu items and
 * menus behind the backend's menu interfaces. Each menu item owns its GtkMenuItem and passes every
 * activation to the application as a menu event carrying the item's id. A menu takes only this
 * backend's items that sit in no menu yet and are not repeated. It appends them in the given order
 * and keeps shared pointers to them for as long as it lives.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "gtk/shell.hpp"

namespace window_shell::gtk {
namespace {

std::string lower_case(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Matching ignores case, so "Shift" and "SHIFT" both give GDK_SHIFT_MASK. An unknown name gives
// nothing, which makes the whole accelerator fail to parse.
std::optional<GdkModifierType> modifier_named(std::string_view name) {
    const std::string lower = lower_case(name);
    // On Linux the "command" key of other platforms' accelerators is Control.
    if (lower == "ctrl" || lower == "control" || lower == "cmdorctrl" ||
        lower == "commandorcontrol" || lower == "cmd" || lower == "command") {
        return GDK_CONTROL_MASK;
    }
    if (lower == "shift") {
        return GDK_SHIFT_MASK;
    }
    if (lower == "alt" || lower == "option") {
        return GDK_MOD1_MASK;
    }
    if (lower == "super" || lower == "meta") {
        return GDK_SUPER_MASK;
    }
    return std::nullopt;
}

guint key_named(std::string_view name) {
    // A single character maps through its lower-case Unicode keyval, so "Q" and "q" give the same
    // key.
    if (name.size() == 1) {
        const auto c = static_cast<unsigned char>(name[0]);
        return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
    }
    const std::string text(name);
    if (guint key = gdk_keyval_from_name(text.c_str()); key != GDK_KEY_VoidSymbol) {
        return key;
    }
    // "escape", "space", "f5", ... in whatever case the text uses.
    std::string capitalised = lower_case(name);
    // Capitalises the lower-cased text, so "ESCAPE" becomes "Escape" and "f5" becomes "F5".
    capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
    if (guint key = gdk_keyval_from_name(capitalised.c_str()); key != GDK_KEY_VoidSymbol) {
        return key;
    }
    // Zero means no key, which parse_accelerator reports as a failure.
    return 0;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator accelerator;
    while (!text.empty()) {
        // The search starts at index 1, so a leading '+' belongs to the part. In "Ctrl++", "Ctrl"
        // is split off first, and the remaining "+" becomes the key.
        const auto plus = text.find('+', 1);
        const std::string_view part = text.substr(0, plus);
        text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
        if (part.empty()) {
            return std::nullopt;
        }
        // Every part followed by more text must be a modifier, and only the last part is the key.
        // In "Ctrl+Shift+Q", both masks are ORed together and Q is the key.
        if (!text.empty()) {
            const auto modifier = modifier_named(part);
            if (!modifier) {
                return std::nullopt;
            }
            accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | *modifier);
            continue;
        }
        accelerator.key = key_named(part);
    }
    // An unknown key name, as in "Ctrl+Nope", ends here.
    if (accelerator.key == 0) {
        return std::nullopt;
    }
    return accelerator;
}

ShellMenuItem::ShellMenuItem(ShellApplication& app, std::string id, GtkMenuItem* item)
    : app_(app), id_(std::move(id)), item_(GObjectPtr<GtkMenuItem>::adopt(item)) {}

Result<std::shared_ptr<ShellMenuItem>> ShellMenuItem::create(
    ShellApplication& app, std::string id, std::string text, bool enabled,
    const std::optional<std::string>& accelerator) {
    GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
    if (widget == nullptr) {
        return make_error("failed to create the menu item `" + id + "`");
    }
    std::shared_ptr<ShellMenuItem> item(
        new ShellMenuItem(app, std::move(id), GTK_MENU_ITEM(widget)));
    gtk_widget_set_sensitive(widget, enabled ? TRUE : FALSE);
    if (accelerator) {
        // Shown beside the text only: a menu that lives in the tray has no window to take keys.
        if (auto parsed = parse_accelerator(*accelerator)) {
            if (auto* label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget)))) {
                gtk_accel_label_set_accel(label, parsed->key, parsed->modifiers);
            }
        }
    }
    gtk_widget_show(widget);
    // The raw pointer is valid for every call, because the connection is owned by the item and
    // disconnected when the item is destroyed.
    item->activate_ = connect_signal(GTK_MENU_ITEM(widget), "activate", on_activate, item.get());
    return item;
}

void ShellMenuItem::on_activate(GtkMenuItem*, gpointer data) {
    auto& self = *static_cast<ShellMenuItem*>(data);
    self.app_.post_menu_event(self.id_);
}

Result<std::shared_ptr<ShellMenu>> ShellMenu::create(std::vector<std::shared_ptr<MenuItem>> items) {
    std::vector<std::shared_ptr<ShellMenuItem>> own_items;
    // All items are checked before the GtkMenu is made, so a rejected list builds no widget.
    for (auto& item : items) {
        auto shell_item = std::dynamic_pointer_cast<ShellMenuItem>(item);
        if (!shell_item) {
            return make_error("a menu takes only menu items of this application");
        }
        // A widget can have only one parent, so an item already packed into another menu is
        // refused.
        if (gtk_widget_get_parent(GTK_WIDGET(shell_item->native())) != nullptr) {
            return make_error("the menu item `" + shell_item->id() + "` is in a menu already");
        }
        if (std::ranges::find(own_items, shell_item) != own_items.end()) {
            return make_error("the menu item `" + shell_item->id() + "` is given twice");
        }
        own_items.push_back(std::move(shell_item));
    }
    std::shared_ptr<ShellMenu> menu(new ShellMenu(GTK_MENU(gtk_menu_new())));
    for (const auto& item : own_items) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu->native()), GTK_WIDGET(item->native()));
    }
    // The menu keeps its items, and so their activate handlers, alive as long as it exists.
    menu->items_ = std::move(own_items);
    return menu;
}

ShellMenu::~ShellMenu() {
    // The menu's popup window holds it too; destroying lets both go.
    gtk_widget_destroy(GTK_WIDGET(menu_.get()));
}

}  // namespace window_shell::gtk
