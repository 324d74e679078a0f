/* What the annotation tools' own files share. Main thread only. */
#pragma once

#include <stdint.h>

#include "canvas/docview.h"

/* The select tool's press at canvas point (x, y) over page; toggle is
 * Shift held. */
void tools_select_press(DocView *view, int32_t page, double x, double y, bool toggle);
/* A running move, resize or rotation drag went to the press point plus
 * (dx, dy) canvas pixels. */
void tools_handle_drag(DocView *view, double dx, double dy);
/* The release of a move, resize or rotation drag. */
void tools_handle_release(DocView *view);
