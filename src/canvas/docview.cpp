/*
 * Sets up and tears down the record of one tab, gives the shell null-tolerant access to its
 * fields, and carries out clicks on outline entries. The record goes through docview_new, any
 * number of documents and docview_free; docview_free_pages drops what belongs to the loaded
 * document in between and is also a step of the final teardown. Search results live in the page
 * slots, where the hit counters and the outline code read them. Pages and items are remembered by
 * number, with -1 for none, so these numbers must be reset whenever the page arrays go.
 */
#include "canvas/docview.h"

#include "canvas/annot/annot.h"
#include "canvas/annot/history.h"
#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "canvas/links.h"
#include "canvas/modules.h"
#include "canvas/navigate.h"
#include "canvas/page_canvas.h"
#include "canvas/pointer.h"
#include "canvas/search.h"
#include "canvas/undercover.h"
#include "canvas/zoom.h"

/* ---- construction and destruction ---- */

void docview_new(DocView *view, const ViewHost *host, int32_t doc_id, const char *path,
                 int32_t continuous, int32_t protected_mode)
{
    *view = DocView{};
    // The host is borrowed: docview_free does not release it. The path below is copied and belongs
    // to the view.
    view->host = host;
    view->doc_id = doc_id;
    view->path = g_strdup(path);
    view->scale = 1.5f;
    view->device_scale = 1;
    view->fit_width = 1;
    view->continuous = continuous;
    view->protected_mode = protected_mode;

    // The record has just been zeroed, and 0 is a valid page or index. Fields that may name
    // nothing therefore need an explicit -1, or they would point at the first page or item.
    view->search_current_page = -1;
    view->held_page = -1;
    view->sel_page = -1;
    view->press_link_page = -1;
    view->press_media_page = -1;
    view->media_hover_page = -1;
    view->press_form_page = -1;
    view->press_form_index = -1;
    view->press_note = -1;
    view->drag_handle = HANDLE_NONE;
    view->primary_index = -1;
    view->hover_form_page = -1;
    view->hover_form_index = -1;
    view->edited_form_page = -1;
    view->edited_form_index = -1;
    view->focused_form_page = -1;
    view->focused_form_index = -1;
    view->alert_form_page = -1;
    view->selected_signature = -1;
    view->editor_box = -1;
    view->tool_page = -1;
    view->context_image_page = -1;
    view->menu_wait_page = -1;
    view->width_index = 1;
    view->style_r = 1.0;
    view->style_g = 0.92;
    view->style_b = 0.2;

    // These arrays get no element free function: dropping one releases the array but not the items
    // in it. Whoever empties or drops an array has to free its items first.
    view->inks = g_ptr_array_new();
    view->markups = g_ptr_array_new();
    view->boxes = g_ptr_array_new();
    view->media_to_load = g_ptr_array_new();
    view->form_edits = g_ptr_array_new();
    view->undo = g_ptr_array_new();
    view->redo = g_ptr_array_new();
    // Holds the numbers themselves, so unlike the pointer arrays it needs no cleanup of its
    // elements.
    view->deleted_objnums = g_array_new(FALSE, TRUE, sizeof(int32_t));
}

void docview_forget_pressed_items(DocView *view)
{
    // The page of -1 is what says that nothing is pressed; the indexes mean something only beside
    // a valid page.
    view->press_link_page = -1;
    view->press_link_index = 0;
    view->press_media_page = -1;
    view->press_media_index = 0;
}

void canvas_remove_source(guint *id)
{
    // Zeroing the id makes a second call harmless. A callback that ends its own source must zero
    // the id too, since g_source_remove may not be given a source that is gone.
    if (*id) {
        g_source_remove(*id);
        *id = 0;
    }
}

// Ties view and window both ways: the weak pointer clears view->scrolled when the window is
// destroyed, and the "docview-weak" entry leads from the window back to the view. GLib keeps the
// address of the field, so the record must not move or be freed while the tie exists.
void docview_set_scrolled(DocView *view, GtkScrolledWindow *scrolled)
{
    // Setting the same window again would register the weak pointer twice.
    if (!view || view->scrolled == scrolled)
        return;
    // The old tie must go while view->scrolled still names the old window, because GLib needs the
    // same object and address to remove it. Passing nullptr stops after this step.
    if (view->scrolled) {
        g_object_set_data(G_OBJECT(view->scrolled), "docview-weak", nullptr);
        g_object_remove_weak_pointer(G_OBJECT(view->scrolled), (gpointer *)&view->scrolled);
    }
    view->scrolled = scrolled;
    if (scrolled) {
        g_object_add_weak_pointer(G_OBJECT(scrolled), (gpointer *)&view->scrolled);
        g_object_set_data(G_OBJECT(scrolled), "docview-weak", view);
    }
}

void docview_free(DocView *view)
{
    if (!view)
        return;
    // The timeouts go first, so that none can fire on a record that is half released.
    canvas_remove_source(&view->fit_width_timeout);
    canvas_remove_source(&view->osd_timeout);
    canvas_remove_source(&view->zoom_settle_timeout);
    canvas_remove_source(&view->still_drawing_timeout);
    canvas_remove_source(&view->hover_rest_timeout);
    canvas_remove_source(&view->region_rest_timeout);
    // The tick callback belongs to the scrolled window; if that is already destroyed, the callback
    // went with it and only the id is left to clear.
    if (view->scroll_tick && view->scrolled)
        gtk_widget_remove_tick_callback(GTK_WIDGET(view->scrolled), view->scroll_tick);
    view->scroll_tick = 0;

    /* The widgets may outlive the record: they must not draw it any more. */
    if (view->canvas)
        page_canvas_detach(view->canvas);
    if (view->hit_strip)
        docview_hit_strip_detach(view);

    if (view->scrolled && g_object_get_data(G_OBJECT(view->scrolled), "docview-weak") == view)
        docview_set_scrolled(view, nullptr);
    view->scrolled = nullptr;
    if (view->undercover_bin)
        undercover_bin_detach(view->undercover_bin);
    view->undercover_bin = nullptr;

    // Comes before the form edits are freed further down: it commits a field edit that is still
    // open, and forms_commit_edit then finds the page slots and form_edits in place.
    docview_free_pages(view);
    g_clear_pointer(&view->path, g_free);
    g_clear_pointer(&view->initial_dest, g_free);
    g_clear_pointer(&view->search_text, g_free);
    g_clear_pointer(&view->sel_rects, g_free);
    view->sel_rect_count = 0;
    g_clear_pointer(&view->drag_orig_points, g_free);
    view->drag_orig_point_count = 0;
    g_clear_pointer(&view->drag_orig_rects, g_free);
    view->drag_orig_rect_count = 0;
    g_clear_pointer(&view->sel_pairs, g_free);
    view->sel_pair_count = 0;
    view->sel_pair_capacity = 0;

    // History and annotations are released while the arrays still exist, as unreferencing an array
    // does not free its items.
    annot_history_free(view);
    annot_free_all(view);
    g_clear_pointer(&view->inks, g_ptr_array_unref);
    g_clear_pointer(&view->markups, g_ptr_array_unref);
    g_clear_pointer(&view->boxes, g_ptr_array_unref);
    g_clear_pointer(&view->media_to_load, g_ptr_array_unref);
    annot_free_form_values(view);
    g_clear_pointer(&view->form_edits, g_ptr_array_unref);
    g_clear_pointer(&view->deleted_objnums, g_array_unref);
    if (view->watermark)
        watermark_free(view->watermark);
    view->watermark = nullptr;
}

// Frees what a slot holds, not the slot itself: the slots are one block, which docview_free_pages
// frees after the last of them.
static void free_page(PageSlot *slot)
{
    g_clear_pointer(&slot->surface, cairo_surface_destroy);
    g_clear_pointer(&slot->region, cairo_surface_destroy);
    docview_search_drop_page_hits(slot);
    g_clear_pointer(&slot->image_rects, g_free);
    slot->image_rect_count = 0;
    // Each link owns data of its own that is cleared before the array goes. Testing the pointer
    // too keeps a count without an array from being followed; media and form fields are handled
    // the same way.
    for (int32_t i = 0; slot->links && i < slot->link_count; i++)
        link_info_clear(&slot->links[i]);
    g_clear_pointer(&slot->links, g_free);
    slot->link_count = 0;
    for (int32_t i = 0; slot->media && i < slot->media_count; i++)
        model3d_item_clear(&slot->media[i]);
    g_clear_pointer(&slot->media, g_free);
    slot->media_count = 0;
    for (int32_t i = 0; slot->form_widgets && i < slot->form_widget_count; i++)
        form_widget_clear(&slot->form_widgets[i]);
    g_clear_pointer(&slot->form_widgets, g_free);
    slot->form_widget_count = 0;
    g_clear_pointer(&slot->text_rects, g_free);
    slot->text_rect_count = 0;
}

// Leaves page_count as it was, so code that indexes pages has to test the pages pointer and not
// just the count.
void docview_free_pages(DocView *view)
{
    if (!view)
        return;
    g_clear_pointer(&view->signatures, g_free);
    view->signature_count = 0;
    view->signatures_known = 0;
    if (view->pages) {
        // An open field edit is committed first, since the field it belongs to lies in the slots
        // freed below.
        forms_commit_edit(view, 1);
        // The queued entries are freed one by one, but the array is only emptied, so that the view
        // can queue media for its next document.
        for (guint i = 0; view->media_to_load && i < view->media_to_load->len; i++)
            model3d_load_entry_free(g_ptr_array_index(view->media_to_load, i));
        if (view->media_to_load)
            g_ptr_array_set_size(view->media_to_load, 0);
        for (int32_t i = 0; i < view->page_count; i++)
            free_page(&view->pages[i]);
        g_clear_pointer(&view->pages, g_free);
        forms_pages_freed();
        view->focused_form_page = -1;
    }
    /* Everything that named an entry of the page arrays is void now. */
    docview_forget_pressed_items(view);
    view->media_hover_page = -1;
    view->media_hover_index = 0;
    view->menu_wait_page = -1;
    // Outline and signatures are released outside the test for pages, so they go even when the
    // view holds none.
    outline_items_free(view->outline_items, view->outline_count);
    view->outline_items = nullptr;
    view->outline_count = 0;
}

int32_t docview_get_id(DocView *view)
{
    return view ? view->doc_id : -1;
}

/* ---- accessors ---- */

int32_t docview_outline_count(DocView *view)
{
    return view ? view->outline_count : 0;
}

OutlineItem **docview_outline_items(DocView *view, int32_t *count)
{
    // The count is written for a nullptr view too, so the caller can loop over the result without
    // checking it.
    if (count)
        *count = view ? view->outline_count : 0;
    return view ? view->outline_items : nullptr;
}

int32_t docview_outline_shown(DocView *view)
{
    return view ? view->outline_shown : 0;
}

void docview_set_outline_shown(DocView *view, int32_t shown)
{
    if (view)
        view->outline_shown = shown;
}

const char *docview_search_text(DocView *view)
{
    return view ? view->search_text : nullptr;
}

int32_t docview_has_search(DocView *view)
{
    // The search text outlives docview_free_pages, so without pages a remembered text does not
    // count as a search.
    return view && view->search_text && view->search_text[0] && view->pages;
}

int32_t docview_page_count(DocView *view)
{
    return view ? view->page_count : 0;
}

int32_t docview_page_hit_count(DocView *view, int32_t page)
{
    // Any page number may be passed: one outside the document has no hits.
    if (!view || !view->pages || page < 0 || page >= view->page_count)
        return 0;
    return view->pages[page].search_hit_count;
}

int32_t docview_can_search(DocView *view)
{
    return view && view->loaded && doc_kind_supports(view->doc_kind, DOC_CAP_SEARCH);
}

int32_t docview_has_forms(DocView *view)
{
    // Goes by the kind of document alone; neither the loaded flag nor the fields found on the
    // pages are looked at.
    return view && doc_kind_supports(view->doc_kind, DOC_CAP_FORMS);
}

int32_t docview_search_done(DocView *view)
{
    return view ? view->search_done : 0;
}

int32_t docview_search_total(DocView *view)
{
    return view ? view->search_total : 0;
}

int32_t docview_search_capped(DocView *view)
{
    return view ? view->search_capped : 0;
}

int32_t docview_search_refused_pages(DocView *view)
{
    return view ? view->search_refused_pages : 0;
}

int32_t docview_search_current_page(DocView *view)
{
    return view ? view->search_current_page : -1;
}

int32_t docview_search_current_index(DocView *view)
{
    return view ? view->search_current_index : 0;
}

static int32_t option_of(const DocView *view, int32_t SearchOptions::*option)
{
    // The pointer to member lets the getters share one test for nullptr; option_set does the same
    // for the setters, storing the value as given.
    return view ? view->search_options.*option : 0;
}

static void option_set(DocView *view, int32_t SearchOptions::*option, int32_t on)
{
    if (view)
        view->search_options.*option = on;
}

int32_t docview_search_case(DocView *view)
{
    return option_of(view, &SearchOptions::case_sensitive);
}

int32_t docview_search_regex(DocView *view)
{
    return option_of(view, &SearchOptions::use_regex);
}

int32_t docview_search_whole_word(DocView *view)
{
    return option_of(view, &SearchOptions::whole_word);
}

int32_t docview_search_notes(DocView *view)
{
    return option_of(view, &SearchOptions::notes);
}

int32_t docview_search_forms(DocView *view)
{
    return option_of(view, &SearchOptions::forms);
}

void docview_set_search_case(DocView *view, int32_t on)
{
    option_set(view, &SearchOptions::case_sensitive, on);
}

void docview_set_search_regex(DocView *view, int32_t on)
{
    option_set(view, &SearchOptions::use_regex, on);
}

void docview_set_search_whole_word(DocView *view, int32_t on)
{
    option_set(view, &SearchOptions::whole_word, on);
}

void docview_set_search_notes(DocView *view, int32_t on)
{
    option_set(view, &SearchOptions::notes, on);
}

void docview_set_search_forms(DocView *view, int32_t on)
{
    option_set(view, &SearchOptions::forms, on);
}

BarMode docview_bar_mode(DocView *view)
{
    return view ? view->bar_mode : BAR_NONE;
}

void docview_set_bar_mode(DocView *view, BarMode mode)
{
    if (view)
        view->bar_mode = mode;
}

void docview_request_refit(DocView *view)
{
    // Only leaves a mark in the record; no fitting happens in this call.
    if (view)
        view->refit_now = 1;
}

int32_t docview_is_loaded(DocView *view)
{
    return view ? view->loaded : 0;
}

int32_t docview_protected_mode(DocView *view)
{
    return view ? view->protected_mode : 0;
}

GtkWidget *docview_fixed_widget(DocView *view)
{
    return view ? view->fixed : nullptr;
}

// Adds up the hits from the entry's page to the last page of the document, so the sums of
// successive entries overlap. With 2, 0, 3 and 1 hits on pages 0 to 3, an entry on page 2 gives 4.
// Whole pages count, including hits above the entry's own position, and a page past the end gives
// 0.
int64_t docview_search_hits_in_range(DocView *view, const OutlineItem *item)
{
    if (!view || !item || !view->pages || !view->search_text || !view->search_text[0] ||
        item->page < 0)
        return 0;
    int64_t sum = 0;
    for (int32_t p = item->page; p < view->page_count; p++)
        sum += view->pages[p].search_hit_count;
    return sum;
}

/* ---- outline ---- */

/* Selects the first hit of page, which lies in the entry's range. The hit
 * scrolls to a third of the view, which can leave the page before the
 * entry's at the top: when the hit can be seen from the entry's own place,
 * the view goes there instead. */
static void show_entry_hit(DocView *view, const OutlineItem *item, int32_t page)
{
    // Makes the hit the current one before the view is moved. Without a vertical adjustment this
    // is also the final position. The page must have at least one hit, which the caller has
    // checked, because search_hits[0] is read below.
    docview_search_goto_hit(view, page, 0);
    GtkAdjustment *vadj = docview_vadjustment(view);
    if (!vadj)
        return;
    docview_goto(view, item->page, item->y);
    // Read after the jump to the entry, so it is the top of the view as seen from there.
    double top = gtk_adjustment_get_value(vadj);
    double x, y, width, height;
    docview_page_rect_to_canvas(view, page, &view->pages[page].search_hits[0].box, &x, &y, &width,
                                &height);
    // The whole height of the hit must be in view; its horizontal place is not considered. With
    // top 1000 and a page size of 800, a hit from 1700 to 1720 lets the view stay, while one from
    // 1790 to 1810 passes 1800 and is scrolled to again.
    if (y < top || y + height > top + gtk_adjustment_get_page_size(vadj))
        docview_search_goto_hit(view, page, 0);
}

void outline_activate_item(DocView *view, const OutlineItem *item, int32_t last_page)
{
    // Protected Mode blocks every entry, internal ones included.
    if (!view || !item || view->protected_mode)
        return;
    // Tested before the pages, because an external entry needs neither a page number nor loaded
    // pages.
    if (item->is_external) {
        link_activate_uri(view, item->uri);
        return;
    }
    if (!view->pages || item->page < 0 || item->page >= view->page_count)
        return;
    if (view->search_text && view->search_text[0]) {
        // The caller's last page may lie past the end of the document: with 8 pages, an entry on
        // page 4 and last_page 9, pages 4 to 7 are looked at. If last_page lies before the entry,
        // the loop does not run.
        int32_t end = MIN(last_page, view->page_count - 1);
        for (int32_t p = item->page; p <= end; p++) {
            if (view->pages[p].search_hit_count > 0) {
                show_entry_hit(view, item, p);
                return;
            }
        }
    }
    // Reached without an active search, and also when no page in the range has a hit.
    docview_goto(view, item->page, item->y);
}
