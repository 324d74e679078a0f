/*
 * Writes the annotation edits of a request into an open PDF through the MuPDF engine and saves the
 * result. worker_handle_save_annotations lets write_edits delete, move, write, watermark and
 * flatten in that order, then picks a way of saving and may read the document again from its file.
 * The writers note a fate per item in Fates and counts in Tally; after a reopen the fates decide
 * which items are copied back for the view to keep pending. An engine error in a single item or
 * page is reported and passed over, so the remaining ones are still tried.
 */
#include "worker/annotsave.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include "common/color.h"
#include "common/file_write.h"
#include "common/text.h"
#include "worker/annot_turn.h"
#include "worker/appear.h"
#include "worker/engine_call.h"
#include "worker/watermark.h"
#include "worker/worker_private.h"

namespace {

/* What became of one item of the request. */
enum class ItemFate : uint8_t {
    // This has to stay the first enumerator: the fate arrays come from g_new0, so an item that no
    // step touches reads as value 0.
    not_pending, /* unchanged item of the document, or nothing to write */
    written,
    failed,
};

/* The fates of the three item lists, indexed like the request's lists. */
struct Fates {
    ItemFate *inks;
    ItemFate *markups;
    ItemFate *boxes;
};

/* What the steps changed in the document in memory. */
struct Tally {
    int32_t deleted;
    int32_t items;   /* ink, markup and box annotations written */
    int32_t watermarked;
    int32_t flattened;
    int32_t failed;  /* pending items that could not be written */
};

// flattenable tests bit n for annotation type n, so the mask is tied to the engine's numbering of
// the enum.
constexpr uint32_t flattened_types = 0x200effd; /* bits of enum pdf_annot_type */
constexpr int annot_flag_hidden = 2;
constexpr int annot_flag_no_view = 32;

// A stroke needs two points to count at all; a shorter one is neither written nor reported as
// failed. write_inks, request_pending and mark_all_unwritten share this test and have to agree on
// it, or an item would be lost or kept without cause.
bool ink_pending(const InkItem &item)
{
    return item.points && item.point_count >= 2 && (!item.from_document || item.modified);
}

template <typename Item>
bool item_pending(const Item &item)
{
    return !item.from_document || item.modified;
}

void rgb_of(double r, double g, double b, float rgb[3])
{
    rgb[0] = (float)r;
    rgb[1] = (float)g;
    rgb[2] = (float)b;
}

fz_rect rect_of(const PageRect &r)
{
    return fz_make_rect((float)r.x0, (float)r.y0, (float)r.x1, (float)r.y1);
}

/* The annotation of a loaded page with an object number, or null (borrowed). */
pdf_annot *find_annot(fz_context *ctx, pdf_page *page, int32_t objnum)
{
    // The annotation belongs to the page, so callers use it only while the page is loaded and do
    // not drop it.
    for (pdf_annot *a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a))
        if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == objnum)
            return a;
    return nullptr;
}

bool array_lists(fz_context *ctx, pdf_obj *array, int32_t objnum)
{
    int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n; i++)
        if (pdf_to_num(ctx, pdf_array_get(ctx, array, i)) == objnum)
            return true;
    return false;
}

void array_remove_first(fz_context *ctx, pdf_obj *array, int32_t objnum)
{
    int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n; i++)
        if (pdf_to_num(ctx, pdf_array_get(ctx, array, i)) == objnum) {
            // The deletion shifts the later entries and makes n too large, so the loop must not go
            // on after it.
            pdf_array_delete(ctx, array, i);
            return;
        }
}

/* Points as the engine's point records; g_free. */
fz_point *engine_points(const float *xy, int32_t count)
{
    // g_new answers null for a count of 0; one record is allocated at least, so the result is
    // never null.
    fz_point *points = g_new(fz_point, count > 0 ? count : 1);
    for (int32_t i = 0; i < count; i++)
        points[i] = fz_make_point(xy[2 * i], xy[2 * i + 1]);
    return points;
}

} // namespace

/* ---- page annotation arrays and moves ---- */

pdf_obj *annotsave_page_annots(fz_context *ctx, pdf_document *doc, pdf_obj *page_obj, int create)
{
    pdf_obj *annots = pdf_dict_get(ctx, page_obj, PDF_NAME(Annots));
    if (!create)
        return pdf_is_array(ctx, annots) ? annots : nullptr;
    if (!pdf_is_array(ctx, annots))
        return pdf_dict_put_array(ctx, page_obj, PDF_NAME(Annots), 4);
    // An indirect array can be listed by more than one page. The page gets a direct copy of its
    // own, so that an insertion or deletion here does not show up on another page. The copy is
    // what the page lists from now on, so an array pointer fetched earlier is stale after this
    // call.
    if (pdf_is_indirect(ctx, annots)) {
        pdf_obj *copy = pdf_copy_array(ctx, annots);
        pdf_dict_put_drop(ctx, page_obj, PDF_NAME(Annots), copy);
        return copy;
    }
    (void)doc;
    return annots;
}

// Answers 1 when the annotation was moved, 0 when the target page already lists it, and -1 when a
// number is out of range or no page lists it. Only the page arrays and the /P entries change; the
// annotation keeps its object number, so later lookups by that number still find it. Engine errors
// are raised to the caller.
int32_t annotsave_move_annot(fz_context *ctx, pdf_document *doc, int32_t objnum, int32_t target,
                             int32_t *from_page)
{
    int count = pdf_count_pages(ctx, doc);
    if (objnum <= 0 || target < 0 || target >= count)
        return -1;
    pdf_obj *target_obj = pdf_lookup_page_obj(ctx, doc, target);
    pdf_obj *target_annots = annotsave_page_annots(ctx, doc, target_obj, 0);
    // Checked before the search, so that a repeated call changes nothing: strokes that share one
    // Ink annotation each ask for a move, and after the first the others for the same page end
    // here with 0.
    if (target_annots && array_lists(ctx, target_annots, objnum))
        return 0;
    for (int p = 0; p < count; p++) {
        if (p == target)
            continue;
        pdf_obj *page_obj = pdf_lookup_page_obj(ctx, doc, p);
        pdf_obj *annots = annotsave_page_annots(ctx, doc, page_obj, 0);
        if (!annots || !array_lists(ctx, annots, objnum))
            continue;
        // fz_try is built on setjmp, so locals set inside the block and read in fz_always have to
        // be volatile to keep their value after an error. Both start as null, so the drops work
        // however far the block came.
        pdf_obj *volatile annot = nullptr;
        pdf_obj *volatile popup = nullptr;
        fz_try(ctx)
        {
            // Fetched again with create set, because the page's array may be replaced by a copy,
            // and that copy is the one to edit.
            annots = annotsave_page_annots(ctx, doc, page_obj, 1);
            for (int i = 0; i < pdf_array_len(ctx, annots); i++)
                if (pdf_to_num(ctx, pdf_array_get(ctx, annots, i)) == objnum) {
                    // An own reference is taken first, since the array gives up its reference when
                    // the entry is deleted.
                    annot = pdf_keep_obj(ctx, pdf_array_get(ctx, annots, i));
                    pdf_array_delete(ctx, annots, i);
                    break;
                }
            // A popup is an annotation of its own in the page's array, so it has to travel with
            // its parent or it would stay behind on the old page.
            popup = pdf_keep_obj(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Popup)));
            if (popup)
                array_remove_first(ctx, annots, pdf_to_num(ctx, popup));
            pdf_obj *dest = annotsave_page_annots(ctx, doc, target_obj, 1);
            pdf_array_push(ctx, dest, annot);
            if (popup && !array_lists(ctx, dest, pdf_to_num(ctx, popup)))
                pdf_array_push(ctx, dest, popup);
            // /P names the page an annotation belongs to and has to agree with the array that now
            // lists it. For the popup it is changed only where it is present.
            pdf_dict_put(ctx, annot, PDF_NAME(P), target_obj);
            if (popup && pdf_dict_get(ctx, popup, PDF_NAME(P)))
                pdf_dict_put(ctx, popup, PDF_NAME(P), target_obj);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, annot);
            pdf_drop_obj(ctx, popup);
        }
        fz_catch(ctx) fz_rethrow(ctx);
        if (from_page)
            *from_page = p;
        return 1;
    }
    return -1;
}

// Turns an engine error into -1, the same answer as for an annotation that was not found, so that
// move_items can go on with its next item. If the annotation did not arrive on the item's page,
// the writer's lookup there fails and the item is counted as failed at that point.
int32_t annotsave_move_annot_guarded(fz_context *ctx, pdf_document *doc, int32_t objnum,
                                     int32_t target, int32_t *from_page)
{
    volatile int32_t moved = -1;
    fz_try(ctx) moved = annotsave_move_annot(ctx, doc, objnum, target, from_page);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        moved = -1;
    }
    return moved;
}

// Puts the popup 4 units to the right of the note's box, 200 wide and 100 high, level with its top
// edge: x1 = 50 and y0 = 30 give (54, 30, 254, 130). The note has to be on box->page already,
// hence the call after the move. A note without a popup is left alone.
void annotsave_place_popup(fz_context *ctx, pdf_document *doc, const BoxItem *box)
{
    pdf_page *volatile page = nullptr;
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, box->page);
        pdf_annot *annot = find_annot(ctx, page, box->objnum);
        if (annot && pdf_annot_has_popup(ctx, annot))
            pdf_set_annot_popup(ctx, annot,
                                fz_make_rect((float)(box->x1 + 4), (float)box->y0,
                                             (float)(box->x1 + 204), (float)(box->y0 + 100)));
    }
    fz_always(ctx) fz_drop_page(ctx, page ? &page->super : nullptr);
    fz_catch(ctx) fz_report_error(ctx);
}

/* ---- one annotation written for one item ---- */

/* Loads the item's page and its annotation: the existing one by object number
 * for an item of the document (raising missing, formatted with the number,
 * when the page lacks it), else a new one of the type; then configure(page,
 * annot) sets it up. A new annotation is deleted again when that fails.
 * Answers whether it was written; errors are reported and swallowed. */
template <typename Configure>
static bool write_annot(fz_context *ctx, pdf_document *doc, int32_t page_index,
                        int32_t from_document, int32_t objnum, enum pdf_annot_type type,
                        const char *missing, Configure configure)
{
    pdf_page *volatile page = nullptr;
    pdf_annot *volatile created = nullptr;
    volatile bool done = false;
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, page_index);
        pdf_annot *volatile annot = nullptr;
        if (from_document) {
            annot = find_annot(ctx, page, objnum);
            if (!annot)
                fz_throw(ctx, FZ_ERROR_ARGUMENT, missing, objnum);
        } else {
            created = pdf_create_annot(ctx, page, type);
            annot = created;
        }
        // The inner block takes a half-configured new annotation off again while its page is still
        // loaded. The rethrow then leads to the outer block, which cleans up and reports. An
        // existing annotation is not deleted, since created is null for it.
        fz_try(ctx) configure(page, annot);
        fz_catch(ctx)
        {
            if (created)
                pdf_delete_annot(ctx, page, created);
            fz_rethrow(ctx);
        }
        done = true;
    }
    fz_always(ctx)
    {
        // Only a created annotation carries a reference to give back; one from find_annot is
        // borrowed from the page. The annotation is dropped before the page it sits on.
        pdf_drop_annot(ctx, created);
        fz_drop_page(ctx, page ? &page->super : nullptr);
    }
    fz_catch(ctx) fz_report_error(ctx);
    return done;
}

/* ---- ink items: strokes and shapes ---- */

static enum pdf_annot_type ink_subtype(InkShape shape)
{
    // An arrow is a Line annotation with an ending style. A shape that is not named here counts as
    // freehand ink, and is_freehand rests on that default.
    switch (shape) {
    case SHAPE_SQUARE:
        return PDF_ANNOT_SQUARE;
    case SHAPE_CIRCLE:
        return PDF_ANNOT_CIRCLE;
    case SHAPE_LINE:
    case SHAPE_ARROW:
        return PDF_ANNOT_LINE;
    case SHAPE_POLYGON:
        return PDF_ANNOT_POLYGON;
    case SHAPE_POLYLINE:
        return PDF_ANNOT_POLY_LINE;
    default:
        return PDF_ANNOT_INK;
    }
}

/* The strokes of one Ink annotation: every item of the list that came from
 * the document with the object number and has two points, in list order, as
 * one point array with a count per stroke (g_free both). The item at index
 * gives the points already turned in turned. */
static int32_t gather_strokes(const InkItem *inks, int32_t count, int32_t index,
                              const float *turned, fz_point **points, int **counts)
{
    // The first pass sizes the arrays and the second fills them, so both have to use the same test
    // or the writes would run past the end. Strokes of 3 and 5 points give one array of 8 points
    // and the counts 3 and 5.
    int32_t strokes = 0, total = 0;
    for (int32_t i = 0; i < count; i++)
        if (inks[i].from_document && inks[i].objnum == inks[index].objnum && inks[i].points &&
            inks[i].point_count >= 2) {
            strokes++;
            total += inks[i].point_count;
        }
    *points = g_new(fz_point, total > 0 ? total : 1);
    *counts = g_new(int, strokes > 0 ? strokes : 1);
    int32_t s = 0, at = 0;
    for (int32_t i = 0; i < count; i++) {
        const InkItem &item = inks[i];
        if (!item.from_document || item.objnum != inks[index].objnum || !item.points ||
            item.point_count < 2)
            continue;
        // The caller has already turned the item at index, so only its siblings are turned here,
        // each by its own angle. For the item at index own stays null, which g_free accepts.
        float *own = i == index ? nullptr : stroke_rotated_points(&item);
        const float *xy = i == index ? turned : own;
        for (int32_t k = 0; k < item.point_count; k++)
            (*points)[at++] = fz_make_point(xy[2 * k], xy[2 * k + 1]);
        (*counts)[s++] = item.point_count;
        g_free(own);
    }
    return strokes;
}

/* The geometry of a shape item on its annotation (not the freehand case). */
static void set_shape_geometry(fz_context *ctx, pdf_annot *annot, const InkItem *item,
                               const fz_point *turned)
{
    PageRect rect;
    // Squares and circles are set from the item and not from the turned points, because a Rect is
    // upright and has to enclose the turned shape. A line reads the first two turned points, so
    // the caller has to supply at least two; ink_pending sees to that for write_inks.
    switch (item->shape) {
    case SHAPE_SQUARE:
    case SHAPE_CIRCLE:
        if (stroke_shape_rect(item, &rect))
            pdf_set_annot_rect(ctx, annot, rect_of(rect));
        break;
    case SHAPE_LINE:
    case SHAPE_ARROW:
        pdf_set_annot_line(ctx, annot, turned[0], turned[1]);
        break;
    case SHAPE_POLYGON:
    case SHAPE_POLYLINE:
        pdf_set_annot_vertices(ctx, annot, item->point_count, turned);
        break;
    default:
        break;
    }
}

static bool is_freehand(InkShape shape)
{
    return ink_subtype(shape) == PDF_ANNOT_INK;
}

// Answers 1 once the annotation was rewritten, and 0 when the item has no points or the engine
// raised an error. inks is the request's whole list, because the ink list of a freehand annotation
// is replaced as a unit and a stroke left out would vanish from it. Colour, opacity and border
// width come from the item at index and hold for the whole annotation.
int32_t annotsave_update_stroke(fz_context *ctx, pdf_document *doc, const InkItem *inks,
                                int32_t count, int32_t index)
{
    const InkItem *item = &inks[index];
    float *turned = stroke_rotated_points(item);
    if (!turned)
        return 0;
    // The plain arrays are made before fz_try and freed after fz_catch, so success and failure
    // share the same clean-up.
    fz_point *points = engine_points(turned, item->point_count);
    fz_point *strokes = nullptr;
    int *counts = nullptr;
    int32_t stroke_count = 0;
    if (is_freehand(item->shape))
        stroke_count = gather_strokes(inks, count, index, turned, &strokes, &counts);
    float rgb[3];
    rgb_of(item->r, item->g, item->b, rgb);

    pdf_page *volatile page = nullptr;
    volatile int32_t done = 0;
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, item->page);
        pdf_annot *annot = find_annot(ctx, page, item->objnum);
        if (!annot)
            fz_throw(ctx, FZ_ERROR_ARGUMENT, "original stroke annotation not found (obj %d)",
                     item->objnum);
        if (is_freehand(item->shape)) {
            pdf_set_annot_ink_list(ctx, annot, stroke_count, counts, strokes);
            pdf_set_annot_opacity(ctx, annot, item->highlighter ? 0.4f : 1.0f);
        } else {
            set_shape_geometry(ctx, annot, item, points);
        }
        pdf_set_annot_color(ctx, annot, 3, rgb);
        // The annotation comes from the document and may be of a type without a border, so it is
        // asked before the width is set.
        if (pdf_annot_has_border(ctx, annot))
            pdf_set_annot_border_width(ctx, annot, (float)item->width);
        // The appearance is remade after the last setter, so that it shows the new geometry,
        // colour and width; done is set only when this has worked too.
        pdf_update_annot(ctx, annot);
        done = 1;
    }
    fz_always(ctx) fz_drop_page(ctx, page ? &page->super : nullptr);
    fz_catch(ctx) fz_report_error(ctx);
    g_free(turned);
    g_free(points);
    g_free(strokes);
    g_free(counts);
    return done;
}

/* A new annotation for an ink item. */
static bool write_new_ink(fz_context *ctx, pdf_document *doc, const InkItem *item)
{
    // ink_pending has already assured write_inks of at least two points, so turned is not null
    // here.
    float *turned = stroke_rotated_points(item);
    fz_point *points = engine_points(turned, item->point_count);
    float rgb[3];
    rgb_of(item->r, item->g, item->b, rgb);
    // A new item is created and not looked up, so the object number and the message for a missing
    // annotation stay blank.
    bool done = write_annot(
        ctx, doc, item->page, 0, 0, ink_subtype(item->shape), "", [&](pdf_page *, pdf_annot *a) {
            if (is_freehand(item->shape)) {
                // The engine wants one count per stroke. A new item is a single stroke, so the
                // address of one count is enough.
                int n = item->point_count;
                pdf_set_annot_ink_list(ctx, a, 1, &n, points);
                pdf_set_annot_opacity(ctx, a, item->highlighter ? 0.4f : 1.0f);
            } else {
                set_shape_geometry(ctx, a, item, points);
            }
            // The head sits at the end of the line, so the order of the item's two points gives
            // the arrow its direction.
            if (item->shape == SHAPE_ARROW)
                pdf_set_annot_line_ending_styles(ctx, a, PDF_ANNOT_LE_NONE,
                                                 PDF_ANNOT_LE_CLOSED_ARROW);
            pdf_set_annot_color(ctx, a, 3, rgb);
            pdf_set_annot_border_width(ctx, a, (float)item->width);
            pdf_update_annot(ctx, a);
        });
    g_free(turned);
    g_free(points);
    return done;
}

static void write_inks(fz_context *ctx, pdf_document *doc, const WorkerRequest *r, Fates *fates,
                       Tally *tally)
{
    for (int32_t i = 0; i < r->ink_count; i++) {
        const InkItem &item = r->inks[i];
        if (!ink_pending(item))
            continue;
        if (!item.from_document) {
            fates->inks[i] = write_new_ink(ctx, doc, &item) ? ItemFate::written : ItemFate::failed;
        } else {
            /* The strokes of one Ink annotation are rewritten together, once. */
            int32_t first = -1;
            // Looks for an earlier pending stroke of the same annotation, whose rewrite has
            // already covered this one. Of three pending strokes of object 12, the first rewrites
            // the annotation with all its strokes and the other two copy its fate. They do not
            // count again, so the tally grows by one annotation and not by three.
            for (int32_t j = 0; j < i && first < 0; j++)
                if (ink_pending(r->inks[j]) && r->inks[j].from_document &&
                    r->inks[j].objnum == item.objnum)
                    first = j;
            if (first >= 0) {
                fates->inks[i] = fates->inks[first];
                continue;
            }
            fates->inks[i] = annotsave_update_stroke(ctx, doc, r->inks, r->ink_count, i)
                                 ? ItemFate::written
                                 : ItemFate::failed;
        }
        if (fates->inks[i] == ItemFate::written)
            tally->items++;
        else
            tally->failed++;
    }
}

/* ---- text markup ---- */

static enum pdf_annot_type markup_subtype(MarkupKind kind)
{
    switch (kind) {
    case MARKUP_UNDERLINE:
        return PDF_ANNOT_UNDERLINE;
    case MARKUP_STRIKEOUT:
        return PDF_ANNOT_STRIKE_OUT;
    case MARKUP_SQUIGGLY:
        return PDF_ANNOT_SQUIGGLY;
    case MARKUP_HIGHLIGHT:
    default:
        return PDF_ANNOT_HIGHLIGHT;
    }
}

static bool write_markup(fz_context *ctx, pdf_document *doc, const MarkupItem *item)
{
    fz_quad *quads = g_new(fz_quad, item->rect_count);
    for (int32_t i = 0; i < item->rect_count; i++) {
        // y grows downwards in the engine's page space, so y0 is the top edge: the rectangle (10,
        // 20, 60, 32) gives ul (10, 20) and lr (60, 32).
        const PageRect &r = item->rects[i];
        quads[i].ul = fz_make_point((float)r.x0, (float)r.y0);
        quads[i].ur = fz_make_point((float)r.x1, (float)r.y0);
        quads[i].ll = fz_make_point((float)r.x0, (float)r.y1);
        quads[i].lr = fz_make_point((float)r.x1, (float)r.y1);
    }
    float rgb[3];
    rgb_of(item->r, item->g, item->b, rgb);
    bool done = write_annot(ctx, doc, item->page, item->from_document, item->objnum,
                            markup_subtype(item->kind),
                            "original markup annotation not found (obj %d)",
                            [&](pdf_page *page, pdf_annot *a) {
                                pdf_set_annot_quad_points(ctx, a, item->rect_count, quads);
                                pdf_set_annot_color(ctx, a, 3, rgb);
                                // A highlight covers the text and is made translucent so that the
                                // text shows through. The other kinds are drawn as lines and take
                                // the item's width instead, where the annotation has a border.
                                if (item->kind == MARKUP_HIGHLIGHT)
                                    pdf_set_annot_opacity(ctx, a, 0.55f);
                                else if (pdf_annot_has_border(ctx, a))
                                    pdf_set_annot_border_width(ctx, a, (float)item->width);
                                pdf_update_annot(ctx, a);
                                appear_text_markup(ctx, doc, page, a, item);
                            });
    g_free(quads);
    return done;
}

static void write_markups(fz_context *ctx, pdf_document *doc, const WorkerRequest *r,
                          Fates *fates, Tally *tally)
{
    for (int32_t i = 0; i < r->markup_count; i++) {
        const MarkupItem &item = r->markups[i];
        // An item without rectangles has no place on the page; it is passed over with its fate
        // unchanged and counts neither as written nor as failed.
        if (!item_pending(item) || !item.rects || item.rect_count <= 0)
            continue;
        bool done = write_markup(ctx, doc, &item);
        fates->markups[i] = done ? ItemFate::written : ItemFate::failed;
        done ? tally->items++ : tally->failed++;
    }
}

/* ---- notes, free texts and image stamps ---- */

/* Turns a free text's appearance by angle about the centre of its box, in
 * the page's top-down space. */
static void free_text_turn(fz_context *ctx, pdf_page *page, pdf_annot *annot, float angle)
{
    pdf_obj *obj = pdf_annot_obj(ctx, annot);
    pdf_obj *ap = pdf_dict_getp(ctx, obj, "AP/N");
    // The turn works on the appearance that pdf_update_annot has made, so it has to run after that
    // call. A missing stream raises an error, which makes the item fail in write_annot.
    if (!pdf_is_stream(ctx, ap))
        fz_throw(ctx, FZ_ERROR_ARGUMENT, "free text without appearance stream");
    fz_rect bbox = pdf_dict_get_rect(ctx, ap, PDF_NAME(BBox));
    // The negated form also rejects a box with a NaN coordinate, for which each comparison is
    // false.
    if (!(bbox.x0 < bbox.x1 && bbox.y0 < bbox.y1))
        fz_throw(ctx, FZ_ERROR_ARGUMENT, "free text with an empty appearance box");
    fz_matrix page_ctm;
    pdf_page_transform(ctx, page, nullptr, &page_ctm);
    // The centre is carried into page space, because the angle is meant there and not in the
    // appearance's own y-up space.
    fz_point centre = fz_transform_point(
        fz_make_point((bbox.x0 + bbox.x1) / 2, (bbox.y0 + bbox.y1) / 2), page_ctm);
    double c = cos(angle), s = sin(angle), e, f;
    // A turn about a centre is a turn about the origin followed by a shift, and the shift is the
    // place where the origin lands. For the centre (100, 50) and a quarter turn, (0, 0) goes to
    // (150, -50), so e = 150 and f = -50.
    annot_turn_point(centre.x, centre.y, c, s, 0, 0, &e, &f); /* where the origin goes */
    fz_matrix turn = fz_make_matrix((float)c, (float)s, (float)-s, (float)c, (float)e, (float)f);
    // fz_concat applies its left matrix first: from the appearance's space to page space, the turn
    // there, then back again.
    fz_matrix m = fz_concat(fz_concat(page_ctm, turn), fz_invert_matrix(page_ctm));
    pdf_dict_put_matrix(ctx, ap, PDF_NAME(Matrix), m);
    // A viewer fits the BBox, once transformed by Matrix, onto Rect. With Rect set to exactly that
    // transformed box the fit has scale 1, so the text is turned but not stretched.
    pdf_dict_put_rect(ctx, obj, PDF_NAME(Rect), fz_transform_rect(bbox, m));
}

/* The picture of a stamp as an engine image: its encoded file when it has
 * one, else its pixels. */
static fz_image *stamp_engine_image(fz_context *ctx, const StampImage *stamp)
{
    gsize size = 0;
    const void *data = stamp->encoded ? g_bytes_get_data(stamp->encoded, &size) : nullptr;
    if (data && size > 0) {
        // The engine gets its own copy of the bytes. The image holds a reference to the buffer, so
        // the buffer is dropped here on success as well as on failure. The caller drops the
        // returned image.
        fz_buffer *buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)data, size);
        fz_image *volatile image = nullptr;
        fz_try(ctx) image = fz_new_image_from_buffer(ctx, buf);
        fz_always(ctx) fz_drop_buffer(ctx, buf);
        fz_catch(ctx) fz_rethrow(ctx);
        return image;
    }
    if (!stamp->pixels || stamp->width <= 0 || stamp->height <= 0)
        fz_throw(ctx, FZ_ERROR_ARGUMENT, "image stamp without pixels");
    // The last argument asks for an alpha channel, which makes 4 bytes per pixel; the offsets 4 *
    // x below depend on it.
    fz_pixmap *pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), stamp->width, stamp->height,
                                   nullptr, 1);
    fz_image *volatile image = nullptr;
    fz_try(ctx)
    {
        /* Cairo's premultiplied ARGB32 words into the engine's premultiplied RGBA. */
        for (int32_t y = 0; y < stamp->height; y++) {
            // Each side is stepped by its own stride in bytes, since rows may be padded
            // differently. The cast to size_t keeps the product from overflowing 32 bits.
            const guint32 *src = (const guint32 *)(stamp->pixels + (size_t)y * stamp->stride);
            unsigned char *dst = pix->samples + (size_t)y * pix->stride;
            for (int32_t x = 0; x < stamp->width; x++) {
                // The word is taken apart by value, so the machine's byte order plays no part:
                // 0x80402010 becomes the bytes 40 20 10 80 in hexadecimal. Both sides are
                // premultiplied, so no colour needs rescaling.
                guint32 argb = src[x];
                dst[4 * x] = (argb >> 16) & 0xff;
                dst[4 * x + 1] = (argb >> 8) & 0xff;
                dst[4 * x + 2] = argb & 0xff;
                dst[4 * x + 3] = argb >> 24;
            }
        }
        image = fz_new_image_from_pixmap(ctx, pix, nullptr);
    }
    fz_always(ctx) fz_drop_pixmap(ctx, pix);
    fz_catch(ctx) fz_rethrow(ctx);
    return image;
}

static enum pdf_annot_type box_subtype(BoxSubtype subtype)
{
    // A box that is neither a note nor an image is written as a free text.
    if (subtype == BOX_NOTE)
        return PDF_ANNOT_TEXT;
    if (subtype == BOX_IMAGE)
        return PDF_ANNOT_STAMP;
    return PDF_ANNOT_FREE_TEXT;
}

/* Everything of a box but its creation, on its annotation. */
static void set_box(fz_context *ctx, pdf_page *page, pdf_annot *annot, const BoxItem *box,
                    const char *defaults)
{
    float rgb[3];
    rgb_of(box->r, box->g, box->b, rgb);
    pdf_set_annot_rect(ctx, annot, rect_of({box->x0, box->y0, box->x1, box->y1}));
    pdf_set_annot_contents(ctx, annot, box->contents ? box->contents : "");
    // The annotation's own type decides from here on, not the box's subtype, so that an annotation
    // of the document gets only the setters that fit what it really is.
    enum pdf_annot_type type = pdf_annot_type(ctx, annot);
    if (type == PDF_ANNOT_TEXT) {
        pdf_set_annot_icon_name(ctx, annot, "Comment");
        pdf_set_annot_color(ctx, annot, 3, rgb);
    } else if (type == PDF_ANNOT_FREE_TEXT) {
        pdf_set_annot_default_appearance(ctx, annot, "Helv", 10, 3, rgb);
        if (box->rich_contents) {
            /* The engine has no setter for rich text: /RC and /DS directly. */
            pdf_obj *obj = pdf_annot_obj(ctx, annot);
            pdf_dict_put_text_string(ctx, obj, PDF_NAME(RC), box->rich_contents);
            pdf_dict_put_text_string(ctx, obj, PDF_NAME(DS), defaults);
        }
    }
    // This has to come before the stamp picture and the turn below. Both change the appearance or
    // the Rect directly, and an update after them could make the appearance anew and lose their
    // work.
    pdf_update_annot(ctx, annot);
    if (type == PDF_ANNOT_STAMP && box->image) {
        fz_image *image = stamp_engine_image(ctx, box->image);
        fz_try(ctx) pdf_set_annot_stamp_image(ctx, annot, image);
        fz_always(ctx) fz_drop_image(ctx, image);
        fz_catch(ctx) fz_rethrow(ctx);
        /* The engine sizes the stamp to the picture; the picture fills the
         * user's box instead (set in the dictionary, so that the picture's
         * appearance is not made anew). */
        fz_matrix page_ctm;
        pdf_page_transform(ctx, page, nullptr, &page_ctm);
        // The box is in the engine's y-down page space while the dictionary holds PDF coordinates,
        // hence the inverse transform. On an unrotated page 800 high with its origin at 0, y from
        // 100 to 150 becomes 650 to 700.
        pdf_dict_put_rect(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(Rect),
                          fz_transform_rect(rect_of({box->x0, box->y0, box->x1, box->y1}),
                                            fz_invert_matrix(page_ctm)));
    }
    if (type == PDF_ANNOT_FREE_TEXT && box->angle != 0)
        free_text_turn(ctx, page, annot, box->angle);
}

static bool write_box(fz_context *ctx, pdf_document *doc, const BoxItem *box)
{
    // The style names the same font, size and colour as the default appearance in set_box; the two
    // have to be changed together, or rich and plain text would differ.
    char defaults[96];
    g_snprintf(defaults, sizeof defaults, "font-family:Helvetica;font-size:10pt;color:#%02x%02x%02x",
               color_byte(box->r), color_byte(box->g), color_byte(box->b));
    return write_annot(ctx, doc, box->page, box->from_document, box->objnum,
                       box_subtype(box->subtype), "original note annotation not found (obj %d)",
                       [&](pdf_page *page, pdf_annot *a) { set_box(ctx, page, a, box, defaults); });
}

static void write_boxes(fz_context *ctx, pdf_document *doc, const WorkerRequest *r, Fates *fates,
                        Tally *tally)
{
    for (int32_t i = 0; i < r->box_count; i++) {
        const BoxItem &box = r->boxes[i];
        if (!item_pending(box))
            continue;
        bool done = write_box(ctx, doc, &box);
        fates->boxes[i] = done ? ItemFate::written : ItemFate::failed;
        done ? tally->items++ : tally->failed++;
    }
}

/* ---- deletions and moves ---- */

static bool objnum_listed(int32_t objnum, const int32_t *list, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (list[i] == objnum)
            return true;
    return false;
}

static int32_t delete_annots(fz_context *ctx, pdf_document *doc, const int32_t *objnums,
                             int32_t count)
{
    // Answers how many annotations were deleted. The page loop ends early once as many are gone as
    // numbers were given. A page that raises an error is reported, what was deleted before the
    // error still counts, and the search goes on with the next page.
    volatile int32_t deleted = 0;
    int pages = worker_page_count(ctx, &doc->super);
    for (int p = 0; p < pages && deleted < count; p++) {
        pdf_page *volatile page = nullptr;
        fz_try(ctx)
        {
            page = pdf_load_page(ctx, doc, p);
            // The search starts again from the first annotation after each deletion, because a
            // deleted annotation cannot lead on to its successor. It ends when a full pass over
            // the page finds no listed number.
            for (;;) {
                pdf_annot *hit = nullptr;
                for (pdf_annot *a = pdf_first_annot(ctx, page); a && !hit;
                     a = pdf_next_annot(ctx, a))
                    if (objnum_listed(pdf_to_num(ctx, pdf_annot_obj(ctx, a)), objnums, count))
                        hit = a;
                if (!hit)
                    break;
                pdf_delete_annot(ctx, page, hit);
                deleted = deleted + 1;
            }
        }
        fz_always(ctx) fz_drop_page(ctx, page ? &page->super : nullptr);
        fz_catch(ctx) fz_report_error(ctx);
    }
    return deleted;
}

// Has to run before the writers: they look for an annotation on the item's page only, so one that
// was dragged to another page must be listed there first. New items are skipped, as they have no
// annotation yet, and so are unmodified ones.
static void move_items(fz_context *ctx, pdf_document *doc, const WorkerRequest *r)
{
    for (int32_t i = 0; i < r->ink_count; i++) {
        const InkItem &item = r->inks[i];
        if (item.from_document && item.modified && item.point_count >= 2)
            annotsave_move_annot_guarded(ctx, doc, item.objnum, item.page, nullptr);
    }
    for (int32_t i = 0; i < r->box_count; i++) {
        const BoxItem &box = r->boxes[i];
        if (!box.from_document || !box.modified)
            continue;
        int32_t from = -1;
        // Only the answer 1 means that the note changed its page. With 0 it was there already and
        // its popup stays where it is.
        if (annotsave_move_annot_guarded(ctx, doc, box.objnum, box.page, &from) == 1 &&
            box.subtype == BOX_NOTE)
            annotsave_place_popup(ctx, doc, &box);
    }
}

/* ---- watermark ---- */

static bool watermark_on(const WatermarkSpec *spec, int32_t index, int32_t current_page)
{
    // index counts from 0 but the range text counts from 1, so index 4 is tested as page 5. An
    // unknown mode stamps no page.
    switch (spec->page_mode) {
    case 0:
        return true;
    case 1:
        return index == current_page;
    case 2:
        return watermark_page_in_range(spec->range, index + 1) != 0;
    default:
        return false;
    }
}

static int32_t apply_watermark(fz_context *ctx, pdf_document *doc, const WorkerRequest *r)
{
    const WatermarkSpec *spec = r->watermark;
    if (!spec || !spec->text || !*spec->text)
        return 0;
    volatile int32_t stamped = 0;
    int pages = worker_page_count(ctx, &doc->super);
    for (int i = 0; i < pages; i++) {
        if (!watermark_on(spec, i, r->current_page))
            continue;
        pdf_page *volatile page = nullptr;
        // Starts clear for each page, so that a page whose watermark raised an error is not
        // counted while the pages after it are still stamped.
        volatile bool done = false;
        fz_try(ctx)
        {
            page = pdf_load_page(ctx, doc, i);
            watermark_apply(ctx, doc, page, spec);
            done = true;
        }
        fz_always(ctx) fz_drop_page(ctx, page ? &page->super : nullptr);
        fz_catch(ctx) fz_report_error(ctx);
        stamped = stamped + done;
    }
    return stamped;
}

/* ---- flattening ---- */

static bool flattenable(fz_context *ctx, pdf_annot *annot)
{
    int type = pdf_annot_type(ctx, annot);
    // The range is tested before the shift, since shifting by a negative amount or by the full
    // width is undefined. 25 is the highest bit set in the mask.
    if (type < 0 || type > 25 || !((flattened_types >> type) & 1))
        return false;
    // Viewers do not show such annotations; embedding one would turn it into visible page content.
    if (pdf_annot_flags(ctx, annot) & (annot_flag_hidden | annot_flag_no_view))
        return false;
    // The normal appearance can also be a dictionary with one stream per state. Such an annotation
    // stays as it is, because embed_annot needs a single stream to draw.
    return pdf_is_stream(ctx, pdf_dict_getp(ctx, pdf_annot_obj(ctx, annot), "AP/N"));
}

/* The page's own /Resources, copied from what it inherits when it has none. */
static pdf_obj *flatten_resources(fz_context *ctx, pdf_obj *page_obj)
{
    pdf_obj *res = pdf_dict_get(ctx, page_obj, PDF_NAME(Resources));
    if (res)
        return res;
    // The inherited dictionary belongs to a parent node and serves other pages too, so the page
    // gets one of its own before an entry is added. A page's own dictionary hides the inherited
    // one completely, so all its entries have to be carried over. They are put in as they are, not
    // copied deeply.
    pdf_obj *inherited = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
    int n = pdf_dict_len(ctx, inherited);
    res = pdf_dict_put_dict(ctx, page_obj, PDF_NAME(Resources), inherited ? n + 2 : 4);
    for (int i = 0; i < n; i++)
        pdf_dict_put(ctx, res, pdf_dict_get_key(ctx, inherited, i),
                     pdf_dict_get_val(ctx, inherited, i));
    return res;
}

/* Appends stream to the page's /Contents; the first time for the page
 * (*wrapped clear) the old content is wrapped in q ... Q that also closes
 * every level it leaves open. */
static void append_content(fz_context *ctx, pdf_document *doc, pdf_page *page, pdf_obj *stream,
                           bool *wrapped)
{
    pdf_obj *contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
    // The page has no content to wrap, so *wrapped stays clear. A second annotation on the page
    // then wraps this first stream, which changes nothing in the drawing because the streams of
    // embed_annot are balanced.
    if (!contents) {
        pdf_obj *array = pdf_dict_put_array(ctx, page->obj, PDF_NAME(Contents), 4);
        pdf_array_push(ctx, array, stream);
        return;
    }
    // Counted on the old content before the array is touched, and only once per page, since the
    // closing stream added below has balanced it after that.
    int32_t open = *wrapped ? 0 : appear_unbalanced_q(ctx, doc, page, contents);
    pdf_obj *array = contents;
    // A single content stream becomes the first entry of a new array. The page takes over the
    // array's reference, which keeps it alive for the insertions below.
    if (!pdf_is_array(ctx, contents)) {
        array = pdf_new_array(ctx, doc, 4);
        pdf_array_push(ctx, array, contents);
        pdf_dict_put_drop(ctx, page->obj, PDF_NAME(Contents), array);
    }
    if (!*wrapped) {
        /* one "Q" for the level added here and one for each left open */
        char *closing = g_strnfill(2 * (size_t)(open + 1), 'Q');
        // Every second character becomes a newline. With one level left open the string starts as
        // QQQQ and ends as two lines with one Q each.
        for (int32_t i = 0; i <= open; i++)
            closing[2 * i + 1] = '\n';
        pdf_obj *volatile head = nullptr, *volatile tail = nullptr;
        fz_try(ctx)
        {
            head = appear_new_stream(ctx, doc, "q\n");
            tail = appear_new_stream(ctx, doc, closing);
            pdf_array_insert(ctx, array, head, 0);
            pdf_array_push(ctx, array, tail);
        }
        fz_always(ctx)
        {
            g_free(closing);
            pdf_drop_obj(ctx, head);
            pdf_drop_obj(ctx, tail);
        }
        fz_catch(ctx) fz_rethrow(ctx);
        *wrapped = true;
    }
    // The new stream comes after the closing one, so it is drawn on top of the page and starts
    // from the page's initial graphics state, whatever transform or clip the old content had set.
    pdf_array_push(ctx, array, stream);
}

/* Draws the annotation's normal appearance into the page content. */
static void embed_annot(fz_context *ctx, pdf_document *doc, pdf_page *page, pdf_annot *annot,
                        bool *wrapped)
{
    pdf_obj *obj = pdf_annot_obj(ctx, annot);
    pdf_obj *ap = pdf_dict_getp(ctx, obj, "AP/N");
    fz_matrix m = pdf_dict_get_matrix(ctx, ap, PDF_NAME(Matrix));
    fz_rect b = pdf_dict_get_rect(ctx, ap, PDF_NAME(BBox));
    fz_rect r = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
    // The scale and shift below bring the BBox, after Matrix, onto Rect. The Do operator applies
    // Matrix by itself, so place leaves it out. A BBox of 0 0 100 50 without a Matrix and a Rect
    // of 10 20 210 70 give sx = 2 and sy = 1, written as "2 0 0 1 10 20 cm".
    fz_rect tb = fz_transform_rect(b, m);
    float tbw = tb.x1 - tb.x0, tbh = tb.y1 - tb.y0;
    // A box without width or height keeps the scale 1 instead of dividing by zero.
    float sx = (tbw == 0 || b.x1 - b.x0 == 0) ? 1 : (r.x1 - r.x0) / tbw;
    float sy = (tbh == 0 || b.y1 - b.y0 == 0) ? 1 : (r.y1 - r.y0) / tbh;
    fz_matrix place = fz_concat(fz_concat(fz_translate(-tb.x0, -tb.y0), fz_scale(sx, sy)),
                                fz_translate(r.x0, r.y0));

    pdf_obj *res = flatten_resources(ctx, page->obj);
    pdf_obj *xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
    if (!xobjects)
        xobjects = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 4);
    char name[24];
    // Takes the first free name, so that an entry from an earlier annotation or an earlier
    // flattening is not replaced: with RazeFlat0 and RazeFlat1 present the new one is RazeFlat2.
    for (int i = 0;; i++) {
        fz_snprintf(name, sizeof name, "RazeFlat%d", i);
        if (!pdf_dict_gets(ctx, xobjects, name))
            break;
    }
    // The resource entry holds the appearance from here on, so it outlives the annotation, which
    // flatten_pages deletes next.
    pdf_dict_puts(ctx, xobjects, name, ap);

    fz_buffer *volatile buf = nullptr;
    pdf_obj *volatile stream = nullptr;
    fz_try(ctx)
    {
        buf = fz_new_buffer(ctx, 128);
        // q and Q confine the cm to this one drawing, so the next appended stream starts from an
        // unchanged transform.
        fz_append_printf(ctx, buf, "q\n%g %g %g %g %g %g cm\n/%s Do\nQ\n", place.a, place.b,
                         place.c, place.d, place.e, place.f, name);
        stream = pdf_add_stream(ctx, doc, buf, nullptr, 0);
        append_content(ctx, doc, page, stream, wrapped);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, stream);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

static int32_t flatten_pages(fz_context *ctx, pdf_document *doc)
{
    volatile int32_t flattened = 0;
    int pages = worker_page_count(ctx, &doc->super);
    for (int p = 0; p < pages; p++) {
        pdf_page *volatile page = nullptr;
        fz_try(ctx)
        {
            page = pdf_load_page(ctx, doc, p);
            // Belongs to one page: the first annotation embedded in existing content sets it, and
            // later ones on the same page only append.
            bool wrapped = false;
            pdf_annot *next = nullptr;
            for (pdf_annot *annot = pdf_first_annot(ctx, page); annot; annot = next) {
                // Fetched before the deletion, after which annot can no longer be asked for its
                // successor.
                next = pdf_next_annot(ctx, annot);
                fz_try(ctx)
                {
                    if (flattenable(ctx, annot)) {
                        // The annotation is deleted only once it has been embedded. An error jumps
                        // past the deletion, so it stays on the page as an annotation, and the
                        // inner block lets the loop go on with the next one.
                        embed_annot(ctx, doc, page, annot, &wrapped);
                        pdf_delete_annot(ctx, page, annot);
                        flattened = flattened + 1;
                    }
                }
                fz_catch(ctx) fz_report_error(ctx);
            }
        }
        fz_always(ctx) fz_drop_page(ctx, page ? &page->super : nullptr);
        fz_catch(ctx) fz_report_error(ctx);
    }
    return flattened;
}

/* ---- the handler ---- */

/* Whether the request holds anything to write (step of "nothing counted"). */
static bool request_pending(const WorkerRequest *r)
{
    // Form values count as well, so that a Save As which carries some goes through the engine and
    // is not answered with the plain copy of the file.
    if (r->deleted_count > 0 || r->form_value_count > 0)
        return true;
    if (r->watermark && r->watermark->text && *r->watermark->text)
        return true;
    for (int32_t i = 0; i < r->ink_count; i++)
        if (ink_pending(r->inks[i]))
            return true;
    for (int32_t i = 0; i < r->markup_count; i++)
        if (item_pending(r->markups[i]))
            return true;
    for (int32_t i = 0; i < r->box_count; i++)
        if (item_pending(r->boxes[i]))
            return true;
    return false;
}

/* Copies the bytes of the document's file source to a new file at path
 * (beside the target, which the finished copy then replaces). Answers why it
 * failed (a new string), else null. */
static char *copy_own_file(const char *source, const char *path)
{
    return worker_write_beside(path, source, [source](int fd, const char *,
                                                      const char *target) -> char * {
        int in = open(source, O_RDONLY | O_CLOEXEC);
        int err = in < 0 ? errno : file_copy_fd(in, fd);
        if (in >= 0)
            close(in);
        // The new file is already open at this point, so ENOENT points to the source; other errors
        // are worded for the target. Null tells worker_write_beside that the copy worked.
        return err ? file_errno_sentence(err == ENOENT ? source : target, err) : nullptr;
    });
}

/* The items of a list that the view keeps pending after a reopen replaced its
 * items: those marked failed. Deep copies into *out (null without any). */
template <typename Item>
static void keep_items(const Item *items, int32_t count, const ItemFate *fates,
                       void (*copy)(Item *, const Item *), Item **out, int32_t *out_count)
{
    // The first pass counts the failed items so that the array fits them exactly; the copies
    // belong to the result and do not depend on the request.
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++)
        n += fates[i] == ItemFate::failed;
    *out = n ? g_new0(Item, n) : nullptr;
    *out_count = n;
    int32_t k = 0;
    for (int32_t i = 0; i < count; i++)
        if (fates[i] == ItemFate::failed)
            copy(&(*out)[k++], &items[i]);
}

/* Strokes of the document that share an Ink annotation with a kept stroke go
 * back too, so the view can rewrite that annotation whole next time. */
static void mark_sibling_strokes(const WorkerRequest *r, ItemFate *fates)
{
    for (int32_t i = 0; i < r->ink_count; i++) {
        if (fates[i] != ItemFate::failed || !r->inks[i].from_document)
            continue;
        // If object 12 has an edited stroke that failed and an unedited one, the unedited one is
        // marked too. Without it the next rewrite, which replaces the ink list as a unit, would
        // drop that stroke. Only not_pending is changed.
        for (int32_t j = 0; j < r->ink_count; j++)
            if (j != i && r->inks[j].from_document && r->inks[j].objnum == r->inks[i].objnum &&
                fates[j] == ItemFate::not_pending)
                fates[j] = ItemFate::failed;
    }
}

/* Every item the view lists as pending counts as not written. */
static void mark_all_unwritten(const WorkerRequest *r, Fates *fates)
{
    // Items already marked written are set to failed too: their changes exist only in a copy or in
    // memory that was since read anew, so the view has to keep them. The tests are the ones the
    // writers use.
    for (int32_t i = 0; i < r->ink_count; i++)
        if (ink_pending(r->inks[i]))
            fates->inks[i] = ItemFate::failed;
    for (int32_t i = 0; i < r->markup_count; i++)
        if (item_pending(r->markups[i]))
            fates->markups[i] = ItemFate::failed;
    for (int32_t i = 0; i < r->box_count; i++)
        if (item_pending(r->boxes[i]))
            fates->boxes[i] = ItemFate::failed;
}

static void fill_kept(const WorkerRequest *r, Fates *fates, WorkerResult *result)
{
    // This step comes first because it changes the fates that keep_items counts and copies.
    mark_sibling_strokes(r, fates->inks);
    keep_items(r->inks, r->ink_count, fates->inks, ink_item_copy, &result->kept_inks,
               &result->kept_ink_count);
    keep_items(r->markups, r->markup_count, fates->markups, markup_item_copy,
               &result->kept_markups, &result->kept_markup_count);
    keep_items(r->boxes, r->box_count, fates->boxes, box_item_copy, &result->kept_boxes,
               &result->kept_box_count);
}

/* Writes the edits of the request into the document in memory. */
static Tally write_edits(fz_context *ctx, pdf_document *pdf, const WorkerRequest *r, Fates *fates)
{
    // The order matters. Moves come before the writers, which look annotations up on their new
    // page, and flattening comes last, so that it also embeds the annotations written in this same
    // call.
    Tally tally = {};
    if (r->deleted_count > 0 && r->deleted_objnums)
        tally.deleted = delete_annots(ctx, pdf, r->deleted_objnums, r->deleted_count);
    move_items(ctx, pdf, r);
    write_inks(ctx, pdf, r, fates, &tally);
    write_markups(ctx, pdf, r, fates, &tally);
    write_boxes(ctx, pdf, r, fates, &tally);
    tally.watermarked = apply_watermark(ctx, pdf, r);
    if (r->kind == FLATTEN_ANNOTATIONS)
        tally.flattened = flatten_pages(ctx, pdf);
    return tally;
}

// Handles both saving and flattening, and each way out posts the result first, so the view gets an
// answer to every request. An error text in the result marks a failure; saved_in_place tells
// whether the document's own file now holds the edits.
void worker_handle_save_annotations(const WorkerRequest *r, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(WORKER_RESULT_SAVE, r->doc_id);
    result->save_as = r->save_as;
    result->flatten = r->kind == FLATTEN_ANNOTATIONS;
    /* A Save As without edits copies the file as it is, byte for byte, once
     * it is known to be the file that was opened. */
    const WorkerDoc *own = worker_doc_entry(r->doc_id);
    // Flattening is left out, since it changes the document even without pending edits. The branch
    // stands before the test for a PDF, so a document of another format can be copied this way
    // too.
    if (r->save_as && own && r->kind == SAVE_ANNOTATIONS && !request_pending(r)) {
        if (worker_own_file_unchanged(r->doc_id, result))
            result->error = copy_own_file(own->path, r->path);
        worker_post_result(result);
        return;
    }
    pdf_document *pdf = pdf_specifics(ctx, doc);
    if (!pdf) {
        result->error = g_strdup(_("this format does not support PDF annotations"));
        worker_post_result(result);
        return;
    }
    /* Nothing is written to a file that is no longer the one the document
     * was read from, nor from a file written over since it was read, nor to
     * a file the user may not write; the view keeps every edit pending. */
    if (r->save_as ? !worker_own_file_readable(r->doc_id, result)
                   : !worker_own_file_writable(r->doc_id, result)) {
        worker_post_result(result);
        return;
    }

    // At least one entry is allocated per list, as g_new0 answers null for a count of 0.
    Fates fates = {g_new0(ItemFate, MAX(r->ink_count, 1)), g_new0(ItemFate, MAX(r->markup_count, 1)),
                   g_new0(ItemFate, MAX(r->box_count, 1))};
    Tally tally = write_edits(ctx, pdf, r, &fates);
    // Counts only what really changed in memory; items that failed are left out. Two deletions and
    // three written items give 5, while one item that failed gives 0.
    int32_t changed = tally.deleted + tally.items + tally.watermarked + tally.flattened;

    bool reopened = false;       /* the view's items were replaced by a reopen */
    bool own_file_saved = false; /* the document's own file holds the edits */
    const WorkerDoc *entry = worker_doc_entry(r->doc_id);
    // The path is copied and the repair flag read up front, so that nothing below depends on the
    // entry once the document has been read again.
    g_autofree char *own_path = entry && entry->path ? g_strdup(entry->path) : nullptr;
    bool repaired_on_open = entry && entry->repaired;
    // Nothing changed, so the file is not touched and no reopen follows. The view's items stay as
    // they are and the kept lists stay empty. A plain save without pending edits ends here without
    // an error.
    if (!r->save_as && changed == 0) {
        if (r->kind == FLATTEN_ANNOTATIONS)
            result->error = g_strdup(_("no annotation to embed into the document content"));
        else if (request_pending(r))
            result->error = g_strdup(_("no changes were written to the PDF"));
    } else if (r->save_as) {
        // The edits go into the copy alone and own_file_saved stays clear. With three new strokes
        // changed is 3, so the document is read again from its own file below and all three
        // strokes go back to the view as still pending.
        result->error = worker_save_copy(ctx, pdf, r->path, own_path);
    } else if (repaired_on_open && r->allow_rewrite) {
        /* Rewritten in full; a failed write reads the document again from
         * its untouched file, so that its edits in memory never reach a later
         * save a second time. */
        worker_rewrite_in_full(r->doc_id, r->path, doc, pdf, result);
        // Set whether or not the write worked, so that the document is not read a second time
        // below and the kept items are still filled in.
        reopened = true;
        own_file_saved = result->error == nullptr;
    } else if (repaired_on_open) {
        result->error = g_strdup(
            _("this PDF has a damaged structure, repaired on open, and cannot be updated in "
              "place. Use \"Save As...\" to write an intact copy."));
        result->offer_save_as = 1;
    } else {
        bool repaired = false;
        // A failed append leaves own_file_saved clear, so the step below discards the edits in
        // memory and the view gets them back, along with the offer to save elsewhere.
        result->error = worker_save_incremental(ctx, pdf, r->doc_id, r->path, &repaired);
        result->offer_save_as = result->error ? 1 : 0;
        own_file_saved = result->error == nullptr;
    }
    /* After a save in place the document is read again from its file, so
     * that the engine's picture of the file is the file (a later save then
     * only appends); a document whose own file did not take the edits is
     * read from that file again, so its memory never holds edits the view
     * still lists as pending. */
    const char *reopen_path = own_path ? own_path : r->save_as ? nullptr : r->path;
    // Without an own path, the request's path is used only for a save in place; after a Save As it
    // names the copy, which must not take the place of the open document.
    if (!reopened && (own_file_saved || changed > 0) && reopen_path) {
        worker_reopen(r->doc_id, reopen_path, doc);
        reopened = true;
    }
    result->saved_in_place = own_file_saved;
    if (reopened) {
        // When the own file does hold the edits, only the items that failed, with their sibling
        // strokes, are handed back; otherwise every pending item is.
        if (!own_file_saved)
            mark_all_unwritten(r, &fates);
        fill_kept(r, &fates, result);
    }
    // An error of the save itself takes precedence over this count. A save can thus succeed with
    // saved_in_place set and still carry an error for the items left out.
    if (tally.failed > 0 && !result->error)
        result->error = g_strdup_printf(ngettext("%d annotation could not be written",
                                                 "%d annotations could not be written",
                                                 tally.failed),
                                        tally.failed);
    g_free(fates.inks);
    g_free(fates.markups);
    g_free(fates.boxes);
    worker_post_result(result);
}
