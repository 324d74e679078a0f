/* The save request of a view: what counts as pending, and a request that is a
 * snapshot of every list (its own copies: freeing the view afterwards leaves
 * it whole). */
#include "canvas_fixture.h"

#include <functional>

#include "canvas/save_request.h"

namespace {

// Fills a view's lists of pending edits and checks two things: that each kind of edit alone marks
// the view as pending, and that a worker request built from the view holds the same data once the
// view is gone. The builders allocate items with GLib, and adding one to a list hands it to the
// view. Form values are the exception at teardown: free_form_values releases them, and it has to
// run before docview_free. The snapshot test follows the image's reference count to show who still
// holds it at each step.
InkItem *new_ink(int32_t page, std::vector<double> points)
{
    InkItem *ink = g_new0(InkItem, 1);
    ink->page = page;
    ink->width = 2;
    // The vector is a flat run of x, y pairs, so six numbers make three points.
    ink->point_count = (int32_t)points.size() / 2;
    ink->point_capacity = ink->point_count;
    // The vector dies with this call, so the item needs its own heap copy, sized in bytes.
    ink->points = (double *)g_memdup2(points.data(), sizeof(double) * points.size());
    ink->shape = SHAPE_LINE;
    return ink;
}

MarkupItem *new_markup(int32_t page, PageRect rect)
{
    MarkupItem *markup = g_new0(MarkupItem, 1);
    markup->page = page;
    markup->kind = MARKUP_UNDERLINE;
    markup->rect_count = 1;
    markup->rects = (PageRect *)g_memdup2(&rect, sizeof rect);
    markup->from_document = 1;
    markup->modified = 1;
    markup->objnum = 31;
    return markup;
}

BoxItem *new_box(int32_t page, const char *text, StampImage *image)
{
    BoxItem *box = g_new0(BoxItem, 1);
    box->page = page;
    // The image alone decides the subtype: without one the box is a note.
    box->subtype = image ? BOX_IMAGE : BOX_NOTE;
    box->x0 = 10, box->y0 = 20, box->x1 = 110, box->y1 = 70;
    box->contents = g_strdup(text);
    box->rich_contents = g_strdup("<p>rich</p>");
    // The box takes a reference of its own, so the caller still has to release the one it came
    // with.
    box->image = image ? stamp_image_ref(image) : nullptr;
    return box;
}

FormValue *new_form_value(int32_t page, int32_t field, const char *value)
{
    FormValue *form = g_new0(FormValue, 1);
    form->page = page;
    form->field_index = field;
    form->value = g_strdup(value);
    return form;
}

/* The forms module owns the entries of a view's pending form values. */
void free_form_values(DocView *view)
{
    for (guint i = 0; i < view->form_edits->len; i++) {
        FormValue *form = (FormValue *)g_ptr_array_index(view->form_edits, i);
        g_free(form->value);
        g_free(form);
    }
    // Emptying the array leaves no dangling pointers to the entries just freed.
    g_ptr_array_set_size(view->form_edits, 0);
}

class SaveRequest : public ::testing::Test {
protected:
    FakeHost fake;
    // Held by pointer so that a test can destroy the view halfway through.
    DocView *view = new DocView{};

    void SetUp() override
    {
        docview_new(view, &fake.host, 4, "/docs/report.pdf", 0, 0);
        view->loaded = 1;
    }
    void TearDown() override { drop_view(); }

    void drop_view()
    {
        // The snapshot test drops the view itself and TearDown calls this again; the null pointer
        // makes the second call do nothing.
        if (!view)
            return;
        // This reads the view's form_edits array, so it comes before docview_free.
        free_form_values(view);
        docview_free(view);
        delete view;
        view = nullptr;
    }
};

TEST_F(SaveRequest, WhatIsPending)
{
    EXPECT_FALSE(docview_has_pending_edits(view)) << "a view as opened";

    WatermarkSpec watermark = {};
    const std::vector<std::pair<const char *, std::function<void(DocView *)>>> cases = {
        {"an ink item", [](DocView *v) { g_ptr_array_add(v->inks, new_ink(0, {1, 2, 3, 4})); }},
        {"a markup", [](DocView *v) { g_ptr_array_add(v->markups, new_markup(0, {1, 2, 3, 4})); }},
        {"a box", [](DocView *v) { g_ptr_array_add(v->boxes, new_box(0, "note", nullptr)); }},
        {"a form value",
         [](DocView *v) { g_ptr_array_add(v->form_edits, new_form_value(0, 1, "x")); }},
        {"a watermark", [&](DocView *v) { v->watermark = &watermark; }},
        {"a deleted annotation",
         [](DocView *v) {
             // g_array_append_val takes the address of its argument, so the number needs a
             // variable.
             int32_t objnum = 12;
             g_array_append_val(v->deleted_objnums, objnum);
         }},
    };
    for (const auto &[name, make_pending] : cases) {
        // A fresh view for each case, so that an edit left by an earlier one cannot make a later
        // one pass.
        DocView other = {};
        docview_new(&other, &fake.host, 9, "/docs/other.pdf", 0, 0);
        make_pending(&other);
        EXPECT_TRUE(docview_has_pending_edits(&other)) << name;
        other.watermark = nullptr; /* on the stack here */
        free_form_values(&other);
        docview_free(&other);
    }
}

TEST_F(SaveRequest, ASnapshotOfEveryListThatOutlivesTheView)
{
    StampImage *image = stamp_image_new(2, 2, nullptr);
    g_ptr_array_add(view->inks, new_ink(1, {10, 20, 30, 40, 50, 60}));
    g_ptr_array_add(view->markups, new_markup(2, {5, 6, 7, 8}));
    g_ptr_array_add(view->boxes, new_box(0, "a note", nullptr));
    g_ptr_array_add(view->boxes, new_box(1, "a stamp", image));
    g_ptr_array_add(view->form_edits, new_form_value(0, 3, "filled in"));
    for (int32_t objnum : {12, 15})
        g_array_append_val(view->deleted_objnums, objnum);
    view->current_page = 1;
    // The request is expected to carry this host setting as allow_rewrite; the flattening test
    // leaves it alone and expects 0.
    fake.safe_rewrite_on_save_failure = 1;

    WorkerRequest *request = docview_build_save_request(view, SAVE_ANNOTATIONS);
    EXPECT_EQ(image->refcount, 3) << "the test's, the view's box and the request's box";

    /* What the view held is gone before the worker takes the request. */
    drop_view();
    // Freeing the view's box gave back one of the three references; the test's and the request's
    // remain.
    EXPECT_EQ(image->refcount, 2);

    EXPECT_EQ(request->kind, SAVE_ANNOTATIONS);
    EXPECT_EQ(request->doc_id, 4);
    EXPECT_STREQ(request->path, "/docs/report.pdf");
    EXPECT_EQ(request->save_as, 0);
    EXPECT_EQ(request->current_page, 1);
    EXPECT_EQ(request->allow_rewrite, 1);

    ASSERT_EQ(request->ink_count, 1);
    EXPECT_EQ(request->inks[0].page, 1);
    ASSERT_EQ(request->inks[0].point_count, 3);
    EXPECT_EQ(request->inks[0].point_capacity, 3);
    // Index 5 is the y of the third point, the last number of the array, so the copy reached its
    // end.
    EXPECT_EQ(request->inks[0].points[5], 60);

    ASSERT_EQ(request->markup_count, 1);
    ASSERT_EQ(request->markups[0].rect_count, 1);
    EXPECT_EQ(request->markups[0].rects[0].y1, 8);
    EXPECT_EQ(request->markups[0].objnum, 31);

    ASSERT_EQ(request->box_count, 2);
    EXPECT_STREQ(request->boxes[0].contents, "a note");
    EXPECT_STREQ(request->boxes[1].contents, "a stamp");
    EXPECT_STREQ(request->boxes[1].rich_contents, "<p>rich</p>");
    // The same pointer: unlike the strings, the image is shared by reference count and its pixels
    // are not duplicated.
    EXPECT_EQ(request->boxes[1].image, image);

    ASSERT_EQ(request->form_value_count, 1);
    EXPECT_EQ(request->form_values[0].field_index, 3);
    EXPECT_STREQ(request->form_values[0].value, "filled in");

    ASSERT_EQ(request->deleted_count, 2);
    EXPECT_EQ(request->deleted_objnums[0], 12);
    EXPECT_EQ(request->deleted_objnums[1], 15);
    EXPECT_EQ(request->watermark, nullptr) << "this edition's watermark module copies none";

    worker_request_free(request);
    // Read while the test still holds the last reference; the unref below gives that one up.
    EXPECT_EQ(image->refcount, 1);
    stamp_image_unref(image);
}

TEST_F(SaveRequest, AFlatteningRequestOfAViewWithoutEdits)
{
    WorkerRequest *request = docview_build_save_request(view, FLATTEN_ANNOTATIONS);
    EXPECT_EQ(request->kind, FLATTEN_ANNOTATIONS);
    EXPECT_STREQ(request->path, "/docs/report.pdf");
    // An empty list becomes a null pointer with a count of 0, not an allocated empty array.
    EXPECT_EQ(request->inks, nullptr);
    EXPECT_EQ(request->ink_count, 0);
    EXPECT_EQ(request->boxes, nullptr);
    EXPECT_EQ(request->form_values, nullptr);
    EXPECT_EQ(request->deleted_objnums, nullptr);
    EXPECT_EQ(request->deleted_count, 0);
    EXPECT_EQ(request->allow_rewrite, 0);
    worker_request_free(request);
}

} // namespace
