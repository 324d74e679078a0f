/* Pointer handling of the page canvas: links, cursors and the link policy. */
#pragma once

struct AppWindow;
struct DocView;

/* Applies the link policy to a bare URI (from the outline panel). */
void link_activate_uri(AppWindow *app, DocView *view, const char *uri);
