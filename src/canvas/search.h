/* Search hits and text selection of a view. */
#pragma once

#include <stdint.h>

struct DocView;

/* Makes hit index of page current and scrolls it a third down the view. */
void docview_search_goto_hit(DocView *view, int32_t page, int32_t index);
