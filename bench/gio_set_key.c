/* The least a program can do to set the GNOME wallpaper: write the same two
   keys through GIO, wait for them to be stored, and exit. */
#include <gio/gio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  GSettings* settings = g_settings_new("org.gnome.desktop.background");
  g_settings_set_string(settings, "picture-uri", argv[1]);
  g_settings_set_string(settings, "picture-uri-dark", argv[1]);
  g_settings_sync();
  g_object_unref(settings);
  return 0;
}
