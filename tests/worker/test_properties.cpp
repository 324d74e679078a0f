/* METADATA and EXTRACT_EXIF on a real worker and real files. */
#include <gtest/gtest.h>

#include <mupdf/pdf.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "fixtures_images.h"
#include "worker/worker_harness.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

/* What goes into the Info dictionary and the catalog of a written PDF. */
struct InfoPdf {
    // Written over the first bytes of the finished file, so it should be as long as the engine's
    // own header, 8 characters as in "%PDF-2.0". A longer text would run into the bytes behind it.
    std::string header = "%PDF-1.7";
    // The values go into the file unconverted, so a test can supply UTF-16, broken UTF-8 or
    // malformed dates.
    std::vector<std::pair<std::string, std::string>> info; /* key, raw string bytes */
    bool marked = false;
    // The entry "(string)" is a marker and not a name: it makes an intent whose S is a PDF string
    // instead of a name.
    std::vector<std::string> intents; /* S names of the output intents */
};

/* Writes a one-page PDF with the engine, then sets the version of its header. */
std::string write_info_pdf(const std::string &name, const InfoPdf &spec)
{
    std::string path = fixture_dir() + "/" + name;
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (!ctx)
        throw std::runtime_error("no engine context");
    // Assigned inside fz_try and read after a possible longjmp. Without volatile the compiler
    // could keep it in a register, and fz_always might then drop a stale pointer.
    pdf_document *volatile doc = NULL;
    volatile bool ok = true;
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        pdf_obj *page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 200, 200), 0, NULL, NULL);
        pdf_insert_page(ctx, doc, -1, page);
        // The page tree holds its own reference after the insertion, so this one has to be given
        // up.
        pdf_drop_obj(ctx, page);

        pdf_obj *info = pdf_add_new_dict(ctx, doc, 8);
        // The reference passes to the trailer, which keeps the dictionary alive, so info may still
        // be used in the loop below.
        pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), info);
        // Values are passed with their length because UTF-16 text contains zero bytes, at which a
        // C string would end.
        for (const auto &[key, value] : spec.info)
            pdf_dict_puts_drop(ctx, info, key.c_str(), pdf_new_string(ctx, value.data(), value.size()));

        pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        // pdf_dict_putp_drop follows the path and creates the MarkInfo dictionary on the way if it
        // is missing.
        if (spec.marked)
            pdf_dict_putp_drop(ctx, root, "MarkInfo/Marked", PDF_TRUE);
        if (!spec.intents.empty()) {
            pdf_obj *intents = pdf_dict_put_array(ctx, root, PDF_NAME(OutputIntents), 4);
            for (const std::string &s : spec.intents) {
                pdf_obj *intent = pdf_array_push_dict(ctx, intents, 2);
                if (s == "(string)")
                    pdf_dict_put_string(ctx, intent, PDF_NAME(S), "GTS_PDFA1", 9);
                else
                    pdf_dict_put_name(ctx, intent, PDF_NAME(S), s.c_str());
            }
        }
        pdf_save_document(ctx, doc, path.c_str(), NULL);
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    // The failure is only noted here. The exception is thrown after the context has been dropped,
    // so neither the document nor the context leaks.
    fz_catch(ctx) ok = false;
    fz_drop_context(ctx);
    if (!ok)
        throw std::runtime_error("could not write " + path);

    gchar *data = NULL;
    gsize size = 0;
    g_file_get_contents(path.c_str(), &data, &size, NULL);
    std::string bytes(data, size);
    g_free(data);
    size_t at = bytes.find("%PDF-");
    if (at != 0)
        throw std::runtime_error("no PDF header in " + path);
    // As many bytes are replaced as are put in, so the file keeps its length and the byte offsets
    // in its cross-reference table stay valid.
    bytes.replace(0, spec.header.size(), spec.header);
    g_file_set_contents(path.c_str(), bytes.data(), (gssize)bytes.size(), NULL);
    return path;
}

// Rows keep the order of the answer, so comparing them with an expected list also checks the order
// in which properties are shown.
Rows meta_rows(const WorkerResult *r)
{
    Rows rows;
    for (int i = 0; i < r->meta_count; i++)
        rows.emplace_back(r->meta_labels[i], r->meta_values[i]);
    return rows;
}

Rows exif_rows(const WorkerResult *r)
{
    Rows rows;
    for (int i = 0; i < r->exif_count; i++)
        rows.emplace_back(r->exif_labels[i], r->exif_values[i]);
    return rows;
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

/* The METADATA answers of the given files, opened as ids 1, 2, ... */
std::vector<Rows> metadata_of(const std::vector<std::string> &paths)
{
    WorkerHarness worker;
    for (size_t i = 0; i < paths.size(); i++) {
        worker.push_open((int32_t)i + 1, paths[i]);
        worker.push(METADATA, (int32_t)i + 1);
    }
    worker.quit();
    auto results = worker.results_of(WORKER_RESULT_METADATA);
    std::vector<Rows> out;
    // Answers are expected in the order of the paths, which the id check confirms, so callers can
    // match rows[i] with the file they passed at position i.
    for (size_t i = 0; i < results.size(); i++) {
        EXPECT_EQ(results[i]->doc_id, (int32_t)i + 1);
        EXPECT_EQ(results[i]->error, nullptr);
        // Checked for each value of each file, because the Info strings can hold bytes that are
        // not valid UTF-8 while the answer must be.
        for (int k = 0; k < results[i]->meta_count; k++)
            EXPECT_TRUE(g_utf8_validate(results[i]->meta_values[k], -1, NULL))
                << results[i]->meta_labels[k];
        out.push_back(meta_rows(results[i]));
    }
    return out;
}

TEST(Properties, MetadataRowsOfPdfs)
{
    /* 300 two-byte characters in UTF-16 need more than the first 512 bytes. */
    std::string keywords = "\xFE\xFF" + repeat(std::string("\x00\xE9", 2), 300);
    InfoPdf full;
    // Each of the three bad bytes in the title must become one U+FFFD. The keywords take 2 + 300 *
    // 2 = 602 bytes, which is past 512. The ModDate must come out as 23:59, so its seconds are
    // dropped and its +01'00' offset is not applied.
    full.info = {
        {"Title", "\xEF\xBB\xBFGood \xC3 bad \xFF\xFE end"}, /* UTF-8 marked, not UTF-8 */
        {"Author", "Ann Author"},
        {"Subject", "Tests"},
        {"Keywords", keywords},
        {"Creator", "writer 1.0"},
        {"Producer", "engine"},
        {"CreationDate", "D:20240506"},
        {"ModDate", "D:20241231235959+01'00'"},
    };
    full.marked = true;
    // Unknown names such as "Foo" and the S that is a string must be left out of the conformance
    // row, while the repeated GTS_PDFA1 is listed twice, in file order.
    full.intents = {"GTS_PDFA1", "Foo", "(string)", "GTS_PDFX", "GTS_PDFA1", "GTS_PDFE1"};

    InfoPdf v20;
    v20.header = "%PDF-2.0";
    // "2024" has neither the "D:" prefix nor a month or day, and it must still be read, with both
    // taken as 1: 1 January 2024.
    v20.info = {{"CreationDate", "D:20241306"}, {"ModDate", "2024"}};
    InfoPdf v21;
    v21.header = "%PDF-2.1";
    // "D:" holds no digits and is shown as it stands. "D:2024050607" gives year, month, day and an
    // hour without minutes, which isn't enough for a time, so only the date appears.
    v21.info = {{"CreationDate", "D:"}, {"ModDate", "D:2024050607"}};

    auto rows = metadata_of({write_info_pdf("meta-full.pdf", full), write_info_pdf("meta-20.pdf", v20),
                             write_info_pdf("meta-21.pdf", v21)});
    ASSERT_EQ(rows.size(), 3u);

    Rows expected_full = {
        {"Format", "PDF 1.7"},
        {"Encryption", "None"},
        {"Title", "Good \uFFFD bad \uFFFD\uFFFD end"},
        {"Author", "Ann Author"},
        {"Subject", "Tests"},
        {"Keywords", repeat("\u00E9", 300)},
        {"Creator application", "writer 1.0"},
        {"PDF Producer", "engine"},
        {"Creation date", "6 May 2024"},
        {"Modification date", "31 December 2024, 23:59"},
        {"PDF version", "1.7 (Acrobat 8.x)"},
        {"PDF conformance", "PDF/A (ISO 19005), PDF/X (ISO 15930), PDF/A (ISO 19005), PDF/E (ISO 24517)"},
        {"Tagged PDF", "Yes"},
        {"Fast Web View", "No"},
    };
    EXPECT_EQ(rows[0], expected_full);

    // Info entries the file lacks, such as the title, give no row at all, whereas conformance,
    // tagging and web view are always answered, with "None" or "No".
    Rows expected_20 = {
        {"Format", "PDF 2.0"},
        {"Encryption", "None"},
        {"Creation date", "D:20241306"}, /* month 13: the raw text */
        {"Modification date", "1 January 2024"},
        {"PDF version", "2.0 (ISO 32000-2)"},
        {"PDF conformance", "None"},
        {"Tagged PDF", "No"},
        {"Fast Web View", "No"},
    };
    EXPECT_EQ(rows[1], expected_20);

    Rows expected_21 = {
        {"Format", "PDF 2.1"},
        {"Encryption", "None"},
        {"Creation date", "D:"},
        {"Modification date", "6 May 2024"}, /* four numbers: no time */
        {"PDF version", "2.1"},
        {"PDF conformance", "None"},
        {"Tagged PDF", "No"},
        {"Fast Web View", "No"},
    };
    EXPECT_EQ(rows[2], expected_21);
}

TEST(Properties, ExifOfImagesInAPdf)
{
    std::string path = fixture_image_pdf();
    WorkerHarness worker;
    worker.push_open(1, path);
    // Index 0 is the JPEG, index 1 an image that isn't JPEG, and index 4 names no image on the
    // page. The request for page 5 follows, so the four results are read by position below.
    for (int index : {0, 1, 4}) {
        WorkerRequest *r = worker.push(EXTRACT_EXIF, 1);
        r->page = 0;
        r->image_index = index;
    }
    WorkerRequest *bad_page = worker.push(EXTRACT_EXIF, 1);
    bad_page->page = 5;
    worker.quit();

    auto results = worker.results_of(WORKER_RESULT_EXIF);
    ASSERT_EQ(results.size(), 4u);

    const WorkerResult *jpeg = results[0];
    EXPECT_EQ(jpeg->error, nullptr);
    EXPECT_EQ(jpeg->page, 0);
    EXPECT_EQ(jpeg->image_index, 0);
    Rows rows = exif_rows(jpeg);
    Rows expected = {
        {"Width", "64 px"},
        {"Height", "48 px"},
        {"Resolution", "300 x 300 dpi"}, /* the file's own, not the engine's stand-in */
        {"Bits per component", "8"},
        {"Camera manufacturer", "TestCam"},
        {"Camera model", "T-1"},
        {"Orientation", "Normal"},
        {"IFD0 tag 0x011A", "300"},
        {"IFD0 tag 0x011B", "300"},
        {"IFD0 tag 0x0128", "2"},
        {"Exposure time", "1/60 s"},
        {"Aperture (f-number)", "f/2.8"},
        {"ISO sensitivity", "ISO 200"},
        {"Original capture date", "2024:05:06 07:08:09"},
    };
    EXPECT_EQ(rows, expected);

    Rows flate = exif_rows(results[1]);
    EXPECT_EQ(results[1]->error, nullptr);
    // The first three rows are read by index, so fewer than three would read past the end. The
    // last row is taken with back(), which leaves room for others between them.
    ASSERT_GE(flate.size(), 3u);
    EXPECT_EQ(flate[0], (std::pair<std::string, std::string>{"Width", "32 px"}));
    EXPECT_EQ(flate[1], (std::pair<std::string, std::string>{"Height", "24 px"}));
    EXPECT_EQ(flate[2].first, "Bits per component"); /* no resolution: the file declares none */
    EXPECT_EQ(flate.back(), (std::pair<std::string, std::string>{
                                "Exif data", "No Exif data available (the image is not in JPEG format)"}));

    EXPECT_STREQ(results[2]->error, "Image not found");
    // The failed request still reports its own image index and page, so the caller can tell which
    // question was answered.
    EXPECT_EQ(results[2]->image_index, 4);
    EXPECT_EQ(results[2]->exif_count, 0);

    EXPECT_NE(results[3]->error, nullptr); /* the engine's own message */
    EXPECT_EQ(results[3]->page, 5);
    EXPECT_EQ(results[3]->exif_count, 0);
}

// Both requests name a document that was never opened. Unlike SET_PASSWORD, they answer with zero
// rows and no error.
TEST(Properties, DocumentNotOpenAnswersEmpty)
{
    WorkerHarness worker;
    worker.push(METADATA, 9);
    WorkerRequest *r = worker.push(EXTRACT_EXIF, 9);
    r->page = 3;
    r->image_index = 2;
    worker.quit();

    // The results are not filtered by kind here, so this also shows that nothing besides the two
    // answers was sent.
    ASSERT_EQ(worker.results().size(), 2u);
    const WorkerResult *meta = worker.results()[0];
    EXPECT_EQ(meta->kind, WORKER_RESULT_METADATA);
    EXPECT_EQ(meta->doc_id, 9);
    EXPECT_EQ(meta->meta_count, 0);
    EXPECT_EQ(meta->error, nullptr);
    const WorkerResult *exif = worker.results()[1];
    EXPECT_EQ(exif->kind, WORKER_RESULT_EXIF);
    EXPECT_EQ(exif->page, 3);
    EXPECT_EQ(exif->image_index, 2);
    EXPECT_EQ(exif->exif_count, 0);
    EXPECT_EQ(exif->error, nullptr);
}

} // namespace
