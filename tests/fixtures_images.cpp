/*
 * Makes picture test data while the tests run: JPEG bytes, a JPEG file and two PDFs. The JPEG byte
 * functions share one path: a pixmap is drawn, encoded by the engine, and given an EXIF segment
 * assembled here from TIFF entries. The image PDF embeds the result beside two raw gradients; the
 * annotation PDF is built object by object from small helpers. Rectangles are kept with y down
 * from the top and are flipped against a page height of 792 when written. Engine objects are
 * reference counted and released in fz_always or fz_catch, because engine errors leave a block by
 * longjmp.
 */
#include "fixtures_images.h"

#include <string.h>

#include <stdexcept>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "fixtures.h"

/* ---- the EXIF segment, written byte by byte ---- */

namespace {

enum TiffType : uint16_t { TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5 };

// One IFD entry before layout. count is the number of values of the given type, not of bytes: a
// rational has count 1 but 8 bytes in value. The length of value alone decides whether it is
// stored in the entry or behind the table.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> value; /* little-endian bytes */
};

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(v & 0xff);
    out.push_back(v >> 8);
}

// Least significant byte first, as the "II" mark of the TIFF header in exif_app1 promises; the two
// must change together.
void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((v >> (8 * i)) & 0xff);
}

TiffEntry ascii(uint16_t tag, const char *text)
{
    // TIFF counts the terminating NUL, so "T-1" has count 4 and just fits into the entry, while
    // "TestCam" has 8 and goes to the data area.
    TiffEntry e{tag, TIFF_ASCII, (uint32_t)strlen(text) + 1, {}};
    e.value.assign(text, text + strlen(text) + 1);
    return e;
}

TiffEntry short1(uint16_t tag, uint16_t v)
{
    TiffEntry e{tag, TIFF_SHORT, 1, {}};
    put16(e.value, v);
    return e;
}

TiffEntry long1(uint16_t tag, uint32_t v)
{
    TiffEntry e{tag, TIFF_LONG, 1, {}};
    put32(e.value, v);
    return e;
}

TiffEntry rational(uint16_t tag, uint32_t num, uint32_t den)
{
    // Numerator, then denominator: 28 and 10 stand for 2.8. The 8 bytes never fit into an entry,
    // so write_ifd stores an offset for them.
    TiffEntry e{tag, TIFF_RATIONAL, 1, {}};
    put32(e.value, num);
    put32(e.value, den);
    return e;
}

/* Bytes an IFD takes at its offset: the entry table, the next-IFD link and the
 * values that do not fit in an entry, each padded to an even length. */
size_t ifd_size(const std::vector<TiffEntry> &entries)
{
    // Two bytes of entry count, 12 per entry and 4 for the next-IFD link. The four Exif entries
    // below give 2 + 48 + 4 = 54, plus 8 + 8 + 20 bytes of values, 90 in all. This must agree with
    // what write_ifd appends, since exif_app1 places the second IFD by it.
    size_t size = 2 + entries.size() * 12 + 4;
    for (const TiffEntry &e : entries)
        if (e.value.size() > 4)
            size += (e.value.size() + 1) & ~(size_t)1;
    return size;
}

/* Appends the IFD at out.size() (its offset from the TIFF header). */
void write_ifd(std::vector<uint8_t> &out, const std::vector<TiffEntry> &entries)
{
    // Offset of the first value behind the table. out must therefore start with the TIFF header
    // and hold nothing before it. For the first IFD, at 8 with 7 entries, this is 8 + 2 + 84 + 4 =
    // 98.
    size_t data_at = out.size() + 2 + entries.size() * 12 + 4;
    std::vector<uint8_t> data;
    put16(out, (uint16_t)entries.size());
    // Entries are written in the order given, and TIFF wants them in ascending tag order, so
    // callers must list them that way.
    for (const TiffEntry &e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        if (e.value.size() <= 4) {
            // Short values sit at the front of the four-byte field and are padded with zeros
            // behind: the short 1 becomes 01 00 00 00.
            std::vector<uint8_t> inline_value = e.value;
            inline_value.resize(4, 0);
            out.insert(out.end(), inline_value.begin(), inline_value.end());
        } else {
            put32(out, (uint32_t)(data_at + data.size()));
            data.insert(data.end(), e.value.begin(), e.value.end());
            // Keeps the next value at an even offset; ifd_size rounds up in the same way.
            if (data.size() % 2)
                data.push_back(0);
        }
    }
    put32(out, 0); /* no next IFD */
    out.insert(out.end(), data.begin(), data.end());
}

// Returns the whole APP1 segment, marker included: the "Exif" header, then a TIFF block whose
// first IFD links to the Exif IFD right behind it. Offsets inside count from the TIFF header, not
// from the start of the segment.
std::vector<uint8_t> exif_app1(uint16_t orientation)
{
    std::vector<TiffEntry> exif = {
        rational(0x829A, 1, 60),  /* ExposureTime */
        rational(0x829D, 28, 10), /* FNumber */
        short1(0x8827, 200),      /* ISOSpeedRatings */
        ascii(0x9003, "2024:05:06 07:08:09"),
    };
    std::vector<TiffEntry> ifd0 = {
        ascii(0x010F, "TestCam"),
        ascii(0x0110, "T-1"),
        short1(0x0112, orientation),
        rational(0x011A, 300, 1),
        rational(0x011B, 300, 1),
        short1(0x0128, 2),       /* ResolutionUnit: inch */
        long1(0x8769, 0),        /* Exif IFD, offset set below */
    };
    // put32 appends, so the placeholder has to go first. The value is stored inside the entry
    // whatever it is, so the size of the IFD does not depend on it: 90 bytes of table and 24 of
    // values give the offset 8 + 114 = 122.
    ifd0.back().value.clear();
    put32(ifd0.back().value, (uint32_t)(8 + ifd_size(ifd0)));

    std::vector<uint8_t> tiff = {'I', 'I', 0x2A, 0x00};
    put32(tiff, 8);
    write_ifd(tiff, ifd0);
    // Has to follow the first IFD directly, or the offset stored above would miss it.
    write_ifd(tiff, exif);

    std::vector<uint8_t> app1 = {0xFF, 0xE1};
    // The segment length counts its own two bytes and the six of the header, but not the marker: 2
    // + 6 + 212 = 220. JPEG wants it high byte first, unlike the TIFF data.
    size_t length = 2 + 6 + tiff.size();
    app1.push_back((length >> 8) & 0xff);
    app1.push_back(length & 0xff);
    const char header[6] = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), header, header + 6);
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    return app1;
}

/* An n-component pixmap of the given size filled with a gradient. */
fz_pixmap *gradient_pixmap(fz_context *ctx, fz_colorspace *cs, int w, int h)
{
    fz_pixmap *pix = fz_new_pixmap(ctx, cs, w, h, NULL, 0);
    int n = fz_pixmap_components(ctx, pix);
    unsigned char *s = fz_pixmap_samples(ctx, pix);
    ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    // The sum wraps at 256, and each component is shifted by 80 so that the channels differ. At
    // the centre of an even-sized pixmap component 1 is 127 + 127 + 80 = 334, stored as 78.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < n; c++)
                s[y * stride + x * n + c] = (unsigned char)((x * 255 / w + y * 255 / h + c * 80) & 0xff);
    return pix;
}

/* A gradient image of w x h pixels in colour space cs. */
fz_image *gradient_image(fz_context *ctx, fz_colorspace *cs, int w, int h)
{
    fz_pixmap *pix = gradient_pixmap(ctx, cs, w, h);
    // volatile because it is assigned inside fz_try and read after it; a longjmp could otherwise
    // leave a stale value. The image holds its own reference to the pixmap, so ours is dropped
    // either way.
    fz_image *volatile image = nullptr;
    fz_try(ctx) image = fz_new_image_from_pixmap(ctx, pix, nullptr);
    fz_always(ctx) fz_drop_pixmap(ctx, pix);
    fz_catch(ctx) fz_rethrow(ctx);
    return image;
}

/* Adds the image to doc as the XObject `name`; takes the image's reference. */
void put_image(fz_context *ctx, pdf_document *doc, pdf_obj *xobjects, const char *name,
               fz_image *image)
{
    // The dictionary takes over the reference pdf_add_image returns. The image is dropped even
    // when adding fails, so callers must not use it afterwards.
    fz_try(ctx) pdf_dict_puts_drop(ctx, xobjects, name, pdf_add_image(ctx, doc, image));
    fz_always(ctx) fz_drop_image(ctx, image);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The content-stream matrix of a fixture rectangle on a 792-point-high page. */
std::string placement(const double r[4], const char *name)
{
    char line[128];
    // An image fills the unit square, so the matrix scales it to the rectangle and moves it to the
    // lower left corner. {100, 92, 200, 192} gives "100 0 0 100 100 600 cm". q and Q keep the
    // matrix from affecting the next placement.
    fz_snprintf(line, sizeof line, "q %g 0 0 %g %g %g cm /%s Do Q\n", r[2] - r[0], r[3] - r[1],
                r[0], 792 - r[3], name);
    return line;
}

/* An RGB pixmap of w x h pixels, white but for its top-left quarter, red. */
fz_pixmap *red_quarter_pixmap(fz_context *ctx, int w, int h)
{
    fz_pixmap *pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, NULL, 0);
    unsigned char *s = fz_pixmap_samples(ctx, pix);
    ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // With one quarter coloured, a half turn or a flip along either axis moves the red to
            // another corner. Odd sizes round down: of 5 columns, 0 and 1 are red.
            bool red = x < w / 2 && y < h / 2;
            unsigned char *p = s + y * stride + x * 3;
            p[0] = 255;
            p[1] = p[2] = red ? 0 : 255;
        }
    return pix;
}

/* The engine's JPEG of the pixmap make returns, with our EXIF segment of
 * this orientation right after SOI. */
std::vector<uint8_t> jpeg_with_exif(const std::function<fz_pixmap *(fz_context *)> &make,
                                    uint16_t orientation)
{
    std::string jpeg = fixture_image_bytes(make, FIXTURE_IMAGE_JPEG);
    // The casts matter where char is signed: 0xFF would otherwise compare as -1.
    if (jpeg.size() < 4 || (uint8_t)jpeg[0] != 0xFF || (uint8_t)jpeg[1] != 0xD8)
        throw std::runtime_error("the engine wrote no JPEG");
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2); /* SOI */
    std::vector<uint8_t> app1 = exif_app1(orientation);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

} // namespace

std::vector<uint8_t> fixture_jpeg_exif_bytes(void)
{
    return jpeg_with_exif(
        [](fz_context *ctx) {
            return gradient_pixmap(ctx, fz_device_rgb(ctx), FIXTURE_JPEG_WIDTH,
                                   FIXTURE_JPEG_HEIGHT);
        },
        1);
}

std::vector<uint8_t> fixture_jpeg_oriented_bytes(uint16_t orientation)
{
    return jpeg_with_exif(
        [](fz_context *ctx) {
            return red_quarter_pixmap(ctx, FIXTURE_JPEG_WIDTH, FIXTURE_JPEG_HEIGHT);
        },
        orientation);
}

// Writes an RGB JPEG of the given size anew at each call and returns its path. Red grows to the
// right and green downwards; a failure to allocate or save throws.
std::string fixture_picture_jpeg(const std::string &name, int width, int height)
{
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!pixbuf)
        throw std::runtime_error("no pixbuf for " + name);
    guint8 *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Rows may be padded, so they are addressed by the rowstride and not by width * 3.
            // Blue, set below, rises by one every 16 pixels of x + y and starts again at 0 when
            // the sum reaches 4096.
            guint8 *p = pixels + (size_t)y * stride + (size_t)x * 3;
            p[0] = (guint8)(x * 255 / width);
            p[1] = (guint8)(y * 255 / height);
            p[2] = (guint8)((x + y) / 16);
        }
    std::string path = fixture_path(name);
    GError *error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", &error, "quality", "90", nullptr);
    // Released before the result is checked, so that the throwing path does not leak it. The
    // message is likewise copied before its GError is freed.
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("could not write " + name + ": " + message);
    }
    return path;
}

std::string fixture_image_pdf(void)
{
    std::vector<uint8_t> jpeg_bytes = fixture_jpeg_exif_bytes();
    std::string path = fixture_path("images.pdf");
    std::string contents = placement(FIXTURE_IMAGE_RECTS[0], "ImJ") +
                           placement(FIXTURE_IMAGE_RECTS[1], "ImF") +
                           placement(FIXTURE_IMAGE_RECTS[2], "ImT") +
                           placement(FIXTURE_IMAGE_RECTS[3], "ImT");
    /* Raw image streams are Flate-compressed on writing; the JPEG stays DCT. */
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = 1;
    opts.do_compress_images = 1;
    // The strings and vectors are built before this lambda: a longjmp out of fz_try runs no
    // destructors, so none should be created inside it.
    fixture_engine_pdf(path, [&](fz_context *ctx, pdf_document *doc) {
        fz_buffer *volatile jpeg = nullptr;
        pdf_obj *volatile resources = nullptr;
        fz_try(ctx)
        {
            resources = pdf_new_dict(ctx, doc, 1);
            // Borrowed from resources, which owns it, so it gets no drop of its own.
            pdf_obj *xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 3);
            jpeg = fz_new_buffer_from_copied_data(ctx, jpeg_bytes.data(), jpeg_bytes.size());
            put_image(ctx, doc, xobjects, "ImJ", fz_new_image_from_buffer(ctx, jpeg));
            put_image(ctx, doc, xobjects, "ImF",
                      gradient_image(ctx, fz_device_rgb(ctx), FIXTURE_FLATE_WIDTH,
                                     FIXTURE_FLATE_HEIGHT));
            // Stored once but drawn by two of the four placements, so one object is used twice on
            // the page.
            put_image(ctx, doc, xobjects, "ImT",
                      gradient_image(ctx, fz_device_gray(ctx), FIXTURE_TWICE_WIDTH,
                                     FIXTURE_TWICE_HEIGHT));
            fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, 612, 792), resources, contents);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, jpeg);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    }, &opts);
    return path;
}

/* An indirect form XObject of size w x h filling itself with one colour. */
static pdf_obj *add_fill_form(fz_context *ctx, pdf_document *doc, double w, double h,
                              const char *colour)
{
    fz_buffer *volatile buf = NULL;
    pdf_obj *volatile dict = NULL;
    pdf_obj *volatile ref = NULL;
    fz_try(ctx)
    {
        buf = fz_new_buffer(ctx, 64);
        fz_append_printf(ctx, buf, "%s rg 0 0 %g %g re f\n", colour, w, h);
        dict = pdf_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), fz_make_rect(0, 0, (float)w, (float)h));
        // The 0 marks the data as not compressed. The caller owns the returned reference; dict and
        // buf are no longer needed here and are dropped below.
        ref = pdf_add_stream(ctx, doc, buf, dict, 0);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, dict);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return ref;
}

/* Adds an annotation dictionary with a normal appearance; r is top-left based. */
static pdf_obj *add_annot(fz_context *ctx, pdf_document *doc, pdf_obj *annots, const char *subtype,
                          const double r[4], const char *colour)
{
    // Assigned before fz_try and not changed in it, so it needs no volatile. The array keeps its
    // own reference; the one returned here belongs to the caller and is dropped here only on
    // failure.
    pdf_obj *annot = pdf_add_new_dict(ctx, doc, 8);
    fz_try(ctx)
    {
        pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
        pdf_dict_put_name(ctx, annot, PDF_NAME(Subtype), subtype);
        // Turns top and bottom round: {400, 132, 460, 192} becomes [400 600 460 660]. The form's
        // BBox has the same size, so the appearance is not scaled.
        pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect),
                          fz_make_rect((float)r[0], (float)(792 - r[3]), (float)r[2],
                                       (float)(792 - r[1])));
        pdf_dict_put_int(ctx, annot, PDF_NAME(F), 4); /* Print */
        pdf_obj *ap = pdf_dict_put_dict(ctx, annot, PDF_NAME(AP), 1);
        pdf_dict_put_drop(ctx, ap, PDF_NAME(N),
                          add_fill_form(ctx, doc, r[2] - r[0], r[3] - r[1], colour));
        pdf_array_push(ctx, annots, annot);
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, annot);
        fz_rethrow(ctx);
    }
    return annot;
}

// Page content is green, the Square red and the Widget blue, in rectangles that do not overlap, so
// a rendering shows which of them were drawn.
FixtureAnnotPdf fixture_annot_pdf(void)
{
    FixtureAnnotPdf f = {fixture_path("annots.pdf"), 0,
                         {400, 132, 460, 192}, {100, 92, 200, 192}, {100, 452, 300, 492}};
    const double *c = f.contents_rect;
    char contents[128];
    fz_snprintf(contents, sizeof contents, "0 1 0 rg %g %g %g %g re f\n", c[0], 792 - c[3],
                c[2] - c[0], c[3] - c[1]);
    // f is captured by reference because square_objnum is known only once the object exists; until
    // then it is 0.
    fixture_engine_pdf(f.path, [&f, &contents](fz_context *ctx, pdf_document *doc) {
        fz_buffer *volatile buf = nullptr;
        pdf_obj *volatile resources = nullptr;
        pdf_obj *volatile page = nullptr;
        pdf_obj *volatile square = nullptr;
        pdf_obj *volatile widget = nullptr;
        fz_try(ctx)
        {
            resources = pdf_new_dict(ctx, doc, 1);
            buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)contents,
                                                 strlen(contents));
            page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 612, 792), 0, resources, buf);
            pdf_obj *annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 2);

            square = add_annot(ctx, doc, annots, "Square", f.square_rect, "1 0 0");
            const float red[3] = {1, 0, 0};
            pdf_obj *colour = pdf_dict_put_array(ctx, square, PDF_NAME(C), 3);
            for (float v : red)
                pdf_array_push_real(ctx, colour, v);
            f.square_objnum = pdf_to_num(ctx, square);

            widget = add_annot(ctx, doc, annots, "Widget", f.widget_rect, "0 0 1");
            // One dictionary serves as both form field and widget, which is why it is listed in
            // the page's Annots and in the form's Fields.
            pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Tx));
            pdf_dict_put_text_string(ctx, widget, PDF_NAME(T), "name");
            pdf_dict_put_text_string(ctx, widget, PDF_NAME(V), "");
            pdf_dict_put(ctx, widget, PDF_NAME(P), page);

            pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            pdf_obj *form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 1);
            pdf_obj *fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 1);
            pdf_array_push(ctx, fields, widget);

            // pdf_add_page only creates the page object; this puts it into the page tree, -1
            // meaning at the end.
            pdf_insert_page(ctx, doc, -1, page);
        }
        fz_always(ctx)
        {
            // The document keeps its own references. Whatever was not reached before an error is
            // still null, which the drop functions accept.
            pdf_drop_obj(ctx, widget);
            pdf_drop_obj(ctx, square);
            pdf_drop_obj(ctx, page);
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, buf);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return f;
}
