#include "canvas/view_host.h"

bool view_host_render_prunable(const WorkerRequest *request, int32_t doc_id, int32_t first_page,
                               int32_t last_page)
{
    return request->kind == RENDER && request->doc_id == doc_id && request->generation != -1 &&
           (request->page < first_page || request->page > last_page);
}

void view_host_submit(const ViewHost *host, WorkerRequest *request, bool front)
{
    if (host)
        host->submit(host->data, request, front);
    else
        worker_request_free(request);
}

void view_host_show_error(const ViewHost *host, int32_t doc_id, const char *text)
{
    if (host)
        host->show_error(host->data, doc_id, text);
}

void view_host_show_link_refusal(const ViewHost *host, int32_t doc_id, const char *text)
{
    if (host && host->show_link_refusal)
        host->show_link_refusal(host->data, doc_id, text);
    else if (text)
        view_host_show_error(host, doc_id, text);
}

void view_host_changed(const ViewHost *host, DocView *view, uint32_t what)
{
    if (host)
        host->changed(host->data, view, what);
}

void view_host_keep_bitmaps_under_budget(const ViewHost *host)
{
    if (host && host->keep_bitmaps_under_budget)
        host->keep_bitmaps_under_budget(host->data);
}

DocView *view_host_view_by_id(const ViewHost *host, int32_t doc_id)
{
    return host && host->view_by_id ? host->view_by_id(host->data, doc_id) : nullptr;
}
