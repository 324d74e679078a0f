/* SEARCH, SELECT, TEXT_RECTS and COPY: everything that reads a page's text. */
#include <math.h>
#include <string.h>

#include "common/text.h"
#include "worker/engine_budget.h"
#include "worker/engine_call.h"
#include "worker/search_pattern.h"
#include "worker/worker_private.h"

/* Highlight quads per selection. */
constexpr int text_max_quads = 128;

/* Loads a page and makes its structured text from its contents with the
 * options (null: the defaults), under the pass's cookie. The page comes back
 * through out_page even when the text fails or the pass was stopped (no text
 * then); the caller drops both. The engine's budget counts refusals afresh
 * from here: text_refused tells whether it refused anything since. */
static fz_stext_page *text_load_page(fz_context *ctx, fz_document *doc, int page_index,
                                     const fz_stext_options *options, fz_page **out_page)
{
    engine_budget_take_refusals();
    fz_page *volatile page = nullptr;
    fz_stext_page *volatile text = nullptr;
    fz_device *volatile dev = nullptr;
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, page_index);
        text = fz_new_stext_page(ctx, fz_bound_page(ctx, page));
        dev = fz_new_stext_device(ctx, text, options);
        fz_run_page_contents(ctx, page, dev, fz_identity, worker_cookie());
        fz_close_device(ctx, dev);
        worker_throw_if_stopped(ctx);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) != FZ_ERROR_ABORT)
            fz_report_error(ctx);
        fz_drop_stext_page(ctx, text);
        text = nullptr;
    }
    *out_page = page;
    return text;
}

static void text_drop_page(fz_context *ctx, fz_page *page, fz_stext_page *text)
{
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, page);
}

/* Past the engine's budget the interpreter goes on without what it could
 * not allocate: whether the page's text since text_load_page lacks some of
 * it (a stopped pass's text is thrown away anyway). */
static bool text_refused(void)
{
    return engine_budget_take_refusals() > 0 && !worker_pass_stopped();
}

/* ---- the hits of one page ---- */

/* The matches found on a page, each with its pieces, up to the room the
 * search has left. */
struct PageHits {
    GArray *hits;   /* SearchHit */
    GArray *pieces; /* PageRect: the pieces of the hits on several lines */
    int32_t room;
    bool full; /* a match came when there was no room left */
};

static void page_hits_init(PageHits *ph, int32_t room)
{
    ph->hits = g_array_new(FALSE, FALSE, sizeof(SearchHit));
    ph->pieces = g_array_new(FALSE, FALSE, sizeof(PageRect));
    ph->room = room;
    ph->full = false;
}

/* The array's elements, shrunk to their number, or null when there are none;
 * the array goes. */
static void *page_hits_take(GArray *array, size_t element_size)
{
    guint len = array->len;
    void *data = g_array_free(array, len == 0);
    return len ? g_realloc(data, element_size * len) : nullptr;
}

/* Moves the page's hits into a result. */
static void page_hits_move(PageHits *ph, WorkerResult *result)
{
    result->hit_count = (int32_t)ph->hits->len;
    result->hit_piece_count = (int32_t)ph->pieces->len;
    result->hits = (SearchHit *)page_hits_take(ph->hits, sizeof(SearchHit));
    result->hit_pieces = (PageRect *)page_hits_take(ph->pieces, sizeof(PageRect));
    ph->hits = ph->pieces = nullptr;
}

static void page_hits_clear(PageHits *ph)
{
    if (ph->hits)
        g_array_free(ph->hits, TRUE);
    if (ph->pieces)
        g_array_free(ph->pieces, TRUE);
    ph->hits = ph->pieces = nullptr;
}

/* Adds one match made of count pieces (count > 0). False when there was no
 * room for it: the page's search ends there. */
static bool page_hits_add(PageHits *ph, const PageRect *pieces, guint count)
{
    if (ph->room <= 0) {
        ph->full = true;
        return false;
    }
    SearchHit hit = {pieces[0], 0, 0};
    for (guint i = 1; i < count; i++) {
        hit.box.x0 = fmin(hit.box.x0, pieces[i].x0), hit.box.y0 = fmin(hit.box.y0, pieces[i].y0);
        hit.box.x1 = fmax(hit.box.x1, pieces[i].x1), hit.box.y1 = fmax(hit.box.y1, pieces[i].y1);
    }
    if (count > 1) {
        hit.first_piece = (int32_t)ph->pieces->len;
        hit.piece_count = (int32_t)count;
        g_array_append_vals(ph->pieces, pieces, count);
    }
    g_array_append_val(ph->hits, hit);
    ph->room--;
    return true;
}

/* ---- a page's text as one string, one quad per character ---- */

struct PageText {
    GString *utf8;
    GArray *quads; /* fz_quad, the i-th belongs to the i-th character */
    GArray *lines; /* guint32, the number of the i-th character's line */
    guint32 line;  /* the number of the line being added */
};

/* A code point the string can carry: 0, surrogates and values beyond Unicode
 * become U+FFFD, so the string stays valid UTF-8 for the matcher and every
 * character still owns exactly one quad. */
static gunichar page_text_code_point(int c)
{
    if (c <= 0 || !g_unichar_validate((gunichar)c))
        return 0xFFFD;
    return (gunichar)c;
}

static void page_text_append(PageText *pt, gunichar c, const fz_quad *quad)
{
    g_string_append_unichar(pt->utf8, c);
    g_array_append_val(pt->quads, *quad);
    g_array_append_val(pt->lines, pt->line);
}

/* Every line's characters, then a space carrying the line's last quad, so
 * that a phrase may run across a line end. */
static void page_text_add_blocks(PageText *pt, fz_stext_block *block)
{
    for (; block; block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_STRUCT) {
            if (block->u.s.down)
                page_text_add_blocks(pt, block->u.s.down->first_block);
            continue;
        }
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line *line = block->u.t.first_line; line; line = line->next) {
            const fz_stext_char *last = nullptr;
            for (fz_stext_char *ch = line->first_char; ch; ch = ch->next) {
                page_text_append(pt, page_text_code_point(ch->c), &ch->quad);
                last = ch;
            }
            if (last)
                page_text_append(pt, ' ', &last->quad);
            pt->line++;
        }
    }
}

static void page_text_init(PageText *pt, fz_stext_page *text)
{
    pt->utf8 = g_string_sized_new(1024);
    pt->quads = g_array_sized_new(FALSE, FALSE, sizeof(fz_quad), 1024);
    pt->lines = g_array_sized_new(FALSE, FALSE, sizeof(guint32), 1024);
    pt->line = 0;
    page_text_add_blocks(pt, text->first_block);
}

static void page_text_clear(PageText *pt)
{
    g_string_free(pt->utf8, TRUE);
    g_array_free(pt->quads, TRUE);
    g_array_free(pt->lines, TRUE);
}

/* Turns byte offsets of the page string into character offsets. Offsets must
 * be asked for in increasing order; each step walks only the new bytes. */
struct OffsetCursor {
    const char *text;
    gsize byte;
    gsize chars;
};

static gsize offset_cursor_chars(OffsetCursor *cursor, gsize byte)
{
    if (byte < cursor->byte) {
        cursor->byte = 0;
        cursor->chars = 0;
    }
    cursor->chars += (gsize)g_utf8_pointer_to_offset(cursor->text + cursor->byte,
                                                     cursor->text + byte);
    cursor->byte = byte;
    return cursor->chars;
}

static bool rect_is_empty(const PageRect &r)
{
    return !(r.x0 < r.x1 && r.y0 < r.y1);
}

/* The pieces of characters [s, e): the union of the bounding boxes of each
 * line's quads, the empty ones left out, into pieces (emptied first). */
static void page_text_span_pieces(const PageText *pt, gsize s, gsize e, GArray *pieces)
{
    g_array_set_size(pieces, 0);
    e = MIN(e, (gsize)pt->quads->len);
    for (gsize i = s; i < e;) {
        guint32 line = g_array_index(pt->lines, guint32, i);
        fz_rect u = fz_rect_from_quad(g_array_index(pt->quads, fz_quad, i));
        for (i++; i < e && g_array_index(pt->lines, guint32, i) == line; i++) {
            fz_rect r = fz_rect_from_quad(g_array_index(pt->quads, fz_quad, i));
            u.x0 = fz_min(u.x0, r.x0), u.y0 = fz_min(u.y0, r.y0);
            u.x1 = fz_max(u.x1, r.x1), u.y1 = fz_max(u.y1, r.y1);
        }
        PageRect piece = {u.x0, u.y0, u.x1, u.y1};
        if (!rect_is_empty(piece))
            g_array_append_val(pieces, piece);
    }
}

/* Adds the hit of bytes [start, end) of the page string, unless all its
 * pieces are empty; false when the page has no room left. */
static bool page_text_add_hit(const PageText *pt, OffsetCursor *cursor, gsize start, gsize end,
                              GArray *scratch, PageHits *ph)
{
    gsize s = offset_cursor_chars(cursor, start);
    gsize e = offset_cursor_chars(cursor, end);
    page_text_span_pieces(pt, s, e, scratch);
    if (scratch->len == 0)
        return true;
    return page_hits_add(ph, (const PageRect *)(void *)scratch->data, scratch->len);
}

/* The bytes a match of an expression is first looked for in, from where the
 * last one ended. */
constexpr gssize regex_window = 1024;

/* Each non-empty match in order, as successive matches over the whole string
 * give them. The matcher checks that the text it is given is valid UTF-8 from
 * where it starts to its end at every call, which over a whole page makes a
 * page of many matches cost the square of its length; so each match is
 * looked for in a window of the text only. A match that might run on past
 * the window's end is a partial one: the window doubles and the match is
 * looked for again. No match and no partial one means none starts before the
 * window's end. */
static void page_text_match_regex(const PageText *pt, const GRegex *regex, PageHits *ph)
{
    const char *str = pt->utf8->str;
    const gssize len = (gssize)pt->utf8->len;
    OffsetCursor cursor = {str, 0, 0};
    GArray *scratch = g_array_new(FALSE, FALSE, sizeof(PageRect));
    gssize pos = 0, window = regex_window;
    while (pos < len) {
        gssize end = MIN(len, pos + window);
        while (end < len && (str[end] & 0xC0) == 0x80)
            end++; /* at a character's start */
        int flags = G_REGEX_MATCH_NOTEMPTY | (end < len ? G_REGEX_MATCH_PARTIAL_HARD : 0);
        GMatchInfo *match = nullptr;
        g_regex_match_full(regex, str, end, pos, (GRegexMatchFlags)flags, &match, nullptr);
        int start = -1, stop = -1;
        bool found = g_match_info_matches(match) &&
                     g_match_info_fetch_pos(match, 0, &start, &stop) && start >= 0 && stop > start;
        bool partial = !found && g_match_info_is_partial_match(match);
        g_match_info_free(match);
        if (found) {
            if (!page_text_add_hit(pt, &cursor, (gsize)start, (gsize)stop, scratch, ph))
                break;
            pos = stop;
            window = regex_window;
        } else if (partial) {
            window *= 2;
        } else {
            pos = end;
        }
    }
    g_array_free(scratch, TRUE);
}

static void page_text_match_exact(const PageText *pt, const char *needle, PageHits *ph)
{
    gsize len = strlen(needle);
    if (len == 0)
        return;
    OffsetCursor cursor = {pt->utf8->str, 0, 0};
    GArray *scratch = g_array_new(FALSE, FALSE, sizeof(PageRect));
    const char *from = pt->utf8->str;
    const char *found;
    while ((found = strstr(from, needle)) != nullptr) {
        gsize start = (gsize)(found - pt->utf8->str);
        if (!page_text_add_hit(pt, &cursor, start, start + len, scratch, ph))
            break;
        from = found + len;
    }
    g_array_free(scratch, TRUE);
}

/* ---- words broken over paragraphs the engine made of single lines ---- */

/* The engine joins a word broken by a hyphen at a line's end only within one
 * of its paragraphs, and lines spaced further apart than about one and a half
 * times their size each make a paragraph of their own: double-spaced text
 * would never have its broken words joined. Here a paragraph's last line
 * ending in a hyphen takes the next paragraph's first line when that line
 * goes on with it, as the engine's own joining does within a paragraph. */

/* The farthest the next line's baseline lies below a broken one, in sizes of
 * their text: beyond, a gap that wide parts paragraphs. */
constexpr float broken_line_step_max = 3.0f;
/* How far left of a broken line the next one may start, in sizes of their
 * text (a paragraph's first line may be indented). */
constexpr float broken_line_indent_max = 4.0f;

static bool is_line_end_hyphen(int c)
{
    return c == '-' || c == 0xAD /* soft hyphen */ || c == 0x2010 /* hyphen */;
}

static bool line_is_horizontal(const fz_stext_line *line)
{
    return line->wmode == 0 && line->dir.x > 0.99f;
}

/* Whether next, the first line of the paragraph after the one line ends,
 * goes on with a word line breaks with a hyphen: the line just below it, in
 * the same column, starting left of where the hyphen stands. */
static bool line_goes_on_in(const fz_stext_line *line, const fz_stext_line *next)
{
    const fz_stext_char *hyphen = line->last_char;
    const fz_stext_char *first = next->first_char;
    if (!hyphen || !first || hyphen == line->first_char || !is_line_end_hyphen(hyphen->c) ||
        !line_is_horizontal(line) || !line_is_horizontal(next))
        return false;
    const float size = fz_max(hyphen->size, first->size);
    const float down = first->origin.y - hyphen->origin.y;
    return down > 0.5f * size && down <= broken_line_step_max * size &&
           first->origin.x < hyphen->origin.x &&
           first->origin.x >= line->bbox.x0 - broken_line_indent_max * size;
}

/* Moves the characters of next (the first line of block next_block) to the
 * end of line in place of its hyphen; next leaves its block. The characters
 * keep their places on the page; the hyphen lets go of its font, which the
 * page would let go of with it. */
static void line_take_broken_word(fz_context *ctx, fz_stext_line *line,
                                  fz_stext_block *next_block)
{
    fz_stext_line *next = next_block->u.t.first_line;
    fz_stext_char *before = line->first_char;
    while (before->next != line->last_char)
        before = before->next;
    fz_drop_font(ctx, line->last_char->font);
    line->last_char->font = nullptr;
    before->next = next->first_char;
    line->last_char = next->last_char;
    line->bbox = fz_union_rect(line->bbox, next->bbox);
    next_block->u.t.first_line = next->next;
    if (next->next)
        next->next->prev = nullptr;
    else
        next_block->u.t.last_line = nullptr;
}

/* Joins the broken words of the blocks from *first to *last, the blocks of
 * the page or of one structure element; a block left without lines leaves
 * the list. */
static void text_join_broken_words(fz_context *ctx, fz_stext_block **first,
                                   fz_stext_block **last)
{
    for (fz_stext_block *block = *first; block; block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_STRUCT) {
            if (block->u.s.down)
                text_join_broken_words(ctx, &block->u.s.down->first_block,
                                       &block->u.s.down->last_block);
            continue;
        }
        if (block->type != FZ_STEXT_BLOCK_TEXT || !block->u.t.last_line)
            continue;
        for (fz_stext_block *next = block->next;
             next && next->type == FZ_STEXT_BLOCK_TEXT && next->u.t.first_line &&
             line_goes_on_in(block->u.t.last_line, next->u.t.first_line);
             next = block->next) {
            line_take_broken_word(ctx, block->u.t.last_line, next);
            block->bbox = fz_union_rect(block->bbox, block->u.t.last_line->bbox);
            if (next->u.t.first_line)
                break;
            block->next = next->next;
            if (next->next)
                next->next->prev = block;
            else
                *last = block;
        }
    }
}

/* ---- SEARCH ---- */

/* The engine's page search hands over each match with its quads, one per
 * line it runs over. */
struct EngineMatches {
    PageHits *hits;
    GArray *scratch; /* PageRect */
};

static int engine_match_found(fz_context *, void *opaque, int num_quads, fz_quad *quads)
{
    EngineMatches *em = (EngineMatches *)opaque;
    if (num_quads <= 0)
        return 0;
    g_array_set_size(em->scratch, 0);
    for (int i = 0; i < num_quads; i++) {
        fz_rect r = fz_rect_from_quad(quads[i]);
        PageRect piece = {r.x0, r.y0, r.x1, r.y1};
        g_array_append_val(em->scratch, piece);
    }
    return page_hits_add(em->hits, (const PageRect *)(void *)em->scratch->data,
                         em->scratch->len)
               ? 0
               : 1;
}

static void search_page_engine(fz_context *ctx, fz_document *doc, int page_index,
                               const char *needle, PageHits *ph)
{
    if (!*needle)
        return;
    /* The text the engine's own page search makes, under the pass's cookie. */
    const fz_stext_options options = {FZ_STEXT_DEHYPHENATE};
    fz_page *page = nullptr;
    fz_stext_page *text = text_load_page(ctx, doc, page_index, &options, &page);
    if (text) {
        text_join_broken_words(ctx, &text->first_block, &text->last_block);
        EngineMatches em = {ph, g_array_new(FALSE, FALSE, sizeof(PageRect))};
        /* An engine error keeps the matches found before it. */
        engine_call_or(ctx, 0, [&] {
            return fz_search_stext_page_cb(ctx, text, needle, engine_match_found, &em);
        });
        g_array_free(em.scratch, TRUE);
    }
    text_drop_page(ctx, page, text);
}

static void search_page_own(fz_context *ctx, fz_document *doc, int page_index,
                            const char *needle, const GRegex *regex, PageHits *ph)
{
    fz_page *page = nullptr;
    fz_stext_page *text = text_load_page(ctx, doc, page_index, nullptr, &page);
    if (text) {
        PageText pt;
        page_text_init(&pt, text);
        if (regex)
            page_text_match_regex(&pt, regex, ph);
        else
            page_text_match_exact(&pt, needle, ph);
        page_text_clear(&pt);
    }
    text_drop_page(ctx, page, text);
}

static void search_post_end(int32_t doc_id, int32_t search_id, int32_t total, bool capped,
                            char *error)
{
    WorkerResult *result = worker_result_new(WORKER_RESULT_SEARCH_HITS, doc_id);
    result->search_id = search_id;
    result->page = -1;
    result->total_hits = total;
    result->hits_capped = capped;
    result->error = error;
    worker_post_result(result);
}

void worker_handle_search(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    const int32_t doc_id = request->doc_id;
    const int32_t search_id = request->search_id;
    const char *needle = request->search_text ? request->search_text : "";
    const SearchOptions *options = &request->search_options;
    bool own = options->case_sensitive || options->use_regex || options->whole_word;

    g_autoptr(GRegex) regex = nullptr;
    if (options->use_regex || options->whole_word) {
        g_autoptr(GError) error = nullptr;
        regex = search_regex_new(needle, options, &error);
        if (!regex) {
            search_post_end(doc_id, search_id, 0, false,
                            g_strdup_printf(_("invalid regular expression: %s"),
                                            error && error->message ? error->message : "?"));
            return;
        }
    }

    int count = worker_page_count(ctx, doc);
    /* A search that gave way to other documents goes on where it came to. */
    int32_t total = request->resume_hits;
    int last_percent = -1;
    bool capped = false;
    /* A stopped search ends where it is, answered as ever by its end; one that
     * found more matches than it keeps ends at once. */
    for (int i = MAX(request->resume_page, 0); i < count && !capped && !worker_pass_stopped();
         i++) {
        PageHits ph;
        page_hits_init(&ph, SEARCH_HIT_LIMIT - MIN(total, SEARCH_HIT_LIMIT));
        if (own)
            search_page_own(ctx, doc, i, needle, regex, &ph);
        else
            search_page_engine(ctx, doc, i, needle, &ph);
        capped = ph.full;
        /* A page the budget did not let be read whole is answered even
         * without hits, so that the search can say it was not searched. */
        const bool refused = text_refused();
        if (ph.hits->len > 0 || refused) {
            WorkerResult *result = worker_result_new(WORKER_RESULT_SEARCH_HITS, doc_id);
            result->search_id = search_id;
            result->page = i;
            result->too_large = refused;
            page_hits_move(&ph, result);
            total += result->hit_count;
            worker_post_result(result);
        }
        page_hits_clear(&ph);

        int percent = (int)((int64_t)(i + 1) * 100 / MAX(count, 1));
        if (percent != last_percent) {
            WorkerResult *progress = worker_result_new(WORKER_RESULT_SEARCH_PROGRESS, doc_id);
            progress->search_id = search_id;
            progress->search_percent = percent;
            progress->pages_done = i + 1;
            progress->page_total = count;
            worker_post_result(progress);
            last_percent = percent;
        }
    }
    search_post_end(doc_id, search_id, total, capped, nullptr);
}

/* ---- SELECT, TEXT_RECTS, COPY ---- */

/* A copy of the engine's text as valid UTF-8: the engine encodes whatever code
 * points the page carries (surrogates too), and each character it could not
 * have meant becomes one U+FFFD, as in the search text. */
static char *text_valid_utf8(const char *s)
{
    GString *out = g_string_sized_new(strlen(s) + 1);
    while (*s) {
        gunichar c = g_utf8_get_char_validated(s, -1);
        if (c < 0x110000 && c != 0) {
            const char *next = g_utf8_next_char(s);
            g_string_append_len(out, s, next - s);
            s = next;
            continue;
        }
        int rune = 0;
        int len = fz_chartorune(&rune, s);
        g_string_append_unichar(out, 0xFFFD);
        s += len > 0 ? len : 1;
    }
    return g_string_free(out, FALSE);
}

/* Answers a request on the structured text of its page with a result of the
 * given kind echoing the page and the selection serial; fill runs only when
 * the page has text. When the engine's budget could not hold the page's
 * text, the result says so with too_large and the error refused, and copies
 * no text: a copy missing part of the page is no copy of it. */
static void serve_page_text(const WorkerRequest *request, fz_document *doc, WorkerResultKind kind,
                            void (*fill)(fz_context *ctx, fz_stext_page *text,
                                         const WorkerRequest *request, WorkerResult *result),
                            const char *refused = nullptr)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(kind, request->doc_id);
    result->page = request->page;
    result->select_serial = request->select_serial;
    fz_page *pg = nullptr;
    fz_stext_page *text = text_load_page(ctx, doc, request->page, nullptr, &pg);
    if (text)
        fill(ctx, text, request, result);
    text_drop_page(ctx, pg, text);
    if (text_refused()) {
        result->too_large = 1;
        g_clear_pointer(&result->text, g_free);
        if (refused) {
            g_free(result->error);
            result->error = g_strdup(refused);
        }
    }
    worker_post_result(result);
}

static void select_fill(fz_context *ctx, fz_stext_page *text, const WorkerRequest *request,
                        WorkerResult *result)
{
    fz_try(ctx)
    {
        fz_point a = fz_make_point((float)request->x0, (float)request->y0);
        fz_point b = fz_make_point((float)request->x1, (float)request->y1);
        if (request->snap) {
            fz_snap_selection(ctx, text, &a, &b, FZ_SELECT_WORDS);
            result->snapped = 1;
            result->snap_x0 = a.x, result->snap_y0 = a.y;
            result->snap_x1 = b.x, result->snap_y1 = b.y;
        }
        fz_quad quads[text_max_quads];
        int n = fz_highlight_selection(ctx, text, a, b, quads, text_max_quads);
        n = fz_clampi(n, 0, text_max_quads);
        if (n > 0) {
            result->select_rects = g_new(PageRect, n);
            for (int i = 0; i < n; i++) {
                fz_rect r = fz_rect_from_quad(quads[i]);
                result->select_rects[i] = PageRect{r.x0, r.y0, r.x1, r.y1};
            }
            result->select_count = n;
        }
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        g_clear_pointer(&result->select_rects, g_free);
        result->select_count = 0;
        result->snapped = 0;
        result->snap_x0 = result->snap_y0 = result->snap_x1 = result->snap_y1 = 0;
    }
}

void worker_handle_select(const WorkerRequest *request, fz_document *doc)
{
    serve_page_text(request, doc, WORKER_RESULT_SELECT, select_fill,
                    _("The page's text is too large to select"));
}

static void text_rects_add_blocks(fz_stext_block *block, GArray *rects)
{
    for (; block; block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_STRUCT) {
            if (block->u.s.down)
                text_rects_add_blocks(block->u.s.down->first_block, rects);
            continue;
        }
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line *line = block->u.t.first_line; line; line = line->next) {
            if (!line->first_char)
                continue;
            PageRect rect = {line->bbox.x0, line->bbox.y0, line->bbox.x1, line->bbox.y1};
            g_array_append_val(rects, rect);
        }
    }
}

static void text_rects_fill(fz_context *, fz_stext_page *text, const WorkerRequest *,
                            WorkerResult *result)
{
    GArray *rects = g_array_new(FALSE, FALSE, sizeof(PageRect));
    text_rects_add_blocks(text->first_block, rects);
    result->text_rect_count = (int32_t)rects->len;
    if (rects->len > 0)
        result->text_rects = (PageRect *)(void *)g_array_free(rects, FALSE);
    else
        g_array_free(rects, TRUE);
}

void worker_handle_text_rects(const WorkerRequest *request, fz_document *doc)
{
    serve_page_text(request, doc, WORKER_RESULT_TEXT_RECTS, text_rects_fill);
}

static void copy_fill(fz_context *ctx, fz_stext_page *text, const WorkerRequest *request,
                      WorkerResult *result)
{
    char *volatile copied = nullptr;
    fz_try(ctx)
    {
        copied = fz_copy_selection(ctx, text, fz_make_point((float)request->x0, (float)request->y0),
                                   fz_make_point((float)request->x1, (float)request->y1), 0);
        result->text = text_valid_utf8(copied);
    }
    fz_always(ctx) fz_free(ctx, copied);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        g_clear_pointer(&result->text, g_free);
    }
}

void worker_handle_copy(const WorkerRequest *request, fz_document *doc)
{
    serve_page_text(request, doc, WORKER_RESULT_COPY, copy_fill,
                    _("The page's text is too large to copy"));
}
