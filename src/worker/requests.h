/* The two records that carry all traffic between the user interface and the
 * document worker. Each is flat: a kind uses its own fields and leaves the
 * others zero. Both are allocated zero-filled with the GLib allocator. */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "worker/records.h"

enum WorkerRequestKind : int32_t {
    OPEN = 0,
    RENDER = 1,
    SEARCH = 2,
    SELECT = 3,
    TEXT_RECTS = 4,
    COPY = 5,
    IMAGE_RECTS = 6,
    EXTRACT_IMAGE = 7,
    EXTRACT_EXIF = 8,
    METADATA = 9,
    SAVE_ANNOTATIONS = 10,
    FLATTEN_ANNOTATIONS = 11,
    FORM_JS_EVENT = 12,
    SET_PASSWORD = 13,
    EXTRACT_SOURCE = 14,
    SAVE_SOURCE = 15,
    RESOLVE_DEST = 16,
    VERIFY_SIGNATURES = 17,
    OPTIMIZE = 18,
    CHECK_OWNER_PASSWORD = 19,
    CLOSE = 20,
    QUIT = 21,
};

enum WorkerResultKind : int32_t {
    WORKER_RESULT_OPEN = 0,
    WORKER_RESULT_OPEN_PROGRESS = 1,
    WORKER_RESULT_RENDER = 2,
    WORKER_RESULT_SEARCH_HITS = 3,
    WORKER_RESULT_SEARCH_PROGRESS = 4,
    WORKER_RESULT_SELECT = 5,
    WORKER_RESULT_TEXT_RECTS = 6,
    WORKER_RESULT_COPY = 7,
    WORKER_RESULT_IMAGE_RECTS = 8,
    WORKER_RESULT_IMAGE = 9,
    WORKER_RESULT_EXIF = 10,
    WORKER_RESULT_METADATA = 11,
    WORKER_RESULT_SAVE = 12,
    WORKER_RESULT_MODEL3D = 13,
    WORKER_RESULT_FORM_EVENT = 14,
    WORKER_RESULT_PASSWORD = 15,
    WORKER_RESULT_SOURCE_PROGRESS = 16,
    WORKER_RESULT_SOURCE = 17,
    WORKER_RESULT_SOURCE_SAVED = 18,
    WORKER_RESULT_DEST = 19,
    WORKER_RESULT_SIGNATURES = 20,
    WORKER_RESULT_OPTIMIZE = 21,
    WORKER_RESULT_OWNER_PASSWORD = 22,
};

/* The options of a text search, each 0 or 1: matching case, the text as a
 * regular expression, whole words only (for plain text), and, for a view's
 * own search, the contents of notes and the values of form fields too (the
 * worker searches page text only and ignores those two). */
struct SearchOptions {
    int32_t case_sensitive;
    int32_t use_regex;
    int32_t whole_word;
    int32_t notes;
    int32_t forms;
};

/* The matches a SEARCH keeps over the whole document, far more than real
 * text gives; a search that finds more stops there and says so in its end
 * (WorkerResult.hits_capped). */
constexpr int32_t SEARCH_HIT_LIMIT = 1000000;

struct WorkerRequest {
    WorkerRequestKind kind;
    int32_t doc_id;
    char *path;
    char *password;
    char *dest;
    int32_t page;
    float zoom;
    int32_t rotation;
    int32_t generation;           /* -1 marks a print render */
    int32_t region;               /* RENDER: only the device pixels x0, y0 .. x1, y1 of
                                     the page's bitmap at zoom, from its top-left corner */
    int32_t *hidden_objnums;
    int32_t hidden_count;
    char *search_text;
    int32_t search_id;
    SearchOptions search_options;
    double x0, y0, x1, y1;
    int32_t select_serial;
    int32_t snap;
    int32_t image_index;
    int32_t to_clipboard;
    InkItem *inks;
    int32_t ink_count;
    MarkupItem *markups;
    int32_t markup_count;
    BoxItem *boxes;
    int32_t box_count;
    FormValue *form_values;
    int32_t form_value_count;
    int32_t *deleted_objnums;
    int32_t deleted_count;
    WatermarkSpec *watermark;
    int32_t current_page;
    int32_t save_as;
    int32_t allow_rewrite;
    char *target_path;
    OptimizeOptions optimize;
    char *output_path; /* OPTIMIZE, SAVE_SOURCE: a separate file to write (null: in place) */
    char *new_password;
    char *trust_dir;
    SourceEdit *source_edits;
    int32_t source_edit_count;
    int32_t yields; /* times the worker queued it again for other documents' requests */
    /* SEARCH queued again: the page it goes on from and the hits found before */
    int32_t resume_page;
    int32_t resume_hits;
    /* OPEN: the file is first cut back to its length before an update added
     * to its end that did not finish (the document is closed first when open) */
    int32_t cut_back;
    /* OPEN: the document is read again from its file, changed meanwhile (the
     * answer is marked reopened) */
    int32_t reopen;
};

/* A field value changed by a form event. */
struct FormUpdate {
    int32_t page;
    int32_t field_index;
    char *name;
    char *value;
};

/* The data of a loaded 3D-model item, or the error that loading met. */
struct Model3DData {
    char *error;
    char *name;
    char *format;
    guint8 *data;
    gsize data_size;
    double view[6];
};

/* Why an OPEN failed, where the shell has words of its own for it. */
enum OpenFailure : int32_t {
    OPEN_FAILURE_ENGINE = 0,      /* the engine's message (the result's error) says it */
    OPEN_FAILURE_NOT_PDF = 1,     /* a PDF by its name, empty or without a PDF header */
    OPEN_FAILURE_CERTIFICATE = 2, /* encrypted for certificate holders */
};

struct WorkerResult {
    WorkerResultKind kind;
    int32_t doc_id;
    char *error;
    char *warning; /* beside no error: what a write that took left to tell (a side file
                      that could not be removed); OPEN: why a cut-back asked for failed */
    int32_t cancelled; /* the engine's work was stopped as no longer wanted: no data, no error */

    /* OPEN */
    int32_t doc_kind;
    int32_t page_count;
    char *file_name;
    int32_t needs_password;
    int32_t wrong_password;
    /* a PasswordPrep (common/password_prep.h): why the preparation refused the
     * wrong password of a document that prepares passwords; 0 otherwise */
    int32_t password_refusal;
    int32_t reopened;
    int32_t encrypted;
    int32_t restricted; /* permissions not all granted, opened without owner rights */
    double *widths;
    double *heights;
    LinkInfo **links;
    int32_t *link_counts;
    Model3DItem **models;
    int32_t *model_counts;
    FormWidget **form_fields;
    int32_t *form_field_counts;
    InkItem **inks;
    int32_t *ink_counts;
    MarkupItem **markups;
    int32_t *markup_counts;
    BoxItem **boxes;
    int32_t *box_counts;
    OutlineItem **outline;
    int32_t outline_count;
    int32_t *unreadable_pages; /* pages that could not be loaded, ascending; each keeps
                                  the size of the page before it (US Letter for the first) */
    int32_t unreadable_count;
    int32_t open_failure; /* OpenFailure, beside an error */
    int32_t repaired;     /* the engine repaired the file's damaged structure */
    char **left_files;    /* side files interrupted saves left in the file's folder:
                             their paths, null-terminated (null: none) */
    int64_t unfinished_append; /* the file's length before an update added to its end
                                  that did not finish (0: none) */
    int32_t cut_back; /* the file was cut back before this open: it is no longer what
                         other documents open from it read */
    char *kept_backup; /* the backup of a write into the file that did not finish, its
                          former content (null: none); never among left_files */

    /* OPEN, DEST */
    int32_t dest_page;
    double dest_y;
    double dest_zoom;

    /* OPEN_PROGRESS */
    int32_t percent;

    /* RENDER */
    int32_t generation;
    int32_t page;
    guint8 *pixels; /* a pixel buffer (common/pixel_buffer.h) */
    int32_t width, height, stride;
    float zoom;     /* as asked */
    int32_t region; /* a region render: its pixels lie at region_x, region_y of the page */
    int32_t region_x, region_y;
    int32_t too_large; /* the engine's memory budget could not hold what the page needs:
                          its bitmap (RENDER), or its text (SEARCH_HITS of a page,
                          SELECT, TEXT_RECTS, COPY) */

    /* SEARCH_HITS, SEARCH_PROGRESS */
    int32_t search_id;
    SearchHit *hits;
    int32_t hit_count;
    PageRect *hit_pieces; /* the pieces of the hits that run over several lines */
    int32_t hit_piece_count;
    int32_t total_hits;
    int32_t hits_capped; /* the end: more matches lie beyond the hits the search keeps */
    int32_t search_percent;
    int32_t pages_done;
    int32_t page_total;

    /* SELECT */
    int32_t select_serial;
    PageRect *select_rects;
    int32_t select_count;
    int32_t snapped;
    double snap_x0, snap_y0, snap_x1, snap_y1;

    /* IMAGE_RECTS, IMAGE, EXIF, TEXT_RECTS, COPY */
    PageRect *image_rects;
    int32_t image_rect_count;
    int32_t image_index;
    PageRect *text_rects;
    int32_t text_rect_count;
    char *text;
    guint8 *png;
    int64_t png_size;
    int32_t to_clipboard;
    int32_t image_jpeg; /* png holds the image's own JPEG file, not a PNG */

    /* METADATA, EXIF */
    char **meta_labels;
    char **meta_values;
    int32_t meta_count;
    char **exif_labels;
    char **exif_values;
    int32_t exif_count;

    /* SAVE, PASSWORD, OPTIMIZE */
    int32_t save_as;
    int32_t flatten;
    int32_t offer_save_as;
    int32_t removed;
    char *target_path;
    int64_t old_size;
    int64_t new_size;
    int32_t not_smaller;
    char *output_path;

    /* SAVE: whether the document's own file took the edits, and the items the
     * view keeps pending after a reopen replaced its items (those not written
     * to its own file) */
    int32_t saved_in_place;
    InkItem *kept_inks;
    int32_t kept_ink_count;
    MarkupItem *kept_markups;
    int32_t kept_markup_count;
    BoxItem *kept_boxes;
    int32_t kept_box_count;

    /* OWNER_PASSWORD: whether the request's password gives owner rights */
    int32_t owner_matched;

    /* SIGNATURES */
    SignatureResult *signatures;
    int32_t signature_count;

    /* MODEL3D */
    int32_t model_item;
    Model3DData model_data;

    /* FORM_EVENT */
    int32_t form_page;
    int32_t form_field;
    int32_t form_focus;
    char *form_text;
    FormUpdate *form_updates;
    int32_t form_update_count;
    char *form_alert;

    /* SOURCE_PROGRESS, SOURCE, SOURCE_SAVED */
    int32_t source_percent;
    char *source_text;
    SourceSpan *spans;
    int32_t span_count;
    int32_t saved;
    int32_t bad_objnum;
    /* SOURCE_SAVED: the line of the refused object's text (from 1, the line
     * after its "obj" line) where the fault lies; 0 when not known. */
    int32_t bad_line;
};

WorkerRequest *worker_request_new(WorkerRequestKind kind, int32_t doc_id);
WorkerResult *worker_result_new(WorkerResultKind kind, int32_t doc_id);

/* The name of a request kind ("OPEN" ...), "?" for any other value. */
const char *worker_request_kind_name(int32_t kind);

void worker_request_free(WorkerRequest *request);
/* Destroy-notify form for containers of requests. */
void worker_request_free_notify(gpointer request);
void worker_watermark_free(WatermarkSpec *spec);

void worker_result_free(WorkerResult *result);

/* Sub-frees of the per-page sets of an OPEN result. Each tolerates NULL and
 * leaves its fields NULL, so a second call does nothing. */
void worker_result_free_links(WorkerResult *result);
void worker_result_free_models(WorkerResult *result);
void worker_result_free_form_fields(WorkerResult *result);
void worker_result_free_boxes(WorkerResult *result);
void worker_result_free_inks(WorkerResult *result);
void worker_result_free_markups(WorkerResult *result);
void worker_result_free_form_event(WorkerResult *result);
/* Frees the page sizes, every per-page set and the outline of an OPEN result
 * and sets its page count to 0; a second call does nothing. */
void worker_result_clear_open(WorkerResult *result);
