#include "canvas/docview.h"

void docview_free(DocView *view)
{
    if (!view)
        return;
    g_clear_pointer(&view->path, g_free);
}

int32_t docview_get_id(DocView *view)
{
    return view ? view->id : -1;
}
