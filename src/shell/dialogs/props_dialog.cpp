/*
 * Turns a document's facts into a window of label/value grids. props_dialog_show first has
 * props_sections_build gather the texts, then lays them out in the box that props_window_new hands
 * back: the metadata with the file rows, then a carousel with one grid for each 3D model. The
 * finished box goes into a height-limited scroller, which becomes the window's child. The grid,
 * note and scroller builders are public so that other windows can share the same look. The
 * carousel's state hangs on its section widget, where the button handlers find it again.
 */
#include "shell/dialogs/props_dialog.h"

#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/dialogs/props_rows.h"
#include "shell/menus.h"
#include "shell/platform/platform.h"
#include "shell/widgets/fit_scroller.h"

namespace {

constexpr int VALUE_WIDTH_CHARS = 48;
constexpr int WINDOW_WIDTH = 520;
constexpr int WINDOW_SPACING = 16;
/* Above and below a separator inside a grid: with the grid's row spacing, the
 * window's spacing. */
constexpr int SEPARATOR_MARGIN = 6;
// On a monitor 1080 high the scroller may grow to 810; the rest of the window needs the space that
// is left.
constexpr double MONITOR_HEIGHT_SHARE = 0.75;
constexpr int HEIGHT_WITHOUT_MONITOR = 560;
constexpr char CAROUSEL_KEY[] = "carousel-state";

/* The 3D section: one grid a model in a stack, shown one at a time. */
struct ModelCarousel {
    // Both widgets are borrowed: they are descendants of the section that carries this record, so
    // they need no reference here.
    GtkStack *stack;
    GtkLabel *position;
    // Must be above zero, because the button handlers take remainders by it; the section is built
    // only when there is at least one model.
    int32_t count;
};

/* Attaches a row of label and value a line for each row from line first. */
void grid_attach_rows(GtkGrid *grid, int first, char *const *labels, char *const *values,
                      int32_t count)
{
    // A count of zero or less attaches nothing. The labels copy their texts, so the caller may
    // free both arrays afterwards.
    for (int32_t i = 0; i < count; i++) {
        GtkWidget *label = gtk_label_new(labels[i]);
        gtk_widget_add_css_class(label, "dim-label");
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        // halign places the widget in its cell, while xalign places the text within the widget;
        // both are set to keep the text at the start.
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);

        GtkWidget *value = gtk_label_new(values[i]);
        gtk_widget_set_halign(value, GTK_ALIGN_START);
        gtk_label_set_xalign(GTK_LABEL(value), 0.0f);
        gtk_label_set_selectable(GTK_LABEL(value), TRUE);
        gtk_label_set_wrap(GTK_LABEL(value), TRUE);
        // Breaking inside a word is allowed as a last resort, since a long path or identifier may
        // have no space to wrap at.
        gtk_label_set_wrap_mode(GTK_LABEL(value), PANGO_WRAP_WORD_CHAR);
        // Caps the natural width; without it a wrapping label would ask for the width of its whole
        // text on one line.
        gtk_label_set_max_width_chars(GTK_LABEL(value), VALUE_WIDTH_CHARS);
        gtk_widget_set_hexpand(value, TRUE);
        gtk_widget_add_css_class(value, "mono-data");

        gtk_grid_attach(grid, label, 0, first + i, 1, 1);
        gtk_grid_attach(grid, value, 1, first + i, 1, 1);
    }
}

// Relies on labels and values having the same length: the count is taken from the labels alone.
GtkWidget *rows_grid_new(const PropsRows *rows)
{
    return props_grid_new((char *const *)rows->labels->pdata, (char *const *)rows->values->pdata,
                          (int32_t)props_rows_count(rows));
}

/* The rows below a separator line after the grid's first count lines. */
void rows_grid_append(GtkWidget *grid, int count, const PropsRows *rows)
{
    GtkWidget *separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_margin_top(separator, SEPARATOR_MARGIN);
    gtk_widget_set_margin_bottom(separator, SEPARATOR_MARGIN);
    gtk_grid_attach(GTK_GRID(grid), separator, 0, count, 2, 1);
    grid_attach_rows(GTK_GRID(grid), count + 1, (char *const *)rows->labels->pdata,
                     (char *const *)rows->values->pdata, (int32_t)props_rows_count(rows));
}

// n runs from 0 to count - 1 and must name an existing page of the stack. The user sees it from 1:
// n = 0 of 3 models reads "3D Model 1 of 3".
void carousel_show(ModelCarousel *carousel, int32_t n)
{
    // Room for any 32-bit number: at most 11 characters with the sign, and the terminator.
    char name[16];
    g_snprintf(name, sizeof name, "%d", n);
    gtk_stack_set_visible_child_name(carousel->stack, name);
    g_autofree char *text = g_strdup_printf(_("3D Model %d of %d"), n + 1, carousel->count);
    gtk_label_set_text(carousel->position, text);
}

/* The index of the model shown, or -1. */
int32_t carousel_current(const ModelCarousel *carousel)
{
    const char *name = gtk_stack_get_visible_child_name(carousel->stack);
    // The page's name is its index in decimal, so parsing it back gives the position and no
    // separate counter has to be kept in step with the stack.
    return name ? (int32_t)g_ascii_strtoll(name, nullptr, 10) : -1;
}

void carousel_on_previous(GtkButton *, gpointer section)
{
    // The handler receives the section rather than the record, which it looks up under the key set
    // in models_section_new.
    auto *carousel = (ModelCarousel *)g_object_get_data(G_OBJECT(section), CAROUSEL_KEY);
    int32_t n = carousel_current(carousel);
    // Adding count before the remainder keeps the operand from going negative: from model 0 of 3,
    // (0 - 1 + 3) % 3 = 2, the last one. With no model shown it also goes to the last.
    carousel_show(carousel, n < 0 ? carousel->count - 1
                                  : (n - 1 + carousel->count) % carousel->count);
}

void carousel_on_next(GtkButton *, gpointer section)
{
    auto *carousel = (ModelCarousel *)g_object_get_data(G_OBJECT(section), CAROUSEL_KEY);
    int32_t n = carousel_current(carousel);
    // Wraps from the last model to the first: (2 + 1) % 3 = 0. With none shown it goes to index 1,
    // or to 0 when there is a single model, as 1 % 1 = 0.
    carousel_show(carousel, n < 0 ? 1 % carousel->count : (n + 1) % carousel->count);
}

// models holds PropsRows pointers and must not be empty. Their texts are copied into labels, so
// the array may be freed once this returns.
GtkWidget *models_section_new(GPtrArray *models)
{
    GtkWidget *section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    GtkWidget *heading = gtk_label_new(_("3D models in the document"));
    gtk_widget_add_css_class(heading, "heading");
    gtk_widget_set_halign(heading, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(section), heading);

    static const char *const previous_icons[] = {"go-previous-symbolic", "pan-start-symbolic",
                                                 nullptr};
    static const char *const next_icons[] = {"go-next-symbolic", "pan-end-symbolic", nullptr};
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget *previous = ui_icon_button_fallback(previous_icons, "◀", _("Previous model"));
    GtkWidget *position = gtk_label_new(nullptr);
    gtk_widget_add_css_class(position, "mono-data");
    gtk_widget_set_hexpand(position, TRUE);
    gtk_widget_set_halign(position, GTK_ALIGN_CENTER);
    GtkWidget *next = ui_icon_button_fallback(next_icons, "▶", _("Next model"));
    gtk_box_append(GTK_BOX(row), previous);
    gtk_box_append(GTK_BOX(row), position);
    gtk_box_append(GTK_BOX(row), next);
    gtk_box_append(GTK_BOX(section), row);

    GtkWidget *stack = gtk_stack_new();
    for (guint i = 0; i < models->len; i++) {
        char name[16];
        // These names must match the ones carousel_show formats, or the stack would not find the
        // page.
        g_snprintf(name, sizeof name, "%u", i);
        gtk_stack_add_named(GTK_STACK(stack), rows_grid_new((PropsRows *)models->pdata[i]), name);
    }
    gtk_box_append(GTK_BOX(section), stack);

    ModelCarousel *carousel = g_new0(ModelCarousel, 1);
    carousel->stack = GTK_STACK(stack);
    carousel->position = GTK_LABEL(position);
    carousel->count = (int32_t)models->len;
    // Ties the record's life to the section: g_free runs when the section is finalized, and the
    // buttons that use the record are inside that section.
    g_object_set_data_full(G_OBJECT(section), CAROUSEL_KEY, carousel, g_free);
    g_signal_connect(previous, "clicked", G_CALLBACK(carousel_on_previous), section);
    g_signal_connect(next, "clicked", G_CALLBACK(carousel_on_next), section);
    // Needs the stack filled and the record complete; it also writes the position label, which was
    // created without text.
    carousel_show(carousel, 0);
    return section;
}

int max_scroller_height(void)
{
    GdkDisplay *display = gdk_display_get_default();
    GListModel *monitors = display ? gdk_display_get_monitors(display) : nullptr;
    // The list hands out a new reference, which g_autoptr releases on every return.
    g_autoptr(GdkMonitor) monitor =
        monitors ? (GdkMonitor *)g_list_model_get_item(monitors, 0) : nullptr;
    if (!monitor)
        return HEIGHT_WITHOUT_MONITOR;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return (int)(area.height * MONITOR_HEIGHT_SHARE);
}

} // namespace

GtkWidget *props_grid_new(char *const *labels, char *const *values, int32_t count)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    grid_attach_rows(GTK_GRID(grid), 0, labels, values, count);
    return grid;
}

GtkWidget *props_scroller_new(GtkWidget *content)
{
    return fit_scroller_new(content, max_scroller_height());
}

GtkWidget *props_note_new(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), VALUE_WIDTH_CHARS);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// The box is not yet in the window: the caller fills it and must set it as the child, directly or
// inside a scroller, as props_dialog_show does.
GtkWindow *props_window_new(AppWindow *app, const char *title, GtkWidget **box)
{
    GtkWindow *window = dialog_window_new_full(app->window, title, TRUE, TRUE);
    *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, WINDOW_SPACING);
    gtk_widget_set_margin_top(*box, WINDOW_SPACING);
    gtk_widget_set_margin_end(*box, WINDOW_SPACING);
    gtk_widget_set_margin_bottom(*box, WINDOW_SPACING);
    gtk_widget_set_margin_start(*box, WINDOW_SPACING);
    // Only the width is requested; -1 leaves the height to the content.
    gtk_widget_set_size_request(*box, WINDOW_WIDTH, -1);
    return window;
}

void props_dialog_show(AppWindow *app, DocView *view, char **labels, char **values,
                       int32_t count)
{
    if (!app->window)
        return;
    PropsSections sections;
    // From here on the sections own copies of the rows, and props_sections_clear must run before
    // the function ends.
    props_sections_build(&sections, view, labels, values, count);

    GtkWidget *box = nullptr;
    GtkWindow *window = props_window_new(app, _("Properties"), &box);
    // Also the number of grid lines in use, which tells rows_grid_append where to continue.
    int main_count = (int)props_rows_count(&sections.main);
    GtkWidget *grid = main_count > 0 ? rows_grid_new(&sections.main) : nullptr;
    gtk_box_append(GTK_BOX(box),
                   grid ? grid : props_note_new(_("No metadata available for this document.")));
    /* The file rows join the metadata's grid, so that both blocks share
     * their columns. */
    if (props_rows_count(&sections.file) > 0 && grid) {
        rows_grid_append(grid, main_count, &sections.file);
    } else if (props_rows_count(&sections.file) > 0) {
        // There is no metadata grid to join here, only the note, so the file rows get their own
        // grid below a separator.
        gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
        gtk_box_append(GTK_BOX(box), rows_grid_new(&sections.file));
    }
    if (sections.models->len > 0) {
        gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
        gtk_box_append(GTK_BOX(box), models_section_new(sections.models));
    }
    // The widgets hold their own copies of the texts by now, so the rows can go before the window
    // is shown.
    props_sections_clear(&sections);

    gtk_window_set_child(window, props_scroller_new(box));
    dialog_present_unselected(window);
}
