/*
 * Holds the shell's permission declarations as compile-time tables and hands them out as one span.
 * Each namespace pairs a table of command names, written with underscores, with a default set of
 * permission identifiers, written with hyphens and an "allow-" or "deny-" prefix; kNamespaces ties
 * the two together under a key, with extras where a permission has no command of its own name.
 * build_permission_catalogue reads the span and generates the permission records. Everything is
 * views into static arrays, so no row owns memory and none can dangle.
 */
#include "config/permission_catalogue.h"

#include <array>

namespace vy::desktop::config {
namespace {

using sv = std::string_view;

// The array length must equal the number of names. Too many names do not compile, but too few
// leave empty strings at the end: one would generate a permission called "allow-", and two would
// make build_permission_catalogue throw for the duplicate.
constexpr std::array<sv, 3> kAutostartCommands{"disable", "enable", "is_enabled"};
// Members are bare references, looked up in the namespace that owns the set. They must be spelled
// as the generated identifiers are, so the command is_enabled appears as "allow-is-enabled";
// expand_permission_ref drops a misspelled member without an error.
constexpr std::array<sv, 3> kAutostartDefault{"allow-enable", "allow-disable", "allow-is-enabled"};

// Each member is itself a set in another namespace: "core:path:default" splits at its last colon
// into the namespace "core:path" and its default set. Expanding "default" of "core" walks these
// nine sets in the order written here, which is also the order of the resulting permissions.
constexpr std::array<sv, 9> kCoreDefault{
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// The order of a command table has no effect on the catalogue, since the permissions end up in a
// map keyed by identifier.
constexpr std::array<sv, 18> kAppCommands{
    "app_hide",       "app_show",          "bundle_type",     "default_window_icon",
    "exit",           "fetch_data_store_identifiers",         "fetch_profile_identifiers",
    "identifier",     "shell_version",     "name",            "register_listener",
    "remove_data_store", "remove_listener", "remove_profile", "set_app_theme",
    "set_dock_visibility", "supports_multiple_windows",       "version"};
// Eight of the eighteen commands. The others, exit and set_app_theme among them, have to be
// referenced one by one, for example as "core:app:allow-exit".
constexpr std::array<sv, 8> kAppDefault{
    "allow-version",          "allow-name",          "allow-shell-version",
    "allow-identifier",       "allow-bundle-type",   "allow-register-listener",
    "allow-remove-listener",  "allow-supports-multiple-windows"};

constexpr std::array<sv, 4> kEventCommands{"emit", "emit_to", "listen", "unlisten"};
// Order counts here, unlike in the command tables: expansion keeps it, so allow-listen comes out
// first.
constexpr std::array<sv, 4> kEventDefault{"allow-listen", "allow-unlisten", "allow-emit",
                                          "allow-emit-to"};

constexpr std::array<sv, 5> kImageCommands{"from_bytes", "from_path", "new", "rgba", "size"};
// Covers all five commands; a command added above stays outside the default until its identifier
// is added here too.
constexpr std::array<sv, 5> kImageDefault{"allow-new", "allow-from-bytes", "allow-from-path",
                                          "allow-rgba", "allow-size"};

// Names need to be unique only within their namespace. is_enabled also occurs under autostart and
// core:window, yet the keys differ: "plugin:menu|is_enabled" and "plugin:window|is_enabled".
constexpr std::array<sv, 22> kMenuCommands{
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
// set-as-window-menu and set-as-windows-menu-for-nsapp belong to two different commands; the extra
// "s" is part of the name.
constexpr std::array<sv, 22> kMenuDefault{
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon"};

constexpr std::array<sv, 9> kPathCommands{"basename", "dirname", "extname", "is_absolute", "join",
                                          "normalize", "resolve", "resolve_directory",
                                          "resolve_external_bin"};
// Identifiers are compared whole, so allow-resolve does not take in allow-resolve-directory or
// allow-resolve-external-bin, and each is listed.
constexpr std::array<sv, 9> kPathDefault{
    "allow-resolve-directory", "allow-resolve-external-bin", "allow-resolve", "allow-normalize",
    "allow-join", "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"};

constexpr std::array<sv, 1> kResourcesCommands{"close"};
// Being a bare reference, this reaches only "plugin:resources|close". The window command of the
// same name has its own permission, which the window default leaves out.
constexpr std::array<sv, 1> kResourcesDefault{"allow-close"};

constexpr std::array<sv, 16> kTrayCommands{
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
    "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
    "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip",
    "set_visible", "show_menu"};
// Every tray command is included, so a window given this set needs no single tray permissions
// beside it.
constexpr std::array<sv, 16> kTrayDefault{
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-templated", "allow-set-native-icon", "allow-set-show-menu-on-left-click",
    "allow-set-show-menu-on-right-click", "allow-show-menu", "allow-set-icon-as-template",
    "allow-set-icon-with-as-template"};

constexpr std::array<sv, 18> kWebviewCommands{
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};
// Four of eighteen: creating, closing, moving or resizing a webview takes a reference of its own,
// such as "core:webview:allow-create-webview".
constexpr std::array<sv, 4> kWebviewDefault{"allow-get-all-webviews", "allow-webview-position",
                                            "allow-webview-size", "allow-internal-toggle-devtools"};

constexpr std::array<sv, 79> kWindowCommands{
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
    "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
// Commands such as close, set_title and start_dragging are absent, so a window that uses them must
// be given "core:window:allow-close" and the like besides this set.
constexpr std::array<sv, 28> kWindowDefault{
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize"};

constexpr std::array<sv, 4> kDeepLinkCommands{"get_current", "is_registered", "register",
                                              "unregister"};
// register, unregister and is_registered stay outside the default.
constexpr std::array<sv, 1> kDeepLinkDefault{"allow-get-current"};

constexpr std::array<sv, 3> kDialogCommands{"message", "open", "save"};
constexpr std::array<sv, 3> kDialogDefault{"allow-message", "allow-save", "allow-open"};
// A named array because the extras below store spans: the command list they point to must outlive
// them.
constexpr std::array<sv, 1> kMessage{"message"};
// "ask" and "confirm" are message dialogs: their permissions name the command message.
constexpr std::array<ExtraPermissionDecl, 4> kDialogExtras{
    ExtraPermissionDecl{"allow-ask", kMessage, {}, {}},
    ExtraPermissionDecl{"allow-confirm", kMessage, {}, {}},
    ExtraPermissionDecl{"deny-ask", {}, kMessage, {}},
    ExtraPermissionDecl{"deny-confirm", {}, kMessage, {}}};

// check_permissions, is_permission_granted and permission_state are three separate commands, each
// with its own pair of permissions.
constexpr std::array<sv, 17> kNotificationCommands{
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "remove_listener",
    "request_permission", "show"};
// Lists all seventeen commands, in an order of its own.
constexpr std::array<sv, 17> kNotificationDefault{
    "allow-is-permission-granted", "allow-request-permission", "allow-notify",
    "allow-register-action-types", "allow-register-listener", "allow-remove-listener",
    "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
    "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
    "allow-delete-channel", "allow-create-channel", "allow-permission-state"};

constexpr std::array<sv, 3> kOpenerCommands{"open_path", "open_url", "reveal_item_in_dir"};
// open_path has no member here. The last member is no command's permission but the extra declared
// below, which adds scope values and allows no command by itself.
constexpr std::array<sv, 3> kOpenerDefault{"allow-open-url", "allow-reveal-item-in-dir",
                                           "allow-default-urls"};
// Each pair becomes one JSON object in the permission's scope, the first being {"url":
// "mailto:*"}; a repeated key is fine because every pair gets its own object.
constexpr std::array<std::pair<sv, sv>, 4> kDefaultUrls{
    std::pair<sv, sv>{"url", "mailto:*"}, std::pair<sv, sv>{"url", "tel:*"},
    std::pair<sv, sv>{"url", "http://*"}, std::pair<sv, sv>{"url", "https://*"}};
// An extra's identifier must differ from the generated ones of its namespace, or building the
// catalogue throws.
constexpr std::array<ExtraPermissionDecl, 1> kOpenerExtras{
    ExtraPermissionDecl{"allow-default-urls", {}, {}, kDefaultUrls}};

constexpr std::array<sv, 4> kUpdaterCommands{"check", "download", "download_and_install",
                                             "install"};
// download_and_install is a command in its own right and is not implied by allow-download together
// with allow-install.
constexpr std::array<sv, 4> kUpdaterDefault{"allow-check", "allow-download", "allow-install",
                                            "allow-download-and-install"};

constexpr std::array<sv, 3> kWindowStateCommands{"filename", "restore_state", "save_window_state"};
constexpr std::array<sv, 3> kWindowStateDefault{"allow-filename", "allow-restore-state",
                                                "allow-save-window-state"};

// Keys must be unique, as a repeated one makes build_permission_catalogue throw. The row "core"
// has no commands and exists for its default set alone. The "core:" prefix disappears from command
// keys, so the part after it must not equal another row's key: "core:window" and "window-state"
// give "plugin:window|..." and "plugin:window-state|...", which stay apart.
constexpr std::array<NamespaceDecl, 17> kNamespaces{
    NamespaceDecl{"autostart", kAutostartCommands, kAutostartDefault, {}},
    NamespaceDecl{"core", {}, kCoreDefault, {}},
    NamespaceDecl{"core:app", kAppCommands, kAppDefault, {}},
    NamespaceDecl{"core:event", kEventCommands, kEventDefault, {}},
    NamespaceDecl{"core:image", kImageCommands, kImageDefault, {}},
    NamespaceDecl{"core:menu", kMenuCommands, kMenuDefault, {}},
    NamespaceDecl{"core:path", kPathCommands, kPathDefault, {}},
    NamespaceDecl{"core:resources", kResourcesCommands, kResourcesDefault, {}},
    NamespaceDecl{"core:tray", kTrayCommands, kTrayDefault, {}},
    NamespaceDecl{"core:webview", kWebviewCommands, kWebviewDefault, {}},
    NamespaceDecl{"core:window", kWindowCommands, kWindowDefault, {}},
    NamespaceDecl{"deep-link", kDeepLinkCommands, kDeepLinkDefault, {}},
    NamespaceDecl{"dialog", kDialogCommands, kDialogDefault, kDialogExtras},
    NamespaceDecl{"notification", kNotificationCommands, kNotificationDefault, {}},
    NamespaceDecl{"opener", kOpenerCommands, kOpenerDefault, kOpenerExtras},
    NamespaceDecl{"updater", kUpdaterCommands, kUpdaterDefault, {}},
    NamespaceDecl{"window-state", kWindowStateCommands, kWindowStateDefault, {}},
};

}  // namespace

std::span<const NamespaceDecl> permission_namespaces() { return kNamespaces; }

}  // namespace vy::desktop::config
