/* The links of a page: the engine's links, paired with the raw PDF Link
 * annotations under them so that each link also knows the action behind it. */
#include <math.h>
#include <string.h>

#include "worker/engine_call.h"
#include "worker/worker_private.h"

/* A copy of a text from the file, as valid UTF-8; null for null or empty. */
static char *copy_text(const char *text)
{
    if (!text || !*text)
        return nullptr;
    return g_utf8_make_valid(text, -1);
}

LinkActionKind links_action_kind(const char *type_name)
{
    static const struct {
        const char *name;
        LinkActionKind kind;
    } kinds[] = {
        {"GoTo", LINK_GOTO},         {"GoToR", LINK_GOTO_REMOTE},
        {"Launch", LINK_LAUNCH},     {"URI", LINK_URI},
        {"Named", LINK_NAMED},       {"GoToE", LINK_EMBEDDED},
        {"ResetForm", LINK_RESET_FORM}, {"SubmitForm", LINK_SUBMIT_FORM},
    };
    // No name and an unknown name are kept apart: links_load_page leaves out an unpaired
    // annotation of kind LINK_NONE but lists one of kind LINK_UNSUPPORTED.
    if (!type_name || !*type_name)
        return LINK_NONE;
    for (const auto &k : kinds)
        if (strcmp(k.name, type_name) == 0)
            return k.kind;
    return LINK_UNSUPPORTED;
}

// Takes a file specification that is a plain string or a dictionary of names. It opens no try
// frame, so an engine error goes to the caller's, such as the one in read_annots_entry. The caller
// frees the result with g_free.
char *links_filespec_name(pdf_obj *spec)
{
    fz_context *ctx = worker_ctx();
    if (pdf_is_string(ctx, spec))
        return copy_text(pdf_to_text_string(ctx, spec));
    if (!pdf_is_dict(ctx, spec))
        return nullptr;
    // The first key with a text that is not empty wins, so the Unicode name comes before the
    // platform ones.
    pdf_obj *keys[] = {PDF_NAME(UF), PDF_NAME(F), PDF_NAME(Unix), PDF_NAME(DOS), PDF_NAME(Mac)};
    for (pdf_obj *key : keys) {
        pdf_obj *name = pdf_dict_get(ctx, spec, key);
        if (pdf_is_string(ctx, name) && pdf_to_str_len(ctx, name) > 0)
            return copy_text(pdf_to_text_string(ctx, name));
    }
    return nullptr;
}

void links_pdf_link_annots_free(PdfLinkAnnot *annots, int32_t count)
{
    if (!annots)
        return;
    for (int32_t i = 0; i < count; i++) {
        g_free(annots[i].action_name);
        g_free(annots[i].file);
    }
    g_free(annots);
}

/* The action of a Link annotation: /A, else /AA's /U, else /AA's /D. */
static pdf_obj *annot_action(fz_context *ctx, pdf_obj *annot)
{
    pdf_obj *action = pdf_dict_get(ctx, annot, PDF_NAME(A));
    if (action)
        return action;
    pdf_obj *aa = pdf_dict_get(ctx, annot, PDF_NAME(AA));
    action = pdf_dict_get(ctx, aa, PDF_NAME(U));
    return action ? action : pdf_dict_get(ctx, aa, PDF_NAME(D));
}

/* Reads one /Annots entry; false when it is not a Link annotation with a /Rect. */
static bool read_link_annot(fz_context *ctx, pdf_obj *annot, fz_matrix ctm, PdfLinkAnnot *out)
{
    if (!pdf_is_dict(ctx, annot) ||
        !pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link)))
        return false;
    pdf_obj *rect_obj = pdf_dict_get(ctx, annot, PDF_NAME(Rect));
    if (!rect_obj)
        return false;
    // Brought into page space, where the engine's link rectangles lie, so that rects_pair can
    // compare the two.
    fz_rect rect = fz_transform_rect(pdf_to_rect(ctx, rect_obj), ctm);
    out->rect[0] = rect.x0, out->rect[1] = rect.y0, out->rect[2] = rect.x1, out->rect[3] = rect.y1;

    // A destination takes precedence over any action; it has no action type to copy, hence the
    // fixed name.
    if (pdf_dict_get(ctx, annot, PDF_NAME(Dest))) {
        out->action_kind = LINK_GOTO;
        out->action_name = g_strdup("Dest");
        return true;
    }
    pdf_obj *action = annot_action(ctx, annot);
    const char *type = pdf_to_name(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)));
    // pdf_to_name gives an empty string, not null, when /S is missing. The annotation still
    // counts, with its action fields left zeroed.
    if (!*type)
        return true;
    out->action_kind = links_action_kind(type);
    out->action_name = copy_text(type);
    if (out->action_kind == LINK_GOTO_REMOTE || out->action_kind == LINK_LAUNCH) {
        out->file = links_filespec_name(pdf_dict_get(ctx, action, PDF_NAME(F)));
        if (!out->file && out->action_kind == LINK_LAUNCH) {
            pdf_obj *win = pdf_dict_gets(ctx, action, "Win");
            out->file = links_filespec_name(pdf_dict_get(ctx, win, PDF_NAME(F)));
        }
        out->new_window = pdf_dict_get_bool(ctx, action, PDF_NAME(NewWindow));
    }
    return true;
}

/* Reads /Annots entry i into out in its own try frame: an error is logged and
 * the entry skipped, out then left zeroed. */
static bool read_annots_entry(fz_context *ctx, pdf_page *pdf, int i, fz_matrix ctm,
                              PdfLinkAnnot *out)
{
    // Volatile because it is set inside fz_try and read after it; the jump of an error could leave
    // a plain local with a stale value.
    volatile bool counts = false;
    fz_try(ctx)
    {
        pdf_obj *annots = pdf_dict_get(ctx, pdf->obj, PDF_NAME(Annots));
        counts = read_link_annot(ctx, pdf_array_get(ctx, annots, i), ctm, out);
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        counts = false;
    }
    if (!counts) {
        // An error can strike after a text was stored, so both are freed. The record is zeroed
        // because links_pdf_link_annots offers the same slot to the next entry.
        g_free(out->action_name);
        g_free(out->file);
        memset(out, 0, sizeof *out);
    }
    return counts;
}

// Gives null for a page that is not PDF or has no usable annotation. Otherwise the caller frees
// the array with links_pdf_link_annots_free and the returned count.
PdfLinkAnnot *links_pdf_link_annots(fz_page *page, int32_t *count)
{
    fz_context *ctx = worker_ctx();
    *count = 0;
    pdf_page *pdf = pdf_page_from_fz_page(ctx, page);
    if (!pdf)
        return nullptr;

    // An error in either step sets n back to 0, so the entries are never read with a transform
    // that failed.
    volatile int n = 0;
    fz_matrix ctm = fz_identity;
    fz_try(ctx)
    {
        n = pdf_array_len(ctx, pdf_dict_get(ctx, pdf->obj, PDF_NAME(Annots)));
        if (n > 0)
            pdf_page_transform(ctx, pdf, nullptr, &ctm);
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        n = 0;
    }
    if (n <= 0)
        return nullptr;

    PdfLinkAnnot *annots = g_new0(PdfLinkAnnot, n);
    int32_t found = 0;
    // found moves on only after a success, which packs the records in file order. If entries 1 and
    // 3 of five are links, they land in slots 0 and 1.
    for (int i = 0; i < n; i++)
        if (read_annots_entry(ctx, pdf, i, ctm, &annots[found]))
            found++;
    if (found == 0) {
        g_free(annots);
        return nullptr;
    }
    *count = found;
    return annots;
}

static bool rects_pair(const PdfLinkAnnot *annot, fz_rect r)
{
    // Each coordinate may differ by less than 0.01, which absorbs float rounding: 100.004 pairs
    // with 100, 100.02 does not.
    return fabsf(annot->rect[0] - r.x0) < 0.01f && fabsf(annot->rect[1] - r.y0) < 0.01f &&
           fabsf(annot->rect[2] - r.x1) < 0.01f && fabsf(annot->rect[3] - r.y1) < 0.01f;
}

/* The first unpaired annotation after the last paired one that lies under r;
 * -1 when none. */
static int32_t pair_annot(PdfLinkAnnot *annots, int32_t count, int32_t after, fz_rect r)
{
    // Searching only forward keeps links and annotations in step. Two links on the same rectangle
    // take successive annotations, and one that was passed over is not returned to.
    for (int32_t j = after + 1; j < count; j++)
        if (!annots[j].matched && rects_pair(&annots[j], r))
            return j;
    return -1;
}

/* The part of a URI from "#" on, when "#" is followed by a character. */
static char *uri_fragment(const char *uri)
{
    // The hash is kept: a.pdf#page=3 gives #page=3.
    const char *hash = strchr(uri, '#');
    return hash && hash[1] ? g_strdup(hash) : nullptr;
}

/* The engine's target of an internal URI; false when the engine raises. */
/* Fills a record from an engine link; its internal target is resolved by the
 * engine, an error leaving the record without target. */
static void fill_from_link(fz_context *ctx, fz_document *doc, fz_link *link, LinkInfo *info)
{
    info->x0 = link->rect.x0, info->y0 = link->rect.y0;
    info->x1 = link->rect.x1, info->y1 = link->rect.y1;
    // Set before the branches, so external and unresolved links both keep -1.
    info->target_page = -1;
    if (fz_is_external_link(ctx, link->uri)) {
        info->is_external = 1;
        info->uri = g_utf8_make_valid(link->uri, -1);
        return;
    }
    float y = 0;
    fz_location loc = worker_resolve_uri(doc, link->uri, &y);
    // A negative page means no target was found. A vertical position of NaN, one the target does
    // not give, becomes 0.
    if (loc.page >= 0) {
        info->target_page = worker_page_from_location(doc, loc);
        info->target_y = isnan(y) ? 0 : y;
    }
}

LinkInfo *links_load_page(fz_document *doc, fz_page *page, int32_t *count)
{
    fz_context *ctx = worker_ctx();
    *count = 0;
    fz_link *links =
        engine_call_or(ctx, (fz_link *)nullptr, [&] { return fz_load_links(ctx, page); });
    int32_t annot_count = 0;
    PdfLinkAnnot *annots = links_pdf_link_annots(page, &annot_count);
    if (!links && !annots)
        return nullptr;

    // An upper bound: each link fills at most one record and each annotation at most one more.
    // Three links and four annotations reserve 7; if all three links pair, at most 4 are used.
    int32_t capacity = annot_count;
    for (fz_link *link = links; link; link = link->next)
        capacity++;
    LinkInfo *infos = g_new0(LinkInfo, capacity);
    int32_t n = 0;
    int32_t last_paired = -1;
    for (fz_link *link = links; link; link = link->next) {
        // The annotation under such a link stays unmatched, so the loop over the annotations can
        // still list it.
        if (!link->uri || !*link->uri)
            continue;
        LinkInfo *info = &infos[n++];
        int32_t j = pair_annot(annots, annot_count, last_paired, link->rect);
        if (j >= 0) {
            PdfLinkAnnot *annot = &annots[j];
            annot->matched = 1;
            last_paired = j;
            info->action_kind = annot->action_kind;
            // Copied, since the annotations and their texts are freed before the records are
            // returned.
            info->action_name = g_strdup(annot->action_name);
            info->file = g_strdup(annot->file);
            info->new_window = annot->new_window;
            if (annot->action_kind == LINK_GOTO_REMOTE)
                info->fragment = uri_fragment(link->uri);
        }
        fill_from_link(ctx, doc, link, info);
    }
    fz_drop_link(ctx, links);

    // Annotations that no link paired with come after the engine's links, with no target page or
    // URI. Those without an action are left out.
    for (int32_t j = 0; j < annot_count; j++) {
        PdfLinkAnnot *annot = &annots[j];
        if (annot->matched || annot->action_kind == LINK_NONE)
            continue;
        LinkInfo *info = &infos[n++];
        info->x0 = annot->rect[0], info->y0 = annot->rect[1];
        info->x1 = annot->rect[2], info->y1 = annot->rect[3];
        info->target_page = -1;
        info->action_kind = annot->action_kind;
        info->action_name = g_strdup(annot->action_name);
        info->file = g_strdup(annot->file);
        info->new_window = annot->new_window;
    }
    links_pdf_link_annots_free(annots, annot_count);

    if (n == 0) {
        g_free(infos);
        return nullptr;
    }
    *count = n;
    return infos;
}
