/* OPTIMIZE: removal passes, font subsetting, image rewriting and a full
 * write with the compacting options; a copy over the document's own file is
 * kept only when it is smaller. */
#include "worker/optimize.h"

#include <stdio.h>

#include "common/file_identity.h"
#include "common/file_write.h"
#include "common/text.h"
#include "worker/engine_call.h"
#include "worker/worker_private.h"

namespace {

/* How deep the action, field and outline walks go. */
constexpr int JS_WALK_DEPTH = 33;

// Each row gives the lossy quality, the resolution above which an image is resampled, and the
// resolution it is brought down to. The threshold is one and a half times the target in each row
// (450 to 300, 225 to 150, 144 to 96), so an image only slightly denser than the target is not
// resampled for a small gain.
constexpr OptimizeImagePreset image_presets[] = {
    {85, 450, 300}, /* high */
    {75, 225, 150}, /* medium */
    {60, 144, 96},  /* low */
};

/* Lossless images keep a lossless encoding; this asks the engine for its
 * strongest one. */
constexpr char LOSSLESS_QUALITY[] = "100";

// Looks only at the action itself, by its /S name. Actions chained behind it through /Next are the
// business of optimize_strip_js_chain. Null or a value that is no dictionary gives false, so
// callers may pass a lookup unchecked.
bool is_js_action(fz_context *ctx, pdf_obj *obj)
{
    return pdf_is_dict(ctx, obj) &&
           pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(S)), PDF_NAME(JavaScript));
}

// Walks siblings in the loop and children by recursion, all sharing one set of mark bits. The bits
// stay set for the whole walk, so an item reached a second time from elsewhere ends that chain
// too.
void strip_js_outline_items(fz_context *ctx, pdf_mark_bits *seen, pdf_obj *first, int depth)
{
    // The top level is depth 0, so levels 0 to 32 are walked and anything nested deeper is left as
    // it is.
    if (depth >= JS_WALK_DEPTH)
        return;
    for (pdf_obj *item = first; pdf_is_dict(ctx, item);
         item = pdf_dict_get(ctx, item, PDF_NAME(Next))) {
        if (pdf_mark_bits_set(ctx, seen, item))
            break; /* a sibling chain that turns back on itself */
        optimize_strip_js_entry(ctx, item, PDF_NAME(A));
        strip_js_outline_items(ctx, seen, pdf_dict_get(ctx, item, PDF_NAME(First)), depth + 1);
    }
}

/* One field of optimize_strip_js_fields, marked while its kids are walked. */
void strip_js_field(fz_context *ctx, pdf_obj *field, int depth)
{
    // Unlike the bits of the outline walk, this mark lasts only while the field's own subtree is
    // walked. It stops cycles, while a field listed under two parents is simply visited twice.
    if (pdf_mark_obj(ctx, field))
        return; /* a kid that leads back to a field above it */
    fz_try(ctx)
    {
        optimize_strip_js_aa(ctx, field);
        optimize_strip_js_entry(ctx, field, PDF_NAME(A));
        optimize_strip_js_fields(ctx, pdf_dict_get(ctx, field, PDF_NAME(Kids)), depth + 1);
    }
    // The mark sits on the object itself, so it must come off even when a step raises; otherwise a
    // later walk would take the field for one already being visited.
    fz_always(ctx) pdf_unmark_obj(ctx, field);
    fz_catch(ctx) fz_rethrow(ctx);
}

// Visits the places where an action can hang: the name tree of document scripts, the open action,
// the additional actions of the catalog, form fields, pages with their annotations, and the
// outline. Other kinds of action stay, with JavaScript cut out of their chains.
void strip_javascript(fz_context *ctx, pdf_document *pdf, pdf_obj *root)
{
    pdf_obj *names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    if (pdf_is_dict(ctx, names))
        pdf_dict_del(ctx, names, PDF_NAME(JavaScript));

    // The open action may also be a destination array or be absent; the chain walk then does
    // nothing, as it enters dictionaries only.
    pdf_obj *open_action = pdf_dict_gets(ctx, root, "OpenAction");
    if (is_js_action(ctx, open_action))
        pdf_dict_dels(ctx, root, "OpenAction");
    else
        optimize_strip_js_chain(ctx, open_action, 0);

    optimize_strip_js_aa(ctx, root);
    optimize_strip_js_fields(ctx, pdf_dict_getp(ctx, root, "AcroForm/Fields"), 0);

    int pages = pdf_count_pages(ctx, pdf);
    for (int i = 0; i < pages; i++) {
        pdf_obj *page = pdf_lookup_page_obj(ctx, pdf, i);
        optimize_strip_js_aa(ctx, page);
        pdf_obj *annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        // A form widget can be both an annotation here and a field in the walk above. The second
        // visit then finds its scripts already gone.
        for (int k = 0; k < pdf_array_len(ctx, annots); k++) {
            pdf_obj *annot = pdf_array_get(ctx, annots, k);
            optimize_strip_js_entry(ctx, annot, PDF_NAME(A));
            optimize_strip_js_aa(ctx, annot);
        }
    }

    optimize_strip_js_outline(ctx, pdf, pdf_dict_getp(ctx, root, "Outlines/First"));
}

/* Deletes key from every page (and, with annot_key, from every entry of each
 * page's /Annots). */
void delete_from_pages(fz_context *ctx, pdf_document *pdf, pdf_obj *key, pdf_obj *annot_key)
{
    int pages = pdf_count_pages(ctx, pdf);
    for (int i = 0; i < pages; i++) {
        pdf_obj *page = pdf_lookup_page_obj(ctx, pdf, i);
        pdf_dict_del(ctx, page, key);
        if (!annot_key)
            continue;
        pdf_obj *annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        for (int k = 0; k < pdf_array_len(ctx, annots); k++)
            pdf_dict_del(ctx, pdf_array_get(ctx, annots, k), annot_key);
    }
}

void rewrite_images(fz_context *ctx, pdf_document *pdf, int32_t preset_index)
{
    OptimizeImagePreset preset = optimize_image_preset(preset_index);
    // The options hold pointers to these texts, not copies, so both buffers must live until
    // pdf_rewrite_images returns.
    char quality[16];
    char lossless_quality[sizeof LOSSLESS_QUALITY];
    snprintf(quality, sizeof quality, "%d", preset.quality);
    snprintf(lossless_quality, sizeof lossless_quality, "%s", LOSSLESS_QUALITY);

    /* Colour and grey alike; bitonal images keep all-zero settings and stay
     * as they are. */
    pdf_image_rewriter_options o = {};
    o.color_lossless_image_subsample_method = FZ_SUBSAMPLE_BICUBIC;
    o.color_lossy_image_subsample_method = FZ_SUBSAMPLE_BICUBIC;
    // With the medium preset, an image shown at 300 dpi exceeds 225 and is brought down towards
    // 150, while one at 200 dpi keeps its pixels.
    o.color_lossless_image_subsample_threshold = preset.threshold_dpi;
    o.color_lossless_image_subsample_to = preset.target_dpi;
    o.color_lossy_image_subsample_threshold = preset.threshold_dpi;
    o.color_lossy_image_subsample_to = preset.target_dpi;
    // Lossless images keep their kind of encoding, as JPEG would add artefacts to line art and
    // screenshots; lossy ones are encoded again as JPEG at the preset's quality.
    o.color_lossless_image_recompress_method = FZ_RECOMPRESS_SAME;
    o.color_lossy_image_recompress_method = FZ_RECOMPRESS_JPEG;
    o.color_lossy_image_recompress_quality = quality;
    o.color_lossless_image_recompress_quality = lossless_quality;
    o.gray_lossless_image_subsample_method = FZ_SUBSAMPLE_BICUBIC;
    o.gray_lossy_image_subsample_method = FZ_SUBSAMPLE_BICUBIC;
    o.gray_lossless_image_subsample_threshold = preset.threshold_dpi;
    o.gray_lossless_image_subsample_to = preset.target_dpi;
    o.gray_lossy_image_subsample_threshold = preset.threshold_dpi;
    o.gray_lossy_image_subsample_to = preset.target_dpi;
    o.gray_lossless_image_recompress_method = FZ_RECOMPRESS_SAME;
    o.gray_lossy_image_recompress_method = FZ_RECOMPRESS_JPEG;
    o.gray_lossy_image_recompress_quality = quality;
    o.gray_lossless_image_recompress_quality = lossless_quality;
    pdf_rewrite_images(ctx, pdf, &o);
}

/* Writes the optimised document into the open file fd (at file); the
 * translated error (owned) when a pass or the write raises, naming target,
 * the file the user knows; else null. */
char *write_optimized(pdf_document *pdf, const OptimizeOptions &options, int fd,
                      const char *file, const char *target)
{
    fz_context *ctx = worker_ctx();
    // An engine error inside the passes comes back as a message instead of unwinding through this
    // function. The write is tried only when there is none, so a half-prepared document is never
    // written.
    g_autofree char *failure = engine_call_failure(ctx, [&] {
        optimize_prepare(ctx, pdf, options);
    });
    if (!failure) {
        pdf_write_options w = optimize_write_options(options);
        failure = worker_write_pdf(ctx, pdf, fd, file, &w);
    }
    if (!failure)
        return nullptr;
    // A recognised file fault gets its own sentence about the target; any other message is quoted
    // behind a general one.
    FileFault fault = file_fault_of_message(failure);
    if (fault == FileFault::other)
        return g_strdup_printf(_("unable to optimize the document: %s"), failure);
    return worker_side_fault_sentence(file, target, fault, nullptr);
}

/* The document's own file is replaced only by a smaller copy; either way
 * the document is opened again, its memory changed by the passes. */
void optimize_in_place(int32_t doc_id, const char *path, fz_document *doc, pdf_document *pdf,
                       const OptimizeOptions &options, WorkerResult *r)
{
    WorkerRewrite rw;
    if (!worker_rewrite_begin(doc_id, path, &rw, r))
        return;
    r->error = write_optimized(pdf, options, rw.temp.fd, rw.temp.path, rw.file);
    struct stat st;
    bool sized = !r->error && fstat(rw.temp.fd, &st) == 0;
    // The copy must be strictly smaller: against an old size of 1000 bytes, 999 replaces the file
    // and 1000 does not. An old size of 0, set when the size could not be read, therefore never
    // leads to a replacement.
    if (sized && st.st_size > 0 && st.st_size < r->old_size) {
        r->new_size = st.st_size;
        worker_rewrite_commit(&rw, doc, pdf, r);
        return;
    }
    // An error and "not smaller" exclude each other in the result.
    r->not_smaller = r->error ? 0 : 1;
    worker_rewrite_abandon(&rw, doc, r);
}

/* A separate file is written beside its name and then takes it, so that a
 * failed write leaves a file already there as it was. */
void optimize_to_copy(int32_t doc_id, const char *path, fz_document *doc, pdf_document *pdf,
                      const OptimizeOptions &options, const char *output, WorkerResult *r)
{
    r->error = worker_write_beside(output, path, [&](int fd, const char *temp, const char *target) {
        return write_optimized(pdf, options, fd, temp, target);
    });
    if (!r->error) {
        int64_t size = 0;
        r->new_size = file_size(output, &size) ? size : 0;
        r->output_path = g_strdup(output);
    }
    // Needed after a failure as well, since the passes may already have changed the document in
    // memory.
    worker_reopen(doc_id, path, doc);
}

} // namespace

OptimizeImagePreset optimize_image_preset(int32_t preset)
{
    // Any value other than 0 and 2 selects the medium row, so an out-of-range number such as 7 or
    // -1 never indexes past the table.
    return preset == 0 ? image_presets[0] : preset == 2 ? image_presets[2] : image_presets[1];
}

pdf_write_options optimize_write_options(const OptimizeOptions &options)
{
    pdf_write_options w = pdf_default_write_options;
    // Collecting unused objects needs a complete rewrite; an incremental save would append to the
    // old content and make the file larger.
    w.do_incremental = 0;
    // Level 4 is the engine's strongest: besides dropping unreferenced objects and compacting the
    // numbering, it merges duplicate objects and streams.
    w.do_garbage = options.garbage ? 4 : 0;
    if (options.compress)
        w.do_compress = w.do_compress_images = w.do_compress_fonts = 1;
    w.do_use_objstms = options.object_streams ? 1 : 0;
    w.do_clean = options.clean ? 1 : 0;
    w.do_preserve_metadata = 1;
    return w;
}

// Follows /Next from an action that the caller has already found not to be JavaScript; the first
// action itself is not tested here. The depth limit also ends a chain that loops back on itself.
void optimize_strip_js_chain(fz_context *ctx, pdf_obj *action, int depth)
{
    while (depth < JS_WALK_DEPTH && pdf_is_dict(ctx, action)) {
        pdf_obj *next = pdf_dict_get(ctx, action, PDF_NAME(Next));
        depth++;
        if (pdf_is_dict(ctx, next)) {
            if (is_js_action(ctx, next)) {
                // Cutting the link drops everything behind the script too: a chain of GoTo,
                // JavaScript, URI becomes GoTo alone.
                pdf_dict_del(ctx, action, PDF_NAME(Next));
                return;
            }
            action = next;
            continue;
        }
        if (pdf_is_array(ctx, next)) {
            // Backwards, because deleting an element shifts those after it, which have been dealt
            // with by then. Elements that stay are walked with the depth already raised, so nested
            // arrays count towards the same limit.
            for (int i = pdf_array_len(ctx, next) - 1; i >= 0; i--) {
                pdf_obj *element = pdf_array_get(ctx, next, i);
                if (is_js_action(ctx, element))
                    pdf_array_delete(ctx, next, i);
                else
                    optimize_strip_js_chain(ctx, element, depth);
            }
            if (pdf_array_len(ctx, next) == 0)
                pdf_dict_del(ctx, action, PDF_NAME(Next));
        }
        return;
    }
}

// Removes the whole entry when its value is a JavaScript action, and otherwise keeps the value and
// cleans the chain behind it.
void optimize_strip_js_entry(fz_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    if (is_js_action(ctx, value))
        pdf_dict_del(ctx, dict, key);
    else if (value)
        optimize_strip_js_chain(ctx, value, 0);
}

void optimize_strip_js_aa(fz_context *ctx, pdf_obj *object)
{
    pdf_obj *aa = pdf_dict_get(ctx, object, PDF_NAME(AA));
    if (!pdf_is_dict(ctx, aa))
        return;
    // From the end, since the call may delete the entry at i, and a removal must not make the loop
    // skip one it has yet to see.
    for (int i = pdf_dict_len(ctx, aa) - 1; i >= 0; i--)
        optimize_strip_js_entry(ctx, aa, pdf_dict_get_key(ctx, aa, i));
    if (pdf_dict_len(ctx, aa) == 0)
        pdf_dict_del(ctx, object, PDF_NAME(AA));
}

void optimize_strip_js_fields(fz_context *ctx, pdf_obj *fields, int depth)
{
    if (depth >= JS_WALK_DEPTH)
        return;
    // A field without /Kids arrives here as null, whose length is 0, and that ends the recursion
    // with strip_js_field.
    for (int i = 0; i < pdf_array_len(ctx, fields); i++)
        strip_js_field(ctx, pdf_array_get(ctx, fields, i), depth);
}

void optimize_strip_js_outline(fz_context *ctx, pdf_document *pdf, pdf_obj *first)
{
    if (!pdf_is_dict(ctx, first))
        return;
    pdf_mark_bits *seen = pdf_new_mark_bits(ctx, pdf);
    fz_try(ctx) strip_js_outline_items(ctx, seen, first, 0);
    fz_always(ctx) pdf_drop_mark_bits(ctx, seen);
    fz_catch(ctx) fz_rethrow(ctx);
}

// The removals only unlink entries; the objects behind them are discarded by the garbage option
// when the file is written. They come before the font and image passes, which then work on what is
// left.
void optimize_prepare(fz_context *ctx, pdf_document *pdf, const OptimizeOptions &options)
{
    pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
    if (options.drop_javascript)
        strip_javascript(ctx, pdf, root);
    if (options.drop_metadata)
        pdf_dict_del(ctx, root, PDF_NAME(Metadata));
    if (options.drop_thumbnails)
        delete_from_pages(ctx, pdf, PDF_NAME(Thumb), nullptr);
    if (options.drop_structure) {
        pdf_dict_del(ctx, root, PDF_NAME(StructTreeRoot));
        pdf_dict_dels(ctx, root, "MarkInfo");
        // These keys are indexes into the structure tree just removed, held by pages and by
        // annotations respectively, and would point at nothing.
        delete_from_pages(ctx, pdf, PDF_NAME(StructParents), PDF_NAME(StructParent));
    }
    if (options.drop_attachments) {
        pdf_obj *names = pdf_dict_get(ctx, root, PDF_NAME(Names));
        if (pdf_is_dict(ctx, names))
            pdf_dict_del(ctx, names, PDF_NAME(EmbeddedFiles));
        pdf_dict_del(ctx, root, PDF_NAME(AF));
    }
    // A page count of 0 with no list means the whole document.
    if (options.subset_fonts)
        pdf_subset_fonts(ctx, pdf, 0, nullptr);
    if (options.images)
        rewrite_images(ctx, pdf, options.image_preset);
}

void worker_handle_optimize(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *r = worker_result_new(WORKER_RESULT_OPTIMIZE, request->doc_id);
    // Read from the request first, so that the result carries a size even when the document is
    // gone or is no PDF; the size of the entry's own file replaces it below.
    if (!file_size(request->path, &r->old_size))
        r->old_size = 0;

    const WorkerDoc *entry = worker_doc_entry(request->doc_id);
    pdf_document *pdf = doc ? pdf_specifics(ctx, doc) : nullptr;
    if (!entry || !doc) {
        r->error = g_strdup(_("document no longer open"));
    } else if (!pdf) {
        r->error = g_strdup(_("only PDF files can be optimized"));
    } else {
        /* The file the engine reads; the entry goes with the reopen. */
        g_autofree char *path = g_strdup(entry->path);
        if (!file_size(path, &r->old_size))
            r->old_size = 0;
        const char *output = request->output_path;
        /* Another spelling of the document's own file is still that file. */
        if (!output || !*output || file_same(output, path))
            optimize_in_place(request->doc_id, path, doc, pdf, request->optimize, r);
        else if (worker_own_file_readable(request->doc_id, r))
            optimize_to_copy(request->doc_id, path, doc, pdf, request->optimize, output, r);
    }
    worker_post_result(r);
}
