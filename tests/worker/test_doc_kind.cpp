/* Kind detection and the capability table. */
#include <gtest/gtest.h>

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
    /* rows: kinds 0..7; columns: annotations, 3D, select, search, links, forms */
    const int expected[8][6] = {
        {0, 0, 1, 1, 1, 0}, /* PDF: the table grants all, the edition masks three */
        {0, 0, 1, 1, 1, 0}, /* EPUB */
        {0, 0, 1, 1, 1, 0}, /* XPS */
        {0, 0, 0, 0, 0, 0}, /* CBZ */
        {0, 0, 1, 1, 1, 0}, /* FictionBook */
        {0, 0, 1, 1, 1, 0}, /* SVG */
        {0, 0, 1, 1, 1, 0}, /* other */
        {0, 0, 0, 0, 0, 0}, /* kind 7: outside the table */
    };
    for (int kind = 0; kind < 8; kind++)
        for (int cap = 0; cap < 6; cap++)
            EXPECT_EQ(doc_kind_supports(kind, cap), expected[kind][cap])
                << "kind " << kind << " capability " << cap;
    EXPECT_EQ(doc_kind_supports(-1, DOC_CAP_SEARCH), 0);
    EXPECT_EQ(doc_kind_supports(DOC_KIND_PDF, 6), 0);
    EXPECT_EQ(doc_kind_supports(DOC_KIND_PDF, -1), 0);
}

TEST(DocKind, Names)
{
    EXPECT_STREQ(doc_kind_name(DOC_KIND_FB2), "FictionBook");
    EXPECT_STREQ(doc_kind_name(DOC_KIND_PDF), "PDF");
    EXPECT_STREQ(doc_kind_name(DOC_KIND_OTHER), "other");
    EXPECT_STREQ(doc_kind_name(42), "other");
}
