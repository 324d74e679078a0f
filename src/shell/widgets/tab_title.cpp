/*
 * Shows one of two labels, the full title or a shortened one, depending on the width it is given.
 * The full label holds the text; its "notify::label" signal refreshes the short label. Measuring
 * asks for a width between a readable minimum and a capped natural size, and allocation then
 * compares the full label's natural width with the space received and switches the labels' child
 * visibility. The text functions work without widgets and are what both the short label and the
 * minimum width are built from.
 */
#include "shell/widgets/tab_title.h"

#include <math.h>
#include <string.h>

#include "common/text.h"
#include "shell/widgets/layout_class.h"

struct _TabTitle {
    GtkWidget parent_instance;
    GtkLabel *full_label;
    GtkLabel *short_label;
    // Which label is child-visible now; tab_title_size_allocate compares against it so that
    // visibility changes only when the answer does.
    int32_t showing_full;
};

G_DEFINE_FINAL_TYPE(TabTitle, tab_title, GTK_TYPE_WIDGET)

/* The longest extension that is dropped from a short title. */
constexpr int SHORT_EXT_MAX = 8;
/* A title is never asked wider than this many average characters. */
constexpr int TITLE_MAX_CHARS = 20;

/* ---- the short-text rule ---- */

static size_t marker_length(const char *text)
{
    // The marker is 4 bytes long, three for the dot and one for the space.
    size_t len = strlen(TAB_TITLE_MARKER);
    return strncmp(text, TAB_TITLE_MARKER, len) == 0 ? len : 0;
}

static gboolean extension_byte(unsigned char c)
{
    return g_ascii_isalnum(c) || c == '_' || c == '-';
}

size_t tab_title_short_length(const char *text)
{
    if (!text)
        return 0;
    size_t length = strlen(text);
    size_t start = marker_length(text);
    // The search starts after the marker, so the name "● .profile" has its dot at the start and is
    // kept whole, just like ".profile".
    const char *dot = strrchr(text + start, '.');
    if (!dot || dot == text + start)
        return length;
    // For "report.pdf" the length is 10 and the dot is at 6, so 3 bytes follow and the result is
    // 6. "name." has none after its dot and stays whole; "a.tar.gz" loses only ".gz".
    size_t after = length - (size_t)(dot - text) - 1;
    if (after < 1 || after > SHORT_EXT_MAX)
        return length;
    for (const char *p = dot + 1; *p; p++)
        if (!extension_byte((unsigned char)*p))
            return length;
    return (size_t)(dot - text);
}

char *tab_title_short_text(const char *text)
{
    // For a null text the length is 0 and the result is an empty string, never null.
    return g_strndup(text ? text : "", tab_title_short_length(text));
}

char *tab_title_min_text(const char *text)
{
    g_autofree char *short_text = tab_title_short_text(text);
    size_t prefix = marker_length(short_text);
    const char *rest = short_text + prefix;
    // Text that is not valid UTF-8 is returned with only its extension removed, since shortening
    // counts characters.
    if (!g_utf8_validate(rest, -1, nullptr))
        return g_steal_pointer(&short_text);
    /* The end of a name is what tells similar names apart ("…-2", "…-11"):
     * the middle gives way. */
    g_autofree char *shown = text_shorten_middle(rest, TAB_TITLE_MIN_CHARS + 1);
    // The precision is a byte count, so this copies exactly the marker, or nothing when prefix is
    // 0.
    return g_strdup_printf("%.*s%s", (int)prefix, short_text, shown);
}

/* ---- the widget ---- */

static void tab_title_update_short(GObject *full_label, GParamSpec *, gpointer user_data)
{
    GtkLabel *short_label = GTK_LABEL(user_data);
    const char *text = gtk_label_get_label(GTK_LABEL(full_label));
    g_autofree char *short_text = tab_title_short_text(text);
    // Setting an equal text is skipped, which saves the label a new layout.
    if (g_strcmp0(gtk_label_get_label(short_label), short_text) != 0)
        gtk_label_set_text(short_label, short_text);
}

/* The narrowest readable title: the short text shortened in the middle. */
static int tab_title_min_width(TabTitle *title)
{
    g_autofree char *shown = tab_title_min_text(gtk_label_get_label(title->full_label));
    // The layout comes from the short label, so the text is measured in the font that will show
    // it.
    g_autoptr(PangoLayout) layout =
        gtk_widget_create_pango_layout(GTK_WIDGET(title->short_label), shown);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    return width + 4;
}

static int tab_title_max_width(TabTitle *title)
{
    PangoContext *context = gtk_widget_get_pango_context(GTK_WIDGET(title->full_label));
    PangoFontMetrics *metrics = pango_context_get_metrics(context, nullptr, nullptr);
    int char_width = pango_font_metrics_get_approximate_char_width(metrics);
    pango_font_metrics_unref(metrics);
    // Pango metrics are in units of 1/PANGO_SCALE pixel: a character width of 7168 gives 7168 * 20
    // / 1024 = 140 pixels.
    return (int)ceil((double)char_width * TITLE_MAX_CHARS / PANGO_SCALE);
}

static void tab_title_measure(GtkWidget *widget, GtkOrientation orientation, int,
                              int *minimum, int *natural, int *minimum_baseline,
                              int *natural_baseline)
{
    TabTitle *title = TAB_TITLE(widget);
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        // The outer MIN keeps the minimum from exceeding the natural width, which GTK requires. A
        // name 60 wide with a readable minimum of 80 reports 60 for both.
        int full_natural = 0, short_minimum = 0;
        gtk_widget_measure(GTK_WIDGET(title->full_label), orientation, -1, nullptr, &full_natural,
                           nullptr, nullptr);
        gtk_widget_measure(GTK_WIDGET(title->short_label), orientation, -1, &short_minimum,
                           nullptr, nullptr, nullptr);
        *natural = MIN(full_natural, tab_title_max_width(title));
        *minimum = MIN(*natural, MAX(short_minimum, tab_title_min_width(title)));
        *minimum_baseline = *natural_baseline = -1;
        return;
    }
    // Both labels count towards the height, shown or not, so switching between them does not
    // change it.
    int m[2], n[2], mb[2], nb[2];
    GtkWidget *labels[2] = {GTK_WIDGET(title->full_label), GTK_WIDGET(title->short_label)};
    for (int i = 0; i < 2; i++)
        gtk_widget_measure(labels[i], orientation, -1, &m[i], &n[i], &mb[i], &nb[i]);
    *minimum = MAX(m[0], m[1]);
    *natural = MAX(n[0], n[1]);
    *minimum_baseline = MAX(mb[0], mb[1]);
    *natural_baseline = MAX(nb[0], nb[1]);
}

static void tab_title_size_allocate(GtkWidget *widget, int width, int height, int baseline)
{
    TabTitle *title = TAB_TITLE(widget);
    int full_natural = 0;
    gtk_widget_measure(GTK_WIDGET(title->full_label), GTK_ORIENTATION_HORIZONTAL, -1, nullptr,
                       &full_natural, nullptr, nullptr);
    // The natural width is capped, so a long title gets the short label even when its wish is met:
    // a full width of 180 capped to 140 does not fit in 140.
    int32_t fits = full_natural <= width;
    if (fits != title->showing_full) {
        title->showing_full = fits;
        gtk_widget_set_child_visible(GTK_WIDGET(title->full_label), fits);
        gtk_widget_set_child_visible(GTK_WIDGET(title->short_label), !fits);
    }
    GtkWidget *shown = GTK_WIDGET(fits ? title->full_label : title->short_label);
    GtkAllocation allocation = {0, 0, width, height};
    gtk_widget_size_allocate(shown, &allocation, baseline);
}

static void tab_title_dispose(GObject *object)
{
    TabTitle *title = TAB_TITLE(object);
    // The handler carries the short label as its data, so it is disconnected before either label
    // is let go.
    if (title->full_label)
        g_signal_handlers_disconnect_by_func(title->full_label,
                                             (gpointer)tab_title_update_short,
                                             title->short_label);
    if (title->full_label) {
        gtk_widget_unparent(GTK_WIDGET(title->full_label));
        title->full_label = nullptr;
    }
    if (title->short_label) {
        gtk_widget_unparent(GTK_WIDGET(title->short_label));
        title->short_label = nullptr;
    }
    G_OBJECT_CLASS(tab_title_parent_class)->dispose(object);
}

static void tab_title_class_init(TabTitleClass *klass)
{
    layout_class_init(klass, tab_title_dispose, tab_title_measure, tab_title_size_allocate, "tabtitle");
}

static void tab_title_init(TabTitle *title)
{
    // Must agree with tab_title_new, which hides the short label; otherwise the first allocation
    // could leave the wrong label visible.
    title->showing_full = 1;
}

GtkWidget *tab_title_new(const char *text, GtkWidget **out_full_label)
{
    TabTitle *title = TAB_TITLE(g_object_new(TAB_TYPE_TITLE, nullptr));
    GtkWidget *widget = GTK_WIDGET(title);
    /* File names are shown as they are, never read as markup. */
    GtkWidget *full = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(full), text ? text : "");
    GtkWidget *shortened = gtk_label_new(nullptr);
    // The strip may give less than the whole short text needs; ellipsizing also keeps this label's
    // own minimum small.
    gtk_label_set_ellipsize(GTK_LABEL(shortened), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    title->full_label = GTK_LABEL(full);
    title->short_label = GTK_LABEL(shortened);
    gtk_widget_set_parent(full, widget);
    gtk_widget_set_parent(shortened, widget);
    gtk_widget_set_child_visible(shortened, FALSE);
    g_signal_connect(full, "notify::label", G_CALLBACK(tab_title_update_short), shortened);
    // The full label got its text before the handler was connected, so the first short text is
    // made by hand.
    tab_title_update_short(G_OBJECT(full), nullptr, shortened);
    if (out_full_label)
        *out_full_label = full;
    return widget;
}
