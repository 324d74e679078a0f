/* The context menu of a tab chip: closing this tab, the others or all, moving
 * it to a new window, and how much memory its rendered pages hold. */
#pragma once

#include <gtk/gtk.h>
#include <stddef.h>
#include <stdint.h>

struct DocView;

/* The secondary-button press on a chip (the view is the user data). */
void tabmenu_popup(GtkGestureClick *gesture, int n_press, double x, double y, gpointer view);

/* The menu's status text: memory of the rendered bitmaps and how many pages
 * have one, into a buffer of size bytes. */
void tabmenu_status_text(char *buf, size_t size, int64_t surface_bytes, int32_t rendered,
                         int32_t page_count);
