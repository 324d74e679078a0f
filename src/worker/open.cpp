/* OPEN: a file path becomes an open document in the worker's table, answered
 * with its kind, page sizes, links, outline and start destination, or an
 * error, or a request for a password. RESOLVE_DEST resolves destination texts. */
#include <glib/gstdio.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "common/password_prep.h"
#include "common/file_appends.h"
#include "common/file_backups.h"
#include "common/text.h"
#include "worker/worker_private.h"

/* Reads one metadata value into buf; false when the lookup fails or is empty. */
static bool read_meta(fz_context *ctx, fz_document *doc, const char *key, char *buf, int size)
{
    return worker_metadata_lookup(ctx, doc, key, buf, size) > 0 && buf[0] != '\0';
}

static void post_progress(int32_t doc_id, int32_t percent)
{
    WorkerResult *progress = worker_result_new(WORKER_RESULT_OPEN_PROGRESS, doc_id);
    progress->percent = percent;
    worker_post_result(progress);
}

/* One per-page set: an item array and a count per page, all zeroed. */
template <typename T>
static void alloc_page_set(T **&sets, int32_t *&counts, int n)
{
    sets = g_new0(T *, n);
    counts = g_new0(int32_t, n);
}

/* Allocates the per-page arrays of an OPEN result, one zeroed slot per page. */
static void alloc_page_sets(WorkerResult *r, int n)
{
    r->page_count = n;
    r->widths = g_new0(double, n);
    r->heights = g_new0(double, n);
    alloc_page_set(r->links, r->link_counts, n);
    alloc_page_set(r->models, r->model_counts, n);
    alloc_page_set(r->form_fields, r->form_field_counts, n);
    alloc_page_set(r->boxes, r->box_counts, n);
    alloc_page_set(r->inks, r->ink_counts, n);
    alloc_page_set(r->markups, r->markup_counts, n);
}

/* The size and links of page i into the result; false when the page cannot
 * be loaded or measured: it then keeps the size of the page before it, or US
 * Letter for the first, and no links. */
static bool load_page_entry(fz_document *doc, int i, WorkerResult *r)
{
    constexpr double LETTER_WIDTH = 612, LETTER_HEIGHT = 792;
    fz_context *ctx = worker_ctx();
    fz_page *volatile page = nullptr;
    volatile bool loaded = false;
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, i);
        fz_rect bounds = fz_bound_page(ctx, page);
        r->widths[i] = (double)bounds.x1 - bounds.x0;
        r->heights[i] = (double)bounds.y1 - bounds.y0;
        r->links[i] = links_load_page(doc, page, &r->link_counts[i]);
        loaded = true;
    }
    fz_always(ctx) fz_drop_page(ctx, page);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        r->widths[i] = i > 0 ? r->widths[i - 1] : LETTER_WIDTH;
        r->heights[i] = i > 0 ? r->heights[i - 1] : LETTER_HEIGHT;
    }
    return loaded;
}

/* The deepest inner node of a page tree the count below enters. */
constexpr int PAGE_TREE_MAX_DEPTH = 256;

/* Whether a kid of a page-tree node is an inner node, by the rule the
 * engine's page lookup follows: /Type /Pages, or untyped with /Kids and no
 * /MediaBox. Any other kid stands for a page. */
static bool page_tree_inner(fz_context *ctx, pdf_obj *kid)
{
    pdf_obj *type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    if (type)
        return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
}

/* Enters an object that a reference names and the file lacks (past the end
 * of the cross-reference table, or a hole in it) as a free one, which the
 * engine resolves to null at once. Otherwise every resolution looks it up
 * again, with an error and a warning each time. False, changing nothing,
 * for anything else. Raises on engine errors. */
static bool settle_missing_object(fz_context *ctx, pdf_document *pdf, pdf_obj *ref)
{
    if (!pdf_is_indirect(ctx, ref))
        return false;
    /* The table grows to the number entered: a number far past its end (a
     * hostile file may name the largest) is left to the engine's lookup. */
    constexpr int MAX_GROWTH = 65536;
    int num = pdf_to_num(ctx, ref);
    int len = pdf_xref_len(ctx, pdf);
    if (num <= 0 || num > PDF_MAX_OBJECT_NUMBER || num - len >= MAX_GROWTH)
        return false;
    if (num < len) {
        pdf_xref_entry *entry = pdf_get_xref_entry_no_change(ctx, pdf, num);
        if (entry && entry->type != 0)
            return false;
    }
    pdf_xref_entry *entry = pdf_get_populating_xref_entry(ctx, pdf, num);
    entry->type = 'f';
    entry->ofs = -1;
    return true;
}

/* The pages below a page-tree node. Each inner node is entered once (seen
 * marks it), so a cycle or a shared subtree costs nothing more, and nodes
 * deeper than PAGE_TREE_MAX_DEPTH count no pages. A kid the file lacks
 * stands for a page, as in the engine's page lookup, and is settled (see
 * settle_missing_object): the lookup of a page walks the kids before it, so
 * a tree of missing kids would cost the square of its pages in lookups.
 * Raises on engine errors. */
static int64_t page_tree_leaves(fz_context *ctx, pdf_document *pdf, pdf_obj *node,
                                pdf_mark_bits *seen, int depth)
{
    if (depth > PAGE_TREE_MAX_DEPTH || pdf_mark_bits_set(ctx, seen, node))
        return 0;
    pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    int64_t leaves = 0;
    for (int i = 0; i < n; i++) {
        pdf_obj *kid = pdf_array_get(ctx, kids, i);
        if (settle_missing_object(ctx, pdf, kid))
            leaves++;
        else
            leaves += page_tree_inner(ctx, kid) ? page_tree_leaves(ctx, pdf, kid, seen, depth + 1)
                                                : 1;
    }
    return leaves;
}

/* The page count of an open document: the engine's count, except for a PDF
 * whose page tree claims more pages than the file has objects (a page needs
 * one at least). Such a claim is a lie that would cost memory and time per
 * claimed page, here and in the engine's own page map; the pages the tree
 * really holds are counted instead and the tree's count is set to them, as
 * the engine itself does once it has found the truth. The tree of such a
 * PDF or of a repaired one is walked once, which settles the kids the file
 * lacks. Raises on engine errors. */
static int bounded_page_count(fz_context *ctx, fz_document *doc)
{
    int claimed = fz_count_pages(ctx, doc);
    pdf_document *pdf = pdf_specifics(ctx, doc);
    const bool overclaimed = pdf && claimed > pdf_xref_len(ctx, pdf);
    if (!pdf || (!overclaimed && !pdf_was_repaired(ctx, pdf)))
        return claimed;
    pdf_obj *pages = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
    pdf_mark_bits *volatile seen = nullptr;
    volatile int64_t leaves = 0;
    fz_try(ctx)
    {
        seen = pdf_new_mark_bits(ctx, pdf);
        leaves = page_tree_leaves(ctx, pdf, pages, seen, 0);
        if (overclaimed && leaves < claimed && pdf_is_dict(ctx, pages))
            pdf_dict_put_int(ctx, pages, PDF_NAME(Count), leaves);
    }
    fz_always(ctx) pdf_drop_mark_bits(ctx, seen);
    fz_catch(ctx) fz_rethrow(ctx);
    return overclaimed && leaves < claimed ? (int)leaves : claimed;
}

/* Adds page i to the result's list of pages that could not be loaded. */
static void note_unreadable(WorkerResult *r, int32_t i)
{
    r->unreadable_pages = g_renew(int32_t, r->unreadable_pages, r->unreadable_count + 1);
    r->unreadable_pages[r->unreadable_count++] = i;
}

/* The span at the start of a file where the engine looks for a PDF header. */
constexpr size_t PDF_HEADER_SPAN = 1024;

/* Whether the file at path can be read and has no PDF header near its start
 * (an empty file has none). */
static bool lacks_pdf_header(const char *path)
{
    FILE *file = g_fopen(path, "rb");
    if (!file)
        return false;
    char head[PDF_HEADER_SPAN];
    size_t got = fread(head, 1, sizeof head, file);
    fclose(file);
    return memmem(head, got, "%PDF-", 5) == nullptr;
}

/* Why the engine could not open path, where its message would puzzle: a file
 * named as a PDF that exists but is empty or has no PDF header is no PDF
 * (the engine answers that it found no objects), and a file encrypted by the
 * public-key handler is for certificate holders (the engine knows no such
 * handler). */
static OpenFailure open_failure_of(const char *path, const char *message)
{
    if (message && strcmp(message, "unknown encryption handler: 'Adobe.PubSec'") == 0)
        return OPEN_FAILURE_CERTIFICATE;
    const char *dot = path ? strrchr(path, '.') : nullptr;
    if (dot && g_ascii_strcasecmp(dot, ".pdf") == 0 &&
        g_file_test(path, G_FILE_TEST_IS_REGULAR) && lacks_pdf_header(path))
        return OPEN_FAILURE_NOT_PDF;
    return OPEN_FAILURE_ENGINE;
}

/* The side files interrupted saves left in the folder of the file at path
 * (those of any name: a Save As to another name leaves its copy there) and
 * in the user's "aside" folder, and an unfinished copy made from the file (a
 * Save As to another folder); none in use (a save still writing it, a
 * document open) and no backup still needed by the file it was made for;
 * null when there are none. The backup of a write into this file that did
 * not finish, wherever it is, goes to *kept (owned). */
static char **left_side_files(const char *path, char **kept)
{
    g_autofree char *target = file_write_target(path);
    if (!target)
        return nullptr;
    *kept = file_backup_recorded(target);
    /* Not while a save of another instance still writes it. */
    if (*kept && file_side_being_written(*kept))
        g_clear_pointer(kept, g_free);
    g_autofree char *aside_dir = file_aside_folder();
    g_autofree char *aside = g_build_filename(aside_dir, "-", nullptr);
    g_autoptr(GPtrArray) left = g_ptr_array_new_with_free_func(g_free);
    const char *folders_of[] = {target, aside};
    for (const char *folder_of : folders_of) {
        g_auto(GStrv) sides = file_list_sides(folder_of);
        for (char **side = sides; side && *side; side++) {
            bool known = false;
            for (guint i = 0; i < left->len && !known; i++)
                known = file_same(*side, (const char *)g_ptr_array_index(left, i));
            /* A backup another file beside this one still needs is that
             * file's to put back; one kept aside is named whatever file it
             * is of (Remove then says why it stays), as no open may come
             * for its file. */
            bool needed = folder_of == target && file_backup_needed(*side);
            if (!known && !(*kept && file_same(*side, *kept)) && !needed)
                g_ptr_array_add(left, g_steal_pointer(side));
        }
    }
    char *copy = file_copy_recorded(target);
    for (guint i = 0; copy && i < left->len; i++) {
        if (file_same(copy, (const char *)g_ptr_array_index(left, i)))
            g_clear_pointer(&copy, g_free);
    }
    if (copy && file_side_in_use(copy))
        g_clear_pointer(&copy, g_free);
    if (copy)
        g_ptr_array_add(left, copy);
    if (left->len == 0)
        return nullptr;
    g_ptr_array_add(left, nullptr);
    return (char **)g_ptr_array_free(g_steal_pointer(&left), FALSE);
}

void worker_handle_open(int32_t doc_id, const char *path, const char *password, int32_t reopened,
                        const char *dest, const char *warning, bool cut_back)
{
    fz_context *ctx = worker_ctx();
    worker_doc_folder_update(doc_id, path);

    WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN, doc_id);
    r->reopened = reopened;
    r->cut_back = cut_back ? 1 : 0;
    /* Before the stamp: a note on the file that no longer applies is taken
     * off it, which changes its status time. */
    g_autofree char *target = file_write_target(path);
    r->unfinished_append = file_append_unfinished(target);

    /* Taken before the engine reads the file: a file put in its place
     * meanwhile shows as a change, never as the file that was read. */
    const FileStamp stamp = file_stamp_read(path);
    bool typed = password && *password;
    char *prepared = nullptr;
    PasswordPrep prep = typed ? pwprep_prepare(password, &prepared) : PasswordPrep::OK;
    fz_document *volatile doc = nullptr;
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path ? path : "");
        /* The engine's authentication bits tell which password matched. A
         * document that opens without one is asked with the empty text, which
         * also tells whether the owner's password is empty. */
        int rights = 0;
        if (fz_needs_password(ctx, doc)) {
            if (typed)
                rights = worker_authenticate(ctx, doc, password, prepared);
            if (!rights) {
                r->needs_password = 1;
                r->wrong_password = typed;
                if (typed && worker_doc_prepares_passwords(ctx, doc))
                    r->password_refusal = (int32_t)prep;
                break;
            }
        } else {
            rights = fz_authenticate_password(ctx, doc, "");
        }
        r->restricted = worker_doc_restricted(ctx, doc, rights);

        char format[64] = "";
        char encryption[64] = "";
        bool has_format = read_meta(ctx, doc, FZ_META_FORMAT, format, sizeof format);
        r->doc_kind = doc_kind_detect(path, has_format ? format : nullptr);
        r->encrypted = read_meta(ctx, doc, FZ_META_ENCRYPTION, encryption, sizeof encryption) &&
                       strcmp(encryption, "None") != 0;

        /* 3D items, form fields and existing annotations are loaded only where
         * the edition grants them; this one grants none. */
        (void)doc_kind_supports(r->doc_kind, DOC_CAP_MODEL3D);
        (void)doc_kind_supports(r->doc_kind, DOC_CAP_FORMS);
        (void)doc_kind_supports(r->doc_kind, DOC_CAP_ANNOTATIONS);

        int n = bounded_page_count(ctx, doc);
        alloc_page_sets(r, n);
        int32_t last_percent = -1;
        for (int i = 0; i < n; i++) {
            if (!load_page_entry(doc, i, r))
                note_unreadable(r, i);
            int32_t percent = (int32_t)((int64_t)(i + 1) * 100 / n);
            if (percent != last_percent) {
                post_progress(doc_id, percent);
                last_percent = percent;
            }
        }
        /* The engine may also repair the file while it loads the pages. */
        pdf_document *pdf = pdf_specifics(ctx, doc);
        r->repaired = pdf && pdf_was_repaired(ctx, pdf);
        r->outline = worker_outline_load(doc, &r->outline_count);
        worker_resolve_dest(doc, dest, n, r);
        worker_doc_insert(doc_id, doc, path, r->restricted, stamp, r->repaired);
        doc = nullptr;
    }
    fz_always(ctx) fz_drop_document(ctx, doc); /* null once the table holds it */
    fz_catch(ctx)
    {
        r->error = g_strdup(fz_caught_message(ctx));
        fz_report_error(ctx);
        worker_result_clear_open(r);
    }
    text_secret_free(prepared);
    if (r->error)
        r->open_failure = open_failure_of(path, r->error);
    /* Also when the file does not open: a save interrupted while it copied
     * into the file may have left it cut short, its former content beside.
     * Those of any file in the folder (a Save As to another name leaves its
     * copy there): nothing else would ever name them. */
    r->left_files = left_side_files(path, &r->kept_backup);
    r->warning = g_strdup(warning);
    r->file_name = g_path_get_basename(path ? path : "");
    worker_post_result(r);
}

/* The distance from the top of a page of a vertical position given in the
 * page's own coordinates; 0 on an error, never negative. */
static double y_from_top(fz_document *doc, int32_t page_index, double y)
{
    fz_context *ctx = worker_ctx();
    fz_page *volatile page = nullptr;
    volatile double top = 0;
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, page_index);
        pdf_page *pdf = pdf_page_from_fz_page(ctx, page);
        if (pdf) {
            fz_matrix ctm;
            pdf_page_transform(ctx, pdf, nullptr, &ctm);
            top = fz_transform_point(fz_make_point(0, (float)y), ctm).y;
        } else {
            fz_rect bounds = fz_bound_page(ctx, page);
            top = (double)bounds.y1 - bounds.y0 - y;
        }
    }
    fz_always(ctx) fz_drop_page(ctx, page);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        top = 0;
    }
    return top > 0 ? top : 0;
}

void worker_resolve_dest(fz_document *doc, const char *dest, int32_t page_count,
                         WorkerResult *result)
{
    result->dest_page = -1;
    if (!doc || !dest || !*dest)
        return;
    /* The engine treats a fragment without "page=" as a named destination and
     * already measures its y from the top of the page. */
    bool named = strstr(dest, "nameddest=") || !strstr(dest, "page=");

    fz_context *ctx = worker_ctx();
    volatile int32_t page = -1;
    volatile double y = 0, zoom = 0;
    fz_try(ctx)
    {
        fz_link_dest d = fz_resolve_link_dest(ctx, doc, dest);
        if (d.loc.page >= 0) {
            page = worker_page_from_location(doc, d.loc);
            y = isnan(d.y) ? 0 : d.y;
            bool keeps_zoom = d.type != FZ_LINK_DEST_XYZ || !isfinite(d.zoom) || d.zoom <= 0 ||
                              d.zoom == 100;
            zoom = keeps_zoom ? 0 : d.zoom / 100.0;
        }
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        page = -1;
    }
    if (page < 0 || page >= page_count)
        return;
    double top = y;
    if (!named && top != 0)
        top = y_from_top(doc, page, top);
    result->dest_page = page;
    result->dest_y = top;
    result->dest_zoom = zoom;
}

void worker_handle_resolve_dest(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *r = worker_result_new(WORKER_RESULT_DEST, request->doc_id);
    worker_resolve_dest(doc, request->dest, worker_page_count(ctx, doc), r);
    worker_post_result(r);
}
