/* RENDER, IMAGE_RECTS and EXTRACT_IMAGE on a real worker and real files, and the
 * buffers the bitmaps live in. */
#include <gtest/gtest.h>

#include <glib.h>
#include <mupdf/fitz.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "common/pixel_buffer.h"
#include "fixtures.h"
#include "fixtures_images.h"
#include "worker/worker_harness.h"

namespace {

// Sets generation to 40 plus the rotation so that a test can tell the value came back with its own
// result. The request is returned so that callers can fill in more of it after the push, as the
// region test does before it calls quit.
WorkerRequest *push_render(WorkerHarness &worker, int doc_id, int page, float zoom, int rotation,
                           std::vector<int32_t> hidden = {})
{
    WorkerRequest *r = worker.push(RENDER, doc_id);
    r->page = page;
    r->zoom = zoom;
    r->rotation = rotation;
    r->generation = 40 + rotation;
    if (!hidden.empty()) {
        // The list is a by-value parameter that is gone when this function returns, so the request
        // gets its own heap copy instead of a pointer into the vector. An empty list leaves both
        // fields as the push made them.
        r->hidden_objnums = g_new(int32_t, hidden.size());
        memcpy(r->hidden_objnums, hidden.data(), hidden.size() * sizeof(int32_t));
        r->hidden_count = (int32_t)hidden.size();
    }
    return r;
}

/* B, G, R, A of the pixel under a page point of an unrotated zoom-1 render. */
std::vector<int> pixel_at(const WorkerResult *r, double x, double y)
{
    // The stride is in bytes and a pixel takes four. In a 100 pixel wide render with a stride of
    // 400, the point (50, 25) is at 25 * 400 + 50 * 4 = 10200. Fractions are cut off, and the
    // point must lie inside the bitmap because nothing here checks it.
    const guint8 *p = r->pixels + (int)y * r->stride + (int)x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Takes rect as x0, y0, x1, y1 in page points. The middle is sampled because antialiasing can
// blend the colours at an edge, which would spoil an exact comparison.
std::vector<int> centre(const WorkerResult *r, const double rect[4])
{
    return pixel_at(r, (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
}

// Written in the bitmap's byte order, blue first, so RED has its 255 in the third place and BLUE
// in the first.
const std::vector<int> WHITE = {255, 255, 255, 255}, RED = {0, 0, 255, 255},
                       GREEN = {0, 255, 0, 255}, BLUE = {255, 0, 0, 255};

/* Pixel size of an encoded image, read back with the engine. */
bool decoded_size(const guint8 *data, int64_t size, int *w, int *h)
{
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    // MuPDF's fz_try is built on setjmp. Locals changed inside it and read after a throw must be
    // volatile, or their values are indeterminate in the always and catch blocks.
    fz_buffer *volatile buf = NULL;
    fz_image *volatile image = NULL;
    volatile bool ok = true;
    fz_try(ctx)
    {
        buf = fz_new_buffer_from_copied_data(ctx, data, (size_t)size);
        image = fz_new_image_from_buffer(ctx, buf);
        *w = image->w;
        *h = image->h;
    }
    fz_always(ctx)
    {
        // Reached after success and after a throw alike. Dropping NULL does nothing, so a failure
        // before either object exists is handled too.
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buf);
    }
    // After a failure w and h may still hold what the caller put there, so the return value has to
    // be checked before they are used.
    fz_catch(ctx) ok = false;
    fz_drop_context(ctx);
    return ok;
}

std::string write_svg(void)
{
    std::string path = fixture_dir() + "/red.svg";
    const char *svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
                      "<rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" fill=\"#ff0000\"/></svg>";
    // A length of -1 makes GLib measure the string up to its terminating NUL.
    g_file_set_contents(path.c_str(), svg, -1, NULL);
    return path;
}

} // namespace

TEST(Render, SizesAndStrideForEachRotationRoundedOutwards)
{
    struct Case {
        int doc;
        float zoom;
        int rotation;
        int width, height, stride;
    } cases[] = {
        {1, 1, 0, 612, 792, 2448},     {1, 1, 1, 792, 612, 3168},
        {1, 1, 2, 612, 792, 2448},     {1, 1, 3, 792, 612, 3168},
        {1, 4.0f / 3, 0, 816, 1056, 3264}, {1, 8.0f / 3, 1, 2112, 1632, 8448},
        {2, 1, 0, 101, 51, 404},       {2, 1, 1, 51, 101, 204},
        {2, 1, 2, 101, 51, 404},       {2, 1, 3, 51, 101, 204},
        {2, 2, 0, 201, 101, 804},      {2, 0.5f, 3, 26, 51, 104},
    };
    WorkerHarness worker;
    worker.push_open(1, fixture_pdf("letter.pdf", 1));
    worker.push_open(2, fixture_pdf("fraction.pdf", 1, 100.4, 50.2));
    for (const Case &c : cases)
        push_render(worker, c.doc, 0, c.zoom, c.rotation);
    worker.quit();

    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    // Results are matched to cases by position, so the count has to be right before the loop
    // indexes both. The pairing relies on renders being answered in the order they were pushed.
    ASSERT_EQ(renders.size(), std::size(cases));
    for (size_t i = 0; i < renders.size(); i++) {
        const Case &c = cases[i];
        const WorkerResult *r = renders[i];
        SCOPED_TRACE(testing::Message() << "doc " << c.doc << " zoom " << c.zoom << " rotation "
                                        << c.rotation);
        // The message is streamed only when the assertion fails, so a null error is not printed
        // here.
        ASSERT_EQ(r->error, nullptr) << r->error;
        EXPECT_EQ(r->doc_id, c.doc);
        EXPECT_EQ(r->page, 0);
        EXPECT_EQ(r->generation, 40 + c.rotation);
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        EXPECT_EQ(r->stride, c.stride);
        ASSERT_NE(r->pixels, nullptr);
        /* Every pixel is opaque; the corners are white paper. */
        bool opaque = true;
        // Folds the alpha check into one flag, so a bad bitmap gives one failure and not one for
        // each pixel.
        for (int y = 0; y < r->height && opaque; y++)
            for (int x = 0; x < r->width; x++)
                opaque = opaque && r->pixels[y * r->stride + x * 4 + 3] == 255;
        EXPECT_TRUE(opaque);
        EXPECT_EQ(pixel_at(r, 0, 0), WHITE);
        EXPECT_EQ(pixel_at(r, r->width - 1, r->height - 1), WHITE);
    }
    /* The text "Page 1" near the top left of the letter page is drawn. */
    const WorkerResult *letter = renders[0];
    // Counts pixels whose green byte is under 128 in a window of 88 x 50 = 4400 pixels. Asking for
    // more than 50 shows that text was drawn without depending on exact glyph shapes.
    int dark = 0;
    for (int y = 60; y < 110; y++)
        for (int x = 72; x < 160; x++)
            dark += letter->pixels[y * letter->stride + x * 4 + 1] < 128;
    EXPECT_GT(dark, 50);
}

/* A region of a page holds the very pixels the whole page's render holds
 * there, for each turn, clipped to the page. */
TEST(Render, ARegionHoldsTheWholeRendersPixelsThere)
{
    // At zoom 8/3 the letter page is 1632 x 2112 pixels, and 2112 x 1632 after one quarter turn.
    // The second region therefore runs past both far edges: 2112 - 1900 leaves a width of 212, and
    // 1632 - 1500 a height of 132.
    struct Case {
        int rotation;
        int x0, y0, x1, y1;
        int width, height; /* after the clip */
    } cases[] = {
        {0, 100, 150, 700, 500, 600, 350},
        {1, 1900, 1500, 2500, 1800, 212, 132},
        {2, 0, 0, 1632, 64, 1632, 64},
    };
    WorkerHarness worker;
    worker.push_open(1, fixture_pdf("letter.pdf", 1));
    for (const Case &c : cases) {
        push_render(worker, 1, 0, 8.0f / 3, c.rotation);
        // Each case pushes the whole page first and its region second, which is why the results
        // are later read at 2 * i and 2 * i + 1.
        WorkerRequest *r = push_render(worker, 1, 0, 8.0f / 3, c.rotation);
        r->region = 1;
        r->x0 = c.x0;
        r->y0 = c.y0;
        r->x1 = c.x1;
        r->y1 = c.y1;
    }
    worker.quit();

    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(renders.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
        const WorkerResult *whole = renders[2 * i], *region = renders[2 * i + 1];
        ASSERT_EQ(whole->error, nullptr) << whole->error;
        ASSERT_EQ(region->error, nullptr) << region->error;
        EXPECT_FALSE(whole->region);
        EXPECT_TRUE(region->region);
        EXPECT_FLOAT_EQ(region->zoom, 8.0f / 3);
        EXPECT_EQ(region->region_x, c.x0);
        EXPECT_EQ(region->region_y, c.y0);
        ASSERT_EQ(region->width, c.width);
        ASSERT_EQ(region->height, c.height);
        // Row y of the region is compared with row y0 + y of the whole render, starting x0 pixels
        // in. The two bitmaps have their own strides, so they can only be compared row by row.
        // Differing rows are counted to give a single failure.
        int wrong_rows = 0;
        for (int y = 0; y < c.height; y++)
            wrong_rows += memcmp(region->pixels + (size_t)y * region->stride,
                                 whole->pixels + (size_t)(c.y0 + y) * whole->stride + c.x0 * 4,
                                 (size_t)c.width * 4) != 0;
        EXPECT_EQ(wrong_rows, 0);
    }
}

TEST(Render, HiddenAnnotationsAreLeftOutWhileWidgetsStay)
{
    FixtureAnnotPdf f = fixture_annot_pdf();
    WorkerHarness worker;
    worker.push_open(1, f.path);
    worker.push_open(2, write_svg());
    push_render(worker, 1, 0, 1, 0);
    push_render(worker, 1, 0, 1, 0, {f.square_objnum});
    // Neither number may be that of the square annotation: this render is expected to show it
    // still, so a list naming other objects must not hide it.
    push_render(worker, 1, 0, 1, 0, {9999, 1});
    push_render(worker, 2, 0, 1, 0, {1, 2, 3}); /* not a PDF: the list is ignored */
    worker.quit();

    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(renders.size(), 4u);
    for (const WorkerResult *r : renders)
        ASSERT_EQ(r->error, nullptr) << r->error;

    EXPECT_EQ(centre(renders[0], f.contents_rect), GREEN);
    EXPECT_EQ(centre(renders[0], f.square_rect), RED);
    EXPECT_EQ(centre(renders[0], f.widget_rect), BLUE);

    EXPECT_EQ(centre(renders[1], f.contents_rect), GREEN);
    // White means the paper shows through where the square was, while the other two objects keep
    // their colours in the same render.
    EXPECT_EQ(centre(renders[1], f.square_rect), WHITE);
    EXPECT_EQ(centre(renders[1], f.widget_rect), BLUE);

    EXPECT_EQ(centre(renders[2], f.square_rect), RED);
    EXPECT_EQ(centre(renders[2], f.widget_rect), BLUE);

    EXPECT_EQ(renders[3]->width, 100);
    EXPECT_EQ(pixel_at(renders[3], 50, 25), RED);
}

TEST(Render, RefusedOrFailedRendersCarryAnErrorAndNoPixels)
{
    WorkerHarness worker;
    worker.push_open(1, fixture_pdf("huge.pdf", 1, 14400, 14400));
    // 14400 points at 150/72 make 14400 * 150 / 72 = 30000 pixels a side. The same page at zoom
    // 0.01 is 144 pixels wide and must succeed, so the refusal depends on the zoomed size and not
    // on the page alone.
    push_render(worker, 1, 0, 150.0f / 72, 0);     /* 30,000 x 30,000 pixels */
    push_render(worker, 1, 0, 0, 0);               /* no area */
    push_render(worker, 1, 5, 1, 0);               /* no such page */
    push_render(worker, 1, 0, 0.01f, 0);           /* small enough */
    push_render(worker, 7, 0, 1, 0);               /* not open */
    worker.quit();

    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(renders.size(), 5u);
    EXPECT_STREQ(renders[0]->error, "The page is too large to render at this zoom");
    EXPECT_STREQ(renders[1]->error, "The page has no area to render");
    EXPECT_NE(renders[2]->error, nullptr);
    EXPECT_EQ(renders[3]->error, nullptr);
    EXPECT_EQ(renders[3]->width, 144);
    EXPECT_STREQ(renders[4]->error, "Document not open");
    EXPECT_EQ(renders[4]->doc_id, 7);
    // Index 3 is left out because it is the one render that succeeds. The others must have zeroed
    // dimensions along with the null pixels, so that no reader takes them for a bitmap.
    for (int i : {0, 1, 2, 4}) {
        EXPECT_EQ(renders[i]->pixels, nullptr);
        EXPECT_EQ(renders[i]->width, 0);
        EXPECT_EQ(renders[i]->stride, 0);
    }
}

TEST(ImageRects, ListedInDrawingOrderWithARepeatedImageCountedTwice)
{
    WorkerHarness worker;
    worker.push_open(1, fixture_image_pdf());
    worker.push_open(2, fixture_pdf("text_only.pdf", 1));
    worker.push(IMAGE_RECTS, 1)->page = 0;
    worker.push(IMAGE_RECTS, 2)->page = 0;
    worker.push(IMAGE_RECTS, 1)->page = 3; /* no such page */
    worker.push(IMAGE_RECTS, 9)->page = 2; /* not open */
    worker.quit();

    auto lists = worker.results_of(WORKER_RESULT_IMAGE_RECTS);
    ASSERT_EQ(lists.size(), 4u);
    ASSERT_EQ(lists[0]->image_rect_count, 4);
    for (int i = 0; i < 4; i++) {
        const PageRect &r = lists[0]->image_rects[i];
        const double *want = FIXTURE_IMAGE_RECTS[i];
        EXPECT_NEAR(r.x0, want[0], 0.01) << i;
        EXPECT_NEAR(r.y0, want[1], 0.01) << i;
        EXPECT_NEAR(r.x1, want[2], 0.01) << i;
        EXPECT_NEAR(r.y1, want[3], 0.01) << i;
    }
    // A page without images, a missing page and a document that is not open all give an empty list
    // with no error. A receiver cannot tell them apart by the error, only by the document and page
    // sent back.
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(lists[i]->image_rect_count, 0) << i;
        EXPECT_EQ(lists[i]->image_rects, nullptr) << i;
        EXPECT_EQ(lists[i]->error, nullptr) << i;
    }
    EXPECT_EQ(lists[2]->page, 3);
    EXPECT_EQ(lists[3]->doc_id, 9);
    EXPECT_EQ(lists[3]->page, 2);
}

/* The image at an index as PNG; a JPEG image to be saved as its own JPEG
 * file, whose bytes the clipboard does not get. */
TEST(ExtractImage, EncodesTheImageAtAnIndexAsPng)
{
    // Indexes 2 and 3 are the two drawings of the repeated image, so both give the same size.
    // Index 0 appears twice to show that the clipboard flag alone switches it from JPEG to PNG.
    // Index 4 is one past the end, -1 is before the start, and document 2 has no images.
    struct Case {
        int doc, page, index, to_clipboard;
        int width, height; /* 0: "Image not found" */
        bool jpeg;
    } cases[] = {
        {1, 0, 0, 0, FIXTURE_JPEG_WIDTH, FIXTURE_JPEG_HEIGHT, true},
        {1, 0, 1, 1, FIXTURE_FLATE_WIDTH, FIXTURE_FLATE_HEIGHT, false},
        {1, 0, 2, 0, FIXTURE_TWICE_WIDTH, FIXTURE_TWICE_HEIGHT, false},
        {1, 0, 3, 1, FIXTURE_TWICE_WIDTH, FIXTURE_TWICE_HEIGHT, false},
        {1, 0, 0, 1, FIXTURE_JPEG_WIDTH, FIXTURE_JPEG_HEIGHT, false},
        {1, 0, 1, 0, FIXTURE_FLATE_WIDTH, FIXTURE_FLATE_HEIGHT, false},
        {1, 0, 4, 0, 0, 0, false},
        {1, 0, -1, 1, 0, 0, false},
        {2, 0, 0, 0, 0, 0, false},
    };
    WorkerHarness worker;
    worker.push_open(1, fixture_image_pdf());
    worker.push_open(2, fixture_pdf("text_only.pdf", 1));
    for (const Case &c : cases) {
        WorkerRequest *r = worker.push(EXTRACT_IMAGE, c.doc);
        r->page = c.page;
        r->image_index = c.index;
        r->to_clipboard = c.to_clipboard;
    }
    worker.push(EXTRACT_IMAGE, 1)->page = 8; /* no such page: the engine's error */
    // Unlike the render of an unopened document, this request is answered without an error. The
    // index and clipboard flag must still come back with the empty result.
    WorkerRequest *closed = worker.push(EXTRACT_IMAGE, 5);
    closed->image_index = 2;
    closed->to_clipboard = 1;
    worker.quit();

    auto images = worker.results_of(WORKER_RESULT_IMAGE);
    ASSERT_EQ(images.size(), std::size(cases) + 2);
    static const guint8 PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        const WorkerResult *r = images[i];
        SCOPED_TRACE(testing::Message() << "doc " << c.doc << " index " << c.index);
        EXPECT_EQ(r->image_index, c.index);
        EXPECT_EQ(r->to_clipboard, c.to_clipboard);
        EXPECT_EQ(r->image_jpeg, c.jpeg ? 1 : 0);
        if (c.width == 0) {
            EXPECT_STREQ(r->error, "Image not found");
            EXPECT_EQ(r->png, nullptr);
            EXPECT_EQ(r->png_size, 0);
            continue;
        }
        ASSERT_EQ(r->error, nullptr) << r->error;
        // Has to come before the signature checks, which read up to eight bytes of the data.
        ASSERT_GT(r->png_size, 8);
        static const guint8 JPEG_SIGNATURE[3] = {0xFF, 0xD8, 0xFF};
        if (c.jpeg)
            EXPECT_EQ(memcmp(r->png, JPEG_SIGNATURE, 3), 0);
        else
            EXPECT_EQ(memcmp(r->png, PNG_SIGNATURE, 8), 0);
        int w = 0, h = 0;
        ASSERT_TRUE(decoded_size(r->png, r->png_size, &w, &h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    const WorkerResult *bad_page = images[std::size(cases)];
    EXPECT_NE(bad_page->error, nullptr);
    // A missing page must be told apart from a missing image, so the error may not be the text
    // used for a bad index.
    EXPECT_STRNE(bad_page->error, "Image not found");
    EXPECT_EQ(bad_page->png, nullptr);
    const WorkerResult *not_open = images.back();
    EXPECT_EQ(not_open->error, nullptr);
    EXPECT_EQ(not_open->png, nullptr);
    EXPECT_EQ(not_open->image_index, 2);
    EXPECT_EQ(not_open->to_clipboard, 1);
}

namespace {

/* Resident bytes of this process. */
size_t resident_bytes(void)
{
    size_t pages = 0, resident = 0;
    // On Linux the first two fields are the total and the resident size, both counted in pages. If
    // the file cannot be opened or parsed, the result is 0.
    FILE *f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%zu %zu", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (size_t)sysconf(_SC_PAGESIZE);
}

} // namespace

/* Bitmaps of many sizes come and go while small blocks stay allocated
 * behind them, as in a long read: each freed bitmap gives its memory back,
 * where freed heap blocks below a live one would stay resident. */
TEST(PixelBuffer, FreedBitmapsReturnTheirMemoryWhileSmallBlocksStay)
{
    constexpr size_t MIB = 1024 * 1024;
    uint8_t *first = pixel_buffer_new(8 * MIB);
    ASSERT_NE(first, nullptr);
    memset(first, 1, 8 * MIB);
    // One bitmap is allocated, touched and freed before the baseline is read, so one-time costs of
    // the first use are not counted as memory kept by the later ones.
    pixel_buffer_free(first);

    size_t before = resident_bytes();
    std::vector<uint8_t *> bitmaps;
    std::vector<void *> small;
    size_t total = 0;
    for (int i = 0; i < 16; i++) {
        // Gives sixteen different sizes from 3 to a little over 6 MiB. For i = 5 it is 4 MiB +
        // 20480 bytes. Together they come to about 72.5 MiB, so the slack of a quarter allowed
        // below is about 18 MiB.
        size_t size = (3 + i % 4) * MIB + (size_t)i * 4096;
        uint8_t *bitmap = pixel_buffer_new(size);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ((uintptr_t)bitmap % 64, 0u);
        EXPECT_EQ(bitmap[size - 1], 0); /* zero-filled */
        // Writing to the pages makes them resident. Without it the fresh memory might never be
        // backed, and the check of the full size would fail.
        memset(bitmap, 0xff, size);
        bitmaps.push_back(bitmap);
        total += size;
        small.push_back(g_malloc(200));
    }
    size_t full = resident_bytes();
    EXPECT_GE(full, before + total * 9 / 10);
    for (uint8_t *bitmap : bitmaps)
        pixel_buffer_free(bitmap);
    size_t after = resident_bytes();
    /* A quarter of slack: the sanitizers' shadow of the touched pages (an
     * eighth of them) stays resident. */
    EXPECT_LE(after, before + total / 4) << "resident: " << before / MIB << " MiB before, "
                                          << full / MIB << " with the bitmaps, " << after / MIB
                                          << " after freeing them";
    for (void *block : small)
        g_free(block);
    EXPECT_EQ(pixel_buffer_new(0), nullptr);
    pixel_buffer_free(nullptr);
}

/* A freed buffer is kept as a spare under the limit and serves the next
 * buffer whose mapping is of its size or up to an eighth smaller; the
 * spares go back to the system when the limit shrinks and after a second
 * without use. */
TEST(PixelBuffer, SparesServeBuffersOfAboutTheirSizeWithinTheLimit)
{
    constexpr size_t MIB = 1024 * 1024;
    pixel_buffer_set_spare_limit(10 * MIB);
    // The spare comes from a 4 MiB buffer, and an eighth of that is 512 KiB. A request 100000
    // bytes smaller fits within that, one of 3 MiB is 1 MiB too small, and one 4096 bytes larger
    // needs a bigger mapping.
    struct {
        size_t size;
        bool reused;
    } cases[] = {{4 * MIB, true},         {4 * MIB - 100000, true}, {3 * MIB, false},
                 {4 * MIB + 4096, false}, {1 * MIB, false}};
    for (const auto &c : cases) {
        uint8_t *freed = pixel_buffer_new(4 * MIB);
        ASSERT_NE(freed, nullptr);
        memset(freed, 0xff, 4 * MIB);
        pixel_buffer_free(freed);
        EXPECT_GE(pixel_buffer_spare_bytes(), 4 * MIB);
        uint8_t *next = pixel_buffer_new(c.size);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next == freed, c.reused) << c.size;
        next[c.size - 1] = 1; /* the whole size is writable */
        pixel_buffer_free(next);
        // Empties the store so that the next case starts with only the buffer it frees itself.
        pixel_buffer_drop_spares();
        EXPECT_EQ(pixel_buffer_spare_bytes(), 0u);
    }

    // The five buffers are held together before any is freed, since otherwise one spare could
    // serve each in turn. Two fit under 10 MiB and a third would make 12. The total is strictly
    // over 8 MiB because a mapping is larger than the size asked for.
    std::vector<uint8_t *> held;
    for (int i = 0; i < 5; i++)
        held.push_back(pixel_buffer_new(4 * MIB));
    for (uint8_t *buffer : held)
        pixel_buffer_free(buffer);
    EXPECT_GT(pixel_buffer_spare_bytes(), 8 * MIB);
    EXPECT_LE(pixel_buffer_spare_bytes(), 10 * MIB);
    pixel_buffer_free(pixel_buffer_new(11 * MIB));
    EXPECT_LE(pixel_buffer_spare_bytes(), 10 * MIB) << "a buffer past the limit is not kept";
    // Shrinking the limit must drop one of the two spares at once, leaving a single one of just
    // over 4 MiB.
    pixel_buffer_set_spare_limit(5 * MIB);
    EXPECT_LE(pixel_buffer_spare_bytes(), 5 * MIB);
    EXPECT_GT(pixel_buffer_spare_bytes(), 4 * MIB);

    // Spares expire through the default main context, so the test has to run it. Each iteration
    // blocks until a source is ready, and the ten second deadline is checked only between
    // iterations.
    gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (pixel_buffer_spare_bytes() > 0 && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(pixel_buffer_spare_bytes(), 0u) << "spares are dropped once unused for a while";

    // Also leaves the limit at zero for tests that run later in the same process.
    pixel_buffer_set_spare_limit(0);
    pixel_buffer_free(pixel_buffer_new(MIB));
    EXPECT_EQ(pixel_buffer_spare_bytes(), 0u) << "no limit, no spares";
}
