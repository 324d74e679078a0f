/* The per-tab record of one open document. */
#pragma once

#include <glib.h>
#include <stdint.h>

struct AppWindow;

struct DocView {
    AppWindow *app;
    int32_t id;
    char *path;
    int32_t annots_modified;
    int32_t forms_modified;
};

/* Releases everything the view owns; the record itself is deleted by the caller. */
void docview_free(DocView *view);
int32_t docview_get_id(DocView *view);
