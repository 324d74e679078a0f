/*
 * Builds the documents that tests open and returns their paths in the fixture folder. PDFs are
 * assembled as text: object numbers are reserved first, bodies that refer to each other by number
 * are filled in later, and saving derives the xref table from the real byte offsets. The page
 * helpers run in a fixed order, pages_begin, then pages_set for the pages, then pages_save, which
 * writes the page tree and catalog. Archive formats go through MuPDF's zip writer, and image
 * streams are encoded by hand. Fixtures without parameters are built once per process and their
 * path is kept; those with parameters are written on each call or when no file of that name
 * exists.
 */
#include "fixtures_docs.h"

#include <glib.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdint.h>
#include <vector>
#include <zlib.h>

#include "fixtures.h"

/* ---- a small PDF writer: numbered objects as text, then the xref ---- */

namespace {

// Collects object bodies and serialises them in number order. Numbers are dense and start at 1,
// and each object has generation 0. A number that is reserved but never set still comes out as an
// object, with an empty body.
class MiniPdf {
public:
    // Gives out a number before its body is known, which lets two objects point at each other. The
    // first call returns 1.
    int reserve()
    {
        objects_.emplace_back();
        return (int)objects_.size();
    }
    // num must come from reserve() or add() of the same writer, since it is used as an index
    // without a check. A second call for the same number replaces the body.
    void set(int num, const std::string &body) { objects_[num - 1] = body; }
    // The body is complete before the number is taken, so in a nested call such as pdf.add(...
    // ref(pdf.add(...))) the inner object gets the lower number.
    int add(const std::string &body)
    {
        int num = reserve();
        set(num, body);
        return num;
    }
    // /Length counts the bytes of data alone; the newline before endstream lies outside it. Sizes
    // come from the std::string, so data may hold zero bytes.
    int add_stream(const std::string &data)
    {
        return add("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                   "\nendstream");
    }
    void save(const std::string &path, int root, const std::string &trailer_extra = "") const
    {
        fixture_write_file(path, bytes(root, trailer_extra));
    }
    /* The file's bytes; trailer_extra is added to the trailer dictionary. */
    std::string bytes(int root, const std::string &trailer_extra = "") const
    {
        // The second line is a comment of four bytes above 127, the customary sign that the file
        // is binary. Both lines take 15 bytes, so object 1 starts at offset 15.
        std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects_.size(); i++) {
            // The offset has to be taken before the object is appended, because the xref entry
            // points at the first digit of "N 0 obj".
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        size_t xref = out.size();
        // Entry 0 is the head of the free list, with generation 65535, so the table has one entry
        // more than there are objects.
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t off : offsets) {
            char line[32];
            // An xref entry is exactly 20 bytes: 10 digits, a space, 5 digits, a space, "n", a
            // space and a newline. Readers find an entry by multiplying its number by 20, so the
            // space before the newline must stay.
            g_snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            out += line;
        }
        // /Size is the highest object number plus one. trailer_extra follows "0 R" directly, so it
        // has to begin with a space of its own. The number after startxref is the offset of the
        // "xref" keyword.
        out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " +
               std::to_string(root) + " 0 R" + trailer_extra + " >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    // Bodies without their "N 0 obj" and "endobj" lines; the one at index i belongs to object i +
    // 1.
    std::vector<std::string> objects_;
};

std::string ref(int num)
{
    return std::to_string(num) + " 0 R";
}

/* A document of pages sharing one font dictionary (/F1 Helvetica,
 * /F2 Times-Roman, /F3 Courier). */
struct PdfPages {
    MiniPdf pdf;
    // The object numbers below are 0 until pages_begin runs.
    int catalog = 0;
    int root = 0;
    int fonts = 0;
    // Object numbers of the pages in document order; the index is the zero-based page.
    std::vector<int> pages;
};

// Reserves the catalog, the tree root and the pages before anything else, so links and outlines
// can name a page whose body does not exist yet. With count 3 the catalog is 1, the root 2, the
// pages 3 to 5, the fonts 6 to 8 and the font dictionary 9.
void pages_begin(PdfPages &doc, int count)
{
    doc.catalog = doc.pdf.reserve();
    doc.root = doc.pdf.reserve();
    for (int i = 0; i < count; i++)
        doc.pages.push_back(doc.pdf.reserve());
    std::string fonts = "<<";
    // These are among the 14 standard PDF fonts, which need no embedded font program. Their order
    // fixes what /F1, /F2 and /F3 mean to text_line.
    const char *names[] = {"Helvetica", "Times-Roman", "Courier"};
    for (int i = 0; i < 3; i++)
        fonts += " /F" + std::to_string(i + 1) + " " +
                 ref(doc.pdf.add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") +
                                 names[i] + " >>"));
    doc.fonts = doc.pdf.add(fonts + " >>");
}

// i must be below the count given to pages_begin. extra is raw dictionary text, such as an /Annots
// entry, put at the end of the page. The resources hold only the fonts, so a page that draws
// images or forms has to write its dictionary itself.
void pages_set(PdfPages &doc, int i, double w, double h, const std::string &content,
               const std::string &extra = "")
{
    int contents = doc.pdf.add_stream(content);
    char box[96];
    // %g turns to exponent notation at a million, and PDF numbers have no exponents, so sides must
    // stay below that. 612 prints as "612".
    g_snprintf(box, sizeof box, "[0 0 %g %g]", w, h);
    doc.pdf.set(doc.pages[i], "<< /Type /Page /Parent " + ref(doc.root) + " /MediaBox " + box +
                                  " /Resources << /Font " + ref(doc.fonts) + " >> /Contents " +
                                  ref(contents) + " " + extra + " >>");
}

// Comes last, since the tree's /Kids and /Count are taken from doc.pages here and the file is
// written at once. Objects that a caller adds while building the catalog_extra argument still get
// in, because arguments are evaluated before the body runs.
void pages_save(PdfPages &doc, const std::string &path, const std::string &catalog_extra = "")
{
    std::string kids;
    for (int p : doc.pages)
        kids += ref(p) + " ";
    doc.pdf.set(doc.root, "<< /Type /Pages /Kids [" + kids +
                              "] /Count " + std::to_string(doc.pages.size()) + " >>");
    doc.pdf.set(doc.catalog, "<< /Type /Catalog /Pages " + ref(doc.root) + " " + catalog_extra +
                                 " >>");
    doc.pdf.save(path, doc.catalog);
}

// font is 1 to 3. x and y are in points from the page's lower left corner; each line has its own
// BT and ET, which resets the text position, so lines can be joined without shifting each other.
std::string text_line(int font, double size, double x, double y, const std::string &text)
{
    char head[96];
    g_snprintf(head, sizeof head, "BT /F%d %g Tf %g %g Td ", font, size, x, y);
    return head + fixture_pdf_literal(text) + " Tj ET\n";
}

/* ---- outlines ---- */

struct OutlineSpec {
    std::string title;
    // Raw dictionary text; when empty, the entry has a title but leads nowhere.
    std::string target; /* e.g. "/Dest [4 0 R /XYZ 0 500 0]" */
    // Takes effect only for an entry with kids, where it sets the sign of /Count.
    bool open = false;
    std::vector<OutlineSpec> kids;
};

/* Writes the entries as children of parent; returns their first and last
 * object numbers. */
void outline_write(MiniPdf &pdf, int parent, const std::vector<OutlineSpec> &items, int *first,
                   int *last)
{
    // All siblings get their numbers before any is written, because /Next names an entry that
    // comes later. items must hold at least one entry, as first() and last() are read from nums at
    // the end; the recursion keeps to this by skipping entries without kids.
    std::vector<int> nums;
    for (size_t i = 0; i < items.size(); i++)
        nums.push_back(pdf.reserve());
    for (size_t i = 0; i < items.size(); i++) {
        const OutlineSpec &item = items[i];
        std::string body = "<< /Title " + fixture_pdf_literal(item.title) + " /Parent " + ref(parent);
        if (i > 0)
            body += " /Prev " + ref(nums[i - 1]);
        if (i + 1 < items.size())
            body += " /Next " + ref(nums[i + 1]);
        if (!item.kids.empty()) {
            int kid_first, kid_last;
            outline_write(pdf, nums[i], item.kids, &kid_first, &kid_last);
            // The sign of /Count tells a reader whether the entry starts expanded: two kids give 2
            // when open and -2 when closed.
            int count = (int)item.kids.size();
            body += " /First " + ref(kid_first) + " /Last " + ref(kid_last) + " /Count " +
                    std::to_string(item.open ? count : -count);
        }
        pdf.set(nums[i], body + " " + item.target + " >>");
    }
    *first = nums.front();
    *last = nums.back();
}

/* The catalog entry of an outline. */
std::string outline_entry(MiniPdf &pdf, const std::vector<OutlineSpec> &items)
{
    // The root's number is needed as /Parent by the top entries, while the root itself needs their
    // first and last numbers, so it is reserved now and filled in afterwards. items must not be
    // empty.
    int root = pdf.reserve();
    int first, last;
    outline_write(pdf, root, items, &first, &last);
    pdf.set(root, "<< /Type /Outlines /First " + ref(first) + " /Last " + ref(last) +
                      " /Count " + std::to_string(items.size()) + " >>");
    return "/Outlines " + ref(root);
}

/* ---- files through the engine ---- */

/* Writes the zip archive of the fixture folder named name with files, in
 * order; returns its path. */
std::string zip_fixture(const char *name,
                        const std::vector<std::pair<std::string, std::string>> &files)
{
    std::string path = fixture_path(name);
    fixture_with_engine(path, [&path, &files](fz_context *ctx) {
        // fz_try is built on setjmp, so a local that changes inside the block and is read after an
        // error has to be volatile; otherwise fz_always could see an old pointer. Both start as
        // null so that the drops below do nothing for what was never made.
        fz_zip_writer *volatile zip = nullptr;
        fz_buffer *volatile buf = nullptr;
        fz_try(ctx)
        {
            zip = fz_new_zip_writer(ctx, path.c_str());
            for (const auto &f : files) {
                buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)f.second.data(),
                                                     f.second.size());
                /* an EPUB's "mimetype" comes first and uncompressed */
                fz_write_zip_entry(ctx, zip, f.first.c_str(), buf, f.first != "mimetype");
                // The buffer is dropped after each entry, and the pointer is cleared so that
                // fz_always does not drop the same buffer a second time.
                fz_drop_buffer(ctx, buf);
                buf = nullptr;
            }
            // Closing writes the archive's central directory. Dropping the writer alone does not
            // finish the file, so this belongs to the successful path inside the try.
            fz_close_zip_writer(ctx, zip);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buf);
            fz_drop_zip_writer(ctx, zip);
        }
        // The error goes on to the engine helper that called this lambda, after the clean-up has
        // run.
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return path;
}

/* A PNG of w x h pixels at 72 dpi, all of one grey. */
std::string png_bytes(int w, int h, unsigned char shade)
{
    return fixture_image_bytes(
        [w, h, shade](fz_context *ctx) {
            // An RGB pixmap without alpha; clearing gives the three components the same value,
            // which makes it grey. At 72 dpi one pixel is one point, so an image of 200 x 100
            // pixels measures 200 x 100 points.
            fz_pixmap *pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
            fz_clear_pixmap_with_value(ctx, pix, shade);
            fz_set_pixmap_resolution(ctx, pix, 72, 72);
            return pix;
        },
        FIXTURE_IMAGE_PNG);
}

// The three pages differ in size: portrait, landscape and small. "line" closes one line and "end"
// opens the next, so the phrase "line end" is found only by a search that crosses lines. "needle"
// occurs three times when case is ignored, once on page 1 and twice on page 2, and twice when it
// is not. Changing a text changes these counts.
std::string make_text_pdf(const std::string &path)
{
    PdfPages doc;
    pages_begin(doc, 3);
    pages_set(doc, 0, 612, 792,
              text_line(1, 12, 72, 720, "The quick brown fox jumps over the lazy dog.") +
                  text_line(1, 12, 72, 700, "Searching across a line") +
                  text_line(1, 12, 72, 686, "end works too.") +
                  text_line(2, 12, 72, 660, "Alpha beta gamma.") +
                  text_line(3, 12, 72, 640, "Monospaced needle 42."));
    pages_set(doc, 1, 792, 612, text_line(1, 12, 72, 540, "Second page with needle and Needle."));
    pages_set(doc, 2, 300, 400, text_line(1, 12, 36, 340, "Third page."));
    pages_save(doc, path);
    return path;
}

std::string make_links_pdf(const std::string &path)
{
    PdfPages doc;
    pages_begin(doc, 3);
    // With three pages these are "4 0 R" and "5 0 R", known already although the page bodies are
    // set further down.
    std::string p2 = ref(doc.pages[1]), p3 = ref(doc.pages[2]);
    // Left open after /Rect: each entry below supplies the rectangle, its action and the closing
    // brackets.
    const std::string link = "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect ";
    // The first twelve rectangles go down the left side in steps of 40 points, from y 700 to y
    // 260, so a point hits at most one of them. The twelfth has neither action nor destination.
    // The last two share one rectangle, so which of them a click reaches depends on their order,
    // and /Annots keeps the order of this list.
    const std::vector<std::string> annots = {
        link + "[50 700 150 720] /A << /S /GoTo /D [" + p3 + " /XYZ 0 700 0] >> >>",
        link + "[50 660 150 680] /Dest (chap2) >>",
        link + "[50 620 150 640] /A << /S /GoToR /F (other.pdf) /D [3 /Fit] /NewWindow true >> >>",
        link + "[50 580 150 600] /A << /S /GoToR /F << /Type /Filespec /UF (remote.pdf) >> >> >>",
        link + "[50 540 150 560] /A << /S /Launch /Win << /F (notes.txt) >> /NewWindow true >> >>",
        link + "[50 500 150 520] /A << /S /URI /URI (https://example.org/) >> >>",
        link + "[50 460 150 480] /A << /S /Named /N /NextPage >> >>",
        link + "[50 420 150 440] /A << /S /GoToE /T << /R /C /N (embedded.pdf) >> >> >>",
        link + "[50 380 150 400] /A << /S /ResetForm >> >>",
        link + "[50 340 150 360] /A << /S /SubmitForm /F (https://example.org/submit) >> >>",
        link + "[50 300 150 320] /A << /S /Frobnicate >> >>",
        link + "[50 260 150 280] >>",
        link + "[300 700 400 720] /A << /S /URI /URI (https://first.example/) >> >>",
        link + "[300 700 400 720] /A << /S /GoTo /D [" + p2 + " /XYZ 0 500 0] >> >>",
    };
    std::string annot_refs;
    for (const std::string &a : annots)
        annot_refs += ref(doc.pdf.add(a)) + " ";
    // Only page 1 gets the annotations; pages 2 and 3 serve as targets.
    for (int i = 0; i < 3; i++)
        pages_set(doc, i, 612, 792, text_line(1, 24, 72, 600, "Page " + std::to_string(i + 1)),
                  i == 0 ? "/Annots [" + annot_refs + "]" : "");

    std::vector<OutlineSpec> outline(2);
    // A tree with a nested level, an entry with an empty title and an entry that leads to a web
    // address instead of a page.
    outline[0] = {"Chapter 1", "/Dest [" + ref(doc.pages[0]) + " /XYZ 0 792 0]", true, {}};
    outline[0].kids.push_back({"Section 1.1", "/Dest [" + p2 + " /XYZ 0 500 0]", false, {}});
    outline[0].kids.push_back({"", "/Dest [" + p3 + " /Fit]", false, {}});
    outline[1] = {"Website", "/A << /S /URI /URI (https://example.org/) >>", false, {}};
    std::string outlines = outline_entry(doc.pdf, outline);
    // The name tree gives "chap2", used by the second link, its place: page 2 at height 600.
    pages_save(doc, path,
               outlines + " /Names << /Dests << /Names [(chap2) [" + p2 +
                   " /XYZ 0 600 0]] >> >>");
    return path;
}

// Makes exactly 30000 entries: a chain of 70, then 299 groups of one parent and 99 kids (29900, so
// 29970 in all), then 30 single entries. The top level holds 1 + 299 + 30 = 330 of them.
std::string make_big_outline_pdf(const std::string &path)
{
    int n = 0;
    // Titles are numbered as entries are made, which is also their order from top to bottom in the
    // expanded tree: the chain is E0 to E69, the first group's parent is E70 and its kids are E71
    // to E169.
    auto title = [&n] { return "E" + std::to_string(n++); };
    std::vector<OutlineSpec> top;
    /* a chain of 70 levels */
    top.push_back({title(), "", true, {}});
    // Points into top, so the chain must be finished before anything else is pushed there: growth
    // would move the element. Going down is fine, as each kids vector on the way receives a single
    // entry.
    OutlineSpec *deepest = &top.back();
    for (int i = 1; i < 70; i++) {
        deepest->kids.push_back({title(), "", true, {}});
        deepest = &deepest->kids.back();
    }
    for (int i = 0; i < 299; i++) {
        top.push_back({title(), "", false, {}});
        for (int k = 0; k < 99; k++)
            top.back().kids.push_back({title(), "", false, {}});
    }
    while (n < 30000)
        top.push_back({title(), "", false, {}});

    PdfPages doc;
    pages_begin(doc, 1);
    pages_set(doc, 0, 612, 792, text_line(1, 24, 72, 600, "Outline"));
    std::string outlines = outline_entry(doc.pdf, top);
    pages_save(doc, path, outlines);
    return path;
}

// Both EPUB fixtures use this, so each must store its package file as OEBPS/content.opf.
const char *const epub_container =
    "<?xml version=\"1.0\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
    "</container>\n";

// The href values are relative to the OEBPS folder and have to match the archive's entry names.
// The spine sets the reading order, and its toc attribute names the manifest id of the NCX file.
const char *const epub_opf =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">\n"
    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:title>Fixture Book</dc:title><dc:identifier id=\"id\">fixture-book</dc:identifier>"
    "<dc:language>en</dc:language></metadata>\n"
    "<manifest>\n"
    "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
    "<item id=\"ch1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
    "<item id=\"ch2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
    "</manifest>\n"
    "<spine toc=\"ncx\"><itemref idref=\"ch1\"/><itemref idref=\"ch2\"/></spine>\n"
    "</package>\n";

// The second entry leads to an anchor inside the chapter, not to the start of its file.
const char *const epub_ncx =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
    "<head/><docTitle><text>Fixture Book</text></docTitle>\n<navMap>\n"
    "<navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>Chapter One</text></navLabel>"
    "<content src=\"ch1.xhtml\"/></navPoint>\n"
    "<navPoint id=\"n2\" playOrder=\"2\"><navLabel><text>Chapter Two</text></navLabel>"
    "<content src=\"ch2.xhtml#target\"/></navPoint>\n"
    "</navMap>\n</ncx>\n";

// Holds one link inside the book and one to the web.
const char *const epub_ch1 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>One</title></head><body>\n"
    "<h1>Chapter One</h1>\n"
    "<p>Read on in <a href=\"ch2.xhtml#target\">chapter two</a>.</p>\n"
    "<p>Or visit <a href=\"https://example.org/\">the web</a>.</p>\n"
    "</body></html>\n";

// The id "target" is referred to by the table of contents and by the link in the first chapter, so
// it has to stay the same in all three.
const char *const epub_ch2 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Two</title></head><body>\n"
    "<h1 id=\"target\">Chapter Two</h1>\n<p>The end.</p>\n"
    "</body></html>\n";

// Content types are assigned by extension, so each part in the archive needs one of these four
// endings.
const char *const xps_types =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "<Default Extension=\"fdseq\" "
    "ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>\n"
    "<Default Extension=\"fdoc\" "
    "ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>\n"
    "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>\n"
    "</Types>\n";

// The entry point of the package: a reader goes from here to the document sequence, then to the
// document, then to its pages.
const char *const xps_rels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "<Relationship Id=\"R0\" Target=\"/FixedDocSeq.fdseq\" "
    "Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\"/>\n"
    "</Relationships>\n";

const char *const xps_fdseq =
    "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n"
    "<DocumentReference Source=\"/Documents/1/FixedDoc.fdoc\"/>\n"
    "</FixedDocumentSequence>\n";

// Page sources are relative to this file's folder, so "Pages/1.fpage" is the entry
// Documents/1/Pages/1.fpage.
const char *const xps_fdoc =
    "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n"
    "<PageContent Source=\"Pages/1.fpage\"/>\n<PageContent Source=\"Pages/2.fpage\"/>\n"
    "</FixedDocument>\n";

// XPS sizes are in 1/96 inch: 816 x 1056 is 8.5 x 11 inches, or 612 x 792 points, and 480 x 640 is
// 360 x 480 points. The triangle's colour tells the pages apart.
std::string xps_page(int w, int h, const char *color)
{
    return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" +
           std::to_string(w) + "\" Height=\"" + std::to_string(h) +
           "\" xml:lang=\"en\">\n<Path Data=\"M 48,48 L 240,48 L 240,160 Z\" Fill=\"" + color +
           "\"/>\n</FixedPage>\n";
}

const char *const fb2_text =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
    "xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
    "<description><title-info><book-title>Fixture Tale</book-title>"
    "<lang>en</lang></title-info></description>\n"
    "<body><title><p>Fixture Tale</p></title>\n"
    "<section><title><p>Part One</p></title><p>Once upon a time.</p></section>\n"
    "<section><title><p>Part Two</p></title><p>The end.</p></section>\n"
    "</body>\n</FictionBook>\n";

// The viewBox equals the width and height, so one drawing unit is one pixel of the image's stated
// size.
const char *const svg_text =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\" "
    "viewBox=\"0 0 300 200\">\n"
    "<rect x=\"20\" y=\"20\" width=\"260\" height=\"160\" fill=\"#3366cc\"/>\n"
    "<circle cx=\"150\" cy=\"100\" r=\"50\" fill=\"#ffcc00\"/>\n"
    "</svg>\n";

/* ---- scripts and the other content an optimisation may remove ---- */

std::string js_action(const std::string &script)
{
    return "<< /S /JavaScript /JS " + fixture_pdf_literal(script) + " >>";
}

// Puts a script in each of fourteen places: the name tree, the widget, its field, links, a page,
// the outline and the catalog. The beep numbers 1 to 12 differ, so a script that remains in an
// output shows where it came from. Some scripts hang on a /Next after an ordinary action, where
// taking out the script should not cost the action before it.
std::string make_scripted_pdf(const std::string &path)
{
    PdfPages doc;
    pages_begin(doc, 2);
    // A reference, so objects added through it share their numbering with the page helpers.
    MiniPdf &pdf = doc.pdf;
    std::string page1 = ref(doc.pages[0]);
    // Without the enclosing brackets, so that a /Next can be added to the same dictionary.
    std::string go_page1 = "/S /GoTo /D [" + page1 + " /Fit]";

    int names_js = pdf.add("<< /Names [(hello) " + ref(pdf.add(js_action("app.beep(1)"))) +
                           "] >>");
    int attached = pdf.add_stream("attached bytes");
    // The attachment is reachable in two ways, through the /EmbeddedFiles name tree and through
    // the catalog's /AF array. It leaves the document only when both are gone.
    int filespec = pdf.add("<< /Type /Filespec /F (a.txt) /EF << /F " + ref(attached) + " >> >>");
    int names_files = pdf.add("<< /Names [(a.txt) " + ref(filespec) + "] >>");
    std::string xmp = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"
                      "<?xpacket end=\"w\"?>";
    // Written out in full because add_stream gives a stream no entries besides /Length.
    int metadata = pdf.add("<< /Type /Metadata /Subtype /XML /Length " +
                           std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream");
    int struct_root = pdf.add("<< /Type /StructTreeRoot >>");
    // 2 x 2 samples of 8 bits make the 4 bytes that /Length states. None of them is zero, which
    // matters: the literal becomes a std::string without a length, and a zero byte would cut it
    // short. Both pages share this object.
    int thumb = pdf.add("<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                        "/Length 4 >>\nstream\n\x10\x20\x30\x40\nendstream");

    // The field lists the widget in /Kids and the widget names the field as /Parent, so one of the
    // two numbers has to be known first.
    int field = pdf.reserve();
    int widget = pdf.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(field) +
                         " /Rect [300 600 400 620] /P " + page1 + " /A " +
                         js_action("app.beep(2)") + " /AA << /Fo " + js_action("app.beep(3)") +
                         " /Bl << " + go_page1 + " /Next " + js_action("app.beep(4)") +
                         " >> >> >>");
    pdf.set(field, "<< /FT /Tx /T (name) /AA << /K " + js_action("event.rc = true") + " /F " +
                       js_action("event.value = 1") + " >> /Kids [" + ref(widget) + "] >>");
    int link_js = pdf.add("<< /Type /Annot /Subtype /Link /Rect [50 700 150 720] /StructParent 1 "
                          "/A " + js_action("app.beep(5)") + " >>");
    // Here /Next is an array, a script followed by a jump to page 1, so a script can be taken out
    // of the list while its neighbour stays.
    int link_uri = pdf.add("<< /Type /Annot /Subtype /Link /Rect [50 660 150 680] /A << /S /URI "
                           "/URI (https://example.org/) /Next [" + js_action("app.beep(6)") +
                           " << " + go_page1 + " >>] >> >>");

    // The widget is listed here as an annotation and also in the field's /Kids; the page draws it,
    // the form owns it.
    pages_set(doc, 0, 612, 792, text_line(1, 24, 72, 700, "Scripted page one"),
              "/AA << /O " + js_action("app.beep(7)") + " >> /Thumb " + ref(thumb) +
                  " /StructParents 0 /Annots [" + ref(link_js) + " " + ref(link_uri) + " " +
                  ref(widget) + "]");
    pages_set(doc, 1, 612, 792, text_line(1, 24, 72, 700, "Scripted page two"),
              "/Thumb " + ref(thumb));

    std::string outline = outline_entry(
        pdf, {{"Script", "/A " + js_action("app.beep(8)"), true,
               {{"Nested script", "/A " + js_action("app.beep(9)")}}},
              {"Go then script", "/A << " + go_page1 + " /Next " + js_action("app.beep(10)") +
                                     " >>"}});
    pages_save(doc, path,
               "/Names << /JavaScript " + ref(names_js) + " /EmbeddedFiles " + ref(names_files) +
                   " >> /OpenAction << " + go_page1 + " /Next " + js_action("app.beep(11)") +
                   " >> /AA << /WC " + js_action("app.beep(12)") + " >> /AcroForm << /Fields [" +
                   ref(field) + "] >> /Metadata " + ref(metadata) + " /StructTreeRoot " +
                   ref(struct_root) + " /MarkInfo << /Marked true >> /AF [" + ref(filespec) +
                   "] " + outline);
    return path;
}

/* Writes the file of the fixture folder named name with text. */
std::string text_fixture(const char *name, const char *text)
{
    std::string path = fixture_path(name);
    fixture_write_file(path, text);
    return path;
}

} // namespace

// The static is initialised on the first call, so the file is written once per process and later
// calls return the same path. A test that changes the file in place changes it for those that
// follow. The other functions that keep a static path work the same way.
std::string fixture_doc_text_pdf()
{
    static const std::string path = make_text_pdf(fixture_path("text.pdf"));
    return path;
}

std::string fixture_doc_links_pdf()
{
    static const std::string path = make_links_pdf(fixture_path("links.pdf"));
    return path;
}

// Six pages with three chapters of two pages each: chapter c starts at index 2 * c, which is page
// 1, 3 and 5. Text near the top and the foot of each page tells which part of it is in view.
std::string fixture_doc_chapters_pdf()
{
    static const std::string path = [] {
        std::string out = fixture_path("chapters.pdf");
        PdfPages doc;
        pages_begin(doc, 6);
        for (int i = 0; i < 6; i++)
            pages_set(doc, i, 612, 792,
                      text_line(1, 24, 72, 700, "Page " + std::to_string(i + 1)) +
                          text_line(1, 24, 72, 60, "Foot " + std::to_string(i + 1)));
        std::vector<OutlineSpec> chapters;
        for (int c = 0; c < 3; c++)
            chapters.push_back({"Chapter " + std::to_string(c + 1),
                                "/Dest [" + ref(doc.pages[2 * c]) + " /XYZ 0 792 0]"});
        pages_save(doc, out, outline_entry(doc.pdf, chapters));
        return out;
    }();
    return path;
}

std::string fixture_doc_huge_page_pdf()
{
    static const std::string path = [] {
        std::string out = fixture_path("huge-page.pdf");
        PdfPages doc;
        pages_begin(doc, 1);
        int contents = doc.pdf.add_stream(text_line(1, 24, 72, 700, "Huge"));
        // The width is 2^31, one more than a signed 32-bit integer holds. The box is written as
        // text because the %g of pages_set would turn it into "2.14748e+09".
        doc.pdf.set(doc.pages[0], "<< /Type /Page /Parent " + ref(doc.root) +
                                      " /MediaBox [0 0 2147483648 792] /Resources << /Font " +
                                      ref(doc.fonts) + " >> /Contents " + ref(contents) + " >>");
        pages_save(doc, out);
        return out;
    }();
    return path;
}

std::string fixture_doc_sized_pages_pdf(const std::string &name,
                                        const std::vector<std::pair<double, double>> &sizes,
                                        int rotate)
{
    std::string out = fixture_path(name);
    PdfPages doc;
    pages_begin(doc, (int)sizes.size());
    // The baseline lies 92 points below the top edge, at 700 on a page 792 high, so a page lower
    // than 92 points has its text outside the box. Each page gets the same rotation, which PDF
    // expects to be a multiple of 90.
    for (size_t i = 0; i < sizes.size(); i++)
        pages_set(doc, (int)i, sizes[i].first, sizes[i].second,
                  text_line(1, 24, 72, sizes[i].second - 92, "Page " + std::to_string(i + 1)),
                  "/Rotate " + std::to_string(rotate));
    pages_save(doc, out);
    return out;
}

// Page 1 is quick to draw and page 2 is slow, while the file itself stays small.
std::string fixture_doc_slow_page_pdf()
{
    static const std::string path = [] {
        std::string out = fixture_path("slow-page.pdf");
        PdfPages doc;
        pages_begin(doc, 2);
        pages_set(doc, 0, 612, 792, text_line(1, 24, 72, 700, "Slow"));
        const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 1 1]";
        int below = doc.pdf.add("<< " + form + " /Length 12 >>\nstream\n0 0 1 1 re f\nendstream");
        // Each level draws the form below it ten times, so after five levels one /X Do leads to
        // 10^5 = 100000 fills. Another level would multiply the work by ten and add only one
        // object.
        for (int level = 0; level < 5; level++) {
            std::string draws;
            for (int i = 0; i < 10; i++)
                draws += "/X Do\n";
            below = doc.pdf.add("<< " + form + " /Resources << /XObject << /X " + ref(below) +
                                " >> >> /Length " + std::to_string(draws.size()) +
                                " >>\nstream\n" + draws + "\nendstream");
        }
        int contents = doc.pdf.add_stream(text_line(1, 24, 72, 700, "Slow") + "100 100 cm /X Do");
        doc.pdf.set(doc.pages[1], "<< /Type /Page /Parent " + ref(doc.root) +
                                      " /MediaBox [0 0 612 792] /Resources << /Font " +
                                      ref(doc.fonts) + " /XObject << /X " + ref(below) +
                                      " >> >> /Contents " + ref(contents) + " >>");
        pages_save(doc, out);
        return out;
    }();
    return path;
}

/* ---- decode bombs ---- */

namespace {

/* A zlib stream of count zeros (a whole number of MiB) without compressing
 * them all: each MiB flushed in full is the same run of bytes. */
std::string zlib_of_zeros(uint64_t count)
{
    constexpr uInt chunk = 1u << 20;
    // The output buffer is as large as the input; a MiB of zeros shrinks to a small part of that,
    // so each deflate call finishes its flush in one go.
    std::vector<Bytef> zeros(chunk), out(chunk);
    z_stream z = {};
    deflateInit(&z, 9);
    auto flushed = [&]() {
        z.next_in = zeros.data();
        z.avail_in = chunk;
        z.next_out = out.data();
        z.avail_out = chunk;
        // A full flush ends on a byte boundary and forgets the earlier data, so the next MiB is
        // encoded without reference to the one before. That is what makes the runs identical and
        // lets them be copied.
        deflate(&z, Z_FULL_FLUSH);
        return std::string((const char *)out.data(), chunk - z.avail_out);
    };
    std::string data = flushed(); /* the header and the first MiB */
    // Taken from the second MiB, because the first output also carries the two-byte zlib header,
    // which may occur only once.
    const std::string run = flushed();
    deflateEnd(&z);
    // Starts at 2, since data already holds the first MiB and the copies supply the rest: 1 GiB is
    // 1024 chunks, so run is added 1023 times.
    for (uint64_t i = 2; i <= count / chunk; i++)
        data += run;
    // The length is given because the second byte is zero. The block is marked as final and holds
    // only the end-of-block code: 3 bits and 7 bits, padded to two bytes.
    data += std::string("\x03\x00", 2); /* a last, empty block */
    /* Adler-32 of zeros: a stays 1, b counts them. */
    const uint32_t adler = (uint32_t)((count % 65521) << 16) | 1;
    // zlib stores the checksum with its most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        data += (char)((adler >> shift) & 0xff);
    return data;
}

std::string zlib_of(const std::string &data)
{
    // size goes in as the room available, the worst case for this input, and comes back as the
    // length really used, to which the string is then cut.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2((Bytef *)out.data(), &size, (const Bytef *)data.data(), data.size(), 9);
    out.resize(size);
    return out;
}

/* A page of 612 x 792 covered by one image of the given size, colour space,
 * bits, filter and stream. */
std::string image_page_pdf(const std::string &path, uint32_t width, uint32_t height,
                           const std::string &image, const std::string &data)
{
    PdfPages doc;
    pages_begin(doc, 1);
    // Width and height are only stated here and are not compared with data, so a short stream can
    // claim a huge picture.
    int xobject = doc.pdf.add("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                              " /Height " + std::to_string(height) + " " + image +
                              " /Length " + std::to_string(data.size()) +
                              " >>\nstream\n" + data + "\nendstream");
    // An image fills the unit square; the matrix stretches it over the whole page, whatever its
    // size in pixels.
    int contents = doc.pdf.add_stream("q 612 0 0 792 0 0 cm /Im0 Do Q");
    doc.pdf.set(doc.pages[0], "<< /Type /Page /Parent " + ref(doc.root) +
                                  " /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " +
                                  ref(xobject) + " >> >> /Contents " + ref(contents) + " >>");
    pages_save(doc, path);
    return path;
}

/* A number as two or four bytes, most significant first. */
std::string be16(uint16_t v)
{
    return std::string{(char)(v >> 8), (char)v};
}

std::string be32(uint32_t v)
{
    return be16((uint16_t)(v >> 16)) + be16((uint16_t)v);
}

/* A JPEG 2000 marker segment: the marker, then its length, which counts
 * itself. */
std::string j2k_segment(uint16_t marker, const std::string &data)
{
    // Two bytes of data therefore give a length of 4. The length field has 16 bits, so data may
    // have at most 65533 bytes.
    return be16(marker) + be16((uint16_t)(data.size() + 2)) + data;
}

/* A JPEG 2000 codestream of width x height 8-bit gray samples in one tile,
 * without wavelet levels, in 64 x 64 code-blocks, with one quality layer
 * whose packets are all empty: every code-block decodes to zero, so the
 * image is mid-gray (128 after the level shift) whatever its size. */
std::string j2k_gray_codestream(uint32_t width, uint32_t height)
{
    // The tile size repeats the image size, which yields the single tile. The last three bytes
    // describe the one component: its depth stored as 8 - 1, and a sampling step of 1 in both
    // directions.
    const std::string siz = be16(0) + be32(width) + be32(height) + be32(0) + be32(0) +
                            be32(width) + be32(height) + be32(0) + be32(0) + be16(1) +
                            std::string("\x07\x01\x01", 3);
    /* Default precincts, layer-resolution-component-position order, one
     * layer, no colour transform; no decomposition, code-blocks of 2^(4+2),
     * no code-block options, the reversible 5-3 filter. */
    const std::string cod = std::string("\0\0", 2) + be16(1) + std::string("\0\0\4\4\0\1", 6);
    /* No quantization, two guard bits; the one band's exponent. */
    const std::string qcd = std::string("\x40\x40", 2);
    /* One empty packet (a single zero bit) per precinct of 2^15 samples. */
    const uint32_t precincts = ((width + 32767) / 32768) * ((height + 32767) / 32768);
    const std::string packets(precincts, '\0');
    // The tile-part's length counts from its own marker: 12 bytes of marker segment, 2 for the
    // start-of-data marker, then the packets. With 16 packets that is 30. The last two bytes say
    // part 0 of 1.
    const std::string tile_part = be16(0) + be32((uint32_t)(12 + 2 + packets.size())) +
                                  std::string("\0\1", 2);
    // The order is prescribed: start of codestream, the size segment directly after it, the coding
    // and quantization defaults, the tile-part header, its data, and the end marker.
    return be16(0xff4f) + j2k_segment(0xff51, siz) + j2k_segment(0xff52, cod) +
           j2k_segment(0xff5c, qcd) + j2k_segment(0xff90, tile_part) + be16(0xff93) + packets +
           be16(0xffd9);
}

/* A JBIG2 segment header and its data: number, type, no referred segments,
 * page 1. */
std::string jbig2_segment(uint32_t number, uint8_t type, const std::string &data)
{
    // The header takes 11 bytes. The sum starts with a string, so each char is appended to it; two
    // chars added first would be summed as integers.
    return be32(number) + (char)type + '\0' + '\1' + be32((uint32_t)data.size()) + data;
}

} // namespace

// The zeros are compressed twice and a reader has to undo both layers, as the two filters say. The
// first layer is one run of bytes repeated over and over, so the second shrinks it again. gib must
// be positive. The image claims 10^10 bytes, a little over 9 GiB, so a smaller gib leaves the
// stream shorter than the picture.
std::string fixture_doc_zero_image_pdf(int gib)
{
    std::string path = fixture_path("zero-image-" + std::to_string(gib) + ".pdf");
    // An existing file is taken as it is. After a change to the content, an old file of the same
    // name has to be removed first.
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        image_page_pdf(path, 100000, 100000,
                       "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                       "/Filter [/FlateDecode /FlateDecode]",
                       zlib_of(zlib_of_zeros((uint64_t)gib << 30)));
    return path;
}

std::string fixture_doc_jbig2_bomb_pdf()
{
    static const std::string path = [] {
        // Shared by the page and the region, so the region covers the page exactly. At one bit per
        // pixel a row takes 12500 bytes, and 100000 rows take 1.25 GB when decoded.
        const std::string size = be32(100000) + be32(100000);
        /* Page information: size, no resolution, flags 0, no striping. */
        std::string page = size + be32(0) + be32(0) + std::string(3, '\0');
        /* Immediate generic region over the page: region information, then
         * arithmetic coding with template 0 and its usual adaptive pixels,
         * then a little coded data. */
        std::string region = size + be32(0) + be32(0) + std::string(2, '\0') +
                             std::string("\x03\xff\xfd\xff\x02\xfe\xfe\xfe", 8) +
                             std::string(16, '\0');
        // Segment 0 describes the page and segment 1 holds the picture; the page information must
        // come first. A JBIG2 stream inside a PDF has no file header and no end-of-page or
        // end-of-file segment.
        return image_page_pdf(fixture_path("jbig2-bomb.pdf"), 100000, 100000,
                              "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                              jbig2_segment(0, 48, page) + jbig2_segment(1, 38, region));
    }();
    return path;
}

std::string fixture_doc_jpx_pdf(uint32_t width, uint32_t height)
{
    std::string path =
        fixture_path("jpx-" + std::to_string(width) + "x" + std::to_string(height) + ".pdf");
    // No /BitsPerComponent is given, since a JPEG 2000 stream states its own depth. The name
    // contains both sides, so each size has its own file, and an existing one is reused.
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        image_page_pdf(path, width, height, "/ColorSpace /DeviceGray /Filter /JPXDecode",
                       j2k_gray_codestream(width, height));
    return path;
}

std::string fixture_doc_big_outline_pdf()
{
    static const std::string path = make_big_outline_pdf(fixture_path("big-outline.pdf"));
    return path;
}

std::string fixture_doc_scripted_pdf()
{
    static const std::string path = make_scripted_pdf(fixture_path("scripted.pdf"));
    return path;
}

// Saves the text fixture again with encryption, on each call. algorithm goes to MuPDF's do_encrypt
// as it is, and permissions is a mask of PDF_PERM_ bits that are granted.
std::string fixture_doc_protected_pdf(const std::string &name, const char *user_password,
                                      const char *owner_password, int permissions,
                                      int algorithm)
{
    std::string plain = fixture_doc_text_pdf();
    std::string path = fixture_path(name);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_encrypt = algorithm;
    opts.permissions = permissions;
    // The passwords must not be null. One that is longer than the option's buffer is cut to fit,
    // and the result is always terminated.
    g_strlcpy(opts.upwd_utf8, user_password, sizeof opts.upwd_utf8);
    g_strlcpy(opts.opwd_utf8, owner_password, sizeof opts.opwd_utf8);
    fixture_resave_pdf(plain, path, opts);
    return path;
}

// Of the permission bits only printing and copying are set, so a test can check that other uses,
// such as changing the document, are refused to a reader with the user password.
std::string fixture_doc_encrypted_pdf()
{
    static const std::string path =
        fixture_doc_protected_pdf("encrypted.pdf", FIXTURE_USER_PASSWORD, FIXTURE_OWNER_PASSWORD,
                                  PDF_PERM_PRINT | PDF_PERM_COPY);
    return path;
}

std::string fixture_doc_epub()
{
    // zip_fixture keeps the order of this list, and the mimetype entry has to stay first in an
    // EPUB.
    static const std::string path = zip_fixture("book.epub",
                                                {{"mimetype", "application/epub+zip"},
                                                 {"META-INF/container.xml", epub_container},
                                                 {"OEBPS/content.opf", epub_opf},
                                                 {"OEBPS/toc.ncx", epub_ncx},
                                                 {"OEBPS/ch1.xhtml", epub_ch1},
                                                 {"OEBPS/ch2.xhtml", epub_ch2}});
    return path;
}

// Makes a book that takes long to lay out: a paragraph is 248 bytes, a chapter has 4000 of them,
// close to 1 MB, and the same chapter is stored under eight names. The package lists no table of
// contents.
std::string fixture_doc_big_epub()
{
    static const std::string path = [] {
        constexpr int chapters = 8;
        std::string paragraph = "<p>";
        for (int i = 0; i < 3; i++)
            paragraph += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                         "eiusmod tempor. ";
        paragraph += "</p>\n";
        std::string chapter = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                              "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Part"
                              "</title></head><body>";
        for (int i = 0; i < 4000; i++)
            chapter += paragraph;
        chapter += "</body></html>";
        std::string items, spine;
        std::vector<std::pair<std::string, std::string>> files = {
            {"mimetype", "application/epub+zip"}, {"META-INF/container.xml", epub_container}};
        for (int i = 0; i < chapters; i++) {
            std::string id = "c" + std::to_string(i);
            items += "<item id=\"" + id + "\" href=\"" + id +
                     ".xhtml\" media-type=\"application/xhtml+xml\"/>";
            spine += "<itemref idref=\"" + id + "\"/>";
            files.push_back({"OEBPS/" + id + ".xhtml", chapter});
        }
        // The package file can only be added once the loop has collected the manifest and the
        // spine. Its place in the archive does not matter, as it is found by name.
        files.push_back({"OEBPS/content.opf",
                         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                         "version=\"2.0\"><metadata/><manifest>" + items +
                             "</manifest><spine>" + spine + "</spine></package>"});
        return zip_fixture("big.epub", files);
    }();
    return path;
}

std::string fixture_doc_xps()
{
    static const std::string path =
        zip_fixture("pages.xps", {{"[Content_Types].xml", xps_types},
                                  {"_rels/.rels", xps_rels},
                                  {"FixedDocSeq.fdseq", xps_fdseq},
                                  {"Documents/1/FixedDoc.fdoc", xps_fdoc},
                                  {"Documents/1/Pages/1.fpage", xps_page(816, 1056, "#FF0000")},
                                  {"Documents/1/Pages/2.fpage", xps_page(480, 640, "#0000FF")}});
    return path;
}

std::string fixture_doc_cbz()
{
    // One wide and one tall page. The names are numbered so that sorting them gives the same order
    // as the archive.
    static const std::string path = zip_fixture("comic.cbz",
                                                {{"page01.png", png_bytes(200, 100, 0xd0)},
                                                 {"page02.png", png_bytes(120, 240, 0x40)}});
    return path;
}

std::string fixture_doc_fb2()
{
    static const std::string path = text_fixture("book.fb2", fb2_text);
    return path;
}

std::string fixture_doc_svg()
{
    static const std::string path = text_fixture("drawing.svg", svg_text);
    return path;
}

// Builds a page tree of five kids in which the middle one, index 2, is the odd one: a reference to
// an object that does not exist, a node that claims one page but has no kids, or a node whose kid
// is the root again. The four real pages differ in size, so a test can tell which page it got.
std::string fixture_doc_broken_tree_pdf(BrokenTree fault)
{
    // Indexed by the value of fault, so the order must follow the BrokenTree enumerators.
    static const char *const names[] = {"missing-kid.pdf", "empty-kid.pdf", "cyclic-kid.pdf",
                                        "no-pages.pdf"};
    // The third pair only keeps the indexes aligned; kid 2 is never written as a page.
    constexpr double sizes[][2] = {{300, 400}, {500, 200}, {0, 0}, {250, 250}, {350, 150}};
    MiniPdf pdf;
    int catalog = pdf.reserve();
    int root = pdf.reserve();
    // Left open inside /Kids: the empty node closes it at once, the cyclic one puts the root in
    // first.
    std::string inner = "<< /Type /Pages /Parent " + ref(root) + " /Count 1 /Kids [";
    std::string kids;
    int count = 0;
    // For NO_PAGES the loop does not run, leaving an empty /Kids and a count of 0. In the other
    // cases count reaches 5, the odd kid included, so the tree claims five pages while four can be
    // loaded.
    for (int i = 0; fault != BrokenTree::NO_PAGES && i < 5; i++, count++) {
        if (i == 2 && fault == BrokenTree::MISSING_KID)
            kids += "999 0 R ";
        else if (i == 2 && fault == BrokenTree::EMPTY_KID)
            kids += ref(pdf.add(inner + "] >>")) + " ";
        else if (i == 2)
            kids += ref(pdf.add(inner + ref(root) + "] >>")) + " ";
        if (i == 2)
            continue;
        char box[64];
        g_snprintf(box, sizeof box, "[0 0 %g %g]", sizes[i][0], sizes[i][1]);
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(root) + " /MediaBox " + box +
                            " >>")) + " ";
    }
    pdf.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " >>");
    std::string path = fixture_path(names[(int)fault]);
    pdf.save(path, catalog);
    return path;
}

/* A catalog over a page tree of the given pages, each of the given box and
 * filling a blue square; the catalog's number. The tree claims count pages
 * (the number of pages when count is negative). */
static int square_pages(MiniPdf &pdf, int pages, const char *box, long long count = -1)
{
    int catalog = pdf.reserve();
    int root = pdf.reserve();
    std::string kids;
    for (int i = 0; i < pages; i++) {
        // The square reaches from 20 to 80 in both directions, so the box has to be at least 80
        // wide and high to show all of it.
        int contents = pdf.add_stream("0 0 1 rg 20 20 60 60 re f");
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(root) + " /MediaBox " + box +
                            " /Contents " + ref(contents) + " >>")) +
                " ";
    }
    // Zero is written as a claim of no pages; only a negative count is replaced by the true
    // number.
    pdf.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(count < 0 ? pages : count) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " >>");
    return catalog;
}

// One real page of 200 x 100 points under a tree that claims count pages. The count is part of the
// name, so different claims do not share a file.
std::string fixture_doc_lying_count_pdf(long long count)
{
    MiniPdf pdf;
    int catalog = square_pages(pdf, 1, "[0 0 200 100]", count);
    std::string path = fixture_path("count-" + std::to_string(count) + ".pdf");
    pdf.save(path, catalog);
    return path;
}

std::string fixture_doc_broken_file(BrokenFile fault)
{
    // Indexed by the value of fault, so the order must follow the BrokenFile enumerators.
    static const char *const names[] = {"empty.pdf",     "notes.pdf",   "certificate.pdf",
                                        "truncated.pdf", "bad-xref.pdf", "sound.pdf"};
    std::string path = fixture_path(names[(int)fault]);
    MiniPdf pdf;
    int catalog = square_pages(pdf, 3, "[0 0 100 100]");
    // Each case starts from the bytes of a sound file of three pages and changes them; SOUND keeps
    // them as they are, for comparison.
    std::string bytes = pdf.bytes(catalog);
    switch (fault) {
    case BrokenFile::EMPTY:
        bytes.clear();
        break;
    case BrokenFile::TEXT:
        bytes = "Shopping list\n- bread\n- milk\n";
        break;
    case BrokenFile::CERTIFICATE:
        // Serialises the same objects again with an /Encrypt entry in the trailer. It names the
        // public-key security handler, which unlocks with a recipient's certificate, so no
        // password can open the file.
        bytes = pdf.bytes(catalog, " /Encrypt << /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5"
                                   " /V 4 /R 4 /Length 128 /CF << /DefaultCryptFilter << /CFM"
                                   " /AESV2 /Recipients [<30820122>] >> >> /StmF"
                                   " /DefaultCryptFilter /StrF /DefaultCryptFilter >> /ID"
                                   " [<00112233445566778899aabbccddeeff>"
                                   " <00112233445566778899aabbccddeeff>]");
        break;
    case BrokenFile::TRUNCATED:
        // The catalog is object 1, the root 2, and each page takes two numbers, its contents
        // first. The cut leaves "7 0 o", so pages 4 and 6 are whole, while page 8, the xref table
        // and the trailer are gone. A reader has to rebuild the table by scanning, and the root
        // still claims three pages.
        bytes.resize(bytes.find("7 0 obj") + 5);
        break;
    case BrokenFile::BAD_XREF: {
        // The 10 is the length of "startxref\n", so at is the first digit of the offset. The
        // search runs from the end, where the trailer is.
        size_t at = bytes.rfind("startxref\n") + 10;
        // Offset 12 lies inside the binary comment on the file's second line, so no table is found
        // there, while the real one stays intact elsewhere in the file.
        bytes.replace(at, bytes.find('\n', at) - at, "12");
        break;
    }
    case BrokenFile::SOUND:
        break;
    }
    fixture_write_file(path, bytes);
    return path;
}
