/* OPTIMIZE: a PDF made smaller. The chosen kinds of content are removed from
 * the document in memory, fonts subset and images rewritten when asked, and
 * the document written in full with garbage collection, compression, object
 * streams and content cleaning; then it is opened again from its own file.
 * Worker thread (or any thread with an engine context of its own). */
#pragma once

#include <mupdf/pdf.h>

#include "worker/requests.h"

/* The handler of OPTIMIZE: writes the optimised document to the request's
 * output_path, or in place of the document's own file (no output_path, or
 * one naming that same file) when it is smaller; reopens the document and
 * posts one OPTIMIZE result after the reopen's OPEN result. */
void worker_handle_optimize(const WorkerRequest *request, fz_document *doc);

/* The image settings of a preset: JPEG quality, the resolution above which
 * images are downsampled and the resolution they are downsampled to. Any
 * value other than 0 (high) and 2 (low) is medium. */
struct OptimizeImagePreset {
    int quality;
    int threshold_dpi;
    int target_dpi;
};
OptimizeImagePreset optimize_image_preset(int32_t preset);

/* The write options of an optimised file. */
pdf_write_options optimize_write_options(const OptimizeOptions &options);

/* The removal, font and image passes, on the document in memory. Raises. */
void optimize_prepare(fz_context *ctx, pdf_document *pdf, const OptimizeOptions &options);

/* The JavaScript passes. An action is a JavaScript action when it is a
 * dictionary whose /S is /JavaScript; every walk stops 33 levels deep. */
/* Removes the JavaScript actions of the /Next chain of an action. */
void optimize_strip_js_chain(fz_context *ctx, pdf_obj *action, int depth);
/* Removes the action under key when it is JavaScript, else cleans its chain. */
void optimize_strip_js_entry(fz_context *ctx, pdf_obj *dict, pdf_obj *key);
/* The same for every trigger of the object's /AA, which goes when emptied. */
void optimize_strip_js_aa(fz_context *ctx, pdf_obj *object);
/* The actions of a form field array and its /Kids; a field met again below
 * itself is skipped. */
void optimize_strip_js_fields(fz_context *ctx, pdf_obj *fields, int depth);
/* The /A actions of the outline items from first on, their siblings and
 * children; an item met twice is walked once. */
void optimize_strip_js_outline(fz_context *ctx, pdf_document *pdf, pdf_obj *first);
