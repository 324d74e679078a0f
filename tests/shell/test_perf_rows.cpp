/* The rows of the Performance window, without a display: name, memory,
 * rendered pages and the zoom the status row shows. */
#include <gtest/gtest.h>

#include <string>

#include "canvas/docview.h"
#include "fixtures_view.h"
#include "shell/dialogs/perf_rows.h"

namespace {

// One tab's state and the four texts its row must show. Either modified flag puts the dot before
// the name, and a null path gives an empty name.
struct PerfCase {
    const char *path;
    int32_t annots_modified, forms_modified;
    // The zoom is scale times 75, rounded: 4/3 shows 100%, 8/3 shows 200%, and 0.1 is 7.5, shown
    // as 8%.
    float scale;
    int32_t bitmaps; /* the first pages with a 1024 x 512 ARGB bitmap (2 MiB) */
    const char *name, *memory, *pages, *zoom;
};

TEST(PerfRows, OneRowATab)
{
    const PerfCase cases[] = {
        {"/docs/report.pdf", 0, 0, 4.0f / 3.0f, 0, "report.pdf", "0 MB", "0/4", "100%"},
        {"/docs/report.pdf", 0, 0, 4.0f / 3.0f, 2, "report.pdf", "4 MB", "2/4", "100%"},
        {"/docs/report.pdf", 1, 0, 1.0f, 1, "● report.pdf", "2 MB", "1/4", "75%"},
        {"/docs/form.pdf", 0, 1, 8.0f / 3.0f, 4, "● form.pdf", "8 MB", "4/4", "200%"},
        {nullptr, 0, 0, 0.1f, 0, "", "0 MB", "0/4", "8%"},
    };
    for (const PerfCase &c : cases) {
        DocView view{};
        docview_new(&view, nullptr, 7, c.path, 1, 0);
        view.page_count = 4;
        // Zeroed slots have no surface, so pages past the first bitmaps count as not rendered: two
        // bitmaps of four pages read 2/4.
        view.pages = g_new0(PageSlot, 4);
        for (int32_t p = 0; p < c.bitmaps; p++)
            view.pages[p].surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 512);
        view.scale = c.scale;
        view.annots_modified = c.annots_modified;
        view.forms_modified = c.forms_modified;

        PerfRow row = {};
        perf_row_fill(&row, &view);
        EXPECT_EQ(row.doc_id, 7);
        EXPECT_STREQ(row.name, c.name);
        EXPECT_STREQ(row.path, c.path ? c.path : "");
        EXPECT_STREQ(row.memory, c.memory);
        EXPECT_STREQ(row.pages, c.pages);
        EXPECT_STREQ(row.zoom, c.zoom) << "scale " << c.scale;
        // The row's texts are compared before this call, which ends their use.
        perf_row_clear(&row);
        docview_free(&view);
    }
}

} // namespace
