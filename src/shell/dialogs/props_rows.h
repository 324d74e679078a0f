/* The rows of the Properties window: the worker's metadata rows completed with
 * the page and file facts known here, and one set of rows a 3D model. Pure
 * logic over the view's record, without widgets. */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "canvas/docview.h"

/* Label and value texts in two owning arrays of the same length. */
struct PropsRows {
    GPtrArray *labels;
    GPtrArray *values;
};

void props_rows_init(PropsRows *rows);
void props_rows_clear(PropsRows *rows);
inline guint props_rows_count(const PropsRows *rows)
{
    return rows->labels ? rows->labels->len : 0;
}

/* The sections of a Properties window. */
struct PropsSections {
    PropsRows main;    /* the worker's rows, then the page size and count */
    PropsRows file;    /* file name, folder and size; empty without a path */
    GPtrArray *models; /* of PropsRows *, one a 3D model in page order */
};

/* Copies the worker's count rows and adds what view (may be nullptr) tells. */
void props_sections_build(PropsSections *sections, DocView *view, char *const *labels,
                          char *const *values, int32_t count);
void props_sections_clear(PropsSections *sections);

/* The size of pages[0] in centimetres (metres once a side reaches 1 m) with
 * its area, noting when another page differs by more than half a point;
 * nullptr for no pages. */
char *props_page_size_text(const PageSlot *pages, int32_t count);

/* The edition of a U3D stream from the version of its header. */
char *props_u3d_version_text(guint32 version);
/* The rows of a 3D model of the page with index page. */
void props_add_model_rows(PropsRows *rows, const Model3DItem *item, int32_t page);
