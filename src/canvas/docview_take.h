/* Worker results taken into a document view. Each docview_take_* function
 * changes the view by one result (taking over the fields it keeps, so the
 * result stays freeable) and answers what happened; the view's owner does the
 * rest (error bar, labels, bars, dialogs). Main thread only. */
#pragma once

#include <stdint.h>

#include "worker/requests.h"

struct DocView;

/* What taking a result did to the view. */
enum DocTaken : int32_t {
    DOC_TAKEN_DROPPED = 0,          /* stale, out of range or not applicable: no change */
    DOC_TAKEN_APPLIED = 1,          /* the view took the result */
    DOC_TAKEN_FAILED = 2,           /* the result's error text is the owner's to show */
    DOC_TAKEN_NEEDS_PASSWORD = 3,   /* an open of a locked document */
    DOC_TAKEN_FINISHED = 4,         /* the end of a search */
    DOC_TAKEN_DEST_MISSING = 5,     /* the destination of a link is not in the document */
    DOC_TAKEN_OPEN_PROTECT_BAR = 6, /* signatures: the owner opens the protect bar */
};

/* The open-zoom setting: how a freshly opened document is scaled. */
enum OpenZoom : int32_t { OPEN_ZOOM_FIT_WIDTH = 0, OPEN_ZOOM_FIT_PAGE = 1, OPEN_ZOOM_100 = 2 };

/* The scale a freshly opened document starts at, from the open-zoom setting,
 * the window's initial width and the first page's width (0 without pages). */
float dispatch_opening_zoom(int32_t open_zoom, int32_t default_width, int32_t page_count,
                            double first_page_width);

struct DocOpenTaken {
    DocTaken outcome;  /* APPLIED, FAILED or NEEDS_PASSWORD */
    bool dest_missing; /* the view's link destination was not found */
};

/* An OPEN result: a failure (marked open_failed) or a locked document leaves
 * the view unloaded; otherwise the pages (marking those the worker could not
 * load), annotation items, outline, scale (open_zoom and default_width for a
 * first open, the old scale after a reopen) and scroll position are set, the
 * view's link destination is applied once and the first pages are
 * scheduled. */
DocOpenTaken docview_take_open(DocView *view, WorkerResult *result, OpenZoom open_zoom,
                               int32_t default_width);

/* A RENDER result of the view's document: clears the page's request marks,
 * drops a stale generation, answers FAILED for an error (DROPPED for a page
 * the open could not load: the open named it already), refuses pixels whose
 * size or stride do not fit, and otherwise stores the pixels (moved out of the
 * result) and schedules further pages. */
DocTaken docview_take_render(DocView *view, WorkerResult *result);

/* SEARCH_HITS of the view's current search: the hits of one page (APPLIED,
 * the first becomes current when none is) or the end (FINISHED, the total
 * set and the first hit made current). */
DocTaken docview_take_search_hits(DocView *view, WorkerResult *result);

/* SELECT of the current gesture on its page: the selection rectangles and the
 * snapped end points. */
DocTaken docview_take_select(DocView *view, WorkerResult *result);

/* TEXT_RECTS and IMAGE_RECTS of a page: the slot's rectangles, known now; a
 * page menu that waited for the image rectangles opens. */
DocTaken docview_take_text_rects(DocView *view, WorkerResult *result);
DocTaken docview_take_image_rects(DocView *view, WorkerResult *result);

/* DEST of a link: DEST_MISSING for a page outside the document, else the
 * view goes there (at the destination's zoom when it has one). */
DocTaken docview_take_dest(DocView *view, WorkerResult *result);

/* SIGNATURES: the view's validation results, none selected. Answers
 * OPEN_PROTECT_BAR (and marks the view) the first time results arrive for a
 * view that is current and shows no bar. */
DocTaken docview_take_signatures(DocView *view, WorkerResult *result, bool current);
/* Whether the protect bar is due to open by itself for the view as it is
 * shown: it has signature results, no bar is open in it and the bar has not
 * opened by itself for it before. When due, the view records that it did. */
bool docview_claim_signature_bar(DocView *view);

/* SAVE: first the items the worker kept pending (after a reopen) join the
 * view's lists again and, when the document's own file was written, the
 * list of deleted annotations is emptied. Then FAILED for an error, DROPPED
 * for a Save As, else APPLIED: the marks of unsaved changes are cleared and,
 * unless the annotations were embedded, the undo history and the watermark
 * go; the watermark is handed to release. */
DocTaken docview_take_save(DocView *view, WorkerResult *result,
                           void (*release)(WatermarkSpec *watermark));

/* The optional 3D module's calls for an updated item. */
struct DocModelHooks {
    void (*updated)(Model3DItem *item);
    void *(*entry_new)(DocView *view, Model3DItem *item);
    void (*entry_free)(void *entry);
};

/* MODEL3D: the item takes the loaded data or the error; the module is told,
 * and outside Protected Mode the item is queued for loading. */
DocTaken docview_take_model3d(DocView *view, WorkerResult *result, const DocModelHooks *hooks);

/* FORM_EVENT: a focus is recorded, a text and the updates whose pages exist
 * go to apply (the optional form module). The alert is the owner's. */
DocTaken docview_take_form_event(DocView *view, WorkerResult *result,
                                 void (*apply)(DocView *view, int32_t page, int32_t field,
                                               const char *text));
