/* A view with pages and no widgets, on an application record that has only a
 * request queue (no worker pops it). */
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "shell/app.h"

class CanvasTest : public ::testing::Test {
protected:
    AppWindow app = {};
    DocView view = {};

    void SetUp() override
    {
        app.request_queue = g_async_queue_new_full(worker_request_free_notify);
        app.open_continuous = 1;
        app.sel_color[0] = 0.2f;
        app.sel_color[1] = 0.4f;
        app.sel_color[2] = 1.0f;
        app.sel_color[3] = 1.0f;
        docview_new(&view, &app, "/tmp/doc.pdf");
    }

    void TearDown() override
    {
        docview_free(&view);
        g_async_queue_unref(app.request_queue);
    }

    /* Gives the view pages of the given sizes in points and lays them out. */
    void pages(const std::vector<std::pair<double, double>> &sizes, float scale = 1.0f)
    {
        view.page_count = (int32_t)sizes.size();
        view.pages = g_new0(PageSlot, sizes.size());
        view.max_page_side = 0;
        for (size_t i = 0; i < sizes.size(); i++) {
            view.pages[i].width_pt = sizes[i].first;
            view.pages[i].height_pt = sizes[i].second;
            view.max_page_side =
                std::max(view.max_page_side, std::max(sizes[i].first, sizes[i].second));
        }
        view.loaded = 1;
        view.scale = scale;
        docview_relayout(&view);
    }

    void uniform_pages(int n, double w, double h, float scale = 1.0f)
    {
        pages(std::vector<std::pair<double, double>>(n, {w, h}), scale);
    }

    /* Holds the view as the record's only tab, as tabs hold theirs. */
    void hold_view_in_tabs()
    {
        app.tabs = g_ptr_array_new();
        app.loading_doc_id = -1;
        g_ptr_array_add(app.tabs, &view);
    }
};
