/* The floor for start-up and memory: a GTK 3 + Ayatana AppIndicator tray
   program that does nothing else (no secret store, no collector, no files).
   Its menu carries the label the benchmark waits for. */
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  /* What app_indicator_new does, which libayatana-appindicator3 0.5.94
     deprecates (in favour of another library) without deprecating the
     object's properties. */
  AppIndicator* indicator = g_object_new(APP_INDICATOR_TYPE, "id", "minimal-tray", "category", "ApplicationStatus",
                                         "icon-name", "image-missing", NULL);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  GtkWidget* menu = gtk_menu_new();
  const char* labels[] = {"Refresh status", "Quit"};
  for (size_t i = 0; i < G_N_ELEMENTS(labels); ++i) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(labels[i]));
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  gtk_main();
  return 0;
}
