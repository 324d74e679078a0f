/* SAVE_ANNOTATIONS and FLATTEN_ANNOTATIONS on a real worker: requests filled
 * directly (editing is off in the shipped capability table, the handler does
 * not ask it), then the written file read back by the engine. */
#include <gtest/gtest.h>

#include <errno.h>
#include <glib/gstdio.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_annots.h"
#include "fixtures_docs.h"
#include "worker/annot_turn.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

/* ---- documents ---- */

/* A fresh copy of a two-page document of 612 x 792 points. */
std::string fresh_pdf(const std::string &name)
{
    // The base is built once; each test saves into its own copy of the bytes, so one test's writes
    // cannot reach another's file.
    static const std::string base = fixture_pdf("annot-base.pdf", 2);
    std::string path = fixture_path(name);
    fixture_write_file(path, fixture_read_file(base));
    return path;
}

/* Makes a PDF with the engine; build gets the loaded first page too. */
std::string engine_pdf(const std::string &name, const std::string &first_content,
                       const std::function<void(fz_context *, pdf_document *, pdf_page *)> &build)
{
    std::string path = fixture_path(name);
    fixture_engine_pdf(path, [&](fz_context *ctx, pdf_document *doc) {
        pdf_page *volatile page = nullptr;
        fz_try(ctx)
        {
            fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, 612, 792), nullptr,
                                    first_content);
            fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, 612, 792), nullptr, "");
            page = pdf_load_page(ctx, doc, 0);
            build(ctx, doc, page);
        }
        // page is null when an append or the load failed, and then the address of its super member
        // must not be formed.
        fz_always(ctx) fz_drop_page(ctx, page ? &page->super : nullptr);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return path;
}

/* Annotations already in a file, on page 1: an Ink of two strokes, a Square
 * and a note with a popup, in that order. */
std::string pdf_with_annots(const std::string &name)
{
    return engine_pdf(name, "", [](fz_context *ctx, pdf_document *, pdf_page *page) {
        pdf_annot *volatile ink = nullptr, *volatile square = nullptr, *volatile note = nullptr;
        fz_try(ctx)
        {
            ink = pdf_create_annot(ctx, page, PDF_ANNOT_INK);
            fz_point strokes[] = {{10, 10}, {50, 50}, {60, 10}, {90, 40}};
            // The counts cut the flat list of points into strokes: (10, 10) to (50, 50) and (60,
            // 10) to (90, 40).
            int counts[] = {2, 2};
            pdf_set_annot_ink_list(ctx, ink, 2, counts, strokes);
            square = pdf_create_annot(ctx, page, PDF_ANNOT_SQUARE);
            pdf_set_annot_rect(ctx, square, fz_make_rect(100, 100, 200, 150));
            note = pdf_create_annot(ctx, page, PDF_ANNOT_TEXT);
            pdf_set_annot_rect(ctx, note, fz_make_rect(300, 300, 320, 320));
            pdf_set_annot_popup(ctx, note, fz_make_rect(330, 300, 430, 400));
            // Gives the new annotations their appearance streams before the document is saved.
            pdf_update_page(ctx, page);
        }
        fz_always(ctx)
        {
            // pdf_create_annot returns a reference that the caller owns; those not yet created are
            // null, which the drop ignores.
            pdf_drop_annot(ctx, ink);
            pdf_drop_annot(ctx, square);
            pdf_drop_annot(ctx, note);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

/* ---- reading a file back ---- */

struct AnnotRead {
    // One annotation copied into plain fixed fields, so that it outlives the engine's document and
    // needs no freeing. Longer texts are cut to their arrays. vertex_count and quad_count keep the
    // file's full number, while only the first 8 vertices and 4 quads are stored.
    int page, type, objnum, flags;
    fz_rect rect;
    int color_n;
    float color[4];
    float opacity, border;
    int le_start, le_end;
    fz_point line[2];
    int vertex_count;
    fz_point vertices[8];
    int quad_count;
    fz_quad quads[4];
    int strokes;
    char icon[32], contents[128], rc[256], ds[96], da[64];
    int has_popup;
    fz_rect popup;
    fz_matrix ap_matrix;
    int ap_stream, ap_image;
};

void copy_text(char *dst, size_t size, const char *src)
{
    g_strlcpy(dst, src ? src : "", size);
}

/* Whether a form's resources hold an image XObject. */
bool holds_image(fz_context *ctx, pdf_obj *form)
{
    // Looks into nested forms as well, so an image counts at any depth. A form without resources
    // has a null dictionary here, whose length is 0, and answers false.
    pdf_obj *xobjects = pdf_dict_getp(ctx, form, "Resources/XObject");
    for (int i = 0; i < pdf_dict_len(ctx, xobjects); i++) {
        pdf_obj *x = pdf_dict_get_val(ctx, xobjects, i);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Image)) ||
            holds_image(ctx, x))
            return true;
    }
    return false;
}

void read_one(fz_context *ctx, pdf_annot *a, int page, AnnotRead *out)
{
    // Fields that do not apply to the annotation's type stay 0, so a test can compare them without
    // asking the type first.
    memset(out, 0, sizeof *out);
    pdf_obj *obj = pdf_annot_obj(ctx, a);
    out->page = page;
    out->type = pdf_annot_type(ctx, a);
    out->objnum = pdf_to_num(ctx, obj);
    out->flags = pdf_annot_flags(ctx, a);
    // Types for which the engine keeps no editable rectangle, such as lines, are measured by their
    // bounds instead.
    out->rect = pdf_annot_has_rect(ctx, a) ? pdf_annot_rect(ctx, a) : pdf_bound_annot(ctx, a);
    pdf_annot_color(ctx, a, &out->color_n, out->color);
    out->opacity = pdf_annot_opacity(ctx, a);
    if (pdf_annot_has_border(ctx, a))
        out->border = pdf_annot_border_width(ctx, a);
    if (out->type == PDF_ANNOT_LINE) {
        enum pdf_line_ending s, e;
        pdf_annot_line_ending_styles(ctx, a, &s, &e);
        out->le_start = s;
        out->le_end = e;
        pdf_annot_line(ctx, a, &out->line[0], &out->line[1]);
    }
    if (out->type == PDF_ANNOT_POLYGON || out->type == PDF_ANNOT_POLY_LINE) {
        out->vertex_count = pdf_annot_vertex_count(ctx, a);
        for (int i = 0; i < out->vertex_count && i < 8; i++)
            out->vertices[i] = pdf_annot_vertex(ctx, a, i);
    }
    // The engine numbers highlight, underline, squiggly and strike-out in a row, so the range
    // takes in just these four.
    if (out->type >= PDF_ANNOT_HIGHLIGHT && out->type <= PDF_ANNOT_STRIKE_OUT) {
        out->quad_count = pdf_annot_quad_point_count(ctx, a);
        for (int i = 0; i < out->quad_count && i < 4; i++)
            out->quads[i] = pdf_annot_quad_point(ctx, a, i);
    }
    if (out->type == PDF_ANNOT_INK)
        out->strokes = pdf_annot_ink_list_count(ctx, a);
    if (out->type == PDF_ANNOT_TEXT)
        copy_text(out->icon, sizeof out->icon, pdf_annot_icon_name(ctx, a));
    copy_text(out->contents, sizeof out->contents, pdf_annot_contents(ctx, a));
    copy_text(out->rc, sizeof out->rc, pdf_dict_get_text_string(ctx, obj, PDF_NAME(RC)));
    copy_text(out->ds, sizeof out->ds, pdf_dict_get_text_string(ctx, obj, PDF_NAME(DS)));
    copy_text(out->da, sizeof out->da, pdf_dict_get_text_string(ctx, obj, PDF_NAME(DA)));
    // pdf_annot_has_popup tells whether the type may have a popup; the dictionary entry tells
    // whether this one does.
    out->has_popup = pdf_annot_has_popup(ctx, a) && pdf_dict_get(ctx, obj, PDF_NAME(Popup));
    if (out->has_popup)
        out->popup = pdf_annot_popup(ctx, a);
    pdf_obj *ap = pdf_dict_getp(ctx, obj, "AP/N");
    out->ap_stream = pdf_is_stream(ctx, ap);
    out->ap_matrix = pdf_dict_get_matrix(ctx, ap, PDF_NAME(Matrix));
    out->ap_image = holds_image(ctx, ap);
}

constexpr int max_reads = 32;

/* Every annotation of the file (popups are not listed by the engine), in page
 * and /Annots order. */
std::vector<AnnotRead> read_annots(const std::string &path)
{
    // All slots exist before the engine runs, and the callback reaches them through plain
    // pointers: engine errors travel by longjmp, which must not skip the destructor of a C++
    // object. render_page and content_streams hand over plain pointers for their results likewise.
    std::vector<AnnotRead> reads(max_reads);
    int count = 0;
    AnnotRead *slots = reads.data();
    int *n = &count;
    fixture_each_annot(path, [slots, n](fz_context *ctx, pdf_annot *a, int page) {
        // Annotations past the 32nd are skipped, so a returned size of 32 may stand for more.
        if (*n < max_reads)
            read_one(ctx, a, page, &slots[(*n)++]);
    });
    reads.resize(count);
    return reads;
}

/* The RGB pixels of a page of the file at 72 dpi, annotations drawn. */
std::string render_page(const std::string &path, int page_index)
{
    // Room for one page of 612 x 792 points at a pixel each, three bytes a pixel: 1454112 bytes.
    // The size check below keeps the copy within it.
    std::string pixels(612 * 792 * 3, '\0');
    char *out = pixels.data();
    fixture_with_engine("rendering " + path, [&path, out, page_index](fz_context *ctx) {
        fz_document *volatile doc = nullptr;
        fz_pixmap *volatile pix = nullptr;
        fz_try(ctx)
        {
            doc = fz_open_document(ctx, path.c_str());
            pix = fz_new_pixmap_from_page_number(ctx, doc, page_index, fz_identity,
                                                 fz_device_rgb(ctx), 0);
            if (pix->w != 612 || pix->h != 792)
                fz_throw(ctx, FZ_ERROR_ARGUMENT, "unexpected page size");
            // Copied row by row, since a pixmap's stride need not equal 612 * 3. The result has no
            // gaps, so pixel (x, y) starts at byte (y * 612 + x) * 3.
            for (int y = 0; y < pix->h; y++)
                memcpy(out + (size_t)y * 612 * 3, pix->samples + (size_t)y * pix->stride,
                       612 * 3);
        }
        fz_always(ctx)
        {
            fz_drop_pixmap(ctx, pix);
            fz_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return pixels;
}

/* The decoded streams of a page's /Contents array, at most 8. */
std::vector<std::string> content_streams(const std::string &path, int page_index)
{
    char *texts[8] = {};
    char **out = texts;
    fixture_with_engine("reading " + path, [&path, out, page_index](fz_context *ctx) {
        pdf_document *volatile doc = nullptr;
        fz_buffer *volatile buf = nullptr;
        fz_try(ctx)
        {
            doc = pdf_open_document(ctx, path.c_str());
            pdf_obj *contents =
                pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page_index), PDF_NAME(Contents));
            // A /Contents that is a single stream has an array length of 0 here and gives an empty
            // result.
            for (int i = 0; i < pdf_array_len(ctx, contents) && i < 8; i++) {
                buf = pdf_load_stream(ctx, pdf_array_get(ctx, contents, i));
                unsigned char *data;
                size_t size = fz_buffer_storage(ctx, buf, &data);
                out[i] = g_strndup((const char *)data, size);
                fz_drop_buffer(ctx, buf);
                // Cleared after the drop, or fz_always would drop the same buffer a second time.
                buf = nullptr;
            }
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buf);
            pdf_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    std::vector<std::string> streams;
    for (char *text : texts) {
        if (text)
            streams.push_back(text);
        g_free(text);
    }
    return streams;
}

/* Whether the engine repairs the file when it opens it. */
bool repaired_on_open(const std::string &path)
{
    bool repaired = false;
    bool *out = &repaired;
    fixture_with_engine("opening " + path, [&path, out](fz_context *ctx) {
        pdf_document *doc = pdf_open_document(ctx, path.c_str());
        *out = pdf_was_repaired(ctx, doc);
        pdf_drop_document(ctx, doc);
    });
    return repaired;
}

/* ---- requests ---- */

InkItem ink_item(int32_t page, InkShape shape, const std::vector<double> &points,
                 float angle = 0)
{
    InkItem item{};
    item.page = page;
    item.shape = shape;
    item.r = 1;
    item.g = 0.5;
    item.b = 0;
    item.width = 3;
    // points holds x and y by turns, so six numbers make three points. The copy goes with the item
    // into one request; the same item added to two would share the array.
    item.points = (double *)g_memdup2(points.data(), points.size() * sizeof(double));
    item.point_count = (int32_t)points.size() / 2;
    item.point_capacity = item.point_count;
    item.angle = angle;
    return item;
}

MarkupItem markup_item(int32_t page, MarkupKind kind, const std::vector<PageRect> &rects)
{
    MarkupItem item{};
    item.page = page;
    item.kind = kind;
    item.g = 0.25;
    item.b = 1;
    item.width = 1;
    item.rects = (PageRect *)g_memdup2(rects.data(), rects.size() * sizeof(PageRect));
    item.rect_count = (int32_t)rects.size();
    return item;
}

BoxItem box_item(int32_t page, BoxSubtype subtype, PageRect box, const char *contents)
{
    BoxItem item{};
    item.page = page;
    item.subtype = subtype;
    item.x0 = box.x0;
    item.y0 = box.y0;
    item.x1 = box.x1;
    item.y1 = box.y1;
    item.r = 1;
    item.contents = g_strdup(contents);
    return item;
}

template <typename Item>
void append(Item *&items, int32_t &count, const Item &item)
{
    // g_renew allocates when items is null, so the first item needs no case of its own. The item
    // is copied as it stands, so its pointers belong to the request from here on.
    items = g_renew(Item, items, count + 1);
    items[count++] = item;
}

void add(WorkerRequest *r, const InkItem &item) { append(r->inks, r->ink_count, item); }
void add(WorkerRequest *r, const MarkupItem &item) { append(r->markups, r->markup_count, item); }
void add(WorkerRequest *r, const BoxItem &item) { append(r->boxes, r->box_count, item); }

WorkerRequest *push_save(WorkerHarness &worker, const std::string &path, int32_t save_as = 0,
                         WorkerRequestKind kind = SAVE_ANNOTATIONS)
{
    // Document 1 is the one the tests open with push_open. The pointer is returned so that the
    // test can add items and flags to the queued request.
    WorkerRequest *r = worker.push(kind, 1);
    r->path = g_strdup(path.c_str());
    r->save_as = save_as;
    return r;
}

std::vector<int> reopens(WorkerHarness &worker)
{
    std::vector<int> seen;
    // The flag leaves out the first open. Each reopen adds 1 when it went well and 0 when it
    // failed, so {1, 1} means two good ones and an empty list that the file was not read again.
    for (WorkerResult *r : worker.results())
        if (r->kind == WORKER_RESULT_OPEN && r->reopened)
            seen.push_back(r->error == nullptr);
    return seen;
}

/* A small picture: red left half, blue right half, 20 x 10 pixels. */
StampImage *stamp_picture()
{
    std::string png = fixture_image_bytes(
        [](fz_context *ctx) {
            fz_pixmap *pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 20, 10, nullptr, 0);
            for (int y = 0; y < 10; y++)
                for (int x = 0; x < 20; x++) {
                    // Three bytes a pixel and no alpha: pixel (12, 3) starts 3 * stride + 36 bytes
                    // in, and is blue, as 12 is not below 10.
                    unsigned char *p = pix->samples + y * pix->stride + 3 * x;
                    p[0] = x < 10 ? 255 : 0;
                    p[1] = 0;
                    p[2] = x < 10 ? 0 : 255;
                }
            return pix;
        },
        FIXTURE_IMAGE_PNG);
    GBytes *bytes = g_bytes_new(png.data(), png.size());
    StampImage *image = stamp_image_new(20, 10, bytes);
    g_bytes_unref(bytes);
    return image;
}

void expect_rect(const fz_rect &got, const PageRect &want, double tolerance, const char *what)
{
    EXPECT_NEAR(got.x0, want.x0, tolerance) << what;
    EXPECT_NEAR(got.y0, want.y0, tolerance) << what;
    EXPECT_NEAR(got.x1, want.x1, tolerance) << what;
    EXPECT_NEAR(got.y1, want.y1, tolerance) << what;
}

/* ---- tests ---- */

TEST(AnnotSave, EveryKindOfItemRoundTripsThroughTheFile)
{
    std::string path = fresh_pdf("round-trip.pdf");
    const float turn = (float)(M_PI / 6);
    WorkerHarness worker;
    worker.push_open(1, path);
    WorkerRequest *r = push_save(worker, path);
    add(r, ink_item(0, SHAPE_FREEHAND, {10, 10, 20, 30, 40, 20}));
    InkItem marker = ink_item(0, SHAPE_FREEHAND, {10, 100, 200, 100});
    marker.highlighter = 1;
    add(r, marker);
    add(r, ink_item(0, SHAPE_ARROW, {100, 100, 200, 150}));
    add(r, ink_item(0, SHAPE_LINE, {100, 200, 200, 200}, turn));
    add(r, ink_item(0, SHAPE_SQUARE, {300, 100, 400, 140}, turn));
    add(r, ink_item(0, SHAPE_CIRCLE, {300, 200, 340, 260}));
    add(r, ink_item(0, SHAPE_POLYGON, {100, 300, 200, 300, 150, 340}, turn));
    add(r, ink_item(1, SHAPE_POLYLINE, {10, 10, 50, 60, 90, 10}));
    for (MarkupKind kind :
         {MARKUP_HIGHLIGHT, MARKUP_UNDERLINE, MARKUP_STRIKEOUT, MARKUP_SQUIGGLY})
        add(r, markup_item(1, kind, {{72, 100.0 + 30 * kind, 172, 112.0 + 30 * kind}}));
    add(r, box_item(1, BOX_NOTE, {400, 400, 420, 420}, "a note"));
    BoxItem text = box_item(1, BOX_FREETEXT, {100, 400, 300, 440}, "plain words");
    text.rich_contents = g_strdup("<body><p><b>plain</b> words</p></body>");
    text.g = 2;    /* above 1: 255 */
    text.b = -0.5; /* below 0: 0 */
    add(r, text);
    // The box is 200 x 100, the same 2 to 1 shape as the 20 x 10 picture, so the two halves meet
    // at x 200.
    BoxItem stamp = box_item(1, BOX_IMAGE, {100, 600, 300, 700}, "");
    stamp.image = stamp_picture();
    add(r, stamp);
    worker.quit();

    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]->error, nullptr) << saves[0]->error;
    EXPECT_EQ(saves[0]->saved_in_place, 1);
    EXPECT_EQ(saves[0]->kept_ink_count + saves[0]->kept_markup_count + saves[0]->kept_box_count,
              0);
    /* the reopen's OPEN comes first, then the save */
    EXPECT_EQ(reopens(worker), std::vector<int>{1});
    EXPECT_EQ(worker.results().back()->kind, WORKER_RESULT_SAVE);

    std::vector<AnnotRead> a = read_annots(path);
    ASSERT_EQ(a.size(), 15u);
    // Page order first, then the order in which the items were added: seven on the first page,
    // eight on the second.
    const int expected_types[] = {PDF_ANNOT_INK,       PDF_ANNOT_INK,       PDF_ANNOT_LINE,
                                  PDF_ANNOT_LINE,      PDF_ANNOT_SQUARE,    PDF_ANNOT_CIRCLE,
                                  PDF_ANNOT_POLYGON,   PDF_ANNOT_POLY_LINE, PDF_ANNOT_HIGHLIGHT,
                                  PDF_ANNOT_UNDERLINE, PDF_ANNOT_STRIKE_OUT, PDF_ANNOT_SQUIGGLY,
                                  PDF_ANNOT_TEXT,      PDF_ANNOT_FREE_TEXT, PDF_ANNOT_STAMP};
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].type, expected_types[i]) << i;
        EXPECT_EQ(a[i].page, i < 7 ? 0 : 1) << i;
    }
    /* strokes and shapes: colour, width, opacity */
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(a[i].color_n, 3) << i;
        EXPECT_FLOAT_EQ(a[i].color[1], 0.5f) << i;
        EXPECT_FLOAT_EQ(a[i].border, 3) << i;
        EXPECT_TRUE(a[i].ap_stream) << i;
    }
    EXPECT_EQ(a[0].strokes, 1);
    EXPECT_FLOAT_EQ(a[0].opacity, 1.0f);
    // The highlighter flag makes the difference between the first two strokes: 0.4 instead of full
    // opacity.
    EXPECT_FLOAT_EQ(a[1].opacity, 0.4f);
    EXPECT_EQ(a[2].le_start, PDF_ANNOT_LE_NONE);
    // An arrow is stored as a Line whose second end carries a closed arrow head.
    EXPECT_EQ(a[2].le_end, PDF_ANNOT_LE_CLOSED_ARROW);
    EXPECT_EQ(a[3].le_end, PDF_ANNOT_LE_NONE);
    /* a line turned about its middle (150, 200) by 30 degrees */
    EXPECT_NEAR(a[3].line[0].x, 150 - 50 * cos(turn), 0.01);
    // The half length is 50, so the first end lands at (106.70, 175).
    EXPECT_NEAR(a[3].line[0].y, 200 - 50 * sin(turn), 0.01);
    /* a square turned: the bounds of its four turned corners */
    PageRect square = annot_turn_box({300, 100, 400, 140}, turn);
    // With the turn of 30 degrees the height is 100 sin 30 + 40 cos 30 = 50 + 34.64 = 84.64,
    // against 40 before.
    EXPECT_GT(square.y1 - square.y0, 80); /* not just the two turned points' box */
    expect_rect(a[4].rect, square, 0.01, "turned square");
    expect_rect(a[5].rect, {300, 200, 340, 260}, 0.01, "circle");
    /* polygon vertices turned about the centre of their bounds (150, 320) */
    ASSERT_EQ(a[6].vertex_count, 3);
    double vx, vy;
    // The centre is that of the bounds, x 100 to 200 and y 300 to 340, not the mean of the three
    // vertices, which would be (150, 313.33).
    annot_turn_point(150, 320, cos(turn), sin(turn), 100, 300, &vx, &vy);
    EXPECT_NEAR(a[6].vertices[0].x, vx, 0.01);
    EXPECT_NEAR(a[6].vertices[0].y, vy, 0.01);
    EXPECT_EQ(a[7].vertex_count, 3);

    /* text markup: quads, colour, opacity, our own appearance */
    for (int i = 8; i < 12; i++) {
        ASSERT_EQ(a[i].quad_count, 1) << i;
        // Holds because the markups were added in the order of their kinds, 0 to 3: index 10 is
        // kind 2, with its line from y 160 to 172.
        int kind = i - 8;
        EXPECT_NEAR(a[i].quads[0].ul.x, 72, 0.01);
        EXPECT_NEAR(a[i].quads[0].ul.y, 100 + 30 * kind, 0.01);
        EXPECT_NEAR(a[i].quads[0].lr.x, 172, 0.01);
        EXPECT_NEAR(a[i].quads[0].lr.y, 112 + 30 * kind, 0.01);
        EXPECT_FLOAT_EQ(a[i].color[1], 0.25f);
        EXPECT_FLOAT_EQ(a[i].opacity, kind == MARKUP_HIGHLIGHT ? 0.55f : 1.0f) << i;
        EXPECT_TRUE(a[i].ap_stream);
        /* the rectangle is the appearance's box: the line grown by 0.5 or 1 */
        double grow = kind == MARKUP_HIGHLIGHT ? 0.5 : 1;
        EXPECT_NEAR(a[i].rect.x0, 72 - grow, 0.01) << i;
    }

    /* the note, the free text with rich text, the image stamp */
    EXPECT_STREQ(a[12].icon, "Comment");
    EXPECT_STREQ(a[12].contents, "a note");
    EXPECT_FLOAT_EQ(a[12].color[0], 1);
    expect_rect(a[13].rect, {100, 400, 300, 440}, 0.01, "free text");
    EXPECT_STREQ(a[13].contents, "plain words");
    EXPECT_STREQ(a[13].rc, "<body><p><b>plain</b> words</p></body>");
    // The colour shows the components held to the range 0 to 1: red 1, green 2 and blue -0.5 give
    // ff, ff and 00.
    EXPECT_STREQ(a[13].ds, "font-family:Helvetica;font-size:10pt;color:#ffff00");
    EXPECT_NE(strstr(a[13].da, "Helv"), nullptr) << a[13].da;
    EXPECT_NE(strstr(a[13].da, "10 Tf"), nullptr) << a[13].da;
    EXPECT_TRUE(a[14].ap_image);
    /* the picture is what the stamp shows: red on its left, blue on its right */
    std::string pixels = render_page(path, 1);
    // Read as unsigned, since a plain char may be signed and would turn 255 into -1.
    auto at = [&](int x, int y) { return (const unsigned char *)&pixels[(y * 612 + x) * 3]; };
    // x 130 lies in the left half of the stamp's box (100 to 300) and x 270 in the right; y 650 is
    // its middle.
    EXPECT_GT(at(130, 650)[0], 200);
    EXPECT_LT(at(130, 650)[2], 60);
    EXPECT_GT(at(270, 650)[2], 200);
    EXPECT_LT(at(270, 650)[0], 60);
}

// An item that comes from the file carries from_document and the object number of its annotation.
// The test reads these numbers first, then expects three annotations after the save as well:
// changed, not added a second time.
TEST(AnnotSave, ItemsOfTheDocumentAreRewrittenInPlace)
{
    std::string path = pdf_with_annots("existing.pdf");
    std::vector<AnnotRead> before = read_annots(path);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[0].strokes, 2);
    ASSERT_TRUE(before[2].has_popup);
    const float turn = (float)(M_PI / 4);

    WorkerHarness worker;
    worker.push_open(1, path);
    WorkerRequest *r = push_save(worker, path);
    /* the two strokes of the Ink, only the second changed */
    InkItem first = ink_item(0, SHAPE_FREEHAND, {10, 10, 50, 50});
    // Two items share one object number, since an Ink of two strokes comes as two items. The
    // unchanged stroke is listed too, and both are expected in the file afterwards.
    InkItem second = ink_item(0, SHAPE_FREEHAND, {60, 10, 90, 40, 120, 60});
    for (InkItem *s : {&first, &second}) {
        s->from_document = 1;
        s->objnum = before[0].objnum;
    }
    second.modified = 1;
    add(r, first);
    add(r, second);
    /* the Square turned by 45 degrees */
    InkItem square = ink_item(0, SHAPE_SQUARE, {100, 100, 200, 150}, turn);
    square.from_document = square.modified = 1;
    square.objnum = before[1].objnum;
    add(r, square);
    /* the note moved to the second page */
    BoxItem note = box_item(1, BOX_NOTE, {50, 60, 70, 80}, "moved");
    // The item's page is the new one; the object number still names the annotation on the first
    // page.
    note.from_document = note.modified = 1;
    note.objnum = before[2].objnum;
    add(r, note);
    worker.quit();

    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]->error, nullptr) << saves[0]->error;

    std::vector<AnnotRead> after = read_annots(path);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].objnum, before[0].objnum);
    EXPECT_EQ(after[0].strokes, 2); /* both strokes, written once */
    EXPECT_FLOAT_EQ(after[0].color[1], 0.5f);
    /* the square's four corners turned, as for a new item */
    expect_rect(after[1].rect, annot_turn_box({100, 100, 200, 150}, turn), 0.01, "square");
    EXPECT_EQ(after[2].objnum, before[2].objnum);
    // Same object, other page: it was moved, not deleted and made again. It is still the last of
    // the list, since the second page is read after the first.
    EXPECT_EQ(after[2].page, 1);
    EXPECT_STREQ(after[2].contents, "moved");
    ASSERT_TRUE(after[2].has_popup);
    // The popup is placed anew: 4 points right of the note's right edge at 70, level with its top
    // at 60, and 200 x 100 in size.
    expect_rect(after[2].popup, {74, 60, 274, 160}, 0.01, "popup beside the note");
}

/* File writes that fail while writes_to_fail is above 0. */
int writes_to_fail;

// Takes the place of the worker's write step. While the counter is above 0 it is lowered and the
// call throws before a byte reaches out; later calls write as usual, so a test can let one save
// fail and the next succeed.
void failing_write(fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                   const pdf_write_options *opts)
{
    if (writes_to_fail > 0) {
        writes_to_fail--;
        fz_throw(ctx, FZ_ERROR_SYSTEM, "injected write failure");
    }
    pdf_write_document(ctx, doc, out, opts);
}

/* A copy of the base document whose cross-reference offset is wrong, so the
 * engine repairs it on open; its bytes into *bytes when asked. */
std::string repaired_pdf(const std::string &name, std::string *bytes = nullptr)
{
    std::string path = fresh_pdf(name);
    std::string data = fixture_read_file(path);
    size_t at = data.rfind("startxref");
    // Only the tail from the last startxref on is replaced, so the objects themselves are whole
    // and the engine can find them when it repairs.
    data = data.substr(0, at) + "startxref\n17\n%%EOF\n";
    fixture_write_file(path, data);
    if (bytes)
        *bytes = data;
    return path;
}

// Each round saves twice with the same pending items. The first save does not bring them into the
// file at path; were they to stay in the open document as well, the second save would add them
// again.
TEST(AnnotSave, NoAnnotationIsWrittenTwice)
{
    enum class First { save_as, failed_write, failed_rewrite };
    struct Case {
        const char *name;
        First first;
    } cases[] = {
        {"after a Save As", First::save_as},
        {"after a failed save", First::failed_write},
        {"after a failed rewrite of a repaired file", First::failed_rewrite},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "twice-" + std::to_string((int)c.first) + ".pdf";
        std::string path = c.first == First::failed_rewrite ? repaired_pdf(name) : fresh_pdf(name);
        std::string copy = fixture_path("twice-copy.pdf");
        const WorkerFileSteps steps = {failing_write, worker_file_steps().rename,
                                       worker_file_steps().unlink, worker_file_steps().copy,
                                       worker_file_steps().metadata};
        // One failure is used up by the first save, so the second goes through.
        writes_to_fail = c.first == First::save_as ? 0 : 1;
        // Set before the worker exists and reset after it has quit, since steps lives only for one
        // round.
        worker_set_file_steps(&steps);
        WorkerHarness worker;
        worker.push_open(1, path);
        /* The view lists the same pending stroke and note for both saves. */
        for (int i = 0; i < 2; i++) {
            bool save_as = i == 0 && c.first == First::save_as;
            WorkerRequest *r = push_save(worker, save_as ? copy : path, save_as);
            // Needed in the third round, where a repaired file may only be saved by rewriting it
            // whole.
            r->allow_rewrite = 1;
            add(r, ink_item(0, SHAPE_FREEHAND, {10, 10, 90, 90}));
            add(r, box_item(0, BOX_NOTE, {400, 400, 420, 420}, "once"));
        }
        worker.quit();
        worker_set_file_steps(nullptr);

        auto saves = worker.results_of(WORKER_RESULT_SAVE);
        ASSERT_EQ(saves.size(), 2u);
        EXPECT_EQ(saves[0]->error == nullptr, c.first == First::save_as);
        // 0 in every round: a Save As writes elsewhere, the two others fail.
        EXPECT_EQ(saves[0]->saved_in_place, 0);
        /* the view gets its pending items back after the reopen */
        EXPECT_EQ(saves[0]->kept_ink_count, 1);
        EXPECT_EQ(saves[0]->kept_box_count, 1);
        EXPECT_EQ(saves[1]->error, nullptr) << saves[1]->error;
        EXPECT_EQ(saves[1]->saved_in_place, 1);
        // The document is read again after the first save too, failed or not, which clears the
        // pending items out of it.
        EXPECT_EQ(reopens(worker), (std::vector<int>{1, 1}));
        // The stroke and the note; 4 would mean that the first request's items were still in the
        // document.
        EXPECT_EQ(read_annots(path).size(), 2u);
        if (c.first == First::save_as) {
            EXPECT_EQ(read_annots(copy).size(), 2u);
        }
    }
}

/* A Save As whose write fails once the copy is on disk, and whose copy then
 * cannot be removed: the answer names the copy left behind, the chosen name
 * is not taken. */
TEST(AnnotSave, AFailedSaveAsNamesTheCopyItCouldNotRemove)
{
    // The lambdas capture nothing, so they convert to the plain function pointers of
    // WorkerFileSteps. This one writes the whole document before it throws, unlike failing_write,
    // so that there is a file to remove.
    auto write_then_fail = [](fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                              const pdf_write_options *opts) {
        pdf_write_document(ctx, doc, out, opts);
        fz_throw(ctx, FZ_ERROR_SYSTEM, "injected write failure");
    };
    auto refuse_unlink = [](const char *) {
        errno = EACCES;
        return -1;
    };
    const WorkerFileSteps steps = {write_then_fail, worker_file_steps().rename, refuse_unlink,
                                   worker_file_steps().copy, worker_file_steps().metadata};
    std::string path = fresh_pdf("left-copy.pdf");
    std::string copy = fixture_path("left-copy-as.pdf");
    // A copy left by an earlier run would make the check below, that the chosen name is not taken,
    // fail.
    g_unlink(copy.c_str());
    worker_set_file_steps(&steps);
    WorkerHarness worker;
    worker.push_open(1, path);
    add(push_save(worker, copy, 1), ink_item(0, SHAPE_FREEHAND, {10, 10, 90, 90}));
    worker.quit();
    worker_set_file_steps(nullptr);

    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 1u);
    ASSERT_NE(saves[0]->error, nullptr);
    g_auto(GStrv) sides = file_list_sides(copy.c_str());
    ASSERT_NE(sides, nullptr);
    // Just one file beside the chosen name, the one the worker wrote to; its name has to appear in
    // the error.
    ASSERT_EQ(g_strv_length(sides), 1u);
    std::string side = sides[0];
    EXPECT_NE(std::string(saves[0]->error).find("the file " + side + " could not be removed"),
              std::string::npos)
        << saves[0]->error;
    EXPECT_FALSE(g_file_test(copy.c_str(), G_FILE_TEST_EXISTS));
    // The worker's own removal was refused, so the test clears the file away; left there, it could
    // make a later run count two.
    g_unlink(side.c_str());
}

// A save can succeed in part: what can be written goes into the file, and the rest comes back in
// the result's kept lists with an error that counts it.
TEST(AnnotSave, ItemsThatCannotBeWrittenAreNamedAndKept)
{
    std::string path = fresh_pdf("partly.pdf");
    WorkerHarness worker;
    worker.push_open(1, path);
    WorkerRequest *r = push_save(worker, path);
    add(r, ink_item(0, SHAPE_FREEHAND, {10, 10, 90, 90}));
    add(r, ink_item(7, SHAPE_FREEHAND, {10, 10, 90, 90})); /* no such page */
    MarkupItem lost = markup_item(0, MARKUP_UNDERLINE, {{1, 1, 50, 10}});
    lost.from_document = lost.modified = 1;
    lost.objnum = 9999; /* not in the file */
    add(r, lost);
    worker.quit();

    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_STREQ(saves[0]->error, "2 annotations could not be written");
    // Set although there is an error: the file was written, with the one good stroke.
    EXPECT_EQ(saves[0]->saved_in_place, 1);
    ASSERT_EQ(saves[0]->kept_ink_count, 1);
    EXPECT_EQ(saves[0]->kept_inks[0].page, 7);
    ASSERT_EQ(saves[0]->kept_markup_count, 1);
    EXPECT_EQ(saves[0]->kept_markups[0].objnum, 9999);
    EXPECT_EQ(read_annots(path).size(), 1u);
}

/* After a save in place the document is read again from its file, so that
 * a later save only appends to it. */
TEST(AnnotSave, DeletionsAreReadBackAndLeaveNothingPending)
{
    std::string path = pdf_with_annots("deleted.pdf");
    std::vector<AnnotRead> before = read_annots(path);
    ASSERT_EQ(before.size(), 3u);
    WorkerHarness worker;
    worker.push_open(1, path);
    WorkerRequest *r = push_save(worker, path);
    // Deletions are given by object number, here the Square and the note; the Ink has to survive.
    r->deleted_objnums = g_new(int32_t, 2);
    r->deleted_objnums[0] = before[1].objnum;
    r->deleted_objnums[1] = before[2].objnum;
    r->deleted_count = 2;
    push_save(worker, path); /* the view's next save: its list was emptied */
    worker.quit();

    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0]->error, nullptr);
    EXPECT_EQ(saves[0]->saved_in_place, 1);
    EXPECT_EQ(saves[1]->error, nullptr);
    // One reopen for two saves: the second had nothing to write and did not read the file again.
    EXPECT_EQ(reopens(worker), (std::vector<int>{1}));
    EXPECT_EQ(saves[0]->kept_ink_count + saves[0]->kept_markup_count + saves[0]->kept_box_count,
              0);
    std::vector<AnnotRead> after = read_annots(path);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].objnum, before[0].objnum);
}

// With nothing pending, a save in place leaves the file alone, while a Save As still has to write
// its copy.
TEST(AnnotSave, NothingPendingAndSaveAs)
{
    std::string path = fresh_pdf("untouched.pdf");
    std::string bytes = fixture_read_file(path);
    std::string copy = fixture_path("untouched-copy.pdf");
    WorkerHarness worker;
    worker.push_open(1, path);
    push_save(worker, path);
    push_save(worker, copy, 1);
    worker.quit();

    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0]->error, nullptr);
    EXPECT_EQ(saves[1]->error, nullptr);
    EXPECT_EQ(saves[1]->save_as, 1);
    // Compared byte by byte, since even an append that changes nothing visible would show here.
    EXPECT_EQ(fixture_read_file(path), bytes);
    EXPECT_TRUE(reopens(worker).empty());
    EXPECT_FALSE(repaired_on_open(copy));
    EXPECT_EQ(render_page(copy, 0), render_page(path, 0));
}

TEST(AnnotSave, FormatsWithoutPdfAnnotationsAreRefused)
{
    WorkerHarness worker;
    worker.push_open(1, fixture_doc_epub());
    WorkerRequest *r = push_save(worker, fixture_doc_epub());
    add(r, ink_item(0, SHAPE_FREEHAND, {10, 10, 90, 90}));
    // Only id 1 was opened, so this request meets no document; its answer still says that it was a
    // flatten.
    push_save(worker, fixture_doc_epub(), 0, FLATTEN_ANNOTATIONS)->doc_id = 2; /* not open */
    worker.quit();
    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_STREQ(saves[0]->error, "this format does not support PDF annotations");
    EXPECT_STREQ(saves[1]->error, "document no longer open");
    EXPECT_EQ(saves[1]->flatten, 1);
}

// The same request on the same damage, once without leave to rewrite and once with it. The refusal
// has to leave the file's bytes alone and offer Save As; the rewrite has to leave a file that
// opens without repair.
TEST(AnnotSave, RepairedFilesAreRewrittenOnlyWhenAllowed)
{
    for (int allow : {0, 1}) {
        std::string bytes;
        std::string path = repaired_pdf(allow ? "repaired-allow.pdf" : "repaired-deny.pdf", &bytes);
        // Makes sure that the damage takes effect; on a sound file the refusal could not be
        // tested.
        ASSERT_TRUE(repaired_on_open(path));

        WorkerHarness worker;
        worker.push_open(1, path);
        WorkerRequest *r = push_save(worker, path);
        r->allow_rewrite = allow;
        add(r, ink_item(0, SHAPE_FREEHAND, {10, 10, 90, 90}));
        worker.quit();

        auto saves = worker.results_of(WORKER_RESULT_SAVE);
        ASSERT_EQ(saves.size(), 1u);
        if (allow) {
            EXPECT_EQ(saves[0]->error, nullptr) << saves[0]->error;
            EXPECT_EQ(saves[0]->saved_in_place, 1);
            EXPECT_FALSE(repaired_on_open(path));
            EXPECT_EQ(read_annots(path).size(), 1u);
            EXPECT_EQ(reopens(worker), std::vector<int>{1});
        } else {
            EXPECT_STREQ(saves[0]->error,
                         "this PDF has a damaged structure, repaired on open, and cannot be "
                         "updated in place. Use \"Save As...\" to write an intact copy.");
            EXPECT_EQ(saves[0]->offer_save_as, 1);
            EXPECT_EQ(fixture_read_file(path), bytes);
            /* the edit stays with the view, not in the reread document */
            EXPECT_EQ(saves[0]->kept_ink_count, 1);
        }
    }
}

// The page's content shifts the origin by (100, 100), draws a blue square of 50 points and ends
// with two q unmatched. An appearance simply appended would be drawn under that shift, 100 points
// off; the test pins down the closing operators and compares the page's pixels before and after.
TEST(AnnotFlatten, OpenLevelsOfThePageAreClosedBeforeTheAppearance)
{
    /* a page that moves the origin and leaves two q open */
    std::string path = engine_pdf(
        "flatten.pdf", "q 1 0 0 1 100 100 cm q 0 0 1 rg 0 0 50 50 re f",
        [](fz_context *ctx, pdf_document *, pdf_page *page) {
            pdf_annot *volatile square = nullptr, *volatile hidden = nullptr;
            fz_try(ctx)
            {
                square = pdf_create_annot(ctx, page, PDF_ANNOT_SQUARE);
                pdf_set_annot_rect(ctx, square, fz_make_rect(300, 300, 400, 380));
                float red[3] = {1, 0, 0};
                pdf_set_annot_color(ctx, square, 3, red);
                pdf_set_annot_interior_color(ctx, square, 3, red);
                hidden = pdf_create_annot(ctx, page, PDF_ANNOT_CIRCLE);
                pdf_set_annot_rect(ctx, hidden, fz_make_rect(400, 100, 500, 200));
                // Hidden annotations are not drawn, so embedding this one would change the page;
                // it has to stay as it is.
                pdf_set_annot_flags(ctx, hidden, PDF_ANNOT_IS_HIDDEN);
                pdf_update_page(ctx, page);
            }
            fz_always(ctx)
            {
                pdf_drop_annot(ctx, square);
                pdf_drop_annot(ctx, hidden);
            }
            fz_catch(ctx) fz_rethrow(ctx);
        });
    std::string before = render_page(path, 0);

    WorkerHarness worker;
    worker.push_open(1, path);
    push_save(worker, path, 0, FLATTEN_ANNOTATIONS);
    push_save(worker, path, 0, FLATTEN_ANNOTATIONS); /* nothing left to embed */
    worker.quit();

    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0]->error, nullptr) << saves[0]->error;
    EXPECT_EQ(saves[0]->flatten, 1);
    EXPECT_STREQ(saves[1]->error, "no annotation to embed into the document content");
    // Only the first request wrote the file; the second one ended with its error and no reopen.
    EXPECT_EQ(reopens(worker), std::vector<int>{1});

    std::vector<AnnotRead> after = read_annots(path);
    ASSERT_EQ(after.size(), 1u); /* the hidden one stays an annotation */
    EXPECT_EQ(after[0].type, PDF_ANNOT_CIRCLE);
    /* q, the old content, one Q for that q and each of the two left open, the
     * appearance */
    std::vector<std::string> streams = content_streams(path, 0);
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0], "q\n");
    EXPECT_EQ(streams[2], "Q\nQ\nQ\n");
    // rfind from position 0 only asks whether the stream starts with q; together with the Q at the
    // end, the appearance keeps its changes of state to itself.
    EXPECT_EQ(streams[3].rfind("q\n", 0), 0u);
    EXPECT_NE(streams[3].find(" cm\n/RazeFlat0 Do\nQ\n"), std::string::npos) << streams[3];
    std::string flattened = render_page(path, 0);
    size_t differ = 0;
    // Counts colour bytes, not pixels, that differ by more than 8. Moving the red square sideways
    // by one pixel would change green and blue along two edges of 80 pixels, about 320 bytes, well
    // over the limit of 40.
    for (size_t i = 0; i < before.size(); i++)
        differ += abs((unsigned char)before[i] - (unsigned char)flattened[i]) > 8;
    EXPECT_LT(differ, 40u) << "the square moved or the page changed";
    auto at = [&](int x, int y) { return (const unsigned char *)&flattened[(y * 612 + x) * 3]; };
    // (350, 340) is the middle of the rectangle (300, 300, 400, 380); at 72 dpi a point is a
    // pixel, so the numbers carry over.
    EXPECT_GT(at(350, 340)[0], 200); /* the square where it was drawn */
    EXPECT_LT(at(350, 340)[2], 60);
}

} // namespace
