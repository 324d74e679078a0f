/*
 * Collects the texts of the Properties window as parallel label and value arrays, without touching
 * a widget. props_sections_build starts all three sections, copies the given rows, then reads page
 * sizes, the file's status and each page's models from the view. Every row goes through one
 * helper, which keeps the two arrays in step. Whoever builds the sections must end with
 * props_sections_clear, which releases all the texts.
 */
#include "shell/dialogs/props_rows.h"

#include <glib/gstdio.h>
#include <math.h>
#include <stdlib.h>

#include "common/text.h"
#include "shell/platform/platform.h"
#include "worker/exif.h"

namespace {

// A point is 1/72 inch and an inch 2.54 cm, so this is 2.54 / 72.
constexpr double CM_PER_POINT = 0.035277777777777776;
/* Sizes from a metre on are given in metres. */
constexpr double METRE_FORM_FROM_CM = 100.0;
/* Pages differing by no more than this (points) count as the same size. */
constexpr double SAME_SIZE_TOLERANCE = 0.5;

// Callers hand over value newly allocated and do not free it afterwards; label may be a translated
// literal or a borrowed text.
void add(PropsRows *rows, const char *label, char *value)
{
    exif_add_row(rows->labels, rows->values, label, value);
}

char *unsigned_text(guint32 value)
{
    return g_strdup_printf("%u", value);
}

void add_page_rows(PropsRows *rows, DocView *view)
{
    if (!view || !view->pages || view->page_count <= 0)
        return;
    add(rows, _("Page size"), props_page_size_text(view->pages, view->page_count));
    add(rows, _("Number of pages"), g_strdup_printf("%d", view->page_count));
}

// Reads the disk at the time of the call. Without a path it adds nothing, and if the file cannot
// be read the size row alone is left out.
void add_file_rows(PropsRows *rows, const char *path)
{
    if (!path || !path[0])
        return;
    add(rows, _("File name"), g_filename_display_basename(path));
    char *canonical = win_canonical_path(path);
    // Falls back to the path as given when no canonical form is to be had, so the folder row
    // appears either way.
    g_autofree char *folder = g_path_get_dirname(canonical ? canonical : path);
    // Released with free, not g_free, and only after the folder has been taken from it.
    free(canonical);
    // File names need not be UTF-8, while labels require it; the display form converts them.
    add(rows, _("Path"), g_filename_display_name(folder));
    GStatBuf status;
    if (g_stat(path, &status) != 0)
        return;
    g_autofree char *human = g_format_size((guint64)status.st_size);
    g_autofree char *exact = g_strdup_printf("%lli", (long long)status.st_size);
    // Gives a rounded and an exact size: 1500000 bytes read "1.5 MB (1500000 bytes)".
    add(rows, _("File size"), g_strdup_printf(_("%s (%s bytes)"), human, exact));
}

bool is_format(const Model3DItem *item, const char *format)
{
    // A model without a format matches none. The ASCII comparison ignores case whatever the
    // locale.
    return item->format && !g_ascii_strcasecmp(item->format, format);
}

} // namespace

void props_rows_init(PropsRows *rows)
{
    rows->labels = g_ptr_array_new_with_free_func(g_free);
    rows->values = g_ptr_array_new_with_free_func(g_free);
}

void props_rows_clear(PropsRows *rows)
{
    // Clearing also sets the pointers to null, so a second call does nothing and props_rows_count
    // then gives 0.
    g_clear_pointer(&rows->labels, g_ptr_array_unref);
    g_clear_pointer(&rows->values, g_ptr_array_unref);
}

// The free function of the models array, whose elements are allocated one by one; main and file
// are embedded in PropsSections and are only cleared.
static void props_rows_free(gpointer rows)
{
    props_rows_clear((PropsRows *)rows);
    g_free(rows);
}

char *props_page_size_text(const PageSlot *pages, int32_t count)
{
    if (!pages || count <= 0)
        return nullptr;
    // The sides stay unrounded for the area: 595 x 842 pt gives "21.0 x 29.7 cm (623.5 cm²)".
    double width = pages[0].width_pt * CM_PER_POINT;
    double height = pages[0].height_pt * CM_PER_POINT;
    g_autofree char *size = nullptr;
    // The longer side decides the unit for both: 2880 x 1440 pt is 101.6 x 50.8 cm and reads "1.02
    // x 0.51 m (0.52 m²)".
    if (MAX(width, height) >= METRE_FORM_FROM_CM)
        size = g_strdup_printf(_("%.2f x %.2f m (%.2f m²)"), width / 100.0, height / 100.0,
                               width * height / 10000.0);
    else
        size = g_strdup_printf(_("%.1f x %.1f cm (%.1f cm²)"), width, height, width * height);
    for (int32_t i = 1; i < count; i++) {
        // Compared with the first page, not the previous one, so small differences cannot add up
        // unnoticed. Against 595 pt, 595.3 counts as the same and 595.6 as different; the first
        // difference settles the answer.
        if (fabs(pages[i].width_pt - pages[0].width_pt) > SAME_SIZE_TOLERANCE ||
            fabs(pages[i].height_pt - pages[0].height_pt) > SAME_SIZE_TOLERANCE)
            return g_strdup_printf(_("%s (first page; the document has pages of different sizes)"),
                                   size);
    }
    // Stealing the pointer keeps g_autofree from releasing the text that is returned.
    return (char *)g_steal_pointer(&size);
}

char *props_u3d_version_text(guint32 version)
{
    switch (version) {
    case 0:
        return g_strdup(_("First Edition (ECMA-363)"));
    case 0x100:
        return g_strdup(_("1.2 Gold (ECMA-363)"));
    case 0xFF000020:
        return g_strdup(_("First Edition Beta (ECMA-363)"));
    default:
        // An unknown version is shown as eight hex digits: 0x101 becomes 0x00000101.
        return g_strdup_printf(_("0x%08x (ECMA-363, unrecognized)"), version);
    }
}

void props_add_model_rows(PropsRows *rows, const Model3DItem *item, int32_t page)
{
    add(rows, _("Format"), g_strdup(item->format ? item->format : "?"));
    add(rows, _("Page"), g_strdup_printf("%d", page + 1));
    add(rows, _("Stream size"), g_format_size(item->stream_size));
    // These rows come before the error check, so a model that failed to load still shows what its
    // header said.
    if (is_format(item, "U3D") && item->u3d_header_read) {
        add(rows, _("Format version"), props_u3d_version_text(item->u3d_version));
        add(rows, _("Size declared in header"), g_format_size(item->u3d_declared_size));
    }
    if (item->error) {
        add(rows, _("Status"), g_strdup_printf(_("Not readable - %s"), item->error));
        // The counts below describe a model that was read, so they are left out after an error.
        return;
    }
    add(rows, _("Vertices"), unsigned_text(item->vertex_count));
    add(rows, _("Triangles"), unsigned_text(item->triangle_count));
    add(rows, _("Default view"), g_strdup(item->has_default_view ? _("Yes") : _("No")));
    if (!is_format(item, "PRC"))
        return;
    add(rows, _("Minimum reading version (ISO 14739-1)"), unsigned_text(item->prc_min_version));
    add(rows, _("Authoring version (ISO 14739-1)"), unsigned_text(item->prc_authoring_version));
    add(rows, _("File structure"), unsigned_text(item->prc_file_structures));
    add(rows, _("Colors defined"), unsigned_text(item->prc_colors));
    add(rows, _("Materials defined"), unsigned_text(item->prc_materials));
    add(rows, _("Styles defined"), unsigned_text(item->prc_styles));
}

void props_sections_build(PropsSections *sections, DocView *view, char *const *labels,
                          char *const *values, int32_t count)
{
    // All three sections are set up before anything can return, so callers may read and clear them
    // even without a view.
    props_rows_init(&sections->main);
    props_rows_init(&sections->file);
    sections->models = g_ptr_array_new_with_free_func(props_rows_free);
    // Either array may be null, which leaves only the view's own facts; a row without a label is
    // skipped.
    for (int32_t i = 0; labels && values && i < count; i++)
        if (labels[i])
            add(&sections->main, labels[i], g_strdup(values[i]));
    add_page_rows(&sections->main, view);
    if (!view)
        return;
    add_file_rows(&sections->file, view->path);
    for (int32_t p = 0; view->pages && p < view->page_count; p++) {
        // Pages in order and the models of each page in order give the sequence the carousel steps
        // through.
        for (int32_t m = 0; m < view->pages[p].media_count; m++) {
            PropsRows *model = g_new0(PropsRows, 1);
            props_rows_init(model);
            props_add_model_rows(model, &view->pages[p].media[m], p);
            // The array takes the rows over and frees them through props_rows_free.
            g_ptr_array_add(sections->models, model);
        }
    }
}

void props_sections_clear(PropsSections *sections)
{
    props_rows_clear(&sections->main);
    props_rows_clear(&sections->file);
    g_clear_pointer(&sections->models, g_ptr_array_unref);
}
