/* The request and result records and their frees. Run under the sanitizers,
 * these catch leaks, double frees and walks past the page count. */
#include <gtest/gtest.h>
#include <string.h>

#include "common/pixel_buffer.h"
#include "common/text.h"
#include "worker/requests.h"

// Tests without an EXPECT pass when the frees finish and the sanitizers report nothing, so they
// prove little in a plain build. Here the records are either NULL or fresh from their constructor,
// which means each free has to cope with owned fields that were never filled in.
TEST(Requests, AllNullRecordsFreeCleanlyUnderSanitizers)
{
    worker_request_free(NULL);
    worker_result_free(NULL);
    worker_request_free(worker_request_new(OPEN, 0));
    worker_result_free(worker_result_new(WORKER_RESULT_OPEN, 0));
    worker_request_free_notify(worker_request_new(RENDER, 1));
}

TEST(Requests, SaveRequestReleasesOnlyItsOwnStampReferences)
{
    // The count starts at 1 for this local pointer. Each box that shows the stamp takes its own
    // reference, giving 1 + 2 = 3 before the free and 1 after it.
    StampImage *stamp = stamp_image_new(4, 4, NULL); /* the view's reference */
    WorkerRequest *r = worker_request_new(SAVE_ANNOTATIONS, 1);
    r->path = g_strdup("/tmp/x.pdf");
    r->ink_count = 2;
    r->inks = g_new0(InkItem, 2);
    // The second ink stays zeroed, so the free meets an item inside the count whose points are
    // NULL.
    r->inks[0].points = g_new0(double, 8);
    r->markup_count = 1;
    r->markups = g_new0(MarkupItem, 1);
    r->markups[0].rects = g_new0(PageRect, 3);
    r->box_count = 2;
    r->boxes = g_new0(BoxItem, 2);
    r->boxes[0].contents = g_strdup("note");
    r->boxes[0].rich_contents = g_strdup("<p>note</p>");
    r->boxes[0].image = stamp_image_ref(stamp);
    r->boxes[1].image = stamp_image_ref(stamp);
    r->form_value_count = 1;
    r->form_values = g_new0(FormValue, 1);
    r->form_values[0].value = g_strdup("v");
    r->deleted_count = 1;
    r->deleted_objnums = g_new0(int32_t, 1);
    r->watermark = g_new0(WatermarkSpec, 1);
    r->watermark->text = g_strdup("DRAFT");
    r->watermark->range = g_strdup("1-3");
    r->source_edit_count = 1;
    r->source_edits = g_new0(SourceEdit, 1);
    r->source_edits[0].text = g_strdup("<< >>");
    EXPECT_EQ(stamp->refcount, 3);
    worker_request_free(r);
    EXPECT_EQ(stamp->refcount, 1);
    // Drops the last reference. The request's free must have left this one alone, or this call
    // would touch released memory.
    stamp_image_unref(stamp);
    EXPECT_EQ(stamp_image_ref(NULL), nullptr);
}

// Builds a heap-owned subtree by recursion. Only the first child gets a child of its own, and only
// while depth is below 2, which bounds the recursion. With 2 children at depth 0 this gives 1 + 2
// + 1 + 1 = 5 nodes, the deepest at depth 3. Leaves have NULL children and a zero count.
static OutlineItem *outline_node(const char *title, int children, int depth = 0)
{
    OutlineItem *item = g_new0(OutlineItem, 1);
    item->title = g_strdup(title);
    item->uri = g_strdup("https://example.invalid/");
    item->child_count = children;
    item->children = children ? g_new0(OutlineItem *, children) : NULL;
    for (int i = 0; i < children; i++)
        item->children[i] = outline_node("child", i == 0 && depth < 2 ? 1 : 0, depth + 1);
    return item;
}

/* An OPEN result as the worker builds it: per-page arrays up to the page
 * count, some pages without items. */
static WorkerResult *open_result(int pages)
{
    // The caller must pass at least 2 pages, because slots 0 and 1 are both written below.
    WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN, 1);
    r->page_count = pages;
    r->file_name = g_strdup("a.pdf");
    r->widths = g_new0(double, pages);
    r->heights = g_new0(double, pages);
    r->links = g_new0(LinkInfo *, pages);
    r->link_counts = g_new0(int32_t, pages);
    r->links[0] = g_new0(LinkInfo, 2);
    r->link_counts[0] = 2;
    r->links[0][0].uri = g_strdup("https://example.invalid/");
    r->links[0][1].action_name = g_strdup("GoToR");
    r->links[0][1].file = g_strdup("other.pdf");
    r->links[0][1].fragment = g_strdup("#page=2");
    r->models = g_new0(Model3DItem *, pages);
    r->model_counts = g_new0(int32_t, pages);
    r->models[1] = g_new0(Model3DItem, 1);
    r->model_counts[1] = 1;
    r->models[1][0].name = g_strdup("m");
    r->form_fields = g_new0(FormWidget *, pages);
    r->form_field_counts = g_new0(int32_t, pages);
    r->form_fields[0] = g_new0(FormWidget, 1);
    r->form_field_counts[0] = 1;
    // g_strdupv needs the closing NULL to find the end. It copies the vector and its strings, so
    // the values and labels are separate allocations and each must be freed.
    const char *options[] = {"a", "b", NULL};
    r->form_fields[0][0].option_values = g_strdupv((char **)options);
    r->form_fields[0][0].option_labels = g_strdupv((char **)options);
    r->boxes = g_new0(BoxItem *, pages);
    r->box_counts = g_new0(int32_t, pages);
    r->boxes[1] = g_new0(BoxItem, 1);
    r->box_counts[1] = 1;
    r->boxes[1][0].contents = g_strdup("x");
    // The box takes over the only reference, so freeing the result must release the stamp too.
    r->boxes[1][0].image = stamp_image_new(1, 1, NULL);
    r->inks = g_new0(InkItem *, pages);
    r->ink_counts = g_new0(int32_t, pages);
    r->inks[0] = g_new0(InkItem, 1);
    r->ink_counts[0] = 1;
    r->inks[0][0].points = g_new0(double, 2);
    // Every page's markup slot stays NULL with a zero count, which covers a set that exists but
    // holds no items.
    r->markups = g_new0(MarkupItem *, pages);
    r->markup_counts = g_new0(int32_t, pages);
    // The outline has its own count and is not indexed by page.
    r->outline_count = 2;
    r->outline = g_new0(OutlineItem *, 2);
    r->outline[0] = outline_node("one", 2);
    r->outline[1] = outline_node("two", 0);
    return r;
}

TEST(Requests, OpenResultFreesEveryPerPageSetUnderSanitizers)
{
    // With 3 pages, the last one has no items in any set.
    worker_result_free(open_result(3));
}

TEST(Requests, SubFreesTwiceFreeOnce)
{
    WorkerResult *r = open_result(2);
    // The second round runs on fields already cleared, so the sub-frees must reset pointers and
    // the page count as well as release memory. A stale page count would send a later walk into
    // arrays that are gone.
    for (int round = 0; round < 2; round++) {
        worker_result_clear_open(r);
        worker_result_free_form_event(r);
        EXPECT_EQ(r->links, nullptr);
        EXPECT_EQ(r->link_counts, nullptr);
        EXPECT_EQ(r->boxes, nullptr);
        EXPECT_EQ(r->outline, nullptr);
        EXPECT_EQ(r->page_count, 0);
        EXPECT_EQ(r->form_updates, nullptr);
    }
    // The sub-frees leave the record itself allocated, so it still needs this full free.
    worker_result_free(r);
}

TEST(Requests, ResultWithEveryOwnedFieldUnderSanitizers)
{
    // The kind is METADATA, yet fields for other kinds of result are filled in as well. The free
    // therefore has to go by what is set, not by the kind, and a new owned field should be added
    // here too.
    WorkerResult *r = worker_result_new(WORKER_RESULT_METADATA, 1);
    r->error = g_strdup("e");
    r->pixels = pixel_buffer_new(16);
    r->hits = g_new0(SearchHit, 1);
    r->hit_pieces = g_new0(PageRect, 2);
    r->select_rects = g_new0(PageRect, 1);
    r->text_rects = g_new0(PageRect, 1);
    r->image_rects = g_new0(PageRect, 1);
    r->text = g_strdup("t");
    r->png = (guint8 *)g_malloc(8);
    r->target_path = g_strdup("/t");
    r->output_path = g_strdup("/o");
    r->meta_count = 2;
    r->meta_labels = g_new0(char *, 2);
    r->meta_labels[0] = g_strdup("Title");
    r->meta_labels[1] = g_strdup("Author");
    /* meta_values missing: tolerated */
    r->exif_count = 1;
    r->exif_values = g_new0(char *, 1);
    r->exif_values[0] = g_strdup("1/60");
    r->signatures = g_new0(SignatureResult, 2);
    r->signature_count = 2;
    // model_data is embedded in the result, so its name and data are freed but the struct itself
    // is not.
    r->model_data.name = g_strdup("m");
    r->model_data.data = (guint8 *)g_malloc(4);
    r->form_text = g_strdup("f");
    r->form_alert = g_strdup("a");
    r->form_update_count = 1;
    r->form_updates = g_new0(FormUpdate, 1);
    r->form_updates[0].name = g_strdup("n");
    r->form_updates[0].value = g_strdup("v");
    r->source_text = g_strdup("1 0 obj");
    r->spans = g_new0(SourceSpan, 1);
    worker_result_free(r);
}

TEST(Requests, KindNames)
{
    EXPECT_STREQ(worker_request_kind_name(OPEN), "OPEN");
    EXPECT_STREQ(worker_request_kind_name(QUIT), "QUIT");
    EXPECT_STREQ(worker_request_kind_name(VERIFY_SIGNATURES), "VERIFY_SIGNATURES");
    EXPECT_STREQ(worker_request_kind_name(CHECK_OWNER_PASSWORD), "CHECK_OWNER_PASSWORD");
    // QUIT has to remain the highest named kind, since the value just after it must give the
    // fallback. The -1 below checks the lower bound.
    EXPECT_STREQ(worker_request_kind_name(QUIT + 1), "?");
    EXPECT_STREQ(worker_request_kind_name(-1), "?");
}

TEST(Requests, TextsAreCutAtACharacterBoundary)
{
    struct Case {
        const char *src;
        // Capacity includes the terminator, so 8 leaves 7 bytes of text. For "ab" plus two
        // three-byte characters, the second would need bytes 6 to 8, so the copy stops after 5. A
        // four-byte character with capacity 4 leaves an empty string.
        size_t capacity;
        const char *expected;
    } cases[] = {
        {"abc", 8, "abc"},
        {"abcdefgh", 8, "abcdefg"},
        {"abcdef\xc3\xa8", 8, "abcdef"},         /* "è" would straddle the end */
        {"abcde\xc3\xa8x", 8, "abcde\xc3\xa8"},  /* fits exactly */
        {"ab\xe2\x82\xac\xe2\x82\xac", 8, "ab\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", 4, ""},
        {NULL, 4, ""},
    };
    for (const auto &c : cases) {
        char buf[16];
        // Filling with a non-zero byte makes a missing terminator show up as extra text, not be
        // hidden by a stray zero.
        memset(buf, 'Z', sizeof buf);
        text_copy_capped(buf, c.capacity, c.src);
        EXPECT_STREQ(buf, c.expected);
        EXPECT_TRUE(g_utf8_validate(buf, -1, NULL));
    }
    SignatureResult sig = {};
    std::string long_name(200, 'a');
    long_name += "\xc3\xa9";
    text_copy_capped(sig.field_name, sizeof sig.field_name, long_name.c_str());
    // 127 characters plus the terminator pins the field at 128 bytes. The accented character
    // starts at offset 200, far beyond the cut, so this checks the length limit alone.
    EXPECT_EQ(strlen(sig.field_name), 127u);
}
