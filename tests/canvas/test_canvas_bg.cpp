/* The canvas background without a display: its geometry, its painting into
 * image surfaces, the decoding of pictures made at test time, and the loads
 * on their task threads with the main loop run until they end. */
#include "canvas/canvas_bg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "fixtures_images.h"

namespace {

/* ---- helpers ---- */

/* A pixel of an ARGB32 surface as stored: alpha, red, green, blue. */
struct Argb {
    // Each channel runs from 0 to 255. They are signed ints, so the subtractions in near() can go
    // below zero without wrapping.
    int a, r, g, b;
};

// Reads one stored pixel. The coordinates count device pixels, so a target painted at scale 2 is
// read at doubled positions. The word is read in native byte order, which is how cairo stores
// ARGB32, so the shifts hold on any machine: 0xff0000ff gives {255, 0, 0, 255}, the value of BLUE.
// There is no bounds check, so x and y must lie inside the surface.
Argb pixel(cairo_surface_t *surface, int x, int y)
{
    // Cairo may still hold back drawing; without the flush the memory read below could be older
    // than the last paint.
    cairo_surface_flush(surface);
    // The stride counts bytes, so the row address is worked out on a byte pointer and cast to
    // 32-bit words afterwards.
    const guint8 *row = cairo_image_surface_get_data(surface) +
                        (size_t)y * cairo_image_surface_get_stride(surface);
    uint32_t v = ((const uint32_t *)row)[x];
    return {(int)(v >> 24), (int)(v >> 16 & 0xff), (int)(v >> 8 & 0xff), (int)(v & 0xff)};
}

// Compares channel by channel, with the limit itself still passing. The default of 24 leaves room
// for resampling and JPEG loss; tests whose pixels are copied or computed exactly pass 0.
bool near(Argb p, Argb want, int tolerance = 24)
{
    return abs(p.a - want.a) <= tolerance && abs(p.r - want.r) <= tolerance &&
           abs(p.g - want.g) <= tolerance && abs(p.b - want.b) <= tolerance;
}

// Formats a pixel for the failure messages, in the order of the struct: BLUE reads "(255, 0, 0,
// 255)".
std::string text(Argb p)
{
    return "(" + std::to_string(p.a) + ", " + std::to_string(p.r) + ", " + std::to_string(p.g) +
           ", " + std::to_string(p.b) + ")";
}

// Stored values, hence premultiplied. CLEAR is also what a new ARGB32 surface holds, so finding it
// means that nothing was painted there.
const Argb RED = {255, 255, 0, 0}, BLUE = {255, 0, 0, 255}, WHITE = {255, 255, 255, 255},
           CLEAR = {0, 0, 0, 0};

/* A w x h picture, top half red and bottom half blue. */
cairo_surface_t *red_over_blue(int w, int h)
{
    // The caller owns the returned surface. The tests pass it on to BgHost::preload, and the host
    // destroys it.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    // The heights used here are even (100, 20 and 10), so h / 2.0 falls on a pixel border and the
    // two fills meet without a blended row.
    cairo_rectangle(cr, 0, 0, w, h / 2.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 0, h / 2.0, w, h / 2.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    return s;
}

/* Writes a PNG of w x h RGBA pixels (row by row, not premultiplied) with
 * GdkPixbuf; returns its path. */
std::string write_png(const std::string &name, int w, int h, const std::vector<guint8> &rgba)
{
    // The pixels must number w * h * 4 bytes, which is not checked. A failed save throws, so a
    // test stops there instead of going on with a file that does not exist.
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    guint8 *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // Copied row by row because the pixbuf may pad its rows: its rowstride can be larger than w *
    // 4, while the vector is packed.
    for (int y = 0; y < h; y++)
        memcpy(pixels + (size_t)y * stride, rgba.data() + (size_t)y * w * 4, (size_t)w * 4);
    std::string path = fixture_path(name);
    g_autoptr(GError) error = nullptr;
    // The exception copies the message, so the error can be freed as the stack unwinds.
    if (!gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr))
        throw std::runtime_error(error->message);
    return path;
}

/* A plain w x h PNG of one opaque colour. */
std::string plain_png(const std::string &name, guint8 r, guint8 g, guint8 b, int w = 8, int h = 8)
{
    std::vector<guint8> rgba;
    for (int i = 0; i < w * h; i++)
        rgba.insert(rgba.end(), {r, g, b, 255});
    return write_png(name, w, h, rgba);
}

/* Runs the default main context until done holds, for at most 20 seconds. */
bool run_until(const std::function<bool()> &done)
{
    // A steady clock keeps the limit right if the system time is changed during the run. On a
    // timeout the result is false, so the caller's assertion fails instead of the test hanging.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the first iteration, so one that already holds returns true
    // without dispatching any event.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // The iteration must not block: with no event coming, a blocking call would never get back
        // to the time limit. When nothing was dispatched, the short sleep gives the load threads
        // time and avoids a busy loop.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/* The settings and the shared picture of an owner, and the redraws it was
 * asked for. */
struct BgHost {
    // The host refers to the members below by address, so a test changes a setting by assigning
    // the member, and what the background code stores can be read straight from them.
    ViewHost host = {};
    int32_t kind = CANVAS_BG_PICTURE;
    float color[4] = {0.4f, 0.42f, 0.45f, 1.0f};
    char *image = nullptr;
    int32_t fit = CANVAS_BG_FILL;
    int32_t parallax = 0;
    cairo_surface_t *surface = nullptr;
    char *loaded_path = nullptr;
    // Raised by preload() for each new picture. The load tests also take a change of it across a
    // draw as the sign that a load was started.
    int32_t generation = 0;
    int32_t quitting = 0;
    int redraws = 0;

    BgHost()
    {
        host.data = this;
        host.settings.canvas_bg = &kind;
        host.settings.canvas_bg_color = color;
        host.settings.canvas_bg_image = &image;
        host.settings.canvas_bg_fit = &fit;
        host.settings.canvas_bg_parallax = &parallax;
        // Pointers to the four shared slots, not copies: the code under test replaces the surface
        // and the path through them, and the destructor releases whatever they hold at the end.
        host.background = {&surface, &loaded_path, &generation, &quitting};
        // A lambda without captures converts to a plain function pointer; the object is found
        // again through host.data, set above to this.
        host.redraw_backgrounds = [](void *data) { ((BgHost *)data)->redraws++; };
    }
    ~BgHost()
    {
        g_free(image);
        g_free(loaded_path);
        if (surface)
            cairo_surface_destroy(surface);
    }
    // A copy would keep pointers into the first object, and both destructors would release the
    // same strings and surface.
    BgHost(const BgHost &) = delete;
    BgHost &operator=(const BgHost &) = delete;

    /* Chooses a picture as the settings window does: the path, then the
     * loaded picture dropped. */
    void choose(const std::string &path)
    {
        g_free(image);
        image = g_strdup(path.c_str());
        canvasbg_reset_image(&host);
    }
    /* A picture already decoded for the current path, as a finished load
     * leaves it. */
    void preload(const char *path, cairo_surface_t *picture)
    {
        // Takes over the caller's reference to the picture. Image and loaded path get separate
        // copies of the same text, because each is freed on its own, and the raised generation
        // tells the fill cache that its picture is out of date.
        g_free(image);
        image = g_strdup(path);
        g_free(loaded_path);
        loaded_path = g_strdup(path);
        if (surface)
            cairo_surface_destroy(surface);
        surface = picture;
        generation++;
    }
};

/* ---- geometry ---- */

TEST(CanvasBgGeometry, ParallaxSlackAndOffsetFollowTheScrollRange)
{
    struct Case {
        const char *what;
        double value, lower, upper, page_size, size;
        double slack, offset;
    };
    // The scroll range is upper - lower - page_size, here 10800 - 0 - 800 = 10,000. The expected
    // slack is the smaller of a quarter of the size (800 / 4 = 200) and 15 % of the range (1,000
    // gives 150), cut to whole pixels: 801 / 4 = 200.25 gives 200. The offset is the scrolled
    // share of the slack: 5000 / 10000 * 200 = 100, and with lower at 100, (300 - 100) / 10000 *
    // 200 = 4.
    const Case cases[] = {
        {"a document shorter than the view", 0, 0, 500, 800, 800, 0, 0},
        {"a document exactly as tall as the view", 0, 0, 800, 800, 800, 0, 0},
        {"range 10,000 at the top", 0, 0, 10800, 800, 800, 200, 0},
        {"range 10,000 at half the document", 5000, 0, 10800, 800, 800, 200, 100},
        {"range 10,000 at the bottom", 10000, 0, 10800, 800, 800, 200, 200},
        {"a short range limits the slack", 500, 0, 1800, 800, 800, 150, 75},
        {"the slack is whole pixels", 0, 0, 10801, 801, 801, 200, 0},
        {"the range starts at lower", 300, 100, 10900, 800, 800, 200, 4},
    };
    for (const Case &c : cases) {
        // No case expects a negative slack, so -1 shows up if the call leaves the value unwritten.
        double slack = -1;
        double offset = canvasbg_parallax(c.value, c.lower, c.upper, c.page_size, c.size, &slack);
        EXPECT_DOUBLE_EQ(slack, c.slack) << c.what;
        EXPECT_DOUBLE_EQ(offset, c.offset) << c.what;
    }
}

TEST(CanvasBgGeometry, FitModesPlaceThePicture)
{
    struct Cover {
        double width, height;
        int pic_width, pic_height;
        double scale, x, y;
    };
    // The larger of the two side ratios wins and the overhang is split evenly. For 1000 x 500 in
    // 800 x 600 the ratios are 0.8 and 1.2; at 1.2 the picture is 1200 wide, so x = (800 - 1200) /
    // 2 = -200.
    const Cover covers[] = {
        {800, 600, 400, 300, 2, 0, 0},         /* same shape: exact fit */
        {800, 600, 1000, 500, 1.2, -200, 0},   /* wider: cut left and right */
        {800, 600, 100, 400, 8, 0, -1300},     /* taller: cut top and bottom */
        {1000, 800, 3840, 2560, 0.3125, -100, 0},
    };
    for (const Cover &c : covers) {
        CanvasBgPlacement p = canvasbg_cover(c.width, c.height, c.pic_width, c.pic_height);
        EXPECT_DOUBLE_EQ(p.scale, c.scale) << c.pic_width << " x " << c.pic_height;
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.pic_width << " x " << c.pic_height;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.pic_width << " x " << c.pic_height;
    }

    struct Centre {
        double size, slack, offset;
        int scale, pic_size;
        double origin;
    };
    // Origins are in device pixels while size, slack and offset are in logical ones. For the
    // fourth row: (800 * 2 - 400) / 2 = 600, then half the slack less the offset, (100 - 200) * 2
    // = -200, which gives 400. The last row is (801 - 400) / 2 = 200.5, rounded up to 201.
    const Centre centres[] = {
        {800, 0, 0, 1, 400, 200},
        {800, 0, 0, 2, 400, 600},      /* device pixels: the picture keeps its size */
        {800, 200, 100, 1, 400, 200},  /* half the slack, moved back by the offset */
        {800, 200, 200, 2, 400, 400},
        {300, 0, 0, 1, 1000, -350},    /* larger than the view */
        {801, 0, 0, 1, 400, 201},      /* half pixels round */
    };
    for (const Centre &c : centres)
        EXPECT_DOUBLE_EQ(canvasbg_center_origin(c.size, c.slack, c.offset, c.scale, c.pic_size),
                         c.origin)
            << c.size << " " << c.slack << " " << c.offset << " " << c.scale;

    struct Tile {
        double scroll;
        int scale, pic_size;
        double origin;
    };
    // The drift is 15 % of the scroll in device pixels, cut to a whole number, and the origin is
    // minus its remainder by the tile size. 150 % 128 = 22 gives -22, and 300 % 128 = 44 gives
    // -44, so the first tile starts at or before the edge and leaves no gap.
    const Tile tiles[] = {
        {0, 1, 128, 0},
        {1000, 1, 128, -22},  /* 150 pixels of drift, one tile past */
        {1000, 2, 128, -44},  /* 300 device pixels */
        {10, 1, 128, -1},     /* 1.5 truncates to 1 */
    };
    for (const Tile &t : tiles)
        EXPECT_DOUBLE_EQ(canvasbg_tile_origin(t.scroll, t.scale, t.pic_size), t.origin)
            << t.scroll << " at scale " << t.scale;
}

TEST(CanvasBgGeometry, LargePicturesAreLimitedOnTheirLargerSide)
{
    struct Case {
        int width, height, out_width, out_height;
        bool changed;
    };
    // The larger side is brought down to 3840 and the other follows: 4000 * 3840 / 6000 = 2560. A
    // side of exactly 3840 is left alone. The result tells whether the size changed, but the
    // output sizes are written in both cases.
    const Case cases[] = {
        {6000, 4000, 3840, 2560, true},
        {4000, 6000, 2560, 3840, true},
        {3840, 100, 3840, 100, false},
        {100000, 1, 3840, 1, true}, /* never below one pixel */
        {64, 48, 64, 48, false},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(canvasbg_limited_size(c.width, c.height, &w, &h), c.changed) << c.width;
        EXPECT_EQ(w, c.out_width) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.out_height) << c.width << " x " << c.height;
    }
}

TEST(CanvasBgGeometry, OnlyTheNewestLoadIsStoredAndNoneWhileQuitting)
{
    // The arguments are the generation the load was started with, the current generation and
    // whether the program is quitting.
    EXPECT_TRUE(canvasbg_load_wanted(3, 3, false));
    EXPECT_FALSE(canvasbg_load_wanted(2, 3, false)) << "an overtaken load";
    EXPECT_FALSE(canvasbg_load_wanted(3, 3, true)) << "a load ending at shut-down";
}

/* ---- painting ---- */

class CanvasBgPaint : public ::testing::Test {
protected:
    BgHost bg;
    // Zeroed, so the cache starts without a surface. It lives as long as the test, which lets
    // several paints share it and shows when it is kept or rebuilt.
    CanvasBgFill *fill = (CanvasBgFill *)g_malloc0(sizeof(CanvasBgFill));
    cairo_surface_t *target = nullptr;

    void TearDown() override
    {
        canvasbg_fill_free(fill);
        if (target)
            cairo_surface_destroy(target);
    }
    // Each call paints into a new, clear target, so pixels left from an earlier paint cannot make
    // a check pass.
    void paint(const CanvasBgFrame &frame)
    {
        if (target)
            cairo_surface_destroy(target);
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width * frame.scale,
                                            frame.height * frame.scale);
        // The surface has width * scale by height * scale pixels, and the device scale lets the
        // painting code keep drawing in logical units, as it would in a window of that scale
        // factor.
        cairo_surface_set_device_scale(target, frame.scale, frame.scale);
        cairo_t *cr = cairo_create(target);
        canvasbg_paint(cr, &bg.host, &frame, fill);
        cairo_destroy(cr);
    }
};

TEST_F(CanvasBgPaint, TheThemePaintsNothingAndAColourFillsTheArea)
{
    bg.kind = CANVAS_BG_THEME;
    paint({40, 30, 1});
    EXPECT_TRUE(near(pixel(target, 20, 15), CLEAR, 0)) << text(pixel(target, 20, 15));

    bg.kind = CANVAS_BG_COLOR;
    // The alpha stays at the 1.0 set by BgHost, so the stored pixel is exactly RED.
    bg.color[0] = 1, bg.color[1] = 0, bg.color[2] = 0;
    paint({40, 30, 1});
    // Both extreme corners and the middle: (39, 29) is the last pixel of a 40 x 30 area, so a fill
    // one pixel short would be noticed.
    for (auto [x, y] : {std::pair{0, 0}, {39, 29}, {20, 15}})
        EXPECT_TRUE(near(pixel(target, x, y), RED, 0)) << x << ", " << y;
}

TEST_F(CanvasBgPaint, APictureWithoutAPathOrNotYetLoadedPaintsNothing)
{
    // The host starts with the picture kind and no path, so nothing needs to be set up before this
    // paint.
    paint({40, 30, 1});
    EXPECT_TRUE(near(pixel(target, 20, 15), CLEAR, 0));
    EXPECT_EQ(bg.loaded_path, nullptr) << "no load without a path";
}

TEST_F(CanvasBgPaint, FillCoversTheAreaCentredAndKeepsItsCacheUntilTheSizeChanges)
{
    bg.preload("/pictures/p.png", red_over_blue(100, 100));
    paint({200, 100, 1});
    /* Scaled by 2 and centred: the middle 50 rows of the picture show. */
    EXPECT_TRUE(near(pixel(target, 100, 10), RED)) << text(pixel(target, 100, 10));
    // The scaled picture is 200 rows high and 50 are cut at the top. Target row 90 is therefore
    // scaled row 140, row 70 of the picture, in the blue half; row 10 is row 30, in the red half.
    EXPECT_TRUE(near(pixel(target, 100, 90), BLUE)) << text(pixel(target, 100, 90));
    // Borrowed from the cache for the comparison below; canvasbg_fill_free releases it.
    cairo_surface_t *cached = fill->surface;
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(fill->width, 200);
    EXPECT_EQ(fill->height, 100);

    paint({200, 100, 1});
    EXPECT_EQ(fill->surface, cached) << "the same size and picture repaint the cache";

    /* With parallax the cache covers the slack and moves by the offset. */
    paint({200, 100, 1, 0, 25, 0, 50});
    // 100 rows of view plus 50 of slack. The picture, still scaled to 200 rows, loses 25 at the
    // top, which puts the colour border at row 75 of the cache and, moved up by the offset of 25,
    // at row 50 of the view. Without the move, row 55 would still be red.
    EXPECT_EQ(fill->height, 150);
    EXPECT_TRUE(near(pixel(target, 100, 45), RED)) << text(pixel(target, 100, 45));
    EXPECT_TRUE(near(pixel(target, 100, 55), BLUE)) << text(pixel(target, 100, 55));

    paint({200, 100, 2});
    EXPECT_EQ(fill->scale, 2) << "a new scale factor rebuilds the cache";
    EXPECT_EQ(cairo_image_surface_get_width(fill->surface), 400);

    bg.preload("/pictures/q.png", red_over_blue(10, 10));
    // Still the generation of the cached picture: preload() raises the host's counter, and the
    // cache takes it over at the next paint.
    int32_t generation = fill->generation;
    paint({200, 100, 2});
    EXPECT_NE(fill->generation, generation) << "a new picture rebuilds the cache";
}

TEST_F(CanvasBgPaint, CentreAndTilePlaceThePictureInDevicePixels)
{
    bg.preload("/pictures/p.png", red_over_blue(20, 20));
    bg.fit = CANVAS_BG_CENTER;
    paint({100, 100, 1});
    // The 20 rows lie at 40 to 59, red to 49 and blue from 50. The picture is not resampled, so
    // the colours must match exactly.
    EXPECT_TRUE(near(pixel(target, 50, 45), RED, 0));
    EXPECT_TRUE(near(pixel(target, 50, 55), BLUE, 0));
    EXPECT_TRUE(near(pixel(target, 5, 5), CLEAR, 0)) << "painted once";
    EXPECT_TRUE(near(pixel(target, 50, 35), CLEAR, 0));

    /* At scale 2 the picture keeps its 20 device pixels, centred. */
    paint({100, 100, 2});
    EXPECT_TRUE(near(pixel(target, 100, 95), RED, 0));
    EXPECT_TRUE(near(pixel(target, 100, 105), BLUE, 0));
    // The picture takes rows 90 to 109 of the 200. Had it been enlarged with the scale factor it
    // would start at row 80, and row 85 would be red.
    EXPECT_TRUE(near(pixel(target, 100, 85), CLEAR, 0));

    bg.fit = CANVAS_BG_TILE;
    paint({100, 100, 1});
    // Tiles repeat every 20 rows from row 0, so 5, 25 and 85 are all row 5 of the picture, in its
    // red half; 15, 35 and 95 are row 15, in the blue half.
    for (int y : {5, 25, 85})
        EXPECT_TRUE(near(pixel(target, 3, y), RED, 0)) << y;
    for (int y : {15, 35, 95})
        EXPECT_TRUE(near(pixel(target, 3, y), BLUE, 0)) << y;

    /* A scroll of 100 drifts the tiles by 15 pixels: rows 0..4 show the
     * picture's rows 15..19 (blue), then the next tile starts red. */
    paint({100, 100, 1, 0, 0, 0, 0, 0, 100});
    EXPECT_TRUE(near(pixel(target, 3, 2), BLUE, 0));
    EXPECT_TRUE(near(pixel(target, 3, 7), RED, 0));
}

/* ---- decoding ---- */

TEST(CanvasBgDecode, ALargePictureIsKeptAt3840Pixels)
{
    std::string path = fixture_picture_jpeg("large.jpg", 6000, 4000);
    cairo_surface_t *surface = canvasbg_decode(path.c_str());
    ASSERT_NE(surface, nullptr);
    // A JPEG has no alpha, yet the surface must be ARGB32, the layout that pixel() and the other
    // tests rely on.
    EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_ARGB32);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 3840);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 2560);
    cairo_surface_destroy(surface);
}

TEST(CanvasBgDecode, APhotoIsTurnedUprightByItsExifOrientation)
{
    /* Stored 64 x 48 with its top-left quarter red; where the red quarter
     * shows once upright (0 top left, 1 top right, 2 bottom left, 3 bottom
     * right). */
    struct Case {
        uint16_t orientation;
        int width, height, red_quarter;
    };
    // Orientations 1 to 4 mirror or turn by 180 degrees and keep 64 x 48; 5 to 8 also swap the
    // axes, so width and height change places. For 6, a quarter turn clockwise, the red quarter
    // goes from top left to top right.
    const Case cases[] = {
        {1, 64, 48, 0}, {2, 64, 48, 1}, {3, 64, 48, 3}, {4, 64, 48, 2},
        {5, 48, 64, 0}, {6, 48, 64, 1}, {7, 48, 64, 3}, {8, 48, 64, 2},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = fixture_jpeg_oriented_bytes(c.orientation);
        // The same file is overwritten in each round, so the decode must read it afresh every
        // time.
        std::string path = fixture_path("oriented.jpg");
        fixture_write_file(path, std::string(bytes.begin(), bytes.end()));
        cairo_surface_t *surface = canvasbg_decode(path.c_str());
        ASSERT_NE(surface, nullptr) << c.orientation;
        EXPECT_EQ(cairo_image_surface_get_width(surface), c.width) << c.orientation;
        EXPECT_EQ(cairo_image_surface_get_height(surface), c.height) << c.orientation;
        // Samples the centre of each quarter, away from the edges that JPEG blurs. The factors are
        // 1 or 3 quarters of a side: q = 2 at 64 x 48 reads x = 1 * 64 / 4 = 16 and y = 3 * 48 / 4
        // = 36.
        for (int q = 0; q < 4; q++) {
            Argb p = pixel(surface, (q % 2 * 2 + 1) * c.width / 4, (q / 2 * 2 + 1) * c.height / 4);
            EXPECT_TRUE(near(p, q == c.red_quarter ? RED : WHITE))
                << "orientation " << c.orientation << ", quarter " << q << ": " << text(p);
        }
        cairo_surface_destroy(surface);
    }
}

TEST(CanvasBgDecode, TransparencyIsPremultiplied)
{
    std::string path = write_png("alpha.png", 4, 1,
                                 {255, 255, 255, 127, /* white, half transparent */
                                  255, 0, 0, 255,     /* opaque red */
                                  0, 0, 255, 0,       /* blue, fully transparent */
                                  200, 100, 50, 51});
    cairo_surface_t *surface = canvasbg_decode(path.c_str());
    ASSERT_NE(surface, nullptr);
    // Each colour is multiplied by alpha / 255: the last pixel, 200, 100, 50 at alpha 51, becomes
    // 40, 20, 10. The blue pixel loses its colour entirely at alpha 0. These products are whole
    // numbers, so the comparison allows no difference.
    const Argb want[] = {{127, 127, 127, 127}, RED, CLEAR, {51, 40, 20, 10}};
    for (int x = 0; x < 4; x++)
        EXPECT_TRUE(near(pixel(surface, x, 0), want[x], 0))
            << x << ": " << text(pixel(surface, x, 0));
    cairo_surface_destroy(surface);
}

TEST(CanvasBgDecode, TheUtf8PathIsOpenedInTheFileSystemsEncoding)
{
    /* A file system in Latin-1: "é" is the single byte 0xE9 on disk. */
    std::string on_disk = plain_png("fond\xe9.png", 0, 0, 255);
    // The same name as the code under test receives it: "é" takes the two bytes C3 A9 in UTF-8, so
    // opening these bytes unconverted would miss the file.
    std::string utf8 = fixture_path("fond\xc3\xa9.png");
    /* GLib keeps the file-name encoding per thread: a fresh thread, like a
     * load's, reads the variable. */
    g_setenv("G_FILENAME_ENCODING", "ISO-8859-1", TRUE);
    cairo_surface_t *surface = nullptr;
    // The thread writes the local surface by reference; join makes the result complete before it
    // is read.
    std::thread([&] { surface = canvasbg_decode(utf8.c_str()); }).join();
    // Restored ahead of the assertion, because a failing ASSERT leaves the test at once and the
    // variable would stay set for the tests after it.
    g_unsetenv("G_FILENAME_ENCODING");
    ASSERT_NE(surface, nullptr) << "the Latin-1 name was not found";
    EXPECT_TRUE(near(pixel(surface, 0, 0), BLUE, 0));
    cairo_surface_destroy(surface);
}

TEST(CanvasBgDecode, AnUnreadableOrUndecodablePictureGivesNone)
{
    std::string garbage = fixture_path("garbage.png");
    fixture_write_file(garbage, "not a picture at all");
    // Two different failures, a file that cannot be opened and one whose bytes are no picture
    // despite its name; both must end in null.
    for (const std::string &path : {fixture_path("missing.png"), garbage})
        EXPECT_EQ(canvasbg_decode(path.c_str()), nullptr) << path;
}

/* ---- loading ---- */

/* The load hooks of these tests: a decode of the held path waits until it
 * is let go; completions are recorded in order. */
struct LoadSeam {
    // Everything is static because the hooks are plain functions without a user pointer. A static
    // GMutex or GCond starts zeroed and needs no init call.
    static inline GMutex mutex;
    static inline GCond cond;
    static inline std::string held;
    static inline bool holding = false;
    // Written and read without the mutex, which requires on_completed to run on the thread that
    // runs the main loop, the one the tests wait on.
    static inline std::vector<std::pair<int32_t, bool>> completed;

    static void before_decode(const char *path)
    {
        g_mutex_lock(&mutex);
        // A loop, because g_cond_wait may wake without a signal. The wait gives up the mutex, so
        // hold() and release() can go on meanwhile, and decodes of other paths pass straight
        // through.
        while (holding && held == path)
            g_cond_wait(&cond, &mutex);
        g_mutex_unlock(&mutex);
    }
    static void on_completed(int32_t generation, bool stored)
    {
        completed.emplace_back(generation, stored);
    }
    static void hold(const std::string &path)
    {
        // Must be called before the draw that starts the load; otherwise the decode may already
        // have passed the check.
        g_mutex_lock(&mutex);
        held = path;
        holding = true;
        g_mutex_unlock(&mutex);
    }
    static void release()
    {
        // Wakes every waiting decode. With nothing held it has no effect, so TearDown can call it
        // after any test.
        g_mutex_lock(&mutex);
        holding = false;
        g_cond_broadcast(&cond);
        g_mutex_unlock(&mutex);
    }
};

const CanvasBgLoadHooks seam_hooks = {LoadSeam::before_decode, LoadSeam::on_completed};

class CanvasBgLoad : public ::testing::Test {
protected:
    BgHost bg;

    void SetUp() override
    {
        // The list is static and would otherwise carry the completions of the previous test into
        // this one.
        LoadSeam::completed.clear();
        canvasbg_set_load_hooks(&seam_hooks);
    }
    void TearDown() override
    {
        /* Every load ends before the host goes. */
        LoadSeam::release();
        // Waits until there are as many completions as starts. A load still under way would later
        // write into a host that no longer exists.
        EXPECT_TRUE(run_until([&] { return started == LoadSeam::completed.size(); }));
        canvasbg_set_load_hooks(nullptr);
    }
    size_t started = 0;

    /* A draw asking for the picture; counts the loads it starts. */
    cairo_surface_t *ensure()
    {
        // A load started by the call shows as a changed generation. The choices are made before
        // ensure(), so a change they cause is not counted.
        int32_t generation = bg.generation;
        cairo_surface_t *surface = canvasbg_ensure_image(&bg.host);
        if (bg.generation != generation)
            started++;
        return surface;
    }
    // n is the total since the start of the test, not a number of further completions.
    bool wait_completions(size_t n)
    {
        return run_until([&] { return LoadSeam::completed.size() >= n; });
    }
};

TEST_F(CanvasBgLoad, TwoQuickChoicesShowTheSecondEvenWhenTheFirstFinishesLast)
{
    std::string first = plain_png("first.png", 255, 0, 0);
    std::string second = plain_png("second.png", 0, 0, 255);
    LoadSeam::hold(first);

    bg.choose(first);
    EXPECT_EQ(ensure(), nullptr);
    bg.choose(second);
    EXPECT_EQ(ensure(), nullptr);
    EXPECT_EQ(started, 2u);

    // The first decode is held, so the first completion can come from the second choice alone.
    ASSERT_TRUE(wait_completions(1));
    EXPECT_TRUE(LoadSeam::completed[0].second) << "the second load was not stored";
    ASSERT_NE(bg.surface, nullptr);
    EXPECT_TRUE(near(pixel(bg.surface, 0, 0), BLUE, 0));
    EXPECT_EQ(bg.redraws, 1);

    LoadSeam::release();
    ASSERT_TRUE(wait_completions(2));
    EXPECT_FALSE(LoadSeam::completed[1].second) << "the overtaken load was stored";
    EXPECT_TRUE(near(pixel(bg.surface, 0, 0), BLUE, 0)) << "the first picture replaced it";
    // The count stays at 1: a dropped result must not ask for a redraw either.
    EXPECT_EQ(bg.redraws, 1);
    EXPECT_EQ(ensure(), bg.surface) << "the loaded picture is shared, not loaded again";
    EXPECT_EQ(started, 2u);
}

TEST_F(CanvasBgLoad, AFailedPictureLeavesNoneAndIsNotRetriedUntilThePathChanges)
{
    bg.choose(fixture_path("nowhere.png"));
    ensure();
    ASSERT_TRUE(wait_completions(1));
    EXPECT_EQ(bg.surface, nullptr);
    // This draw finds the path unchanged and no surface; the unchanged count of starts shows that
    // the failure itself is remembered.
    EXPECT_EQ(ensure(), nullptr);
    EXPECT_EQ(started, 1u) << "the failed path was tried again";

    bg.choose(plain_png("found.png", 0, 0, 255));
    ensure();
    ASSERT_TRUE(wait_completions(2));
    EXPECT_NE(bg.surface, nullptr);
}

TEST_F(CanvasBgLoad, ALoadEndingAtShutDownIsDropped)
{
    std::string path = plain_png("late.png", 255, 0, 0);
    LoadSeam::hold(path);
    bg.choose(path);
    ensure();
    // Set while the decode is still held, so the load is sure to end after quitting has begun.
    bg.quitting = 1;
    LoadSeam::release();
    ASSERT_TRUE(wait_completions(1));
    EXPECT_FALSE(LoadSeam::completed[0].second);
    EXPECT_EQ(bg.surface, nullptr);
    EXPECT_EQ(bg.redraws, 0);
}

} // namespace
