/* The state of the one tab drag, for the drag's module and its tests. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct DocView;

/* Main thread only; shared by the handlers of the one window. */
struct TabDragState {
    DocView *dragged;       /* the tab being dragged; nullptr when no drag runs */
    int32_t escape_pressed; /* Escape was pressed during the drag */
    int32_t left_window;    /* the pointer left the window's drop target */
    int32_t tearing;        /* away from the strip: the icon shows its tear-off body */
    GtkWidget *icon_frame, *icon_body;
    double hotspot_x, hotspot_y; /* where the press started inside the chip */
    int32_t drop_index;          /* where the marker points, -1 for none */
    guint marker_tick;
    gint64 marker_fade_start, marker_last_frame; /* microseconds */
};
const TabDragState *tabdrag_state(void);
