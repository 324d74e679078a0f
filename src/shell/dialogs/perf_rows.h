/* The row of one tab in the Performance window: its name, the memory of its
 * page bitmaps, how many pages have one, and its zoom. Pure logic over the
 * view's record, without widgets. */
#pragma once

#include <stdint.h>

struct DocView;

struct PerfRow {
    int32_t doc_id;
    char *name;   /* base name, marked when the tab has unsaved changes */
    char *path;   /* full path for display, "" without one */
    char *memory; /* "12 MB" */
    char *pages;  /* rendered / page count */
    char *zoom;   /* as the status row shows it */
};

void perf_row_fill(PerfRow *row, DocView *view);
void perf_row_clear(PerfRow *row);
