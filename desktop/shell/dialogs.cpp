/*
 * Shows GTK file choosers and message boxes without blocking: each public function builds a
 * dialog, shows it and returns, and the answer arrives later through the dialog's "response"
 * signal. The caller's callback is moved to the heap and handed to that signal's handler, which
 * takes it back, gets the dialog off the screen and then calls it. File choosers are released from
 * an idle callback and patched for keyboard focus after showing; message boxes are destroyed at
 * once.
 */
#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <memory>

#include "shell/window.h"
#include "shell/main_thread.h"

namespace vy::shell {
namespace {

GtkWindow* parent_of(Window* w) { return w && w->gtk_window() ? GTK_WINDOW(w->gtk_window()) : nullptr; }

// Builds one GTK filter per entry, with a glob for each extension: "mp3" becomes "*.[mM][pP]3", as
// characters other than ASCII letters are copied unchanged. The chooser takes over the floating
// reference of each filter, so nothing is freed here. An empty list adds no filter.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Case-insensitive: "*.[pP][nN][gG]".
      std::string pattern = "*.";
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The dialog goes once GTK has finished the event that answered it: dropping it inside
// its own "response" handler leaves GTK delivering the rest of that event (the button's
// release) to a window already gone.
void release_later(GtkNativeDialog* d) {
  // Hiding takes the dialog off the screen now, while the reference from its creation lives on
  // until the main loop runs the idle callback.
  gtk_native_dialog_hide(d);
  g_idle_add(+[](gpointer p) -> gboolean {
    g_object_unref(p);
    return G_SOURCE_REMOVE;
  }, d);
}

// GTK's own file dialog (where no portal serves) gives the keyboard focus to its location
// field before that field is realized, and the keys typed then went nowhere, each with a
// "gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT'" critical: the field is
// realized before a key reaches it.
gboolean realize_focus(GtkWidget* dialog, GdkEvent*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (focus && !gtk_widget_get_realized(focus) && gtk_widget_get_realized(dialog)) gtk_widget_realize(focus);
  // FALSE lets the key go on to the dialog's own handling, which runs after this handler.
  return FALSE;
}

// GtkFileChooserNative does not expose its fallback dialog, so this searches the toplevel windows
// for one. With a portal in use there may be none, and the loop does nothing.
void mend_fallback_dialogs() {
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    // The mark on the widget keeps a dialog still open from an earlier call from getting the
    // handlers twice.
    if (!GTK_IS_FILE_CHOOSER_DIALOG(w) || g_object_get_data(G_OBJECT(w), "vy-focus-mended")) continue;
    g_object_set_data(G_OBJECT(w), "vy-focus-mended", GINT_TO_POINTER(1));
    g_signal_connect(w, "key-press-event", G_CALLBACK(realize_focus), nullptr);
    g_signal_connect(w, "key-release-event", G_CALLBACK(realize_focus), nullptr);
  }
  g_list_free(all);
}

// Where a save starts without a folder of its own: the user's download folder, else home.
std::string default_save_folder() {
  // The download folder can be unset, or name a directory that no longer exists; both fall through
  // to home.
  if (const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); downloads && *downloads &&
      g_file_test(downloads, G_FILE_TEST_IS_DIR))
    return downloads;
  return g_get_home_dir();
}

}  // namespace

void pick_files(Window* parent, const OpenFileOptions& options, std::function<void(std::vector<std::string>)> done) {
  assert_main_thread();
  GtkFileChooserNative* native = gtk_file_chooser_native_new(options.title.c_str(), parent_of(parent),
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), options.multiple);
  add_filters(GTK_FILE_CHOOSER(native), options.filters);
  // A C signal handler carries one pointer, so the callback lives on the heap; the handler's
  // unique_ptr deletes it after the call, which allows one response per dialog.
  auto* fn = new std::function<void(std::vector<std::string>)>(std::move(done));
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     std::unique_ptr<std::function<void(std::vector<std::string>)>> f(
                         static_cast<std::function<void(std::vector<std::string>)>*>(p));
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* l = files; l; l = l->next) {
                         paths.emplace_back(static_cast<char*>(l->data));
                         // GTK hands over both the strings and the list, hence the two frees.
                         g_free(l->data);
                       }
                       g_slist_free(files);
                     }
                     // The paths are read before this, and the dialog is hidden before the
                     // callback runs, so a callback that opens another dialog does not stack it on
                     // this one.
                     release_later(d);
                     (*f)(std::move(paths));
                   }),
                   fn);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  mend_fallback_dialogs();
}

void pick_save_path(Window* parent, const SaveFileOptions& options,
                    std::function<void(std::optional<std::string>)> done) {
  assert_main_thread();
  GtkFileChooserNative* native = gtk_file_chooser_native_new(options.title.c_str(), parent_of(parent),
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(native), TRUE);
  const std::string folder = options.folder.empty() ? default_save_folder() : options.folder;
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(native), folder.c_str());
  if (!options.suggested_name.empty())
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(native), options.suggested_name.c_str());
  add_filters(GTK_FILE_CHOOSER(native), options.filters);
  auto* fn = new std::function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     std::unique_ptr<std::function<void(std::optional<std::string>)>> f(
                         static_cast<std::function<void(std::optional<std::string>)>*>(p));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // A null name, as for a location with no local path, leaves path empty, so
                       // the caller sees the same as a cancel.
                       if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         path = name;
                         g_free(name);
                       }
                     }
                     release_later(d);
                     (*f)(std::move(path));
                   }),
                   fn);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  mend_fallback_dialogs();
}

void message_box(Window* parent, MessageKind kind, const std::string& title, const std::string& text, bool confirm,
                 std::function<void(bool)> done) {
  assert_main_thread();
  GtkMessageType type = kind == MessageKind::warning   ? GTK_MESSAGE_WARNING
                        : kind == MessageKind::error    ? GTK_MESSAGE_ERROR
                        : kind == MessageKind::question ? GTK_MESSAGE_QUESTION
                                                        : GTK_MESSAGE_INFO;
  // The text goes through "%s" so that a percent sign in it, as in "50% done", is not read as a
  // format directive.
  GtkWidget* box = gtk_message_dialog_new(parent_of(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  auto* fn = new std::function<void(bool)>(std::move(done));
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                     std::unique_ptr<std::function<void(bool)>> f(static_cast<std::function<void(bool)>*>(p));
                     // The box is gone before the callback runs; only the response code is used
                     // after this. Cancel, Escape and closing the window give something other than
                     // OK, so they report false.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*f)(response == GTK_RESPONSE_OK);
                   }),
                   fn);
  gtk_widget_show(box);
}

}  // namespace vy::shell
