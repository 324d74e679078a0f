/* Image stamps: loading PNG and JPEG files written at test time (their own
 * bytes kept where they can be, re-encoded where the picture had to be turned
 * upright, scaled for display, premultiplied), unsupported files, and placing
 * a stamp as a box in the middle of the view. */
#include "annot_fixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "canvas/annot/history.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/stamp.h"
#include "fixtures.h"

namespace {

/* A pixbuf of one colour. */
GdkPixbuf *solid(int width, int height, bool alpha, guint32 rgba)
{
    // The caller owns the returned reference. The colour is read as 0xRRGGBBAA, and without an
    // alpha channel its last byte is ignored.
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    return pixbuf;
}

// Compresses in memory. A failure is recorded without ending the test, and the caller goes on with
// an empty string.
std::string encode(GdkPixbuf *pixbuf, const char *type)
{
    g_autofree char *data = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, type, &error, nullptr)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    // Built with its length, as compressed data holds zero bytes that would end a C string early.
    return std::string(data, size);
}

/* The JPEG with an EXIF segment after its start marker that holds only an
 * Orientation tag. */
std::string with_orientation(const std::string &jpeg, uint8_t orientation)
{
    // The length 0x0022 counts its own two bytes but not the marker: 2 + 6 for the Exif name + 8 +
    // 2 + 12 + 4 = 34. "II" makes the numbers little-endian, so 0x12 0x01 is tag 0x0112; its type
    // is 3 (a 16-bit value), its count 1, and the value stands first in the entry's last four
    // bytes.
    const uint8_t app1[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,                   /* APP1, 34 bytes */
        'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,                       /* TIFF header */
        0x01, 0x00,                                                         /* one entry */
        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, orientation, 0, 0, 0, /* Orientation */
        0x00, 0x00, 0x00, 0x00,                                             /* no next IFD */
    };
    // The first two bytes are the FF D8 start marker, and the segment has to follow it. The
    // compressed picture after it stays as it was.
    return jpeg.substr(0, 2) + std::string((const char *)app1, sizeof app1) + jpeg.substr(2);
}

// Copies the bytes out; the GBytes stays with the stamp, so the result may outlive it.
std::string bytes_of(const StampImage *stamp)
{
    gsize size = 0;
    const char *data = (const char *)g_bytes_get_data(stamp->encoded, &size);
    return std::string(data, size);
}

// The stride counts bytes, so the row is found before the cast to 32-bit pixels. Read as a number,
// a pixel has its alpha in the top eight bits.
uint32_t pixel(const StampImage *stamp, int x, int y)
{
    return ((const uint32_t *)(stamp->pixels + (gsize)y * stamp->stride))[x];
}

TEST(StampLoad, PngKeepsItsBytesAndShowsAtMost2048Pixels)
{
    g_autoptr(GdkPixbuf) wide = solid(4000, 1000, true, 0xFF000080); /* red, half covering */
    std::string png = encode(wide, "png");
    std::string path = fixture_path("wide.png");
    fixture_write_file(path, png);

    int32_t width = 0, height = 0;
    g_autoptr(GError) error = nullptr;
    StampImage *stamp = stamp_image_load(path.c_str(), &width, &height, &error);
    ASSERT_NE(stamp, nullptr) << error->message;
    // The out values give the size in the file, while the stamp's own fields give the reduced
    // picture: 4000 goes down to 2048, and 1000 x 2048 / 4000 = 512.
    EXPECT_EQ(width, 4000);
    EXPECT_EQ(height, 1000);
    EXPECT_EQ(stamp->width, 2048);
    EXPECT_EQ(stamp->height, 512);
    EXPECT_EQ(stamp->stride, 4 * 2048);
    // The loader hands over one reference, which the unref at the end gives back.
    EXPECT_EQ(stamp->refcount, 1);
    EXPECT_TRUE(bytes_of(stamp) == png) << "the file's own bytes";
    // Alpha is 0x80, so full red is stored as 255 x 128 / 255 = 128, again 0x80, with green and
    // blue at 0.
    EXPECT_EQ(pixel(stamp, 1000, 300), 0x80800000u) << "premultiplied ARGB";
    stamp_image_unref(stamp);
}

TEST(StampLoad, JpegTurnedUprightIsEncodedAgainAsJpeg)
{
    g_autoptr(GdkPixbuf) picture = solid(40, 20, false, 0x00FF00FF);
    std::string plain = encode(picture, "jpeg");
    // Orientation 1 is already upright, so that file keeps its bytes even though it has an EXIF
    // segment. Orientation 6 swaps the sides, 40 x 20 to 20 x 40, and the old bytes would no
    // longer match the turned picture.
    struct Case {
        const char *what;
        std::string file;
        int32_t width, height;
        bool own_bytes;
    } cases[] = {
        {"no orientation", plain, 40, 20, true},
        {"orientation 1", with_orientation(plain, 1), 40, 20, true},
        {"orientation 6: a quarter turn", with_orientation(plain, 6), 20, 40, false},
    };
    for (const Case &c : cases) {
        std::string path = fixture_path("photo.jpg");
        fixture_write_file(path, c.file);
        int32_t width = 0, height = 0;
        g_autoptr(GError) error = nullptr;
        StampImage *stamp = stamp_image_load(path.c_str(), &width, &height, &error);
        ASSERT_NE(stamp, nullptr) << c.what << ": " << error->message;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_EQ(stamp->width, c.width) << c.what;
        std::string bytes = bytes_of(stamp);
        // Compared with the file as written, not with the plain JPEG, so for orientation 1 the
        // added segment has to be kept too.
        EXPECT_EQ(bytes == c.file, c.own_bytes) << c.what;
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << c.what << ": still a JPEG";
        EXPECT_EQ(pixel(stamp, 5, 5) >> 24, 0xFFu) << c.what << ": opaque";
        stamp_image_unref(stamp);
    }
}

TEST(StampLoad, UnsupportedAndMissingFiles)
{
    std::string text = fixture_path("notes.txt");
    fixture_write_file(text, "not a picture at all\n");
    // A file that can't be opened gives the same error as one of an unknown format, not a file
    // error.
    for (const std::string &path : {text, fixture_path("missing.png")}) {
        int32_t width = -1, height = -1;
        g_autoptr(GError) error = nullptr;
        EXPECT_EQ(stamp_image_load(path.c_str(), &width, &height, &error), nullptr) << path;
        ASSERT_NE(error, nullptr) << path;
        EXPECT_TRUE(g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE));
        EXPECT_STREQ(error->message, "Unsupported image format");
    }

    /* a PNG cut short is read as PNG and fails while loading */
    g_autoptr(GdkPixbuf) picture = solid(64, 64, false, 0x336699FF);
    // The PNG signature and header chunk take 8 + 25 = 33 bytes, so 60 bytes are enough to
    // recognise the type but not to hold the whole picture.
    std::string cut = fixture_path("cut.png");
    fixture_write_file(cut, encode(picture, "png").substr(0, 60));
    int32_t width, height;
    g_autoptr(GError) error = nullptr;
    EXPECT_EQ(stamp_image_load(cut.c_str(), &width, &height, &error), nullptr);
    EXPECT_NE(error, nullptr);
}

// Gives these tests their own suite name and adds nothing to the shared fixture.
class StampPlace : public AnnotTest {};

TEST_F(StampPlace, AsABoxInTheMiddleAtMostHalfThePage)
{
    // Pixels become points at 72 / 96, then both sides shrink by one factor until the box fits in
    // 300 x 400, half of a 600 x 800 page. 100 x 2000 pixels are 75 x 1500 points; the height
    // needs 400 / 1500, which leaves 20 x 400 around the centre (300, 400).
    struct Case {
        int32_t width, height;
        PageRect box;
    } cases[] = {
        {960, 480, {150, 325, 450, 475}}, /* 720 x 360 points, reduced by 300 / 720 */
        {96, 48, {264, 382, 336, 418}},   /* 72 x 36 points as they are */
        {100, 2000, {290, 200, 310, 600}},
    };
    // Its 4 x 4 size differs from the sizes passed below, so the boxes have to come from the
    // arguments.
    StampImage *image = stamp_image_new(4, 4, nullptr);
    for (const Case &c : cases) {
        // With the lists and the history emptied, the new stamp is box 0 and its undo step the
        // first in every turn.
        annot_free_all(&view);
        annot_undo_clear(&view);
        view.tool = 0;
        stamp_insert(&view, image, c.width, c.height);
        ASSERT_EQ(view.boxes->len, 1u) << c.width;
        const BoxItem *placed = box(0);
        EXPECT_EQ(placed->subtype, BOX_IMAGE);
        EXPECT_EQ(placed->page, 0);
        EXPECT_NEAR(placed->x0, c.box.x0, 1e-9) << c.width;
        EXPECT_NEAR(placed->y0, c.box.y0, 1e-9) << c.width;
        EXPECT_NEAR(placed->x1, c.box.x1, 1e-9) << c.width;
        EXPECT_NEAR(placed->y1, c.box.y1, 1e-9) << c.width;
        EXPECT_STREQ(placed->contents, "");
        EXPECT_EQ(placed->image, image);
        EXPECT_EQ(view.tool, 12) << "the select tool";
        EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, 0}}));
        EXPECT_EQ(view.annots_modified, 1);
        EXPECT_EQ(view.undo->len, 1u);
    }
    // One reference is held here and one by the last box. The earlier boxes gave theirs back when
    // the lists were freed, and the undo step holds none.
    EXPECT_EQ(image->refcount, 2);

    /* nothing for no image or no size */
    stamp_insert(&view, nullptr, 10, 10);
    // One zero side is enough to refuse the stamp. The box counted next is the one left by the
    // last turn of the loop.
    stamp_insert(&view, image, 0, 10);
    EXPECT_EQ(view.boxes->len, 1u);
    stamp_image_unref(image);
}

} // namespace
