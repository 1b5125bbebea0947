/*
 * The engine's floor for bench/ui/program_cpu: a bare WebKitGTK view in a GTK window of
 * the program's size, painting as the program paints without a GPU (no compositing, no
 * DMA-BUF, no hardware acceleration), showing floor.html: a chat list of 30 rows and a
 * timeline of 60 bubbles. Each line read on stdin is one arriving message: the page
 * appends it as a bubble and scrolls the timeline to it, through one
 * evaluate_javascript, as the program hands the page an event.
 *
 * usage: vy_floor_view [PAGE.html]
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

static WebKitWebView* view;

static gboolean on_line(GIOChannel* in, GIOCondition cond, gpointer data) {
  (void)data;
  gchar* line = NULL;
  gsize len = 0;
  GIOStatus st = (cond & G_IO_IN) ? g_io_channel_read_line(in, &line, &len, NULL, NULL) : G_IO_STATUS_EOF;
  if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (line) {
    g_strchomp(line);
    GString* js = g_string_new("window.vyArrive(");
    /* the text as a JSON string: the bench sends plain words, but a quote stays a quote */
    g_string_append_c(js, '"');
    for (const char* p = line; *p; p++) {
      if (*p == '"' || *p == '\\') g_string_append_c(js, '\\');
      if ((unsigned char)*p >= 0x20) g_string_append_c(js, *p);
    }
    g_string_append(js, "\")");
    webkit_web_view_evaluate_javascript(view, js->str, -1, NULL, NULL, NULL, NULL, NULL);
    g_string_free(js, TRUE);
    g_free(line);
  }
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  const char* page = argc > 1 ? argv[1] : VY_FLOOR_PAGE;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_settings(settings));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gchar* uri = g_filename_to_uri(page, NULL, NULL);
  webkit_web_view_load_uri(view, uri);
  g_free(uri);
  gtk_widget_show_all(window);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_line, NULL);
  gtk_main();
  return 0;
}
