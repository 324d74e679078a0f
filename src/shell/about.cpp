/*
 * Builds a window that shows the program's name, version and build details above a short
 * description, with a live preview widget in between. about_window_show makes the window and
 * stacks its parts from top to bottom in one vertical box: the heading, the preview, the
 * description and a grid of facts. Each fact goes through about_add_row, which gives captions and
 * values the same look. Nothing is kept here between calls, and the finished box becomes the
 * window's child just before the window is presented.
 */
#include "shell/about.h"

#include "common/text.h"
#include "shell/app.h"
#include "shell/menus.h"
#include "shell/platform/platform.h"
#include "shell/welcome.h"

// The caller picks the row and must not use one twice, since the grid would place both pairs in
// the same cells. Both strings are copied by their labels, so a stack buffer will do for value.
void about_add_row(GtkGrid *grid, int row, const char *caption, const char *value,
                   gboolean monospace)
{
    GtkWidget *caption_label = gtk_label_new(caption);
    gtk_widget_add_css_class(caption_label, "dim-label");
    gtk_widget_set_halign(caption_label, GTK_ALIGN_START);
    gtk_widget_set_valign(caption_label, GTK_ALIGN_START);
    gtk_label_set_xalign(GTK_LABEL(caption_label), 0.0f);

    GtkWidget *value_label = gtk_label_new(value);
    gtk_label_set_wrap(GTK_LABEL(value_label), TRUE);
    // Breaks inside a word when it is too long for a line: the build marker is 33 characters
    // without a space.
    gtk_label_set_wrap_mode(GTK_LABEL(value_label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_selectable(GTK_LABEL(value_label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(value_label), 36);
    gtk_label_set_width_chars(GTK_LABEL(value_label), 36);
    gtk_label_set_xalign(GTK_LABEL(value_label), 0.0f);
    gtk_widget_set_hexpand(value_label, TRUE);
    if (monospace)
        gtk_widget_add_css_class(value_label, "mono-data");

    gtk_grid_attach(grid, caption_label, 0, row, 1, 1);
    gtk_grid_attach(grid, value_label, 1, row, 1, 1);
}

// The version label reads "v0.3.11 qelt" and can be selected for copying. The returned row has a
// floating reference, which the box it is appended to takes over.
static GtkWidget *about_heading(void)
{
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
    gtk_box_append(GTK_BOX(row), ui_logo_image(56));
    GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    GtkWidget *name = gtk_label_new("Quorvelline");
    gtk_widget_add_css_class(name, "about-name");
    gtk_widget_set_halign(name, GTK_ALIGN_START);
    GtkWidget *version = gtk_label_new(app_version_string());
    gtk_widget_add_css_class(version, "dim-label");
    gtk_widget_set_halign(version, GTK_ALIGN_START);
    gtk_label_set_selectable(GTK_LABEL(version), TRUE);
    gtk_box_append(GTK_BOX(texts), name);
    gtk_box_append(GTK_BOX(texts), version);
    gtk_box_append(GTK_BOX(row), texts);
    return row;
}

GtkWindow *about_window_show(AppWindow *app)
{
    GtkWindow *window = dialog_window_new(app->window, _("About Quorvelline"));
    // The window then takes its size from its content, so the width limits on the labels also
    // bound the window.
    gtk_window_set_resizable(window, FALSE);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_top(box, 24);
    gtk_widget_set_margin_end(box, 24);
    gtk_widget_set_margin_bottom(box, 20);
    gtk_widget_set_margin_start(box, 24);
    gtk_box_append(GTK_BOX(box), about_heading());

    GtkWidget *wave = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A width of -1 sets no minimum; only the height is fixed, at 150 pixels or more.
    gtk_widget_set_size_request(wave, -1, 150);
    gtk_widget_add_css_class(wave, "about-wave");
    gtk_widget_set_overflow(wave, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_margin_top(wave, 16);
    GtkWidget *preview = wave_preview_new(app);
    gtk_widget_set_vexpand(preview, TRUE);
    gtk_box_append(GTK_BOX(wave), preview);
    gtk_box_append(GTK_BOX(box), wave);

    GtkWidget *description = gtk_label_new(_("Native document viewer (PDF, EPUB, XPS, CBZ, FB2)."));
    gtk_label_set_wrap(GTK_LABEL(description), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(description), 46);
    gtk_widget_set_margin_top(description, 18);
    gtk_widget_set_margin_bottom(description, 18);
    gtk_box_append(GTK_BOX(box), description);

    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 20);
    // The longest text is 4 + 3 * 10 digits + 2 dots, 37 bytes with the NUL. The numbers are those
    // of the GTK library running, not of the headers compiled against.
    char toolkit[64];
    g_snprintf(toolkit, sizeof toolkit, "GTK %u.%u.%u", gtk_get_major_version(),
               gtk_get_minor_version(), gtk_get_micro_version());
    about_add_row(GTK_GRID(grid), 0, _("Modules"), "none - reduced variant", FALSE);
    about_add_row(GTK_GRID(grid), 1, _("Toolkit"), toolkit, FALSE);
    about_add_row(GTK_GRID(grid), 2, _("Build fingerprint"), app_build_marker(), TRUE);
    about_add_row(GTK_GRID(grid), 3, _("License"),
                  _("Proprietary software. All rights reserved."), FALSE);
    about_add_row(GTK_GRID(grid), 4, _("Made by"),
                  _("The Quorvelline developers. Document rendering by MuPDF."), FALSE);
    gtk_box_append(GTK_BOX(box), grid);

    gtk_window_set_child(window, box);
    dialog_present_unselected(window);
    return window;
}
