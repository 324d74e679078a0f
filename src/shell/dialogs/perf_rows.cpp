/*
 * Turns a view's state into the display strings of one row. Each string is allocated by the fill
 * and released by the clear, so a filled row has to be cleared before it is filled again.
 */
#include "shell/dialogs/perf_rows.h"

#include "canvas/docview.h"
#include "canvas/schedule.h"
#include "canvas/zoom.h"
#include "common/text.h"

constexpr double BYTES_PER_MB = 1048576.0;

void perf_row_fill(PerfRow *row, DocView *view)
{
    row->doc_id = view->doc_id;
    g_autofree char *base = view->path ? g_filename_display_basename(view->path) : g_strdup("");
    bool modified = view->annots_modified || view->forms_modified;
    // The marked name is a new string and base is freed on return; otherwise base itself moves
    // into the row and g_autofree finds null.
    row->name = modified ? g_strdup_printf("● %s", base) : (char *)g_steal_pointer(&base);
    row->path = view->path ? g_filename_display_name(view->path) : g_strdup("");
    // Rounded to whole megabytes: 13000000 bytes are about 12.4 and show as "12 MB".
    row->memory = g_strdup_printf(_("%.0f MB"), (double)docview_surface_bytes(view) / BYTES_PER_MB);
    row->pages = g_strdup_printf("%d/%d", docview_rendered_page_count(view), view->page_count);
    row->zoom = g_strdup_printf(_("%d%%"), zoom_percent(view->scale));
}

void perf_row_clear(PerfRow *row)
{
    // Each pointer is null afterwards, so clearing twice does no harm.
    g_clear_pointer(&row->name, g_free);
    g_clear_pointer(&row->path, g_free);
    g_clear_pointer(&row->memory, g_free);
    g_clear_pointer(&row->pages, g_free);
    g_clear_pointer(&row->zoom, g_free);
}
