/* Worker results and requests for tests of the canvas and the shell: the open
 * and render results the worker would post, and queued requests compared by
 * kind, document, page and generation. */
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "canvas/docview.h"

/* The OPEN result of a document of `pages` pages, each width x height points. */
WorkerResult *fixture_open_result(int32_t doc_id, int32_t pages, DocKind kind = DOC_KIND_PDF,
                                  double width = 612, double height = 792);
/* A RENDER result of a blank ARGB32 bitmap of width x height pixels. */
WorkerResult *fixture_render_result(int32_t doc_id, int32_t page, int32_t generation,
                                    int32_t width, int32_t height);

/* One queued request: kind, document, page, generation. */
struct Queued {
    WorkerRequestKind kind;
    int32_t doc;
    int32_t page;
    int32_t gen;
    bool operator==(const Queued &o) const
    {
        return kind == o.kind && doc == o.doc && page == o.page && gen == o.gen;
    }
};
void PrintTo(const Queued &q, std::ostream *os);

/* A new request of q's kind, document, page and generation. */
WorkerRequest *fixture_request(const Queued &q);
