/*
 * Turns the current tab's outline into nested GTK rows and keeps the hit counts, the clicks and
 * the panel's visibility in step with that tab. A rebuild creates the rows, and their buttons and
 * count labels carry the OutlineItem pointer they were made from. Counting and activation flatten
 * the current tree afresh and look that pointer up in it before using the entry. The widgets are
 * shared through AppWindow: outline_panel_new sets them, the panel's destroy handler clears them,
 * and a rebuild does nothing without them.
 */
#include "shell/outline.h"

#include <math.h>

#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/menus.h"

// Requested for the toggle button and for the blank box of a row without children alike, so that
// titles of one depth line up.
constexpr int EXPANDER_WIDTH = 18;
// Set on both the entry button and its count label. The pointer is borrowed: no destroy function
// goes with it.
constexpr char ENTRY_KEY[] = "toc-entry";
constexpr char CHILDREN_KEY[] = "toc-children";

/* ---- pure parts ---- */

void outline_guides_free(gpointer data)
{
    OutlineGuides *guides = (OutlineGuides *)data;
    // The test is needed although g_free takes null, because the flags are reached through the
    // struct.
    if (!guides)
        return;
    g_free(guides->ancestors_last);
    g_free(guides);
}

void outline_panel_flatten(OutlineItem **items, int32_t count, GPtrArray *out)
{
    // A null list counts as empty, whatever its count says.
    for (int32_t i = 0; items && i < count; i++) {
        if (!items[i])
            continue;
        // Adding the parent before its children gives reading order, on which both page range
        // functions rely: A with children B and C, then D, comes out as A, B, C, D.
        g_ptr_array_add(out, items[i]);
        outline_panel_flatten(items[i]->children, items[i]->child_count, out);
    }
}

// Walks backwards so that next is always the page of the nearest later entry that has one, and
// takes each range as a difference of two running sums. With hits 1, 0, 2, 3, 1 the sums are 0, 1,
// 1, 3, 6, 7; entries on pages 0, 2 and 2 then get 1, 2 and 6. Entries that share a page each
// count it, so the numbers need not add up to the total.
void outline_hit_counts(OutlineItem *const *flat, int32_t n, const int32_t *page_hits,
                        int32_t page_count, int64_t *counts)
{
    /* before[k]: the hits on the pages before page k. */
    g_autofree int64_t *before = g_new0(int64_t, (gsize)MAX(page_count, 0) + 1);
    // Negative hit numbers count as zero, which keeps the sums from falling. The array has one
    // slot more than there are pages, so that before[last + 1] exists for the final page too.
    for (int32_t p = 0; p < page_count; p++)
        before[p + 1] = before[p] + MAX(page_hits[p], 0);

    // Starting one past the final page lets the last entry run to the end of the document.
    int64_t next = page_count;
    for (int32_t i = n - 1; i >= 0; i--) {
        counts[i] = 0;
        int32_t p = flat[i] ? flat[i]->page : -1;
        // next stays as it is here, so the range of the entry before runs on past one without a
        // page.
        if (p < 0)
            continue;
        // MAX keeps the entry's own page when the next entry starts on the same page or an earlier
        // one; MIN stops at the final page.
        int64_t last = MIN(MAX(next - 1, (int64_t)p), (int64_t)page_count - 1);
        // Fails only for a page beyond the document: the count stays 0 and before is not read out
        // of its range.
        if (p <= last)
            counts[i] = before[last + 1] - before[p];
        next = p;
    }
}

// Scans forward from the entry. In a document of 10 pages with entries on pages 0, none and 4, the
// first ends on page 3 and the third on page 9.
int32_t outline_entry_last_page(OutlineItem *const *flat, int32_t n, int32_t index,
                                int32_t page_count)
{
    int32_t end = page_count - 1;
    for (int32_t j = index + 1; j < n; j++) {
        if (flat[j] && flat[j]->page >= 0) {
            end = flat[j]->page - 1;
            break;
        }
    }
    // Two entries on page 3 give end = 2 for the first, and its own page lifts that back to 3.
    // Without a page, own is -1 and the scanned end stands.
    int32_t own = index >= 0 && index < n && flat[index] ? flat[index]->page : -1;
    return MAX(end, own);
}

/* ---- rows ---- */

void outline_draw_guides(GtkDrawingArea *area, cairo_t *cr, int, int height, gpointer data)
{
    const OutlineGuides *guides = (const OutlineGuides *)data;
    if (!guides || guides->depth < 1)
        return;
    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(area)), &color);
    gdk_cairo_set_source_rgba(cr, &color);
    cairo_set_line_width(cr, 1);
    // Column i belongs to the ancestor at depth i + 1. When that ancestor is a last child, no
    // sibling follows below, so its column stays blank.
    for (int32_t i = 0; i <= guides->depth - 2; i++) {
        if (guides->ancestors_last[i])
            continue;
        // The half pixel centres the one-pixel line on a pixel column, which keeps it sharp.
        double x = OUTLINE_INDENT * i + 7.5;
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x, height);
    }
    // The row's own column. At depth 3 it lies at 14 * 2 + 7.5 = 35.5, and the horizontal tick
    // runs from there to 42, the area's requested width.
    double x = OUTLINE_INDENT * (guides->depth - 1) + 7.5;
    double mid = floor(height / 2.0) + 0.5;
    cairo_move_to(cr, x, 0);
    // A last child ends its line at the tick, forming a corner; others go to the bottom edge to
    // meet the next row's line.
    cairo_line_to(cr, x, guides->is_last ? mid : height);
    cairo_move_to(cr, x, mid);
    cairo_line_to(cr, OUTLINE_INDENT * guides->depth, mid);
    cairo_stroke(cr);
}

static GtkWidget *guides_area_new(int32_t depth, int32_t is_last, GArray *ancestors)
{
    GtkWidget *area = gtk_drawing_area_new();
    // Only the width is asked for. The row box stretches the area to the row's height, so that
    // lines of neighbouring rows join.
    gtk_widget_set_size_request(area, depth * OUTLINE_INDENT, -1);
    gtk_widget_add_css_class(area, "dim-label");
    OutlineGuides *guides = g_new0(OutlineGuides, 1);
    guides->depth = depth;
    guides->is_last = is_last;
    guides->ancestors_last = g_new0(int32_t, depth);
    // The flags are copied because drawing happens later, when outline_row_new has already changed
    // the shared array and the rebuild has freed it. Flags not supplied stay 0, which draws the
    // line.
    for (int32_t i = 0; i < depth - 1 && ancestors && i < (int32_t)ancestors->len; i++)
        guides->ancestors_last[i] = g_array_index(ancestors, int32_t, i);
    // The area takes over guides here and frees it through outline_guides_free.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), outline_draw_guides, guides,
                                   outline_guides_free);
    return area;
}

static void expander_set_icon(GtkWidget *button, gboolean open)
{
    // Setting the child replaces the previous icon, so this serves both the first icon and later
    // changes.
    gtk_button_set_child(GTK_BUTTON(button), ui_icon_image(open ? "toc-expand" : "nav-next-page"));
}

void outline_on_expander_clicked(GtkButton *button, gpointer)
{
    GtkWidget *children = (GtkWidget *)g_object_get_data(G_OBJECT(button), CHILDREN_KEY);
    if (!children)
        return;
    // The box's own visible flag is the only record of the state. It is not written back to the
    // item, so a rebuild returns to item->open.
    gboolean open = !gtk_widget_get_visible(children);
    gtk_widget_set_visible(children, open);
    expander_set_icon(GTK_WIDGET(button), open);
}

static GtkWidget *entry_button_new(AppWindow *app, OutlineItem *item)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_set_hexpand(button, TRUE);
    gtk_widget_set_halign(button, GTK_ALIGN_FILL);
    gtk_widget_add_css_class(button, "menu-popover-item");
    // The label below is cut with an ellipsis when space is short; the tooltip still gives the
    // whole title.
    if (item->title && item->title[0])
        gtk_widget_set_tooltip_text(button, item->title);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget *title = gtk_label_new(item->title ? item->title : "");
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    GtkWidget *count = gtk_label_new("");
    gtk_widget_add_css_class(count, "toc-search-count");
    gtk_label_set_xalign(GTK_LABEL(count), 0);
    gtk_widget_set_valign(count, GTK_ALIGN_CENTER);
    // Hidden until outline_update_counts finds hits for the entry.
    gtk_widget_set_visible(count, FALSE);
    g_object_set_data(G_OBJECT(count), ENTRY_KEY, item);
    // Adding takes no reference to the label, so the list has to be emptied whenever the rows go
    // away.
    g_ptr_array_add(app->outline_count_labels, count);
    gtk_box_append(GTK_BOX(box), title);
    gtk_box_append(GTK_BOX(box), count);
    gtk_button_set_child(GTK_BUTTON(button), box);

    g_object_set_data(G_OBJECT(button), ENTRY_KEY, item);
    g_signal_connect(button, "clicked", G_CALLBACK(outline_on_entry_clicked), app);
    // An entry with neither a page nor an external target stays in the tree as a heading but
    // cannot be clicked.
    gtk_widget_set_sensitive(button, item->page >= 0 || item->is_external);
    return button;
}

// Builds the row and, by recursion, the whole branch below it. ancestors works as a stack: it
// holds the is_last flags from depth 1 down to the parent, and each call leaves it as it found it.
GtkWidget *outline_row_new(AppWindow *app, OutlineItem *item, int32_t depth, int32_t is_last,
                           GArray *ancestors)
{
    GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(outer), row);
    if (depth > 0)
        gtk_box_append(GTK_BOX(row), guides_area_new(depth, is_last, ancestors));

    gboolean has_children = item->children && item->child_count > 0;
    GtkWidget *expander;
    if (has_children) {
        expander = gtk_button_new();
        expander_set_icon(expander, item->open != 0);
        gtk_widget_add_css_class(expander, "flat");
        gtk_widget_add_css_class(expander, "toc-toggle-btn");
        gtk_widget_set_tooltip_text(expander, _("Expand/collapse"));
        g_signal_connect(expander, "clicked", G_CALLBACK(outline_on_expander_clicked), app);
    } else {
        expander = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    }
    gtk_widget_set_size_request(expander, EXPANDER_WIDTH, -1);
    gtk_box_append(GTK_BOX(row), expander);
    gtk_box_append(GTK_BOX(row), entry_button_new(app, item));

    if (!has_children)
        return outer;
    GtkWidget *children = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Children of a closed entry are built too, only hidden, so expanding needs no rebuild and
    // their count labels are already listed.
    gtk_widget_set_visible(children, item->open != 0);
    g_object_set_data(G_OBJECT(expander), CHILDREN_KEY, children);
    // Top-level rows push nothing, as they have no guide column; index 0 is therefore the ancestor
    // at depth 1. The children of a depth 2 row find two flags, just what guides_area_new copies
    // at depth 3.
    if (depth > 0)
        g_array_append_val(ancestors, is_last);
    for (int32_t i = 0; i < item->child_count; i++) {
        if (item->children[i])
            gtk_box_append(GTK_BOX(children),
                           outline_row_new(app, item->children[i], depth + 1,
                                           i == item->child_count - 1, ancestors));
    }
    // Takes the flag off again, or the next sibling's branch would draw its guides from this
    // one's.
    if (depth > 0)
        g_array_set_size(ancestors, ancestors->len - 1);
    gtk_box_append(GTK_BOX(outer), children);
    return outer;
}

/* ---- the tree and its counts ---- */

static GPtrArray *flattened(DocView *view)
{
    // The caller frees the array only; the entries still belong to the outline they came from.
    GPtrArray *flat = g_ptr_array_new();
    int32_t count = 0;
    OutlineItem **items = docview_outline_items(view, &count);
    outline_panel_flatten(items, count, flat);
    return flat;
}

void outline_rebuild(AppWindow *app)
{
    if (!app || !app->outline_panel || !app->outline_box)
        return;
    GtkWidget *child;
    // This may also take out the empty label, which survives because the record holds a reference
    // of its own.
    while ((child = gtk_widget_get_first_child(app->outline_box)))
        gtk_box_remove(GTK_BOX(app->outline_box), child);
    // Emptied before new rows are made, since the labels listed here went with the old ones.
    g_ptr_array_set_size(app->outline_count_labels, 0);

    DocView *view = app_current_view(app);
    int32_t count = 0;
    OutlineItem **items = docview_outline_items(view, &count);
    if (!docview_is_loaded(view) || !items || count <= 0) {
        gtk_box_append(GTK_BOX(app->outline_box), app->outline_empty_label);
        gtk_widget_set_visible(app->outline_empty_label, TRUE);
        return;
    }
    gtk_widget_set_visible(app->outline_empty_label, FALSE);
    // One stack serves all top-level entries; pushes and pops balance, so each of them starts with
    // it empty.
    g_autoptr(GArray) ancestors = g_array_new(FALSE, TRUE, sizeof(int32_t));
    for (int32_t i = 0; i < count; i++)
        if (items[i])
            gtk_box_append(GTK_BOX(app->outline_box),
                           outline_row_new(app, items[i], 0, 0, ancestors));
    // New labels start hidden, so a search already under way needs its counts put back.
    outline_update_counts(app);
}

static void hide_counts(AppWindow *app)
{
    for (guint i = 0; i < app->outline_count_labels->len; i++)
        gtk_widget_set_visible((GtkWidget *)g_ptr_array_index(app->outline_count_labels, i),
                               FALSE);
}

void outline_update_counts(AppWindow *app)
{
    if (!app || !app->outline_panel || !app->outline_count_labels)
        return;
    DocView *view = app_current_view(app);
    if (!docview_has_search(view) || docview_outline_count(view) <= 0) {
        hide_counts(app);
        return;
    }
    int32_t page_count = docview_page_count(view);
    // At least one element, because g_new0 returns null for a count of zero.
    g_autofree int32_t *page_hits = g_new0(int32_t, MAX(page_count, 1));
    for (int32_t p = 0; p < page_count; p++)
        page_hits[p] = docview_page_hit_count(view, p);
    g_autoptr(GPtrArray) flat = flattened(view);
    g_autofree int64_t *counts = g_new0(int64_t, MAX(flat->len, 1));
    outline_hit_counts((OutlineItem *const *)flat->pdata, (int32_t)flat->len, page_hits,
                       page_count, counts);

    /* The labels' entries are compared as keys only: a label may outlive
     * the tree it was built from until the next rebuild. */
    g_autoptr(GHashTable) by_item = g_hash_table_new(nullptr, nullptr);
    // The values point into counts, which therefore has to live as long as the table is read.
    for (guint i = 0; i < flat->len; i++)
        g_hash_table_insert(by_item, g_ptr_array_index(flat, i), &counts[i]);
    for (guint i = 0; i < app->outline_count_labels->len; i++) {
        GtkWidget *label = (GtkWidget *)g_ptr_array_index(app->outline_count_labels, i);
        const int64_t *count =
            (const int64_t *)g_hash_table_lookup(by_item, g_object_get_data(G_OBJECT(label),
                                                                            ENTRY_KEY));
        // A label whose entry is not in the current tree finds no count and is hidden, as is one
        // with zero hits.
        if (count && *count > 0) {
            char text[32];
            g_snprintf(text, sizeof text, "%" G_GINT64_FORMAT, *count);
            gtk_label_set_text(GTK_LABEL(label), text);
        }
        gtk_widget_set_visible(label, count && *count > 0);
    }
}

void app_refresh_outline_counts(AppWindow *app)
{
    outline_update_counts(app);
}

/* ---- activation ---- */

void outline_on_entry_clicked(GtkButton *button, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    DocView *view = app_current_view(app);
    if (!view)
        return;
    gpointer entry = g_object_get_data(G_OBJECT(button), ENTRY_KEY);
    g_autoptr(GPtrArray) flat = flattened(view);
    /* Looked up before it is read: only an entry of the current tab's tree
     * is activated. */
    guint index;
    if (entry && g_ptr_array_find(flat, entry, &index)) {
        // The range comes from the same flattened list the entry was found in, so index fits it.
        int32_t last = outline_entry_last_page((OutlineItem *const *)flat->pdata,
                                               (int32_t)flat->len, (int32_t)index,
                                               docview_page_count(view));
        g_debug("user interaction: outline entry");
        outline_activate_item(view, (const OutlineItem *)entry, last);
    }
}

/* ---- showing and hiding ---- */

/* The panel is the start child of a GtkPaned, and GTK 4.8's paned goes on claiming presses over the place its handle had,
 * in the capture phase, while that child is hidden: buttons there (the
 * protect bar's signature button) stop taking clicks. The paned's own
 * gestures are switched off while the panel is hidden. */
void outline_panel_set_shown(AppWindow *app, gboolean shown)
{
    if (!app->outline_panel)
        return;
    gtk_widget_set_visible(app->outline_panel, shown);
    // The parent is checked at run time: outside a GtkPaned, showing and hiding needs nothing
    // further.
    GtkWidget *paned = gtk_widget_get_parent(app->outline_panel);
    if (!paned || !GTK_IS_PANED(paned))
        return;
    g_autoptr(GListModel) controllers = gtk_widget_observe_controllers(paned);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); i++) {
        g_autoptr(GObject) controller = (GObject *)g_list_model_get_item(controllers, i);
        // Other kinds of controller keep their phase. Showing the panel puts every gesture on the
        // paned into the capture phase, so one added there with another phase would be changed as
        // well.
        if (GTK_IS_GESTURE(controller))
            gtk_event_controller_set_propagation_phase(
                GTK_EVENT_CONTROLLER(controller), shown ? GTK_PHASE_CAPTURE : GTK_PHASE_NONE);
    }
}

void outline_toggle_toggled(GtkToggleButton *toggle, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    gboolean active = gtk_toggle_button_get_active(toggle);
    // Rows are made only when the panel opens; closing leaves the old ones in place.
    if (active)
        outline_rebuild(app);
    DocView *view = app_current_view(app);
    docview_request_refit(view);
    // Kept with the document, so app_sync_outline_toggle can restore each tab's own choice.
    docview_set_outline_shown(view, active);
    outline_panel_set_shown(app, active);
}

void outline_on_close_clicked(GtkButton *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    DocView *view = app_current_view(app);
    docview_request_refit(view);
    docview_set_outline_shown(view, 0);
    outline_panel_set_shown(app, FALSE);
    // If the toggle was active, this emits "toggled" and outline_toggle_toggled repeats the hiding
    // steps with the same outcome.
    if (app->outline_toggle)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app->outline_toggle), FALSE);
}

void outline_connect_toggle(AppWindow *app)
{
    // The mark sits on the toggle itself, so repeated syncs do not stack handlers while a new
    // toggle would still be connected.
    if (!app || !app->outline_toggle ||
        g_object_get_data(G_OBJECT(app->outline_toggle), "outline-connected"))
        return;
    g_signal_connect(app->outline_toggle, "toggled", G_CALLBACK(outline_toggle_toggled), app);
    g_object_set_data(G_OBJECT(app->outline_toggle), "outline-connected", GINT_TO_POINTER(1));
}

void app_sync_outline_toggle(AppWindow *app)
{
    if (!app)
        return;
    outline_connect_toggle(app);
    outline_rebuild(app);
    DocView *view = app_current_view(app);
    gboolean shown = docview_outline_shown(view) != 0;
    if (app->outline_toggle) {
        // With the handler blocked, setting the button does not count as a user's toggle, which
        // would rebuild the rows again and write the state back to the tab.
        g_signal_handlers_block_by_func(app->outline_toggle, (gpointer)outline_toggle_toggled,
                                        app);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app->outline_toggle), shown);
        g_signal_handlers_unblock_by_func(app->outline_toggle, (gpointer)outline_toggle_toggled,
                                          app);
    }
    docview_request_refit(view);
    // Runs even without a toggle, so the panel follows the tab in any case.
    outline_panel_set_shown(app, shown);
}

/* ---- building ---- */

static void outline_panel_on_destroy(GtkWidget *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    // Only emptied, not freed: the array itself outlives the panel.
    if (app->outline_count_labels)
        g_ptr_array_set_size(app->outline_count_labels, 0);
    g_clear_object(&app->outline_empty_label);
    // With these two null, later calls to rebuild, count or show the panel return early and touch
    // no destroyed widget.
    app->outline_box = nullptr;
    app->outline_panel = nullptr;
}

// The array of count labels is not created here; outline_rebuild uses it without a test, so it has
// to exist before the first rebuild.
GtkWidget *outline_panel_new(AppWindow *app)
{
    GtkWidget *panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(panel, 140, -1);
    gtk_widget_set_visible(panel, FALSE);

    GtkWidget *header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_margin_start(header, 8);
    gtk_widget_set_margin_end(header, 4);
    gtk_widget_set_margin_top(header, 6);
    gtk_widget_set_margin_bottom(header, 6);
    GtkWidget *title = gtk_label_new(_("Outline"));
    gtk_widget_add_css_class(title, "heading");
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_widget_set_hexpand(title, TRUE);
    GtkWidget *close = ui_icon_button("ui-close", _("Close the outline"));
    gtk_button_set_has_frame(GTK_BUTTON(close), FALSE);
    g_signal_connect(close, "clicked", G_CALLBACK(outline_on_close_clicked), app);
    gtk_box_append(GTK_BOX(header), title);
    gtk_box_append(GTK_BOX(header), close);

    GtkWidget *rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_bottom(rows, 8);
    GtkWidget *scrolled = gtk_scrolled_window_new();
    // Without horizontal scrolling the rows have to fit the panel's width, which is what makes
    // long titles shorten.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), rows);

    gtk_box_append(GTK_BOX(panel), header);
    gtk_box_append(GTK_BOX(panel), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_box_append(GTK_BOX(panel), scrolled);

    GtkWidget *empty = gtk_label_new(_("This document has no outline."));
    gtk_widget_add_css_class(empty, "dim-label");
    gtk_label_set_wrap(GTK_LABEL(empty), TRUE);
    gtk_widget_set_margin_start(empty, 8);
    gtk_widget_set_margin_end(empty, 8);
    gtk_widget_set_margin_top(empty, 8);
    // Sinking the floating reference makes the record an owner, so the label can be taken out of
    // the rows and put back by each rebuild. The destroy handler releases it.
    app->outline_empty_label = GTK_WIDGET(g_object_ref_sink(empty));

    app->outline_panel = panel;
    app->outline_box = rows;
    g_signal_connect(panel, "destroy", G_CALLBACK(outline_panel_on_destroy), app);
    /* The main window builds its status row, and the toggle, after the
     * panel: the first sync connects it there, before any document can make
     * the toggle sensitive. */
    outline_connect_toggle(app);
    return panel;
}
