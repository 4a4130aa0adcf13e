/* The floor for the program's start: a bare GTK 3 window with a WebKitGTK 4.1
 * view, as large as the program's, showing a two-field sign-in form whose
 * button has the program's colour (#0b3456). Nothing else: no page server,
 * no bridge, no credential store. The window benchmark starts it beside the
 * program and watches the screen for the button.
 *   bare-window [--no-gl]
 * --no-gl draws without GL, as the program does where GL is only the
 * software renderer; without it WebKit's default policy stays.
 * Built by the window benchmark:
 *   cc -O2 -o bare-window bare-window.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kForm[] =
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Connexion</title><style>"
    "body{margin:0;font-family:sans-serif;background:#f4f6f8;display:flex;align-items:center;"
    "justify-content:center;min-height:100vh}"
    "form{background:#fff;padding:32px;border-radius:8px;width:360px;display:flex;flex-direction:column;gap:16px}"
    "label{display:flex;flex-direction:column;gap:6px;font-size:14px}"
    "input{padding:8px 10px;font-size:14px;border:1px solid #c8ced6;border-radius:6px}"
    "button{background:#0b3456;color:#fff;border:0;border-radius:6px;padding:12px;font-size:15px}"
    "</style></head><body><form>"
    "<label>Email<input type=\"email\" autocomplete=\"username\"></label>"
    "<label>Mot de passe<input type=\"password\" autocomplete=\"current-password\"></label>"
    "<button type=\"submit\">Se connecter</button>"
    "</form></body></html>";

int main(int argc, char** argv) {
  gboolean no_gl = argc > 1 && strcmp(argv[1], "--no-gl") == 0;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitSettings* settings = webkit_settings_new();
  if (no_gl) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kForm, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
