/*
 * bare_view: the start-up benchmark's anchor, a bare WebKitGTK view set up as the
 * program's main window is (same size, no decorations, the same web context settings,
 * cache model, memory poll, sandbox and process model, the same page settings and
 * software-rendering choice), loading one small page from a secure custom scheme as the
 * program loads its own. What a kept start takes beyond this is the program's and its
 * page's own.
 *
 * usage: bare_view   (data under $XDG_DATA_HOME/vy-bare-view, ends on the window's close)
 * Build: gcc -O2 -o bare_view bare_view.c $(pkg-config --cflags --libs webkit2gtk-4.1 x11)
 */
#include <X11/Xlib.h>
#include <dirent.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

/* Two probes of the machine decide whether the view renders in software, and that choice is fixed
   in the environment before GTK starts. Main then builds the web context, the window and the view
   in that order, since each view is tied to its context when it is created. The page's bytes live
   in this array, and the scheme handler streams them from memory once the main loop runs. Closing
   the window ends that loop and the program. */
static const char page[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>bare</title>"
    "<style>html,body{margin:0;height:100%;background:#f4f5f7;font:14px sans-serif;color:#1d2433}"
    "main{padding:24px}</style></head><body><main>A bare view.</main></body></html>";

/* The program's probe: software rendering unless a render node and a direct display. */
static int render_node(void) {
    /* A missing or unreadable folder counts as no render node, which leads to software rendering. */
    DIR* d = opendir("/dev/dri");
    struct dirent* e;
    int found = 0;
    if (!d) return 0;
    while ((e = readdir(d)))
        if (strncmp(e->d_name, "renderD", 7) == 0) {
            /* Room for the longest name: 9 characters of prefix, up to 255 of d_name and the
               ending zero make 265. */
            char path[300];
            snprintf(path, sizeof path, "/dev/dri/%s", e->d_name);
            /* A node that exists but that this user can't both read and write doesn't count; the
               scan goes on, as another one may. */
            if (access(path, R_OK | W_OK) == 0) found = 1;
        }
    closedir(d);
    return found;
}

static int direct_display(void) {
    const char* wayland = getenv("WAYLAND_DISPLAY");
    /* A Wayland session is taken as direct without asking X; a variable set to empty counts as
       unset. */
    if (wayland && *wayland) return 1;
    Display* x = XOpenDisplay(NULL);
    int op, ev, er, direct;
    if (!x) return 0;
    /* Either extension is enough, and DRI2 is asked for only when DRI3 is absent. */
    direct = XQueryExtension(x, "DRI3", &op, &ev, &er) || XQueryExtension(x, "DRI2", &op, &ev, &er);
    XCloseDisplay(x);
    return direct;
}

static int sandbox_works(void) {
    gchar* bwrap = g_find_program_in_path("bwrap");
    gint status = -1;
    gboolean ran;
    if (!bwrap) return 0;
    /* Finding bwrap isn't enough, as the system may refuse it new namespaces, so it is run once on
       a trivial command with everything unshared. */
    const gchar* argv[] = {bwrap, "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "true", NULL};
    ran = g_spawn_sync(NULL, (gchar**)argv, NULL, G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL, NULL, NULL,
                       NULL, NULL, &status, NULL);
    /* argv[0] points at this string, so it is freed only after the spawn. */
    g_free(bwrap);
    /* status means something only if the spawn succeeded, hence the order of the test. */
    return ran && g_spawn_check_wait_status(status, NULL);
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    /* sizeof counts the string's ending zero, which must not be sent. The array is static, so the
       stream needs no function to free it. The request's path is not looked at: any address under
       the scheme gets this page. */
    GInputStream* body = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, sizeof page - 1);
    webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
    webkit_uri_scheme_response_set_status(response, 200, NULL);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

int main(int argc, char** argv) {
    /* One failed probe is enough: a usable render node under an X server without DRI still gives
       1. */
    int software = !render_node() || !direct_display();
    if (software) {
        /* These must be set before gtk_init and the first WebKit call, which read them. FALSE
           keeps a value the caller has already exported. */
        g_setenv("GDK_GL", "disable", FALSE);
        g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/none", FALSE);
    }
    gtk_init(&argc, &argv);

    gchar* base = g_build_filename(g_get_user_data_dir(), "vy-bare-view", "webview", NULL);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), "vy-bare-view", "webview", NULL);
    g_mkdir_with_parents(base, 0700);
    g_mkdir_with_parents(cache, 0700);
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    /* The interval is in seconds, so memory is polled every five minutes. */
    webkit_memory_pressure_settings_set_poll_interval(pressure, 300);
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", base, "base-cache-directory", cache, NULL);
    /* Both properties can be given only at construction, so the context is made with g_object_new.
       It keeps its own hold on them, which lets the two be released right after. */
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, NULL));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    /* The sandbox has to be chosen before the context starts its first web process, so this comes
       ahead of the view. */
    if (sandbox_works()) webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_register_uri_scheme(context, "vy-bare", serve, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "vy-bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vy-bare");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare view");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (software) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        /* Runs before the page's own content is parsed, so the root element carries the mark from
           the start. */
        WebKitUserScript* mark = webkit_user_script_new(
            "document.documentElement.setAttribute('data-render', 'software');", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(manager, mark);
        webkit_user_script_unref(mark);
    }
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, "settings", settings, NULL));
    g_object_unref(settings);
    g_object_unref(manager);
    /* The same colour as the page's CSS background, #f4f5f7, so the view doesn't flash another one
       before the first paint. Channels run from 0 to 1: 0xf4 is 244, and 244 / 255 is about 0.957. */
    GdkRGBA background = {0xf4 / 255.0, 0xf5 / 255.0, 0xf7 / 255.0, 1};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    /* This only queues the load; serve answers it once gtk_main is running. */
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vy-bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    g_free(base);
    g_free(cache);
    return 0;
}
