/*
 * Runs a top-level GTK window with a WebKit view inside and ties both to the App. The constructor
 * builds the widgets and connects the static handlers of WindowGlue, which turn GTK and WebKit
 * signals into WindowEvents; emit_event passes these to the program's one handler. Towards the
 * page, send_event collects events in an EventOutbox that delivers them in bundles. window_ and
 * view_ become null when GTK destroys the widget, while the Window object lives on until an idle
 * callback takes it out of the App's map, so methods test the pointers before use.
 */
#include "shell/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/app_impl.h"
#include "shell/notifications.h"
#include "shell/opener.h"
#include "shell/render_policy.h"
#include "shell/window_state.h"
#include "shell/main_thread.h"

namespace vy::shell {

// The events waiting for a window's page. The evaluation's answer and its timers hold
// the box, not the window, which may be gone by then.
struct Window::EventOutbox {
  // About a frame: events closer together than this reach the page together.
  static constexpr gint64 kFrameUs = 16000;
  // An answer this late is taken as lost (the page went): the next event goes anyway.
  static constexpr gint64 kLostUs = 1000000;

  // The page's side of a delivery: one fixed source, the events its argument. A script
  // that held the events' text was a new source to JavaScriptCore each time: parsed and
  // compiled anew, and kept in its code cache with the messages' text.
  static constexpr const char* kDeliver = "return window.__VY__ && window.__VY__._b(JSON.parse(list));";

  // Set to null by ~Window; the box itself lives as long as a timer or an answer still holds it.
  Window* window = nullptr;
  std::string script;  // the JSON list being written, empty when nothing waits
  // A flush is queued in the main loop. Keeps a second one from being added.
  bool scheduled = false;
  // A delivery has been sent and its answer is still awaited.
  bool in_flight = false;
  // Monotonic time of the last delivery in microseconds. The initial 0 lies so far back that the
  // first event goes out without a timer.
  gint64 sent_at = 0;

  // GLib and WebKit carry a bare pointer, so a shared_ptr on the heap travels through them as one
  // owner of the box. release frees it for the main loop sources, answered does so for a delivery.
  static std::shared_ptr<EventOutbox>* hold(const std::shared_ptr<EventOutbox>& box) {
    return new std::shared_ptr<EventOutbox>(box);
  }
  static void release(gpointer p) { delete static_cast<std::shared_ptr<EventOutbox>*>(p); }

  // Decides when the collected events leave: not at all while a flush is queued or an answer is
  // due, else at once or when a frame's time has passed since the last delivery. Called for each
  // new event, after each answer and when a new document replaces one that had not answered.
  static void schedule(const std::shared_ptr<EventOutbox>& box) {
    if (box->scheduled || box->script.empty()) return;
    const gint64 now = g_get_monotonic_time();
    if (box->in_flight && now - box->sent_at < kLostUs) return;  // its answer sends the rest
    box->in_flight = false;
    box->scheduled = true;
    // Sent at 100000 and now 104000 gives a wait of 12000 µs, a timer of 12 ms. 12001 µs gives 13
    // ms: rounding up keeps the timer from firing before the frame is over.
    const gint64 wait = box->sent_at + kFrameUs - now;
    // At idle priority: the events the core handed over together, each posted to the
    // main loop on its own, are all in by then.
    if (wait <= 0)
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, flush, hold(box), release);
    else
      g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, static_cast<guint>((wait + 999) / 1000), flush, hold(box), release);
  }

  // Runs once per schedule: removing the source also frees its hold on the box. scheduled is
  // cleared first, so events that come later can queue the next flush.
  static gboolean flush(gpointer p) {
    auto& box = *static_cast<std::shared_ptr<EventOutbox>*>(p);
    box->scheduled = false;
    Window* w = box->window;
    // Without a page there is nobody to deliver to, so the waiting events are dropped.
    if (!w || !w->view_) {
      box->script.clear();
      return G_SOURCE_REMOVE;
    }
    if (box->script.empty()) return G_SOURCE_REMOVE;
    // On the heap because the argument reads the text after this function has returned.
    auto* list = new std::string(std::move(box->script));
    // A moved-from string has no guaranteed content, and send_event depends on empty() to know
    // when to open a new list.
    box->script.clear();
    *list += ']';
    box->in_flight = true;
    box->sent_at = g_get_monotonic_time();
    // The argument reads the list where it stands; a call's media keys travel as events
    // too, so its text is wiped when the argument lets go of it
    GVariant* text = g_variant_new_from_data(G_VARIANT_TYPE_STRING, list->c_str(), list->size() + 1, FALSE, wipe, list);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "list", text);
    // Takes over the floating reference so that it can be released right after the call, whatever
    // WebKit keeps for itself.
    GVariant* call = g_variant_ref_sink(g_variant_dict_end(&args));
    // Length -1 means that the source ends at its null byte. The hold on the box passes to
    // answered.
    webkit_web_view_call_async_javascript_function(w->view_, kDeliver, -1, call, nullptr, nullptr, nullptr, answered,
                                                   hold(box));
    g_variant_unref(call);
    return G_SOURCE_REMOVE;
  }

  // explicit_bzero because a plain memset just before a delete may be optimised away.
  static void wipe(gpointer p) {
    auto* list = static_cast<std::string*>(p);
    explicit_bzero(list->data(), list->size());
    delete list;
  }

  // Ends a delivery whether the script worked or not; a failed one is not repeated. The unique_ptr
  // gives back the hold on the box when the function returns.
  static void answered(GObject* source, GAsyncResult* result, gpointer p) {
    std::unique_ptr<std::shared_ptr<EventOutbox>> held(static_cast<std::shared_ptr<EventOutbox>*>(p));
    GError* error = nullptr;
    if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
      g_object_unref(v);
    if (error) g_error_free(error);
    auto& box = *held;
    box->in_flight = false;
    // Sends what gathered while the answer was pending, and does nothing if the list is empty.
    schedule(box);
  }
};

// Signal handlers with access to the Window's internals.
struct WindowGlue {
  // The window manager's way of closing. The handler gets the event by reference and can set
  // prevent_close; TRUE then keeps GTK from destroying the window. State is saved while the
  // widgets still exist to be read.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    WindowEvent e(WindowEvent::Kind::close_requested);
    w->emit_event(e);
    if (e.prevent_close) return TRUE;
    if (w->app().window_state()) w->app().window_state()->save(*w);
    return FALSE;  // GTK destroys the window
  }

  // Reached from destroy() as well as from GTK's own closing, but not from ~Window, which
  // disconnects first. The pointers are cleared before the event goes out, so a handler that calls
  // back into the window meets null instead of a dying widget.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->window_ = nullptr;
    w->view_ = nullptr;
    WindowEvent e(WindowEvent::Kind::destroyed);
    w->emit_event(e);
    App& app = w->app();
    std::string label = w->label();
    // Drop the Window object from the main loop, not from inside its own signal.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          // The callback has the label rather than the Window, which may have been removed by
          // then; in that case find comes back empty.
          auto* pair = static_cast<std::pair<App*, std::string>*>(p);
          auto& impl = pair->first->impl();
          impl.page_listeners.erase(pair->second);
          if (auto it = impl.windows.find(pair->second); it != impl.windows.end()) impl.windows.erase(it);
          // With the last window gone the program ends with exit code 0.
          if (impl.windows.empty()) impl.request_exit(0);
          return G_SOURCE_REMOVE;
        },
        new std::pair<App*, std::string>(&app, label),
        [](gpointer p) { delete static_cast<std::pair<App*, std::string>*>(p); });
  }

  // The signal comes for other state changes too, so minimized is compared with the stored value.
  // Maximizing a visible window updates maximized_ and sends no event.
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto state = event->new_window_state;
    w->maximized_ = state & GDK_WINDOW_STATE_MAXIMIZED;
    w->fullscreen_ = state & GDK_WINDOW_STATE_FULLSCREEN;
    bool minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    if (minimized != w->minimized_) {
      w->minimized_ = minimized;
      WindowEvent e(minimized ? WindowEvent::Kind::minimized : WindowEvent::Kind::restored);
      w->emit_event(e);
    }
    return FALSE;
  }

  // Connected to both focus-in and focus-out; event->in tells them apart.
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->focused_ = event->in;
    WindowEvent e(event->in ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused);
    w->emit_event(e);
    return FALSE;
  }

  // GTK sends this for moves as well as for new sizes. Both go out as resized, with position and
  // size filled in.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    WindowEvent e(WindowEvent::Kind::resized);
    e.x = event->x;
    e.y = event->y;
    e.width = event->width;
    e.height = event->height;
    w->emit_event(e);
    return FALSE;
  }

  // Keeps the press for start_dragging, because the window manager wants button, screen position
  // and time of the press that began a move. FALSE lets the page have the click as well.
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // The extra events that GDK adds for double and triple clicks are of other types and are
    // passed over.
    if (event->type == GDK_BUTTON_PRESS) {
      w->press_button_ = static_cast<int>(event->button);
      w->press_x_ = static_cast<int>(event->x_root);
      w->press_y_ = static_cast<int>(event->y_root);
      w->press_time_ = event->time;
    }
    return FALSE;
  }

  // An entry that is no local file URI converts to null and is left out. A selection without URIs
  // gives an empty list.
  static std::vector<std::string> uris_to_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** u = uris; *u; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
    return paths;
  }

  static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
                           guint, guint, gpointer user) {
    auto* w = static_cast<Window*>(user);
    auto paths = uris_to_paths(data);
    // Dropped text or a dropped web link yields no path and so raises no event.
    if (paths.empty()) return;
    WindowEvent e(WindowEvent::Kind::drag_drop);
    e.x = x;
    e.y = y;
    e.paths = std::move(paths);
    w->emit_event(e);
  }

  // Comes again and again while the pointer moves. FALSE leaves the view's own drag handling in
  // charge.
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer user) {
    auto* w = static_cast<Window*>(user);
    WindowEvent e(WindowEvent::Kind::drag_over);
    e.x = x;
    e.y = y;
    w->emit_event(e);
    return FALSE;
  }

  // GTK emits this before a drop too, so a drag_leave can be followed by a drag_drop.
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer user) {
    auto* w = static_cast<Window*>(user);
    WindowEvent e(WindowEvent::Kind::drag_leave);
    w->emit_event(e);
  }

  // Tells a link the user followed from a navigation that a script began. Alt, Meta and Super rule
  // it out, as do the middle and right buttons; button 0 stands for no mouse button, as with the
  // Enter key. A form sent by a plain click has a gesture but is no link, so it gives false unless
  // it asks for a new window.
  static bool user_link(WebKitNavigationAction* action, bool new_window) {
    if (!webkit_navigation_action_is_user_gesture(action)) return false;
    guint mods = webkit_navigation_action_get_modifiers(action);
    if (mods & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) return false;
    guint button = webkit_navigation_action_get_mouse_button(action);
    if (button != 0 && button != 1) return false;
    // A link that asks for a new window, or a click with Ctrl or Shift.
    return new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) ||
           webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  }

  // Decides about navigations and new windows. TRUE tells WebKit that the decision has been made
  // here.
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Responses are left to WebKit's default. The cast below fits the two remaining types.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // The program's own pages and about:blank load in this view, but not in a new window.
    if (!new_window && (is_app_origin(uri) || uri == "about:blank")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Off our own origin: never inside the web view; a link the user clicked goes to
    // the system's handler.
    webkit_policy_decision_ignore(decision);
    // All three conditions must hold before anything leaves the program: the opener is enabled,
    // the user clicked a link, and its scheme is allowed.
    if (w->app().impl().opener_enabled && user_link(action, new_window) && opener_scheme_allowed(uri))
      (void)open_url(uri);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // pages never open windows of their own
  }

  static WebKitPermissionRequest* as_request(gpointer r) {
    return static_cast<WebKitPermissionRequest*>(r);
  }

  // Translates WebKit's request into one or more kinds and grants it as a whole or not at all. It
  // is answered here in either case, hence TRUE.
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto& impl = w->app().impl();
    std::vector<PermissionKind> kinds;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // One request can ask for both devices, so these are two separate tests. A media request for
      // neither becomes other.
      if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::microphone);
      if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::camera);
      if (kinds.empty()) kinds.push_back(PermissionKind::other);
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
      kinds.push_back(PermissionKind::geolocation);
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
      kinds.push_back(PermissionKind::notifications);
    } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
      kinds.push_back(PermissionKind::clipboard_read);
    } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
      kinds.push_back(PermissionKind::pointer_lock);
    } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
      kinds.push_back(PermissionKind::media_key_system);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      kinds.push_back(PermissionKind::device_info);
    } else {
      kinds.push_back(PermissionKind::other);
    }
    // Only our own pages may be granted anything.
    bool allow = is_app_origin(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
    // The first refusal ends the loop, and later kinds are not asked about. If a page wants
    // microphone and camera and the hook grants just the microphone, the whole request is denied.
    // Without a hook these two kinds are granted and the rest are not.
    for (auto kind : kinds) {
      if (!allow) break;
      allow = impl.permission_hook
                  ? impl.permission_hook(kind)
                  : (kind == PermissionKind::microphone || kind == PermissionKind::camera);
    }
    if (allow)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // A new document holds none of the old one's listeners.
    if (event == WEBKIT_LOAD_COMMITTED) {
      // Committed is the moment the new document takes the old one's place; earlier load events
      // still belong to the old page.
      w->app().impl().page_listeners.erase(w->label());
      // The new document runs nothing of the old one's: what waits goes to it.
      if (w->outbox_->in_flight) {
        // The old page's answer may not come any more. Left set, the flag would hold the waiting
        // events back until that answer or until an event sent after kLostUs.
        w->outbox_->in_flight = false;
        Window::EventOutbox::schedule(w->outbox_);
      }
      // Raised after the listeners are gone, so the handler already finds the state of the new
      // page.
      WindowEvent e(WindowEvent::Kind::page_replaced);
      w->emit_event(e);
    }
  }

  static void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    // A crashed or killed page comes back rather than leaving a blank window; a page
    // that the program ended itself stays ended.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    std::fprintf(stderr, "the web process of a window ended (%d); reloading the page\n", static_cast<int>(reason));
    webkit_web_view_reload(view);
  }

  // Shows alert and confirm as GTK dialogs. FALSE leaves other kinds, such as prompt, to WebKit,
  // and so does a program without dialogs enabled.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (!w->app().impl().dialogs_enabled ||
        (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM))
      return FALSE;
    // The page's message is passed as an argument to "%s", so percent signs in it are printed and
    // not read as formats.
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(w->window_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), w->app().config().product_name.c_str());
    // The answer comes after this handler has returned. The extra reference keeps the script
    // dialog open until then, and the page's script waits for it.
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                       auto* sd = static_cast<WebKitScriptDialog*>(p);
                       // Setting a result is valid for confirm alone. Leaving the box with Escape
                       // or its close button gives a response other than OK and so counts as a no.
                       if (webkit_script_dialog_get_dialog_type(sd) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                         webkit_script_dialog_confirm_set_confirmed(sd, response == GTK_RESPONSE_OK);
                       webkit_script_dialog_close(sd);
                       webkit_script_dialog_unref(sd);
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     dialog);
    gtk_widget_show(box);
    return TRUE;
  }
};

// The order matters: size and limits are set before the window shows, while scripts, bridge and
// signal handlers are in place before the first load, so the first page does not miss them.
Window::Window(App& app, const WindowOptions& o)
    : app_(&app), label_(o.label), outbox_(std::make_shared<EventOutbox>()) {
  assert_main_thread();
  // A plain back pointer, cleared again by ~Window.
  outbox_->window = this;
  auto& impl = app.impl();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window_), app.gtk_app());
  gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(o.width)),
                              static_cast<int>(std::lround(o.height)));
  GdkGeometry hints{};
  int mask = 0;
  // If one side is given, the other gets a value that hardly limits: a min_width of 400 alone
  // gives 400 by 1, and a missing maximum becomes G_MAXSHORT, 32767.
  if (o.min_width || o.min_height) {
    hints.min_width = static_cast<int>(o.min_width.value_or(1));
    hints.min_height = static_cast<int>(o.min_height.value_or(1));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (o.max_width || o.max_height) {
    hints.max_width = static_cast<int>(o.max_width.value_or(G_MAXSHORT));
    hints.max_height = static_cast<int>(o.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, static_cast<GdkWindowHints>(mask));
  if (o.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // An explicit position needs both coordinates; one alone is ignored.
  if (o.x && o.y) gtk_window_move(GTK_WINDOW(window_), static_cast<int>(*o.x), static_cast<int>(*o.y));
  gtk_window_set_resizable(GTK_WINDOW(window_), o.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), o.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window_), o.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window_), o.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), o.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), TRUE);
  // Concerns the moment of mapping: with focus off, the window appears without asking for the
  // keyboard but can still be given it later.
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), o.focus);
  // Four bytes per pixel: a 32 by 32 icon needs at least 4096, and a shorter buffer is skipped, as
  // the pixbuf would read past its end. The cast makes the product a size_t, beyond the reach of
  // an int overflow.
  if (const auto& icon = app.config().window_icon; icon && icon->width > 0 && icon->height > 0 &&
                                                   icon->rgba.size() >= static_cast<std::size_t>(icon->width) * icon->height * 4) {
    // The pixbuf uses the pixels where they are, without a copy, so the App's config has to keep
    // them.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                 icon->height, icon->width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
  }

  // Until the page paints, the window and the view show the theme's background, so a
  // window shown at once does not flash white.
  auto background = startup_background(background_file(app), desktop_prefers_dark());
  // There is no view yet, so this colours just the window; the view gets the same colour once it
  // is built. false keeps the colour from being saved, as it was read from there.
  set_background_color(background.r, background.g, background.b, background.a, false);
  // Must precede the view, which is created with impl.context.
  ensure_web_context(app);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, o.devtools);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (o.user_agent) webkit_settings_set_user_agent(settings, o.user_agent->c_str());
  const Acceleration acceleration = process_acceleration(impl.automation);
  if (acceleration == Acceleration::never)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A null mark means that no script is injected. Otherwise it runs in the top frame before the
  // page's own scripts.
  if (const char* mark = render_mark_script(acceleration)) {
    WebKitUserScript* script = webkit_user_script_new(mark, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  // The view shows only the program's own pages: their sound (a call's ring) may start
  // without a press, where the default policy holds an audio context suspended.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Created through g_object_new because several of these properties, the web context among them,
  // can be set only at construction.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager",
                                       manager, "settings", settings, "website-policies", policies,
                                       "is-controlled-by-automation", impl.automation ? TRUE : FALSE, nullptr));
  // The view holds references of its own, so the local ones can go. The manager's is kept until
  // the bridge is attached.
  g_object_unref(policies);
  g_object_unref(settings);
  attach_bridge(*this, manager);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  set_webview_background_color(background.r, background.g, background.b, background.a);

  // The handlers get this as a plain pointer, and ~Window uses the same pointer to disconnect
  // them.
  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowGlue::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(WindowGlue::on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(WindowGlue::on_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(WindowGlue::on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(WindowGlue::on_focus), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(WindowGlue::on_configure), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(WindowGlue::on_press), this);
  // Without the option the view still handles drags itself, but no drag events are raised.
  if (o.drag_drop) {
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(WindowGlue::on_drag_data), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(WindowGlue::on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(WindowGlue::on_drag_leave), this);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(WindowGlue::on_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(WindowGlue::on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(WindowGlue::on_permission), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(WindowGlue::on_load), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(WindowGlue::on_script_dialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(WindowGlue::on_web_process_gone), this);
  if (app.notifications()) app.notifications()->attach(*this);

  // The page starts loading before the window maps: the load launches the web process,
  // whose start then overlaps the mapping and everything the program does next.
  webkit_web_view_load_uri(view_, resolve_page_url(o.url).c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  // Runs after the size and position from the options, so what it restores is applied on top of
  // them.
  if (app.window_state()) app.window_state()->restore(*this);
  if (o.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (o.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  if (o.visible) {
    show();
    // Sends the pending requests to the display now instead of at the next turn of the main loop.
    gdk_display_flush(gtk_widget_get_display(window_));
  }
}

// The outbox is cut off first, so a flush or an answer still to come finds no window.
// Disconnecting before the destroy keeps on_destroy from running on an object that is going away
// and from queueing a second removal. After a normal close window_ is already null and there is
// nothing left to take down.
Window::~Window() {
  assert_main_thread();
  outbox_->window = nullptr;
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

// The handler can change the event, which is how prevent_close gets back to the caller. Without a
// handler nothing is prevented.
void Window::emit_event(WindowEvent& event) {
  if (auto& h = app_->impl().window_event_handler) h(*this, event);
}

// Like the calls that follow, does nothing once the widget has been destroyed.
void Window::show() {
  assert_main_thread();
  if (window_) gtk_widget_show(window_);
}
void Window::hide() {
  assert_main_thread();
  if (window_) gtk_widget_hide(window_);
}
// Presenting also shows a hidden window and brings back a minimized one.
void Window::focus() {
  assert_main_thread();
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}
void Window::minimize() {
  assert_main_thread();
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}
void Window::unminimize() {
  assert_main_thread();
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}
void Window::maximize() {
  assert_main_thread();
  if (window_) gtk_window_maximize(GTK_WINDOW(window_));
}
void Window::unmaximize() {
  assert_main_thread();
  if (window_) gtk_window_unmaximize(GTK_WINDOW(window_));
}
// Goes by the state GTK last heard from the window manager. A second call right after the first
// may still see the old state.
void Window::toggle_maximize() {
  assert_main_thread();
  if (is_maximized())
    unmaximize();
  else
    maximize();
}
void Window::set_title(const std::string& title) {
  assert_main_thread();
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}
void Window::set_fullscreen(bool on) {
  assert_main_thread();
  if (!window_) return;
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(window_));
  else
    gtk_window_unfullscreen(GTK_WINDOW(window_));
}

// One file for the whole program: windows read it when they are built, and the colour saved last
// is the one found at the next start.
std::string Window::background_file(const App& app) { return app.config_dir() + "/.window-background"; }

// The form for callers outside: it also saves the colour and passes it on to the view.
void Window::set_background_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  set_background_color(r, g, b, a, true);
}

// With keep false, as in the constructor, only the window's own style changes.
void Window::set_background_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, bool keep) {
  assert_main_thread();
  if (!window_) return;
  if (keep) {
    // The next start shows the page's own colour before the page has loaded.
    Rgba c{r, g, b, a};
    auto file = background_file(*app_);
    gchar* text = nullptr;
    gsize size = 0;
    std::optional<Rgba> saved;
    if (g_file_get_contents(file.c_str(), &text, &size, nullptr)) {
      saved = parse_background(std::string(text, size));
      g_free(text);
    }
    // The file is written only if the colour differs. A missing or unreadable file leaves saved
    // empty, which is unequal to any colour and so leads to a write.
    if (saved != c) save_background(file, c);
    set_webview_background_color(r, g, b, a);
    // The page's theme reaches what GTK draws for it (native pop-ups of its selects, the
    // window's own strip): a dark page surface asks for the dark variant of the theme.
    if (label_ == "main") {
      // Brightness with weights that add up to 1000, hence the limit 128 * 1000. A grey of 30
      // gives 30000 and is dark, white gives 255000 and is light; pure blue, at 29070, also counts
      // as dark. Alpha plays no part.
      const bool dark = 299 * r + 587 * g + 114 * b < 128 * 1000;
      if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    }
  }
  GtkCssProvider* css = gtk_css_provider_new();
  char text[96];
  g_snprintf(text, sizeof text, "window { background-color: rgba(%u,%u,%u,%.3f); }", r, g, b, a / 255.0);
  gtk_css_provider_load_from_data(css, text, -1, nullptr);
  // Among providers of equal priority the one added last wins, so a later call overrides an
  // earlier one. The style context has its own reference, hence the unref.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The view paints a background of its own, apart from the window's style. WebKit wants channels
// from 0 to 1, so 51 becomes 0.2.
void Window::set_webview_background_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  assert_main_thread();
  if (!view_) return;
  GdkRGBA color{r / 255.0, g / 255.0, b / 255.0, a / 255.0};
  webkit_web_view_set_background_color(view_, &color);
}

// Factors outside the open range are ignored and the zoom stays as it was. NaN fails both
// comparisons and is ignored too.
void Window::set_zoom(double factor) {
  assert_main_thread();
  if (view_ && factor > 0.05 && factor < 20) webkit_web_view_set_zoom_level(view_, factor);
}

// Hands the press kept by on_press to the window manager, which then moves the window. Button 0
// means that no press has been seen yet, so there is nothing to start from.
void Window::start_dragging() {
  assert_main_thread();
  if (!window_ || press_button_ == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), press_button_, press_x_, press_y_, press_time_);
}

// Takes the same steps as on_delete. Destroying a widget from code raises no delete-event, so the
// handler is not asked twice.
void Window::close() {
  assert_main_thread();
  if (!window_) return;
  WindowEvent e(WindowEvent::Kind::close_requested);
  emit_event(e);
  if (e.prevent_close) return;
  if (app_->window_state()) app_->window_state()->save(*this);
  destroy();
}

// Closes without asking the handler and without saving state. on_destroy runs inside this call, so
// window_ and view_ are null when it returns.
void Window::destroy() {
  assert_main_thread();
  if (window_) gtk_widget_destroy(window_);
}

bool Window::is_visible() const {
  assert_main_thread();
  return window_ && gtk_widget_get_visible(window_);
}
bool Window::is_maximized() const {
  assert_main_thread();
  return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
}
// The last state seen by on_state. No widget is touched, so this and is_fullscreen still answer
// after the window is gone.
bool Window::is_minimized() const { return minimized_; }
bool Window::is_fullscreen() const { return fullscreen_; }
// Asks GTK directly instead of using the flag that on_focus keeps.
bool Window::is_focused() const {
  assert_main_thread();
  return window_ && gtk_window_is_active(GTK_WINDOW(window_));
}

// Returns a default Geometry when the window is gone. The values are of the kind that move and
// resize take, so they can be given back to set_geometry.
Window::Geometry Window::geometry() const {
  assert_main_thread();
  Geometry g;
  if (!window_) return g;
  gtk_window_get_position(GTK_WINDOW(window_), &g.x, &g.y);
  gtk_window_get_size(GTK_WINDOW(window_), &g.width, &g.height);
  return g;
}

void Window::set_geometry(const Geometry& g) {
  assert_main_thread();
  if (!window_) return;
  // A width or height of zero or less leaves the size alone, since GTK accepts positive sizes
  // only; the position is applied regardless.
  if (g.width > 0 && g.height > 0) gtk_window_resize(GTK_WINDOW(window_), g.width, g.height);
  gtk_window_move(GTK_WINDOW(window_), g.x, g.y);
}

std::string Window::url() const {
  assert_main_thread();
  // The view has no address before its first load; that too gives an empty string.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

// The address takes the same route through resolve_page_url as the one given at creation.
void Window::load_url(const std::string& url) {
  assert_main_thread();
  if (view_) webkit_web_view_load_uri(view_, resolve_page_url(url).c_str());
}

// Nobody is told how it went: result and errors of the script are dropped. The other form reports
// when the script is done.
void Window::eval(const std::string& script) {
  assert_main_thread();
  if (view_)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// done is called in either case. Without a view that happens before this function returns;
// otherwise it follows the evaluation, even a failed one, so it says that the script ended and not
// that it worked.
void Window::eval(const std::string& script, std::function<void()> done) {
  assert_main_thread();
  if (!view_) {
    done();
    return;
  }
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy made for the callback and frees it after the call.
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
        if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(v);
        (*fn)();
      },
      new std::function<void()>(std::move(done)));
}

// Name and payload must already be valid JSON, since they are inserted as they are. The list is
// flat, names and payloads in turn: events "a" with 1 and "b" with 2 leave ["a",1,"b",2 in the
// outbox, and flush adds the closing bracket. One broken payload makes JSON.parse reject the whole
// bundle.
void Window::send_event(std::string_view quoted_name, std::string_view payload) {
  assert_main_thread();
  if (!view_) return;
  std::string& s = outbox_->script;
  s.reserve(s.size() + quoted_name.size() + payload.size() + 48);
  s += s.empty() ? '[' : ',';
  s += quoted_name;
  s += ',';
  s += payload;
  EventOutbox::schedule(outbox_);
}

// Captures the part of the page that is visible and reports once through done: at once with false
// if there is no view, else from the main loop.
void Window::snapshot_png(const std::string& path, std::function<void(bool)> done) {
  assert_main_thread();
  if (!view_) {
    done(false);
    return;
  }
  struct Ctx {
    std::string path;
    std::function<void(bool)> done;
    GtkWidget* window;
  };
  auto* ctx = new Ctx{path, std::move(done), window_};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the context from here on, so it is freed when the callback ends.
        std::unique_ptr<Ctx> c(static_cast<Ctx*>(data));
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        bool ok = false;
        // No surface means that the snapshot failed, and ok stays false.
        if (surface) {
          ok = cairo_surface_write_to_png(surface, c->path.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
        // Called after the write has finished, so true means that the whole picture has been
        // written to path.
        c->done(ok);
      },
      ctx);
}

}  // namespace vy::shell
