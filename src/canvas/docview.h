/* The per-tab record of one open document (DocView), its per-page slots
 * (PageSlot), construction, destruction and the small accessors the shell
 * uses. Main thread only. */
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/view_host.h"
#include "worker/doc_kind.h"
#include "worker/records.h"
#include "worker/requests.h"

struct UndercoverBin;

/* The exclusive bar of a tab. */
enum BarMode : int32_t { BAR_NONE = 0, BAR_SEARCH = 1, BAR_PROTECT = 2 };

/* The annotation tool of a view. */
typedef int32_t AnnotTool;
enum : AnnotTool {
    TOOL_NONE = 0, /* browsing */
    TOOL_PEN = 1,
    TOOL_HIGHLIGHTER = 2,
    TOOL_ERASER = 3,
    TOOL_SQUARE = 4,
    TOOL_CIRCLE = 5,
    TOOL_LINE = 6,
    TOOL_ARROW = 7,
    TOOL_POLYGON = 8,
    TOOL_POLYLINE = 9,
    TOOL_NOTE = 10,
    TOOL_FREETEXT = 11,
    TOOL_SELECT = 12,
};

/* A handle of the annotation selection: HANDLE_MOVE drags it whole, 0..7
 * resize, HANDLE_ROTATE turns it. */
enum DragHandle : int32_t { HANDLE_MOVE = -2, HANDLE_NONE = -1, HANDLE_ROTATE = 8 };

/* One item of the annotation multi-selection. */
struct AnnotSelPair {
    AnnotKind kind;
    int32_t index;
};

/* A rectangle of whole device pixels of a page's bitmap at some zoom, from
 * its top-left corner; empty when x1 <= x0 or y1 <= y0. */
struct PixelRect {
    int32_t x0, y0, x1, y1;
};

struct PageSlot {
    double width_pt, height_pt;    /* unrotated page size in points */
    double y, x;                   /* top-left corner on the canvas, pixels */
    double disp_width, disp_height;
    cairo_surface_t *surface;      /* last rendered bitmap, owned */
    int32_t surface_rotation;
    int32_t surface_gen;
    int32_t render_requested;
    int32_t render_urgent;
    gint64 render_since;           /* monotonic time the pending render was asked for */
    int32_t unreadable;            /* the page could not be loaded; its placeholder stays */
    int32_t too_large;             /* drawing it needs more memory than the engine may take:
                                      its placeholder says so and it is not asked for again */
    int32_t too_large_gen;         /* within this render generation */
    /* A page whose whole bitmap is softer than the screen (past
     * ZOOM_MAX_PAGE_PIXELS a side) also holds a sharp bitmap of the part of
     * it shown: region_rect of the page at region_zoom, of region_gen. */
    cairo_surface_t *region;       /* owned */
    PixelRect region_rect;
    float region_zoom;
    int32_t region_gen;
    /* The last region asked for, answered or not, and whether it is on its way. */
    PixelRect region_asked;
    float region_asked_zoom;
    int32_t region_asked_gen;
    int32_t region_pending;
    SearchHit *search_hits;        /* the page's matches in reading order */
    int32_t search_hit_count;
    PageRect *search_hit_pieces;   /* the pieces of those on several lines */
    int32_t search_hit_piece_count;
    LinkInfo *links;
    int32_t link_count;
    Model3DItem *media;
    int32_t media_count;
    FormWidget *form_widgets;
    int32_t form_widget_count;
    PageRect *image_rects;
    int32_t image_rect_count;
    int32_t image_rects_requested;
    int32_t image_rects_known;
    PageRect *text_rects;
    int32_t text_rect_count;
    int32_t text_rects_requested;
    int32_t text_rects_known;
};

struct DocView {
    /* identity and document */
    const ViewHost *host; /* the owner's calls; nullptr in a bare record */
    int32_t doc_id;
    char *path;
    int32_t loaded;
    int32_t open_failed; /* the last open answered an error: the tab holds no document */
    DocKind doc_kind;
    int32_t page_count;

    /* geometry and rendering */
    float scale;
    /* Device pixels per canvas pixel: the canvas widget's scale factor (2 on
     * a HiDPI screen). Pages are rendered at scale x device_scale. */
    int32_t device_scale;
    int32_t zoom_force;
    int32_t rotation;
    int32_t render_gen;
    guint still_drawing_timeout; /* redraws when a pending page is to say it is still drawing */
    int32_t region_first, region_last; /* the pages that may hold a region: those shown last */
    PageSlot *pages;
    double layout_width, layout_height;
    int32_t continuous;
    int32_t dual;
    int32_t current_page;
    /* Continuous mode: the page a move asked for whose top the scroll could
     * not bring up to the top of the view (near the end of the document),
     * the current page while the scroll stays at held_value; -1 for none. */
    int32_t held_page;
    double held_value;
    int32_t fit_width;
    guint fit_width_timeout;
    int32_t refit_now;
    /* The document has just come: the view starts (the opening fit at the
     * page area's own width, the page centred) once that area has a width. */
    int32_t start_pending;
    int32_t fit_page_pending;
    /* Fit-page mode: the last zoom was Fit page, and a change of the page
     * area's size (a bar above it, the window) fits again. */
    int32_t fit_page;

    /* outline and widgets */
    OutlineItem **outline_items;
    int32_t outline_count;
    int32_t outline_shown;
    GtkScrolledWindow *scrolled; /* weak pointer */
    GtkWidget *fixed;
    GtkWidget *canvas;
    GtkWidget *hit_strip;
    GtkWidget *background;
    GPtrArray *media_to_load;
    GtkWidget *tab_label, *tab_chip, *tab_slot;
    GtkWidget *tab_menu, *tab_menu_status;

    /* scrolling and zoom gestures */
    double scroll_start_x, scroll_start_y;
    int32_t pan_active;
    double scroll_target_x, scroll_target_y;
    double scroll_current_x, scroll_current_y;
    int64_t scroll_last_frame;
    guint scroll_tick;
    guint zoom_settle_timeout;
    float pinch_start_scale;
    double pinch_center_x, pinch_center_y;
    double pinch_doc_x, pinch_doc_y;

    /* search */
    char *search_text;
    int32_t search_serial;
    int32_t search_total;
    int32_t search_done;
    int32_t search_current_page;
    int32_t search_current_index;
    SearchOptions search_options; /* as the find bar's toggles set them */
    int32_t search_local_hits;
    int32_t search_capped; /* the worker found more matches than it keeps */
    int32_t search_refused_pages; /* pages whose text the engine's memory budget could not
                                     hold: not searched whole */
    BarMode bar_mode;

    /* pointer, text selection and page menu */
    int32_t press_pending;
    double press_x, press_y;
    int32_t sel_page;
    double sel_start_x, sel_start_y, sel_end_x, sel_end_y;
    int32_t select_serial;
    PageRect *sel_rects;
    int32_t sel_rect_count;
    int64_t last_select_time;
    int32_t dblclick_pending;
    double dblclick_x, dblclick_y;
    GtkWidget *context_popover;
    int32_t context_image_page, context_image_index;
    /* A page menu waiting for its page's image rectangles: the page (-1 for
     * none), the page point and the click in the page area's pixels. */
    int32_t menu_wait_page;
    double menu_wait_px, menu_wait_py, menu_wait_x, menu_wait_y;
    /* The pressed link as page and index: the page arrays may be rebuilt
     * (a reopen) between a press and its release. */
    int32_t press_link_page, press_link_index;
    char *initial_dest;
    int32_t press_media_page, press_media_index;
    int32_t press_form_page, press_form_index;
    int32_t press_note;
    AnnotKind press_annot_kind;
    int32_t press_annot_index;

    /* annotation selection and tool gestures */
    AnnotKind primary_kind;
    int32_t primary_index;
    AnnotSelPair *sel_pairs;
    int32_t sel_pair_count, sel_pair_capacity;
    double group_dx, group_dy;
    int32_t click_without_move;
    int32_t rubber_active;
    int32_t rubber_page;
    double rubber_x0, rubber_y0, rubber_x1, rubber_y1;
    int32_t drag_handle;
    int32_t handle_drag_active;
    int32_t reclick;
    PageRect drag_start_bounds;
    float drag_start_angle;
    double *drag_orig_points;
    int32_t drag_orig_point_count;
    PageRect *drag_orig_rects;
    int32_t drag_orig_rect_count;
    double drag_anchor_x, drag_anchor_y;
    double drag_pos_x, drag_pos_y;
    int32_t transform_undo_due; /* a handle drag records its undo step at its first change */
    int32_t context_page;
    double context_x, context_y;

    /* Protected Mode and hover */
    int32_t protected_mode;
    GtkWidget *protected_banner;
    int32_t media_pressed;
    float media_press_angles[2];
    int32_t media_hover_page, media_hover_index;
    int32_t hover_form_page, hover_form_index;
    double motion_x, motion_y;
    int32_t motion_known;
    const char *cursor_name;
    gint64 scrolled_at;       /* monotonic time of the last vertical scroll */
    guint hover_rest_timeout; /* looks at the hover again once the scroll rests */
    guint region_rest_timeout; /* asks for the shown pages' regions once the scroll rests */

    /* annotations */
    GPtrArray *inks; /* of InkItem*, owned */
    AnnotTool tool;
    double style_r, style_g, style_b;
    int32_t stroke_active;
    int32_t eraser_active;
    int32_t eraser_undo_pushed;
    int32_t tool_page;
    double eraser_last_x, eraser_last_y;
    int32_t vertex_mode;
    double preview_x, preview_y;
    int32_t annots_modified;
    GPtrArray *markups; /* of MarkupItem*, owned */
    int32_t width_index;
    int32_t markup_menu_page;
    double markup_menu_x, markup_menu_y;
    GPtrArray *boxes; /* of BoxItem*, owned */
    GtkWidget *editor;
    int32_t editor_box;
    GArray *deleted_objnums; /* of int32_t */
    int32_t encrypted;
    int32_t restricted; /* changing its protection needs the owner password */
    int32_t asked_password; /* opening it asked for a password */

    /* signatures */
    SignatureResult *signatures;
    int32_t signature_count;
    int32_t signatures_known;
    int32_t selected_signature;
    int32_t signatures_bar_opened;

    /* Undercover */
    UndercoverBin *undercover_bin; /* weak pointer */
    int32_t undercover_on;
    int32_t undercover_band;
    int32_t pointer_inside;
    double pointer_x, pointer_y;
    GtkWidget *osd_label;
    guint osd_timeout;

    /* form fields and the rest */
    GPtrArray *form_edits;
    int32_t forms_modified;
    GtkWidget *form_editor;
    int32_t edited_form_page, edited_form_index;
    int32_t focused_form_page, focused_form_index;
    int32_t alert_form_page, alert_form_index;
    GtkWidget *popover;
    WatermarkSpec *watermark;
    GPtrArray *undo;
    GPtrArray *redo;
};

/* ---- construction and destruction ---- */

/* Fills a view for the file at path with the given document id; continuous
 * and protected_mode are the owner's defaults for a new view. */
void docview_new(DocView *view, const ViewHost *host, int32_t doc_id, const char *path,
                 int32_t continuous, int32_t protected_mode);
/* Releases everything the view owns; the record itself is its owner's. */
void docview_free(DocView *view);
/* Frees the page slots with everything they hold, the signatures and the
 * outline; the view then has no pages. */
void docview_free_pages(DocView *view);
int32_t docview_get_id(DocView *view);
/* Sets the view's scrolled window as a weak pointer, which docview_free
 * drops. The page canvas calls it when it is put into its scrolled window. */
void docview_set_scrolled(DocView *view, GtkScrolledWindow *scrolled);

/* ---- accessors (each tolerates a nullptr view) ---- */

int32_t docview_outline_count(DocView *view);
OutlineItem **docview_outline_items(DocView *view, int32_t *count);
int32_t docview_outline_shown(DocView *view);
void docview_set_outline_shown(DocView *view, int32_t shown);
const char *docview_search_text(DocView *view);
int32_t docview_has_search(DocView *view);
int32_t docview_page_count(DocView *view);
int32_t docview_page_hit_count(DocView *view, int32_t page);
int32_t docview_can_search(DocView *view);
int32_t docview_has_forms(DocView *view);
int32_t docview_search_done(DocView *view);
int32_t docview_search_total(DocView *view);
/* The search found more matches than it keeps: the total is a lower bound. */
int32_t docview_search_capped(DocView *view);
/* Pages whose text was too large to search whole, so far. */
int32_t docview_search_refused_pages(DocView *view);
int32_t docview_search_current_page(DocView *view);
int32_t docview_search_current_index(DocView *view);
/* The search options of the view's SearchOptions, one by one. */
int32_t docview_search_case(DocView *view);
int32_t docview_search_regex(DocView *view);
int32_t docview_search_whole_word(DocView *view);
int32_t docview_search_notes(DocView *view);
int32_t docview_search_forms(DocView *view);
void docview_set_search_case(DocView *view, int32_t on);
void docview_set_search_regex(DocView *view, int32_t on);
void docview_set_search_whole_word(DocView *view, int32_t on);
void docview_set_search_notes(DocView *view, int32_t on);
void docview_set_search_forms(DocView *view, int32_t on);
BarMode docview_bar_mode(DocView *view);
void docview_set_bar_mode(DocView *view, BarMode mode);
void docview_request_refit(DocView *view);
int32_t docview_is_loaded(DocView *view);
int32_t docview_protected_mode(DocView *view);
GtkWidget *docview_fixed_widget(DocView *view);
int64_t docview_search_hits_in_range(DocView *view, const OutlineItem *item);

/* Activates an outline entry: an external one goes to the link policy, an
 * internal one to its page (or to the first search hit from there up to
 * last_page while a search is active). */
void outline_activate_item(DocView *view, const OutlineItem *item, int32_t last_page);
