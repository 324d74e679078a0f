/* Worker results taken into a view without a display: the opening zoom, the
 * drop rules of the page-addressed kinds, when the protect bar opens and
 * what a save result clears. */
#include "canvas_fixture.h"
#include "canvas/docview_take.h"
#include "canvas/annot/annot.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(OpeningZoom, FromTheSettingTheWindowAndThePages)
{
    // All cases use a window 1024 wide, of which 24 are kept free. The raw fits of the two limits
    // are 1000 / 20 = 50, cut to 4, and 1000 / 20000 = 0.05, raised to 0.2.
    struct Case {
        int32_t open_zoom;
        int32_t pages;
        double first_width;
        float expected;
    } cases[] = {
        {OPEN_ZOOM_FIT_WIDTH, 3, 612, 1000.0f / 612.0f}, /* (1024 - 24) / 612 ≈ 1.634 */
        {OPEN_ZOOM_FIT_WIDTH, 3, 20, 4.0f},              /* upper limit */
        {OPEN_ZOOM_FIT_WIDTH, 3, 20000, 0.2f},           /* lower limit */
        {OPEN_ZOOM_FIT_PAGE, 3, 612, 1000.0f / 612.0f},  /* fit page starts the same */
        {OPEN_ZOOM_100, 3, 612, 4.0f / 3.0f},            /* "100", whatever the page sizes */
        {OPEN_ZOOM_FIT_WIDTH, 0, 0, 1.5f},               /* no pages */
        {OPEN_ZOOM_FIT_WIDTH, 2, 1, 1.5f},               /* a first page of one point */
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(dispatch_opening_zoom(c.open_zoom, 1024, c.pages, c.first_width), c.expected,
                    1e-4)
            << "open zoom " << c.open_zoom << ", first width " << c.first_width;
    }
    // Written as a plain number, so the check does not repeat the formula of the table, and with a
    // single page instead of three.
    EXPECT_NEAR(dispatch_opening_zoom(OPEN_ZOOM_FIT_WIDTH, 1024, 1, 612), 1.634, 5e-4);
}

/* The calls the optional modules receive. */
std::vector<std::pair<int32_t, int32_t>> applied_fields;
// Kept outside the fixture because the hooks are plain functions and cannot reach it;
// TakeTest::SetUp resets them for each test.
int32_t models_updated;
int32_t watermarks_released;

// Keeps page and field in the order of the calls and ignores the text, so a test can compare both
// which fields were applied and their sequence.
void record_apply(DocView *, int32_t page, int32_t field, const char *)
{
    applied_fields.emplace_back(page, field);
}
void record_model_update(Model3DItem *) { models_updated++; }
// Reports no entry for any item, which leaves free_entry with nothing to release.
void *no_entry(DocView *, Model3DItem *) { return nullptr; }
void free_entry(void *) {}
// Counts the call and then really frees the watermark, because the view gives up its pointer to it
// when it calls this hook.
void record_release(WatermarkSpec *watermark)
{
    watermarks_released++;
    worker_watermark_free(watermark);
}
constexpr DocModelHooks model_hooks = {record_model_update, no_entry, free_entry};

class TakeTest : public CanvasTest {
protected:
    void SetUp() override
    {
        // The base goes first: it prepares the view that uniform_pages then fills. The three pages
        // make 0 to 2 the valid indices for the tests below.
        CanvasTest::SetUp();
        uniform_pages(3, 100, 100);
        applied_fields.clear();
        models_updated = 0;
        watermarks_released = 0;
    }
    /* Takes a new result of kind into the view through take, set up by fill;
     * the result is freed afterwards. */
    DocTaken take(WorkerResultKind kind, const std::function<void(WorkerResult *)> &fill,
                  const std::function<DocTaken(DocView *, WorkerResult *)> &take_into)
    {
        // The result bears the view's own document id, so a drop in these tests comes from the
        // fields that fill sets and not from a foreign document. Since the result is freed at the
        // end, a take that keeps an array or string has to move it out of the result.
        WorkerResult *r = worker_result_new(kind, view.doc_id);
        fill(r);
        DocTaken taken = take_into(&view, r);
        worker_result_free(r);
        return taken;
    }
};

/* Every kind that addresses a page drops a page the view does not have and
 * leaves the slots as they were. */
TEST_F(TakeTest, PagesOutsideTheDocumentAreDropped)
{
    // One item on page 1 makes index 0 the single valid 3D item there, and the same results can
    // later be taken on that page.
    view.pages[1].media = g_new0(Model3DItem, 1);
    view.pages[1].media_count = 1;
    // Serial and page match what the results carry for page 1, so a selection dropped below is
    // dropped for its page and not for an old serial.
    view.select_serial = 2;
    view.sel_page = 1;
    /* A result of any of these kinds addressed to a page. */
    auto to_page = [](int32_t page) {
        return [page](WorkerResult *r) {
            // Form events are addressed by form_page and the other kinds by page, so both are set.
            r->page = r->form_page = page;
            r->text_rect_count = r->image_rect_count = r->select_count = 1;
            r->text_rects = g_new0(PageRect, 1);
            r->image_rects = g_new0(PageRect, 1);
            r->select_rects = g_new0(PageRect, 1);
            r->select_serial = 2;
            r->model_item = 0;
            r->form_field = 4;
            r->form_text = g_strdup("x");
        };
    };
    struct Kind {
        const char *name;
        WorkerResultKind kind;
        // A std::function lets the takes with two parameters share the table with the lambdas that
        // bind the extra hook argument.
        std::function<DocTaken(DocView *, WorkerResult *)> take_into;
    } kinds[] = {
        {"text rects", WORKER_RESULT_TEXT_RECTS, docview_take_text_rects},
        {"image rects", WORKER_RESULT_IMAGE_RECTS, docview_take_image_rects},
        {"selection", WORKER_RESULT_SELECT, docview_take_select},
        {"3D item", WORKER_RESULT_MODEL3D,
         [](DocView *v, WorkerResult *r) { return docview_take_model3d(v, r, &model_hooks); }},
        {"form event", WORKER_RESULT_FORM_EVENT,
         [](DocView *v, WorkerResult *r) { return docview_take_form_event(v, r, record_apply); }},
    };
    for (const Kind &k : kinds) {
        // The nearest indices on either side of the valid 0 to 2, where a wrong comparison would
        // show.
        for (int32_t page : {-1, 3}) {
            DocTaken taken = take(k.kind, to_page(page), k.take_into);
            EXPECT_EQ(taken, DOC_TAKEN_DROPPED) << k.name << ", page " << page;
        }
    }
    for (int32_t p = 0; p < 3; p++) {
        EXPECT_FALSE(view.pages[p].text_rects_known || view.pages[p].image_rects_known)
            << "page " << p;
    }
    // Page 0 exists, but the view's selection is on page 1, so the result must be refused although
    // its index is valid.
    DocTaken other_page = take(WORKER_RESULT_SELECT, to_page(0), docview_take_select);
    EXPECT_EQ(other_page, DOC_TAKEN_DROPPED) << "a selection of another page";
    // Looked at after all the refused results and before the accepted ones, so any trace here
    // comes from a result that should have been dropped.
    EXPECT_EQ(view.sel_rect_count, 0);
    EXPECT_EQ(models_updated, 0);
    EXPECT_TRUE(applied_fields.empty());

    /* The same results on a page that exists are taken. */
    for (const Kind &k : kinds) {
        DocTaken taken = take(k.kind, to_page(1), k.take_into);
        EXPECT_EQ(taken, DOC_TAKEN_APPLIED) << k.name;
    }
    EXPECT_TRUE(view.pages[1].text_rects_known && view.pages[1].image_rects_known);
    EXPECT_EQ(view.sel_rect_count, 1);
    EXPECT_EQ(models_updated, 1);
    EXPECT_EQ(applied_fields, (std::vector<std::pair<int32_t, int32_t>>{{1, 4}}));

    /* A 3D item beyond the page's items is dropped too. */
    DocTaken taken = take(
        WORKER_RESULT_MODEL3D,
        [](WorkerResult *r) {
            // The page has one item, so index 1 is one past its end. The count of model updates
            // stays at the 1 left by the accepted result above.
            r->page = 1;
            r->model_item = 1;
        },
        [](DocView *v, WorkerResult *r) { return docview_take_model3d(v, r, &model_hooks); });
    EXPECT_EQ(taken, DOC_TAKEN_DROPPED);
    EXPECT_EQ(models_updated, 1);
}

TEST_F(TakeTest, FormUpdatesReachOnlyPagesThatExist)
{
    DocTaken taken = take(
        WORKER_RESULT_FORM_EVENT,
        [](WorkerResult *r) {
            // The event's own field is (0, 1). Having the focus, it goes to alert_form_page and
            // alert_form_index, and must not turn up among the applied fields.
            r->form_page = 0;
            r->form_field = 1;
            r->form_focus = 1;
            r->form_update_count = 3;
            r->form_updates = g_new0(FormUpdate, 3);
            // Each update names its page, then its field, and carries its text last. Page 3 does
            // not exist: that update alone is skipped, and the one behind it must still be
            // applied.
            r->form_updates[0] = {2, 7, nullptr, g_strdup("a")};
            r->form_updates[1] = {3, 8, nullptr, g_strdup("b")};
            r->form_updates[2] = {0, 9, nullptr, g_strdup("c")};
        },
        [](DocView *v, WorkerResult *r) { return docview_take_form_event(v, r, record_apply); });
    EXPECT_EQ(taken, DOC_TAKEN_APPLIED);
    EXPECT_EQ(view.alert_form_page, 0) << "a focus names the field, its text is not applied";
    EXPECT_EQ(view.alert_form_index, 1);
    EXPECT_EQ(applied_fields, (std::vector<std::pair<int32_t, int32_t>>{{2, 7}, {0, 9}}));
}

TEST_F(TakeTest, DestinationsOutsideTheDocument)
{
    struct Case {
        int32_t loaded, page;
        // A missing destination has a result of its own, apart from a drop. The third row has a
        // valid page but a view that is not loaded, so being loaded is needed as well; page 2 is
        // the last valid index.
        DocTaken expected;
    } cases[] = {{1, 3, DOC_TAKEN_DEST_MISSING},
                 {1, -1, DOC_TAKEN_DEST_MISSING},
                 {0, 1, DOC_TAKEN_DROPPED},
                 {1, 2, DOC_TAKEN_APPLIED}};
    for (const Case &c : cases) {
        view.loaded = c.loaded;
        DocTaken taken = take(
            WORKER_RESULT_DEST, [&](WorkerResult *r) { r->dest_page = c.page; },
            docview_take_dest);
        EXPECT_EQ(taken, c.expected) << "loaded " << c.loaded << ", page " << c.page;
    }
}

TEST_F(TakeTest, TheProtectBarOpensOnceForTheCurrentViewWithoutABar)
{
    struct Case {
        const char *name;
        int32_t count;
        int32_t opened_before;
        bool current;
        BarMode bar;
        DocTaken expected;
    } cases[] = {
        {"first results", 2, 0, true, BAR_NONE, DOC_TAKEN_OPEN_PROTECT_BAR},
        {"no signatures", 0, 0, true, BAR_NONE, DOC_TAKEN_APPLIED},
        {"opened before", 1, 1, true, BAR_NONE, DOC_TAKEN_APPLIED},
        {"another tab is current", 1, 0, false, BAR_NONE, DOC_TAKEN_APPLIED},
        {"the search bar is open", 1, 0, true, BAR_SEARCH, DOC_TAKEN_APPLIED},
    };
    for (const Case &c : cases) {
        // Set anew in each round, since the take changes this flag. A selected signature of 0
        // makes the expected reset to -1 visible.
        view.signatures_bar_opened = c.opened_before;
        view.bar_mode = c.bar;
        view.selected_signature = 0;
        DocTaken taken = take(
            WORKER_RESULT_SIGNATURES,
            [&](WorkerResult *r) {
                r->signature_count = c.count;
                r->signatures = c.count ? g_new0(SignatureResult, c.count) : nullptr;
            },
            [&](DocView *v, WorkerResult *r) {
                return docview_take_signatures(v, r, c.current);
            });
        EXPECT_EQ(taken, c.expected) << c.name;
        // The results are stored in every case, even where the bar stays shut.
        EXPECT_EQ(view.signature_count, c.count) << c.name;
        EXPECT_TRUE(view.signatures_known) << c.name;
        EXPECT_EQ(view.selected_signature, -1) << c.name;
        // Opening the bar sets the flag, and a set flag stays. Where the bar did not open it
        // remains 0, so a later result can still open it.
        EXPECT_EQ(view.signatures_bar_opened,
                  c.opened_before || c.expected == DOC_TAKEN_OPEN_PROTECT_BAR)
            << c.name;
    }
}

TEST_F(TakeTest, ASaveClearsTheMarksOnlyWhenItWroteInPlace)
{
    struct Case {
        const char *name;
        bool error, save_as, flatten;
        DocTaken expected;
        int32_t annots_modified_after;
        // The releases expected through the hook. The watermark goes after a plain save in place,
        // but stays in the view when the annotations were embedded, although the modified marks
        // are cleared then too.
        int32_t released;
    } cases[] = {
        {"failed", true, false, false, DOC_TAKEN_FAILED, 1, 0},
        {"save as", false, true, false, DOC_TAKEN_DROPPED, 1, 0},
        {"in place", false, false, false, DOC_TAKEN_APPLIED, 0, 1},
        {"annotations embedded", false, false, true, DOC_TAKEN_APPLIED, 0, 0},
    };
    for (const Case &c : cases) {
        // Every round starts with both marks set and a new watermark, whatever the one before it
        // left.
        watermarks_released = 0;
        view.annots_modified = 1;
        view.forms_modified = 1;
        // The view still owns the watermark of a round that did not release it; replacing the
        // pointer first would leak it.
        worker_watermark_free(view.watermark);
        view.watermark = g_new0(WatermarkSpec, 1);
        DocTaken taken = take(
            WORKER_RESULT_SAVE,
            [&](WorkerResult *r) {
                r->error = c.error ? g_strdup("disk full") : nullptr;
                r->save_as = c.save_as;
                r->flatten = c.flatten;
            },
            [](DocView *v, WorkerResult *r) { return docview_take_save(v, r, record_release); });
        EXPECT_EQ(taken, c.expected) << c.name;
        EXPECT_EQ(view.annots_modified, c.annots_modified_after) << c.name;
        // Both marks share one expected value: they are cleared together or not at all.
        EXPECT_EQ(view.forms_modified, c.annots_modified_after) << c.name;
        EXPECT_EQ(watermarks_released, c.released) << c.name;
        // The pointer must become null exactly when the hook received the watermark, or the view
        // would go on pointing at freed memory.
        EXPECT_EQ(view.watermark == nullptr, c.released == 1) << c.name;
    }
    // The last case leaves its watermark in the view. It is freed here, and the null keeps
    // anything later from using the old pointer.
    worker_watermark_free(view.watermark);
    view.watermark = nullptr;
}

/* After a reopen the worker hands back the edits its file did not take: they
 * join the view's lists again, in place of the file's copy of the same
 * annotation; a save that wrote the file in place empties the deletions. */
TEST_F(TakeTest, ASaveGivesBackTheItemsStillPendingAndClearsWrittenDeletions)
{
    struct Case {
        const char *name;
        bool error, save_as, in_place;
        DocTaken expected;
        guint deleted_after;
    } cases[] = {
        {"some items not written", true, false, true, DOC_TAKEN_FAILED, 0},
        {"save as", false, true, false, DOC_TAKEN_DROPPED, 2},
        {"write failed", true, false, false, DOC_TAKEN_FAILED, 2},
    };
    for (const Case &c : cases) {
        // Empties the lists filled by the previous round, so the lengths checked below count this
        // round's items alone.
        annot_free_all(&view);
        g_array_set_size(view.deleted_objnums, 0);
        // g_array_append_val takes the address of its argument, so the numbers have to pass
        // through a variable.
        for (int32_t objnum : {11, 12})
            g_array_append_val(view.deleted_objnums, objnum);
        /* the file's copy of annotation 5, as the reopen listed it */
        InkItem *file_copy = g_new0(InkItem, 1);
        // Unlike the kept item, the copy has neither the modified mark nor points, which is how
        // the checks below tell the two apart.
        file_copy->from_document = 1;
        file_copy->objnum = 5;
        g_ptr_array_add(view.inks, file_copy);
        DocTaken taken = take(
            WORKER_RESULT_SAVE,
            [&](WorkerResult *r) {
                r->error = c.error ? g_strdup("1 annotation could not be written") : nullptr;
                r->save_as = c.save_as;
                r->saved_in_place = c.in_place;
                // The first ink has the number 5 of the file's copy and must take its place. The
                // second has no number and page 1, so it matches nothing and is simply added.
                r->kept_inks = g_new0(InkItem, 2);
                r->kept_ink_count = 2;
                r->kept_inks[0].from_document = r->kept_inks[0].modified = 1;
                r->kept_inks[0].objnum = 5;
                // Two points need four doubles, an x and a y for each.
                r->kept_inks[0].points = g_new0(double, 4);
                r->kept_inks[0].point_count = 2;
                r->kept_inks[1].page = 1;
                r->kept_boxes = g_new0(BoxItem, 1);
                r->kept_box_count = 1;
                r->kept_boxes[0].contents = g_strdup("still pending");
            },
            [](DocView *v, WorkerResult *r) { return docview_take_save(v, r, record_release); });
        EXPECT_EQ(taken, c.expected) << c.name;
        // One copy and two kept inks make two, not three: the copy has to go when the edit with
        // its number returns. This holds in all three cases, even for the save as whose result
        // counts as dropped.
        ASSERT_EQ(view.inks->len, 2u) << c.name;
        auto *modified = (InkItem *)g_ptr_array_index(view.inks, 0);
        EXPECT_EQ(modified->objnum, 5);
        EXPECT_EQ(modified->modified, 1) << "the file's copy was replaced";
        // The file's copy had no points, so a count of 2 shows that the edit's points came along
        // with it.
        EXPECT_EQ(modified->point_count, 2);
        EXPECT_EQ(((InkItem *)g_ptr_array_index(view.inks, 1))->page, 1);
        ASSERT_EQ(view.boxes->len, 1u);
        // The text belongs to the box in the view now; the result it came in was freed at the end
        // of take().
        EXPECT_STREQ(((BoxItem *)g_ptr_array_index(view.boxes, 0))->contents, "still pending");
        EXPECT_EQ(view.deleted_objnums->len, c.deleted_after) << c.name;
    }
}

} // namespace
