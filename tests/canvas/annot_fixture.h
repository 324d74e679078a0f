/* Annotation items for the tests of a view's annotation model: strokes,
 * markup and boxes added to the view's lists, on a view of three 600 x 800
 * pages with the full edition's capabilities. */
#pragma once

#include <initializer_list>
#include <vector>

#include "canvas/annot/clipboard.h"
#include "canvas_fixture.h"
#include "fixtures_edition.h"

/* (kind, index) pairs of the selection, in list order. */
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

class AnnotTest : public CanvasTest {
protected:
    FullEdition full;
    ClipEntry *clipboard = nullptr; /* the host's, as an application holds it */

    void SetUp() override
    {
        CanvasTest::SetUp();
        fake.host.clipboard = &clipboard;
        fake.host.clipboard_count = &fake.clipboard_count;
        uniform_pages(3, 600, 800);
        fake.discard();
    }

    void TearDown() override
    {
        CanvasTest::TearDown();
        annot_clipboard_clear(&clipboard, &fake.clipboard_count);
    }

    /* Appends a stroke and answers its index. */
    int32_t add_ink(int32_t page, InkShape shape, std::vector<double> points, double width = 1,
                    float angle = 0)
    {
        InkItem *ink = g_new0(InkItem, 1);
        ink->page = page;
        ink->shape = shape;
        ink->width = width;
        ink->angle = angle;
        ink->point_count = (int32_t)points.size() / 2;
        ink->point_capacity = ink->point_count;
        ink->points = (double *)g_memdup2(points.data(), sizeof(double) * points.size());
        g_ptr_array_add(view.inks, ink);
        return (int32_t)view.inks->len - 1;
    }

    int32_t add_markup(int32_t page, std::initializer_list<PageRect> rects)
    {
        MarkupItem *markup = g_new0(MarkupItem, 1);
        markup->page = page;
        markup->kind = MARKUP_HIGHLIGHT;
        markup->rect_count = (int32_t)rects.size();
        markup->rects = (PageRect *)g_memdup2(rects.begin(), sizeof(PageRect) * rects.size());
        g_ptr_array_add(view.markups, markup);
        return (int32_t)view.markups->len - 1;
    }

    int32_t add_box(int32_t page, double x0, double y0, double x1, double y1, float angle = 0,
                    BoxSubtype subtype = BOX_FREETEXT)
    {
        BoxItem *box = g_new0(BoxItem, 1);
        box->page = page;
        box->subtype = subtype;
        box->x0 = x0;
        box->y0 = y0;
        box->x1 = x1;
        box->y1 = y1;
        box->angle = angle;
        box->contents = g_strdup("text");
        g_ptr_array_add(view.boxes, box);
        return (int32_t)view.boxes->len - 1;
    }

    /* Marks an item as the file's own annotation of object objnum. */
    template <typename Item> static void from_file(Item *item, int32_t objnum)
    {
        item->from_document = 1;
        item->objnum = objnum;
    }

    InkItem *ink(int32_t i) { return (InkItem *)g_ptr_array_index(view.inks, i); }
    MarkupItem *markup(int32_t i) { return (MarkupItem *)g_ptr_array_index(view.markups, i); }
    BoxItem *box(int32_t i) { return (BoxItem *)g_ptr_array_index(view.boxes, i); }

    /* The selected pairs in list order. */
    Pairs selected() const
    {
        Pairs out;
        for (int32_t i = 0; i < view.sel_pair_count; i++)
            out.push_back({view.sel_pairs[i].kind, view.sel_pairs[i].index});
        return out;
    }

    std::pair<int32_t, int32_t> primary() const
    {
        return {view.primary_kind, view.primary_index};
    }

    /* The pages of the RENDER requests queued since the last call. */
    std::vector<int32_t> rendered()
    {
        std::vector<int32_t> pages;
        while (WorkerRequest *r = fake.pop()) {
            if (r->kind == RENDER)
                pages.push_back(r->page);
            worker_request_free(r);
        }
        return pages;
    }
};
