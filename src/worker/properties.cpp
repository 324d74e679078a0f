/* METADATA (the rows of the Document Properties window) and EXTRACT_EXIF (the
 * image rows and EXIF rows of one image of a page). */
#include <stdio.h>
#include <string.h>

#include <mupdf/pdf.h>

#include "common/text.h"
#include "worker/exif.h"
#include "worker/worker_private.h"

/* A metadata value longer than this is cut (at a character boundary). */
#define METADATA_VALUE_MAX (64 * 1024)
/* Lengths above this reported by the engine are not believed. */
#define METADATA_LOOKUP_MAX (16 * 1024 * 1024)

static const struct {
    const char *label;
    const char *key;
} metadata_fields[] = {
    {N_("Format"), "format"},
    {N_("Encryption"), "encryption"},
    {N_("Title"), "info:Title"},
    {N_("Author"), "info:Author"},
    {N_("Subject"), "info:Subject"},
    {N_("Keywords"), "info:Keywords"},
    {N_("Creator application"), "info:Creator"},
    {N_("PDF Producer"), "info:Producer"},
    {N_("Creation date"), "info:CreationDate"},
    {N_("Modification date"), "info:ModDate"},
};

static const char *const month_names[] = {
    N_("January"), N_("February"), N_("March"),     N_("April"),   N_("May"),      N_("June"),
    N_("July"),    N_("August"),   N_("September"), N_("October"), N_("November"), N_("December"),
};

static const char *const acrobat_version_names[] = {
    "Acrobat 1.x", "Acrobat 2.x", "Acrobat 3.x", "Acrobat 4.x",
    "Acrobat 5.x", "Acrobat 6.x", "Acrobat 7.x", "Acrobat 8.x",
};

/* Rows of label and value texts, collected in two owning arrays. */
struct PropertyRows {
    GPtrArray *labels;
    GPtrArray *values;
};

static PropertyRows property_rows_new(void)
{
    return {g_ptr_array_new_with_free_func(g_free), g_ptr_array_new_with_free_func(g_free)};
}

/* Hands the rows over to a result's arrays (null when there are none). */
static void property_rows_take(PropertyRows *rows, char ***labels, char ***values, int32_t *count)
{
    guint n = rows->labels->len;
    *count = (int32_t)n;
    *labels = n ? (char **)g_ptr_array_steal(rows->labels, nullptr) : nullptr;
    *values = n ? (char **)g_ptr_array_steal(rows->values, nullptr) : nullptr;
    g_clear_pointer(&rows->labels, g_ptr_array_unref);
    g_clear_pointer(&rows->values, g_ptr_array_unref);
}

/* ---- METADATA ---- */

int worker_metadata_lookup(fz_context *ctx, fz_document *doc, const char *key, char *buf,
                           int size)
{
    volatile int n = -1;
    fz_try(ctx) n = fz_lookup_metadata(ctx, doc, key, buf, size);
    fz_catch(ctx)
    {
        fz_ignore_error(ctx);
        n = -1;
    }
    buf[size - 1] = '\0';
    return n;
}

/* The value of a metadata key as valid UTF-8, cut at a character boundary
 * when very long; null when the engine reports none. The first lookup tells
 * the size a longer value needs. */
static char *metadata_lookup(fz_context *ctx, fz_document *doc, const char *key)
{
    char small[512];
    int n = worker_metadata_lookup(ctx, doc, key, small, (int)sizeof small);
    if (n <= 0)
        return nullptr;
    char *large = nullptr;
    const char *text = small;
    if (n >= (int)sizeof small && n < METADATA_LOOKUP_MAX) {
        large = (char *)g_malloc((size_t)n + 1);
        if (worker_metadata_lookup(ctx, doc, key, large, n + 1) > 0)
            text = large;
    }
    size_t len = strlen(text);
    len = text_utf8_prefix_len(text, len, METADATA_VALUE_MAX);
    char *value = g_utf8_make_valid(text, (gssize)len);
    g_free(large);
    return value;
}

/* A PDF date ("D:YYYYMMDDHHmmSS...") as "day month year[, HH:MM]"; any text
 * that does not read as a date comes back unchanged. */
static char *metadata_format_date(const char *raw)
{
    const char *s = raw;
    if (s[0] == 'D' && s[1] == ':')
        s += 2;
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int got = sscanf(s, "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second);
    if (got < 1 || year <= 0 || month < 1 || month > 12 || day < 1 || day > 31)
        return g_strdup(raw);
    const char *month_name = _(month_names[month - 1]);
    if (got <= 4)
        return g_strdup_printf("%d %s %04d", day, month_name, year);
    return g_strdup_printf("%d %s %04d, %02d:%02d", day, month_name, year, hour, minute);
}

static char *metadata_version_text(int v)
{
    if (v >= 10 && v <= 17)
        return g_strdup_printf("1.%d (%s)", v - 10, acrobat_version_names[v - 10]);
    if (v == 20)
        return g_strdup("2.0 (ISO 32000-2)");
    if (v >= 10)
        return g_strdup_printf("%d.%d", v / 10, v % 10);
    return nullptr;
}

static void metadata_add_pdf_rows(fz_context *ctx, pdf_document *pdf, PropertyRows *rows)
{
    volatile int version = 0;
    fz_try(ctx) version = pdf_version(ctx, pdf);
    fz_catch(ctx) version = 0;
    exif_add_row(rows->labels, rows->values, _("PDF version"), metadata_version_text(version));

    volatile int tagged = 0;
    GString *conformance = g_string_new(nullptr);
    fz_try(ctx)
    {
        pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
        tagged = pdf_to_bool(ctx, pdf_dict_getp(ctx, root, "MarkInfo/Marked"));
        pdf_obj *intents = pdf_dict_get(ctx, root, PDF_NAME(OutputIntents));
        int n = pdf_array_len(ctx, intents);
        for (int i = 0; i < n; i++) {
            pdf_obj *s = pdf_dict_get(ctx, pdf_array_get(ctx, intents, i), PDF_NAME(S));
            if (!pdf_is_name(ctx, s))
                continue;
            const char *name = pdf_to_name(ctx, s);
            const char *standard = nullptr;
            if (!strcmp(name, "GTS_PDFA1"))
                standard = "PDF/A (ISO 19005)";
            else if (!strcmp(name, "GTS_PDFX"))
                standard = "PDF/X (ISO 15930)";
            else if (!strcmp(name, "GTS_PDFE1"))
                standard = "PDF/E (ISO 24517)";
            if (!standard)
                continue;
            if (conformance->len > 0)
                g_string_append(conformance, ", ");
            g_string_append(conformance, standard);
        }
    }
    fz_catch(ctx)
    {
        /* keep what was found before the error */
    }
    if (conformance->len == 0)
        g_string_assign(conformance, _("None"));
    exif_add_row(rows->labels, rows->values, _("PDF conformance"), g_string_free(conformance, FALSE));
    exif_add_row(rows->labels, rows->values, _("Tagged PDF"), g_strdup(tagged ? _("Yes") : _("No")));

    volatile int linearized = 0;
    fz_try(ctx) linearized = pdf_doc_was_linearized(ctx, pdf);
    fz_catch(ctx) linearized = 0;
    exif_add_row(rows->labels, rows->values, _("Fast Web View"),
                 g_strdup(linearized ? _("Yes") : _("No")));
}

void worker_handle_metadata(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(WORKER_RESULT_METADATA, request->doc_id);
    PropertyRows rows = property_rows_new();

    for (const auto &field : metadata_fields) {
        char *value = metadata_lookup(ctx, doc, field.key);
        if (value && value[0] && g_str_has_prefix(field.key, "info:")
            && (!strcmp(field.key + 5, "CreationDate") || !strcmp(field.key + 5, "ModDate"))) {
            char *date = metadata_format_date(value);
            g_free(value);
            value = date;
        }
        /* The engine names an unencrypted document's encryption in English. */
        if (value && !strcmp(field.key, "encryption") && !strcmp(value, "None")) {
            g_free(value);
            value = g_strdup(_("None"));
        }
        exif_add_row(rows.labels, rows.values, _(field.label), value);
    }

    pdf_document *pdf = pdf_specifics(ctx, doc);
    if (pdf)
        metadata_add_pdf_rows(ctx, pdf, &rows);

    property_rows_take(&rows, &result->meta_labels, &result->meta_values, &result->meta_count);
    worker_post_result(result);
}

/* ---- EXTRACT_EXIF ---- */

/* The resolution the image declares itself, or FALSE. For a JPEG it is read
 * from the file's own EXIF or JFIF header: the engine fills in 96 dpi when a
 * JPEG declares none, and its PDF loader writes 96 dpi into every image, so
 * there only the fields of images from other kinds of document are used. */
static gboolean exif_image_resolution(fz_image *image, fz_compressed_buffer *cbuf, bool from_pdf,
                                      int *xres, int *yres)
{
    if (cbuf && cbuf->params.type == FZ_IMAGE_JPEG)
        return cbuf->buffer && exif_jpeg_resolution(cbuf->buffer->data, cbuf->buffer->len, xres, yres);
    if (from_pdf || image->xres <= 0 || image->yres <= 0)
        return FALSE;
    *xres = image->xres;
    *yres = image->yres;
    return TRUE;
}

/* The image rows, then the EXIF rows of a JPEG (or a row saying why there
 * are none). */
static void exif_add_image_rows(fz_context *ctx, fz_image *image, bool from_pdf, PropertyRows *rows)
{
    fz_compressed_buffer *cbuf = fz_compressed_image_buffer(ctx, image);
    exif_add_row(rows->labels, rows->values, _("Width"), g_strdup_printf("%d px", image->w));
    exif_add_row(rows->labels, rows->values, _("Height"), g_strdup_printf("%d px", image->h));
    int xres = 0, yres = 0;
    if (exif_image_resolution(image, cbuf, from_pdf, &xres, &yres))
        exif_add_row(rows->labels, rows->values, _("Resolution"),
                     g_strdup_printf("%d x %d dpi", xres, yres));
    exif_add_row(rows->labels, rows->values, _("Bits per component"),
                 g_strdup_printf("%u", (unsigned)image->bpc));

    bool jpeg = cbuf && cbuf->params.type == FZ_IMAGE_JPEG;
    bool found = false;
    if (jpeg && cbuf->buffer)
        found = exif_extract_jpeg(cbuf->buffer->data, cbuf->buffer->len, rows->labels, rows->values);
    if (!found)
        exif_add_row(rows->labels, rows->values, _("Exif data"),
                     g_strdup(jpeg ? _("No Exif data embedded in this image")
                                   : _("No Exif data available (the image is not in JPEG format)")));
}

void worker_handle_extract_exif(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(WORKER_RESULT_EXIF, request->doc_id);
    result->page = request->page;
    result->image_index = request->image_index;
    PropertyRows rows = property_rows_new();

    fz_image *volatile image = nullptr;
    fz_try(ctx)
    {
        image = worker_pick_image(ctx, doc, request->page, request->image_index);
        exif_add_image_rows(ctx, image, pdf_specifics(ctx, doc) != nullptr, &rows);
    }
    fz_always(ctx) fz_drop_image(ctx, image);
    fz_catch(ctx)
    {
        result->error = g_utf8_make_valid(fz_caught_message(ctx), -1);
    }

    property_rows_take(&rows, &result->exif_labels, &result->exif_values, &result->exif_count);
    worker_post_result(result);
}
