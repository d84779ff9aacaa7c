/* Puts a text on the CLIPBOARD the way a password manager does: the text together with the target
 * "x-kde-passwordManagerHint" holding "secret". Serves it until another program takes the
 * clipboard or 60 s pass. Usage: private_copy TEXT */
#include <gtk/gtk.h>

static const char *clipboard_text;

static void provide(GtkClipboard *clipboard, GtkSelectionData *selection, guint info,
                    gpointer data) {
  (void)clipboard;
  (void)data;
  if (info == 1) {
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("x-kde-passwordManagerHint"),
                           8, (const guchar *)"secret", 6);
  } else {
    gtk_selection_data_set_text(selection, clipboard_text, -1);
  }
}

static void cleared(GtkClipboard *clipboard, gpointer data) {
  (void)clipboard;
  (void)data;
  gtk_main_quit();
}

static gboolean give_up(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  clipboard_text = argv[1];
  GtkTargetList *list = gtk_target_list_new(NULL, 0);
  gtk_target_list_add_text_targets(list, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("x-kde-passwordManagerHint"), 0, 1);
  int count = 0;
  GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &count);
  if (!gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                   (guint)count, provide, cleared, NULL)) {
    return 1;
  }
  g_print("ready\n");
  g_timeout_add_seconds(60, give_up, NULL);
  gtk_main();
  return 0;
}
