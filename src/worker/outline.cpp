/* The document outline, converted from the engine's tree into owned
 * OutlineItem records. A hostile outline is bounded in entries and depth. */
#include <math.h>

#include "common/text.h"
#include "worker/engine_call.h"
#include "worker/worker_private.h"

enum {
    // One budget covers the whole tree, not each level: an early branch with 20000 entries leaves
    // nothing for its later siblings.
    OUTLINE_MAX_ENTRIES = 20000,
    OUTLINE_MAX_DEPTH = 64, /* entries at this depth keep no children */
};

// The fallback -1 cannot be mistaken for a page, as numbers start at 0.
int32_t worker_page_from_location(fz_document *doc, fz_location loc)
{
    fz_context *ctx = worker_ctx();
    return engine_call_or(ctx, (int32_t)-1,
                          [&] { return (int32_t)fz_page_number_from_location(ctx, doc, loc); });
}

int worker_page_count(fz_context *ctx, fz_document *doc)
{
    return engine_call_or(ctx, 0, [&] { return fz_count_pages(ctx, doc); });
}

// A link that fails to resolve gives chapter and page -1, so callers test the page before they use
// y.
fz_location worker_resolve_uri(fz_document *doc, const char *uri, float *y)
{
    fz_context *ctx = worker_ctx();
    // Volatile because fz_try rests on setjmp: locals changed inside it may otherwise be lost when
    // the engine raises.
    volatile int chapter = -1, page = -1;
    float x = 0;
    fz_try(ctx)
    {
        fz_location loc = fz_resolve_link(ctx, doc, uri, &x, y);
        chapter = loc.chapter;
        page = loc.page;
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        chapter = -1;
        page = -1;
    }
    return fz_make_location(chapter, page);
}

static OutlineItem *convert_entry(fz_document *doc, fz_outline *node)
{
    fz_context *ctx = worker_ctx();
    OutlineItem *item = g_new0(OutlineItem, 1);
    item->title = node->title && *node->title ? g_utf8_make_valid(node->title, -1)
                                              : g_strdup(_("(untitled)"));
    // Page 0 is a real page, so the zeroed record needs -1 to say that the entry leads to none.
    item->page = -1;
    item->open = node->is_open ? 1 : 0;
    if (node->uri && *node->uri) {
        if (fz_is_external_link(ctx, node->uri)) {
            item->is_external = 1;
            item->uri = g_utf8_make_valid(node->uri, -1);
        } else {
            fz_location loc = node->page;
            float y = node->y;
            /* Some kinds (EPUB) leave the location of their entries unset:
             * the URI then says where the entry leads. */
            if (loc.page < 0)
                loc = worker_resolve_uri(doc, node->uri, &y);
            // An internal link still unresolved here keeps page -1 and y 0, and its URI is not
            // recorded.
            if (loc.page >= 0) {
                item->page = worker_page_from_location(doc, loc);
                // The engine uses NaN for a position that is not given; the top of the page stands
                // in.
                item->y = isnan(y) ? 0 : y;
            }
        }
    }
    return item;
}

// Walks siblings in a loop and children by recursion, depth first. Each entry is paid for before
// its children, so a parent is kept even when the budget ends below it.
OutlineItem **worker_outline_convert(fz_document *doc, fz_outline *node, int32_t depth,
                                     int32_t *budget, int32_t *count)
{
    GPtrArray *items = g_ptr_array_new();
    for (; node && *budget >= 1; node = node->next) {
        (*budget)--;
        OutlineItem *item = convert_entry(doc, node);
        g_ptr_array_add(items, item);
        if (node->down && depth < OUTLINE_MAX_DEPTH)
            item->children =
                worker_outline_convert(doc, node->down, depth + 1, budget, &item->child_count);
    }
    *count = (int32_t)items->len;
    if (items->len == 0) {
        g_ptr_array_free(items, TRUE);
        return nullptr;
    }
    // Hands over the bare pointer array without a terminating null: the count is its only bound.
    return (OutlineItem **)g_ptr_array_free(items, FALSE);
}

OutlineItem **worker_outline_load(fz_document *doc, int32_t *count)
{
    fz_context *ctx = worker_ctx();
    *count = 0;
    fz_outline *outline =
        engine_call_or(ctx, (fz_outline *)nullptr, [&] { return fz_load_outline(ctx, doc); });
    if (!outline)
        return nullptr;
    int32_t budget = OUTLINE_MAX_ENTRIES;
    OutlineItem **items = worker_outline_convert(doc, outline, 0, &budget, count);
    // The items hold their own copies of titles and URIs, so the engine's tree can go.
    fz_drop_outline(ctx, outline);
    return items;
}
