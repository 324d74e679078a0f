/* What a document view needs from the application that owns it. The shell
 * fills one ViewHost when it starts and hands it to every view it makes; the
 * canvas calls through it and never includes a header of the shell. Tests
 * fill it with fakes that record the calls. Main thread only. */
#pragma once

#include <cairo.h>
#include <glib.h>
#include <stdint.h>

#include "worker/requests.h"

struct DocView;
struct ClipEntry;

/* What changed in a view, for ViewHost.changed; several may be or-ed. */
enum ViewChange : uint32_t {
    VIEW_CHANGED_PAGE = 1u << 0,         /* current page, page count or layout */
    VIEW_CHANGED_ZOOM = 1u << 1,         /* scale or fit mode */
    VIEW_CHANGED_SEARCH = 1u << 2,       /* the current hit moved */
    VIEW_CHANGED_SEARCH_CLEARED = 1u << 3, /* the hits and the search text are gone */
    VIEW_CHANGED_ANNOTS = 1u << 4,       /* annotations or their undo history */
};

/* Settings of the application that views read while they work. The pointers
 * lead into the owner's own record, so a change there is seen at once. */
struct ViewSettingsRef {
    const float *sel_color;          /* four floats, RGBA */
    const double *sel_corner_radius;
    const int32_t *low_memory_mode;
    const int32_t *link_allow_internal;
    const int32_t *clipboard_count;  /* annotation items ready to paste */
    /* A save that cannot update the file may rewrite it whole; nullptr: no. */
    const int32_t *safe_rewrite_on_save_failure;
    /* What lies behind the pages: 0 the theme's background, 1 a colour, 2 a
     * picture; nullptr: the theme's. */
    const int32_t *canvas_bg;
    const float *canvas_bg_color;     /* four floats, RGBA */
    char *const *canvas_bg_image;     /* UTF-8 path of the picture, or nullptr */
    const int32_t *canvas_bg_fit;     /* 0 fill (cover), 1 tile, 2 centre */
    const int32_t *canvas_bg_parallax;
};

/* The background picture, decoded once for all views of the owner. The
 * pointers lead into the owner's record; the canvas background module alone
 * writes them (canvas/canvas_bg.h). */
struct ViewBackgroundRef {
    cairo_surface_t **surface; /* the decoded picture, or nullptr */
    char **loaded_path;        /* the path whose load started last */
    int32_t *generation;       /* counts drops and loads: older loads are stale */
    const int32_t *quitting;   /* the owner shuts down: loads are dropped */
};

struct ViewHost {
    void *data; /* passed back to every call */
    ViewSettingsRef settings;
    ViewBackgroundRef background;

    /* Hands a request to the worker's queue, which owns it from then on: at
     * the front when front is true, else at the back. */
    void (*submit)(void *data, WorkerRequest *request, bool front);
    /* Removes and frees every queued RENDER of exactly this document, page
     * and generation, of the whole page or of a region of it as region says;
     * whether there was one (none: the worker has taken it, or it was never
     * sent). */
    bool (*cancel_render)(void *data, int32_t doc_id, int32_t page, int32_t generation,
                          bool region);
    /* Removes and frees the queued requests that view_host_render_prunable
     * picks; returns their pages in queue order, for the caller to free. */
    GArray *(*prune_renders)(void *data, int32_t doc_id, int32_t first_page, int32_t last_page);
    /* Shows text in the error bar as the message of the tab of doc_id, or
     * of the owner itself when doc_id is -1; nullptr takes it away. */
    void (*show_error)(void *data, int32_t doc_id, const char *text);
    /* Shows why a link of doc_id's tab did nothing, as show_error does;
     * nullptr (a link that worked) takes that message away, and no other
     * message. nullptr for an owner that tells links apart from nothing. */
    void (*show_link_refusal)(void *data, int32_t doc_id, const char *text);
    /* The view changed in the ways of what (ViewChange bits). */
    void (*changed)(void *data, DocView *view, uint32_t what);
    /* The open view of a document id, or nullptr once its tab has closed. */
    DocView *(*view_by_id)(void *data, int32_t doc_id);
    /* A view may hold more page bitmaps than before: the owner releases
     * those of its views over the budget of them all. nullptr for an owner
     * without a budget. */
    void (*keep_bitmaps_under_budget)(void *data);
    /* Queues a redraw of every view's background area; nullptr: none. */
    void (*redraw_backgrounds)(void *data);
    /* The owner's annotation clipboard, shared by all its views: the entries
     * (owned, each with its own item copy) and their count, which a copy
     * replaces. nullptr for an owner without one. */
    ClipEntry **clipboard;
    int32_t *clipboard_count;
};

/* The renders a scheduling pass drops from the queue: those of the document
 * whose page lies outside first..last, whatever their generation. Print
 * renders (generation -1) stay: the print code waits for each of them. */
bool view_host_render_prunable(const WorkerRequest *request, int32_t doc_id, int32_t first_page,
                               int32_t last_page);

/* Calls for a view that may have no host (each does nothing without one). */
void view_host_submit(const ViewHost *host, WorkerRequest *request, bool front);
void view_host_show_error(const ViewHost *host, int32_t doc_id, const char *text);
/* show_link_refusal, or show_error for an owner without it. */
void view_host_show_link_refusal(const ViewHost *host, int32_t doc_id, const char *text);
void view_host_changed(const ViewHost *host, DocView *view, uint32_t what);
/* The owner's view of doc_id, or nullptr (no host, or the view is gone):
 * how a deferred callback finds its view again. */
DocView *view_host_view_by_id(const ViewHost *host, int32_t doc_id);
void view_host_keep_bitmaps_under_budget(const ViewHost *host);
