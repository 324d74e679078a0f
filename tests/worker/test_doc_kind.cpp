/* Kind detection, by the engine's format text, the file's name and its
 * content, and the capability table. */
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "fixtures_docs.h"
#include "fixtures_edition.h"
#include "worker/doc_kind.h"

TEST(DocKind, FromFormatAndExtension)
{
    struct Case {
        const char *path;
        const char *format;
        DocKind kind;
    } cases[] = {
        {NULL, NULL, DOC_KIND_OTHER},
        {NULL, "PD", DOC_KIND_OTHER},              /* too short for any prefix */
        {NULL, "PDF 1.7", DOC_KIND_PDF},
        {NULL, "PDF", DOC_KIND_PDF},
        {NULL, "EPU", DOC_KIND_OTHER},
        {NULL, "EPUB", DOC_KIND_EPUB},
        {NULL, "XPS", DOC_KIND_XPS},
        {NULL, "CBZ", DOC_KIND_CBZ},
        {NULL, "FictionBoo", DOC_KIND_OTHER},
        {NULL, "FictionBook2", DOC_KIND_FB2},
        {NULL, "SVG", DOC_KIND_SVG},
        {NULL, "pdf", DOC_KIND_OTHER},             /* prefixes are case-sensitive */
        {"/d/comic.CBZ", "zip", DOC_KIND_CBZ},
        {"/d/art.Svg", NULL, DOC_KIND_SVG},
        {"/d/notes.txt", "zip", DOC_KIND_OTHER},
        {"/d/noext", NULL, DOC_KIND_OTHER},
        {"/d/looks.cbz", "PDF 1.4", DOC_KIND_PDF}, /* the format wins */
        {"/d/archive.cbz.bak", NULL, DOC_KIND_OTHER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path ? c.path : "-") + " / " + (c.format ? c.format : "NULL"));
        if (!c.path) {
            EXPECT_EQ(doc_kind_from_format(c.format), c.kind);
        }
        EXPECT_EQ(doc_kind_detect(c.path, c.format), c.kind);
    }
}

TEST(DocKind, CapabilitiesWithThisEditionsMask)
{
    /* This edition masks annotations, 3D models and forms for every kind (PDF
     * included); the text capabilities go to every known kind but CBZ, whose
     * pages are pictures. Values outside either enumeration grant nothing. */
    for (int kind = -1; kind <= DOC_KIND_OTHER + 1; kind++)
        for (int cap = -1; cap <= DOC_CAP_FORMS + 1; cap++) {
            bool text_cap = cap == DOC_CAP_SELECT || cap == DOC_CAP_SEARCH || cap == DOC_CAP_LINKS;
            bool known = kind >= DOC_KIND_PDF && kind <= DOC_KIND_OTHER;
            EXPECT_EQ(doc_kind_supports(kind, cap), (int32_t)(text_cap && known && kind != DOC_KIND_CBZ))
                << "kind " << kind << " capability " << cap;
        }
}

/* The program is built without annotation editing, 3D models and forms; a
 * test build reaches the code behind them only inside a FullEdition, which
 * brings back the table's grants (PDF alone) and nothing more. */
TEST(DocKind, TheProgramDeniesAnnotationsModelsAndForms)
{
    const DocCapability switched_off[] = {DOC_CAP_ANNOTATIONS, DOC_CAP_MODEL3D, DOC_CAP_FORMS};
    auto grants = [&](int kind) {
        int n = 0;
        for (DocCapability cap : switched_off)
            n += doc_kind_supports(kind, cap);
        return n;
    };
    EXPECT_FALSE(doc_kind_full_edition());
    for (int kind = DOC_KIND_PDF; kind <= DOC_KIND_OTHER; kind++)
        EXPECT_EQ(grants(kind), 0) << "kind " << kind;
    {
        FullEdition full;
        EXPECT_EQ(grants(DOC_KIND_PDF), 3);
        for (int kind = DOC_KIND_EPUB; kind <= DOC_KIND_OTHER; kind++)
            EXPECT_EQ(grants(kind), 0) << "kind " << kind;
        EXPECT_EQ(doc_kind_supports(DOC_KIND_CBZ, DOC_CAP_SEARCH), 0);
    }
    EXPECT_EQ(grants(DOC_KIND_PDF), 0) << "switched off again";
}

TEST(DocKind, Names)
{
    EXPECT_STREQ(doc_kind_name(DOC_KIND_FB2), "FictionBook");
    EXPECT_STREQ(doc_kind_name(DOC_KIND_PDF), "PDF");
    EXPECT_STREQ(doc_kind_name(DOC_KIND_OTHER), "other");
    EXPECT_STREQ(doc_kind_name(42), "other");
}

TEST(DocKind, FromTheExtensionsOfAnEngineHandler)
{
    const char *pdf[] = {"pdf", "fdf", nullptr};
    const char *xps[] = {"XPS", "oxps", nullptr};
    const char *zip[] = {"zip", "cbz", nullptr};
    const char *fb2[] = {"xml", "fb2", nullptr};
    const char *image[] = {"bmp", "png", "jpg", nullptr};
    const char *none[] = {nullptr};
    struct Case {
        const char *const *extensions;
        DocKind kind;
    } cases[] = {{pdf, DOC_KIND_PDF},     {xps, DOC_KIND_XPS},     {zip, DOC_KIND_CBZ},
                 {fb2, DOC_KIND_FB2},     {image, DOC_KIND_OTHER}, {none, DOC_KIND_OTHER},
                 {nullptr, DOC_KIND_OTHER}};
    for (const Case &c : cases)
        EXPECT_EQ(doc_kind_from_extensions(c.extensions), c.kind)
            << (c.extensions && c.extensions[0] ? c.extensions[0] : "(none)");
}

/* A file is known by its first bytes whatever its name: a side file named
 * after a PDF, documents saved without an extension; text, an image, an
 * empty file, a folder and no file at all are none of the kinds. */
TEST(DocKind, FromTheContentWhateverTheName)
{
    /* A folder of their own: a side file is named in the bar of every other
     * document of its folder. */
    const std::string folder = fixture_path("content-kind");
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    auto copy_as = [&](const std::string &from, const std::string &name) {
        g_autofree char *data = nullptr;
        gsize length = 0;
        EXPECT_TRUE(g_file_get_contents(from.c_str(), &data, &length, nullptr)) << from;
        std::string path = folder + "/" + name;
        fixture_write_file(path, std::string(data ? data : "", length));
        return path;
    };
    auto text_file = [&](const std::string &name, const std::string &data) {
        std::string path = folder + "/" + name;
        fixture_write_file(path, data);
        return path;
    };
    const std::string pdf = fixture_pdf("content-kind.pdf", 1);
    const std::string subfolder = folder + "/folder";
    ASSERT_EQ(g_mkdir_with_parents(subfolder.c_str(), 0700), 0);
    struct Case {
        std::string path;
        DocKind kind;
    } cases[] = {
        {copy_as(pdf, ".doc.pdf.zuzodezur-tmp-ABCDEF"), DOC_KIND_PDF},
        {copy_as(pdf, "report"), DOC_KIND_PDF},
        {copy_as(pdf, "report.txt"), DOC_KIND_PDF},
        {copy_as(fixture_doc_epub(), "book"), DOC_KIND_EPUB},
        {copy_as(fixture_doc_xps(), "pages"), DOC_KIND_XPS},
        {copy_as(fixture_doc_cbz(), "comic"), DOC_KIND_CBZ},
        {copy_as(fixture_doc_svg(), "drawing"), DOC_KIND_SVG},
        {text_file("notes", "Shopping list\nbread, milk\n"), DOC_KIND_OTHER},
        {text_file("picture", std::string("\x89PNG\r\n\x1a\n", 8)), DOC_KIND_OTHER},
        {text_file("empty", ""), DOC_KIND_OTHER},
        {subfolder, DOC_KIND_OTHER},
        {folder + "/no-such-file", DOC_KIND_OTHER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(doc_kind_of_content(c.path.c_str()), c.kind) << c.path;
    EXPECT_EQ(doc_kind_of_content(nullptr), DOC_KIND_OTHER);
    for (const Case &c : cases)
        g_remove(c.path.c_str());
    g_rmdir(folder.c_str());
}
