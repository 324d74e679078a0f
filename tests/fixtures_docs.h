/* Documents of every supported kind, written at test time into fixture_dir()
 * by our own small writers and the engine. Each function writes its file on
 * first use and returns the same path afterwards. */
#pragma once

#include <mupdf/pdf.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define FIXTURE_USER_PASSWORD "open-sesame"
#define FIXTURE_OWNER_PASSWORD "owner-secret"

/* text.pdf: 3 pages of 612x792, 792x612 and 300x400 points.
 * Page 1: "The quick brown fox jumps over the lazy dog." and "Searching across a line"
 *         (Helvetica 12), then "end works too." on the next line, "Alpha beta gamma."
 *         (Times-Roman 12), "Monospaced needle 42." (Courier 12).
 * Page 2: "Second page with needle and Needle." (Helvetica 12).
 * Page 3: "Third page." (Helvetica 12). */
std::string fixture_doc_text_pdf();

/* links.pdf: 3 pages of 612x792 showing "Page N". Page 1 holds Link
 * annotations, in /Annots order (rectangles in PDF space, y up):
 *  0 [50 700 150 720]  GoTo [page 3 /XYZ 0 700 0]
 *  1 [50 660 150 680]  /Dest (chap2), named: page 2 /XYZ 0 600 0
 *  2 [50 620 150 640]  GoToR /F (other.pdf) /D [3 /Fit] /NewWindow true
 *  3 [50 580 150 600]  GoToR /F <</UF (remote.pdf)>>, no destination (the engine
 *                      still gives its URI the fragment "#page=1")
 *  4 [50 540 150 560]  Launch /Win <</F (notes.txt)>> /NewWindow true
 *  5 [50 500 150 520]  URI (https://example.org/)
 *  6 [50 460 150 480]  Named /NextPage
 *  7 [50 420 150 440]  GoToE
 *  8 [50 380 150 400]  ResetForm
 *  9 [50 340 150 360]  SubmitForm /F (https://example.org/submit)
 * 10 [50 300 150 320]  an unknown action type /Frobnicate
 * 11 [50 260 150 280]  neither destination nor action
 * 12 [300 700 400 720] URI (https://first.example/)
 * 13 [300 700 400 720] GoTo [page 2 /XYZ 0 500 0] over the same rectangle
 * The named destination "chap2" is page 2 at y 600. Outline:
 *   "Chapter 1" (open) -> page 1; children "Section 1.1" -> page 2 y 500 and an
 *   entry with an empty title -> page 3; "Website" -> https://example.org/. */
std::string fixture_doc_links_pdf();

/* scripted.pdf: 2 pages of 612x792 showing "Scripted page one" and "two"
 * (Helvetica 24), carrying 14 JavaScript actions: one in the names tree, the
 * /Next of a GoTo /OpenAction, the catalog's /AA, a text field's /AA (two),
 * its widget's /A and /AA (one alone, one in the /Next of a GoTo), page 1's
 * /AA, a Link's /A, the /Next array of a URI Link's /A (beside a GoTo), and
 * the outline: "Script" and its child "Nested script" run one, "Go then
 * script" goes to page 1 and then runs one. Besides: XMP metadata, a
 * thumbnail on both pages, a structure tree with /MarkInfo and
 * /StructParent(s), and an attached file in the names tree and /AF. */
std::string fixture_doc_scripted_pdf();

/* chapters.pdf: 6 pages of 612x792 showing "Page N" near the top and
 * "Foot N" near the bottom (Helvetica 24); the outline "Chapter 1",
 * "Chapter 2", "Chapter 3" goes to the tops of pages 1, 3 and 5. */
std::string fixture_doc_chapters_pdf();

/* huge-page.pdf: one page whose MediaBox is [0 0 2147483648 792], showing
 * "Huge". */
std::string fixture_doc_huge_page_pdf();

/* slow-page.pdf: two pages of 612x792 showing "Slow" (Helvetica 24); the
 * second one also fills a square of one point 100,000 times through five
 * levels of forms, each drawing the one below ten times: the engine needs
 * well over a minute to draw it, and seconds for its text. */
std::string fixture_doc_slow_page_pdf();

/* zero-image-<gib>.pdf: one page of 612x792 drawing a 100,000 x 100,000
 * DeviceGray image whose stream, twice Flate-compressed (a few kilobytes),
 * decodes to gib GiB of zeros (the engine pads the rest): the engine works
 * on it inside one call for seconds per GiB, with little memory. */
std::string fixture_doc_zero_image_pdf(int gib);

/* jbig2-bomb.pdf: one page of 612x792 drawing a 100,000 x 100,000 JBIG2
 * image of under a kilobyte, one generic region over the whole page: the
 * decoder asks for a bitmap of 1.25 GB at once, then decodes 10^10 pixels. */
std::string fixture_doc_jbig2_bomb_pdf();

/* jpx-<width>x<height>.pdf: one page of 612x792 covered by a JPEG 2000
 * image (a bare codestream of a few dozen bytes) of width x height 8-bit
 * gray samples in one tile whose code-blocks are all empty: mid-gray (128)
 * at any size; the decoder needs four bytes a sample for the tile. */
std::string fixture_doc_jpx_pdf(uint32_t width, uint32_t height);

/* big-outline.pdf: one page; an outline of 30,000 entries titled "E<n>",
 * numbered in depth-first order. E0..E69 are a chain, each the only child of
 * the one before (70 levels); then 299 top-level entries with 99 children each,
 * then 31 top-level entries without children. */
std::string fixture_doc_big_outline_pdf();

/* encrypted.pdf: text.pdf encrypted with AES-256, user password
 * FIXTURE_USER_PASSWORD and owner password FIXTURE_OWNER_PASSWORD. */
std::string fixture_doc_encrypted_pdf();
/* name: text.pdf encrypted with the engine's algorithm (AES-256 unless
 * told), the given user and owner passwords (either may be empty; the engine
 * takes them as bytes for AES-256, converts them to PDFDocEncoding for the
 * older algorithms) and permission bits (the engine's PDF_PERM_*, -1 for
 * all); written anew at each call. */
std::string fixture_doc_protected_pdf(const std::string &name, const char *user_password,
                                      const char *owner_password, int permissions,
                                      int algorithm = PDF_ENCRYPT_AES_256);

/* book.epub: two chapters; chapter 1 links to the heading "target" of chapter 2
 * and to https://example.org/; a table of contents names both chapters. */
std::string fixture_doc_epub();
/* big.epub: eight chapters of 4,000 paragraphs of Latin (8 MB of XHTML): the
 * engine takes seconds to lay it out on opening. */
std::string fixture_doc_big_epub();

/* pages.xps: 2 fixed pages of 816x1056 and 480x640 (1/96 inch) with shapes. */
std::string fixture_doc_xps();

/* comic.cbz: 2 PNG pages of 200x100 and 120x240 pixels at 72 dpi. */
std::string fixture_doc_cbz();

/* book.fb2: a FictionBook with a title and two short sections. */
std::string fixture_doc_fb2();

/* drawing.svg: one drawing of 300x200. */
std::string fixture_doc_svg();

/* PDFs with a faulty page tree. All but NO_PAGES have five kids: pages of
 * 300x400, 500x200, a broken third kid, 250x250 and 350x150 points, and a
 * count of five pages. The third kid is
 *  MISSING_KID: a reference to an object the file lacks;
 *  EMPTY_KID:   an inner node counting one page but without kids;
 *  CYCLIC_KID:  an inner node counting one page whose only kid is the root.
 * NO_PAGES has a page tree without kids. */
enum class BrokenTree { MISSING_KID = 0, EMPTY_KID = 1, CYCLIC_KID = 2, NO_PAGES = 3 };
std::string fixture_doc_broken_tree_pdf(BrokenTree fault);

/* name: a PDF with one page of each size (width, height in points), each
 * page saying "Page N" and turned by rotate degrees; written anew at each
 * call. */
std::string fixture_doc_sized_pages_pdf(const std::string &name,
                                        const std::vector<std::pair<double, double>> &sizes,
                                        int rotate = 0);

/* count-<count>.pdf: one page of 200x100 points filling a blue square, in a
 * page tree that claims count pages. */
std::string fixture_doc_lying_count_pdf(long long count);

/* Files that fail to open or open only after the engine repaired them, each
 * written anew at each call and named for its fault:
 *  EMPTY:       empty.pdf, no bytes at all;
 *  TEXT:        notes.pdf, a few lines of plain text;
 *  CERTIFICATE: certificate.pdf, encrypted for certificate holders (the
 *               public-key handler /Adobe.PubSec in /Encrypt);
 *  TRUNCATED:   truncated.pdf, SOUND cut off inside its seventh object, the
 *               third page's, so without cross-reference table or trailer;
 *  BAD_XREF:    bad-xref.pdf, SOUND whose startxref points at no table;
 *  SOUND:       sound.pdf, three pages of 100x100 points, each filling a blue
 *               square. */
enum class BrokenFile { EMPTY = 0, TEXT = 1, CERTIFICATE = 2, TRUNCATED = 3, BAD_XREF = 4, SOUND = 5 };
std::string fixture_doc_broken_file(BrokenFile fault);
