/* The Optimize dialog's pure parts: the suggested name of a copy, and which
 * chosen files mean the document's own file. */
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <string>

#include "fixtures.h"
#include "shell/dialogs/optimize_dialog.h"

// Runs two pure functions of the Optimize dialog over tables of paths. The first test compares
// names built from strings alone, so its paths need not exist. The second lays out a real file and
// a symbolic link, because different spellings of one file can only be matched through the file
// system.
TEST(OptimizeDialog, CopyNameDropsOnlyAFinalPdfEnding)
{
    struct Case {
        const char *path;
        const char *name;
    } cases[] = {
        {"/docs/report.pdf", "report-optimized.pdf"},
        {"/docs/REPORT.PDF", "REPORT-optimized.pdf"},
        {"/docs/Mixed.Pdf", "Mixed-optimized.pdf"},
        {"/docs/notes.pdf.txt", "notes.pdf.txt-optimized.pdf"},
        {"/docs/archive", "archive-optimized.pdf"},
        {"/docs/.pdf", "-optimized.pdf"},
        {"relative/two.dots.pdf", "two.dots-optimized.pdf"},
    };
    for (const Case &c : cases) {
        // The ending is matched in any letter case but written back as .pdf: REPORT.PDF gives
        // REPORT-optimized.pdf.
        g_autofree char *name = optimize_copy_name(c.path);
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

TEST(OptimizeDialog, TheDocumentsOwnFileByAnySpellingMeansReplacing)
{
    std::string folder = fixture_path("optimize-names");
    g_mkdir_with_parents((folder + "/real").c_str(), 0755);
    std::string document = folder + "/real/doc.pdf";
    fixture_write_file(document, "%PDF-1.7\n");
    // A link left by an earlier run would make symlink() fail, so it goes first.
    unlink((folder + "/link").c_str());
    ASSERT_EQ(symlink("real", (folder + "/link").c_str()), 0);
    struct Case {
        std::string chosen;
        bool replaces;
    } cases[] = {
        {document, true},
        {folder + "/link/doc.pdf", true},
        {folder + "/real/../real/doc.pdf", true},
        {folder + "/real/doc-optimized.pdf", false},
        {folder + "/link/doc-optimized.pdf", false},
        {"", true},
    };
    for (const Case &c : cases) {
        // nullptr stands for replacing the document. Otherwise the chosen spelling comes back as
        // it was, with link/ unresolved.
        g_autofree char *output = optimize_output_path(c.chosen.c_str(), document.c_str());
        if (c.replaces)
            EXPECT_EQ(output, nullptr) << c.chosen;
        else
            EXPECT_STREQ(output, c.chosen.c_str());
    }
    EXPECT_EQ(optimize_output_path(nullptr, document.c_str()), nullptr);
}
