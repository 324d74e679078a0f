/* A view with pages and no widgets, on a fake host that records what the view
 * asks of its owner: the requests in queue order (no worker pops them), the
 * errors shown, the changes told and the prunes asked for. */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "canvas/docview.h"
#include "canvas/docview_take.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/view_host.h"
#include "fixtures_view.h"

class FakeHost {
public:
    ViewHost host = {};
    std::deque<WorkerRequest *> queue;       /* owned, front first */
    std::vector<std::string> errors;         /* "" where the bar was hidden */
    std::vector<uint32_t> changes;           /* ViewChange bits per call */
    std::vector<std::array<int32_t, 3>> prunes; /* document, first, last */
    std::vector<DocView *> views;            /* what view_by_id finds */

    float sel_color[4] = {0.2f, 0.4f, 1.0f, 1.0f};
    double sel_corner_radius = 0;
    int32_t low_memory_mode = 0;
    int32_t link_allow_internal = 0;
    int32_t clipboard_count = 0;
    int32_t safe_rewrite_on_save_failure = 0;

    FakeHost()
    {
        host.data = this;
        host.settings = {sel_color,        &sel_corner_radius, &low_memory_mode,
                         &link_allow_internal, &clipboard_count, &safe_rewrite_on_save_failure};
        host.submit = [](void *data, WorkerRequest *request, bool front) {
            auto *self = (FakeHost *)data;
            if (front)
                self->queue.push_front(request);
            else
                self->queue.push_back(request);
        };
        host.cancel_render = [](void *data, int32_t doc, int32_t page, int32_t gen, bool region) {
            return ((FakeHost *)data)->drop([&](const WorkerRequest *r) {
                return r->kind == RENDER && r->doc_id == doc && r->page == page &&
                       r->generation == gen && (r->region != 0) == region;
            }) > 0;
        };
        host.prune_renders = [](void *data, int32_t doc, int32_t first, int32_t last) {
            auto *self = (FakeHost *)data;
            self->prunes.push_back({doc, first, last});
            GArray *pages = g_array_new(FALSE, FALSE, sizeof(int32_t));
            for (const WorkerRequest *r : self->queue)
                if (view_host_render_prunable(r, doc, first, last))
                    g_array_append_val(pages, r->page);
            self->drop([&](const WorkerRequest *r) {
                return view_host_render_prunable(r, doc, first, last);
            });
            return pages;
        };
        host.show_error = [](void *data, int32_t, const char *text) {
            ((FakeHost *)data)->errors.push_back(text ? text : "");
        };
        host.changed = [](void *data, DocView *, uint32_t what) {
            ((FakeHost *)data)->changes.push_back(what);
        };
        host.view_by_id = [](void *data, int32_t doc_id) -> DocView * {
            for (DocView *view : ((FakeHost *)data)->views)
                if (view->doc_id == doc_id)
                    return view;
            return nullptr;
        };
    }
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;
    ~FakeHost()
    {
        for (WorkerRequest *r : queue)
            worker_request_free(r);
    }

    /* The first queued request, taken out (the caller frees it); nullptr when
     * none is queued. */
    WorkerRequest *pop()
    {
        if (queue.empty())
            return nullptr;
        WorkerRequest *r = queue.front();
        queue.pop_front();
        return r;
    }

    /* The queue's content in order, left in place. */
    std::vector<Queued> queued() const
    {
        std::vector<Queued> out;
        for (const WorkerRequest *r : queue)
            out.push_back({r->kind, r->doc_id, r->page, r->generation});
        return out;
    }

    /* Frees every queued request. */
    void discard()
    {
        while (WorkerRequest *r = pop())
            worker_request_free(r);
    }

private:
    template <typename Drop> size_t drop(Drop should_drop)
    {
        std::deque<WorkerRequest *> kept;
        for (WorkerRequest *r : queue) {
            if (should_drop(r))
                worker_request_free(r);
            else
                kept.push_back(r);
        }
        size_t dropped = queue.size() - kept.size();
        queue.swap(kept);
        return dropped;
    }
};

class CanvasTest : public ::testing::Test {
protected:
    FakeHost fake;
    DocView view = {};

    void SetUp() override
    {
        docview_new(&view, &fake.host, 1, "/tmp/doc.pdf", 1, 0);
        fake.views.push_back(&view);
    }

    void TearDown() override { docview_free(&view); }

    /* Sets the layout modes and the current page for the next pages(). */
    void layout_mode(int32_t continuous, int32_t dual, int32_t current = 0)
    {
        view.continuous = continuous;
        view.dual = dual;
        view.current_page = current;
    }

    /* Gives the view pages of the given sizes in points, in place of those it
     * had, and lays them out. */
    void pages(const std::vector<std::pair<double, double>> &sizes, float scale = 1.0f)
    {
        docview_free_pages(&view);
        view.page_count = (int32_t)sizes.size();
        view.pages = g_new0(PageSlot, sizes.size());
        for (size_t i = 0; i < sizes.size(); i++) {
            view.pages[i].width_pt = sizes[i].first;
            view.pages[i].height_pt = sizes[i].second;
        }
        view.loaded = 1;
        view.scale = scale;
        docview_relayout(&view);
    }

    void uniform_pages(int n, double w, double h, float scale = 1.0f)
    {
        pages(std::vector<std::pair<double, double>>(n, {w, h}), scale);
    }
};

/* Applies a worker result to the view through the canvas's own docview_take_*
 * functions, as the shell's dispatcher does for the view's part, and frees it;
 * kinds that change no view are only freed. */
inline void fixture_take(DocView *view, WorkerResult *result)
{
    switch (result->kind) {
    case WORKER_RESULT_OPEN: docview_take_open(view, result, OPEN_ZOOM_FIT_WIDTH, 1024); break;
    case WORKER_RESULT_RENDER: docview_take_render(view, result); break;
    case WORKER_RESULT_SEARCH_HITS: docview_take_search_hits(view, result); break;
    case WORKER_RESULT_SELECT: docview_take_select(view, result); break;
    case WORKER_RESULT_TEXT_RECTS: docview_take_text_rects(view, result); break;
    case WORKER_RESULT_IMAGE_RECTS: docview_take_image_rects(view, result); break;
    default: break;
    }
    worker_result_free(result);
}
