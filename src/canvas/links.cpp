/*
 * Judges links and carries out the verdict. A full link and a bare URI both end in
 * link_apply_policy, which has link_decide choose between a jump and a refusal text, then calls
 * docview_goto or shows the text through the host. The decision rests on one effective kind per
 * link and on the page count and setting passed in, so it touches no view state.
 */
#include "canvas/links.h"

#include <string.h>

#include "canvas/docview.h"
#include "canvas/navigate.h"
#include "common/text.h"

LinkActionKind link_classify_uri(const char *uri)
{
    if (!uri || !*uri)
        return LINK_NONE;
    // The comparison is case-sensitive: "File:x" falls through to LINK_URI, which link_decide
    // refuses with the same kind of message.
    if (strlen(uri) > 4 && strncmp(uri, "file:", 5) == 0)
        return LINK_GOTO_REMOTE;
    // The '#' test comes before the search for a colon, so "#a:b" is still an internal target.
    if (uri[0] == '#' || !strchr(uri, ':'))
        return LINK_GOTO;
    return LINK_URI;
}

const char *link_action_description(int32_t kind)
{
    switch (kind) {
    case LINK_GOTO: return _("a jump within this document");
    case LINK_GOTO_REMOTE: return _("opening another document");
    case LINK_LAUNCH: return _("opening a file");
    case LINK_URI: return _("opening an address");
    case LINK_NAMED: return _("a page move");
    case LINK_EMBEDDED: return _("opening a file embedded in the document");
    case LINK_RESET_FORM: return _("clearing the form");
    case LINK_SUBMIT_FORM: return _("sending the form's data over the network");
    case LINK_UNSUPPORTED: return _("an action this viewer doesn't perform");
    default: return _("an unknown action");
    }
}

static bool kind_is_internal(int32_t kind)
{
    return kind == LINK_GOTO || kind == LINK_NAMED;
}

int32_t link_kind_allowed(const ViewHost *host, int32_t kind)
{
    return host && kind_is_internal(kind) && *host->settings.link_allow_internal ? 1 : 0;
}

LinkActionKind link_effective_kind(const LinkInfo *link)
{
    if (!link)
        return LINK_NONE;
    // An explicit action outranks the URI, even when the URI would suggest another kind.
    if (link->action_kind != LINK_NONE)
        return link->action_kind;
    // Must run before the URI is classified, since an empty URI would give LINK_NONE and lose the
    // target page.
    if ((!link->uri || !*link->uri) && link->target_page >= 0)
        return LINK_GOTO;
    return link_classify_uri(link->uri);
}

/* Formats one argument-bearing message into the fixed buffer. The texts may
 * come from the file (an action name), so they are made valid UTF-8 first and
 * the result is cut only between characters. */
static void format_message(char *message, size_t size, const char *format, const char *first,
                           const char *second)
{
    // The format needs one %s when second is null and two otherwise; both arguments must be
    // strings.
    g_autofree char *text = second ? g_strdup_printf(format, first, second)
                                   : g_strdup_printf(format, first);
    text_copy_capped(message, size, text);
}

// The message is written only with LINK_VERDICT_MESSAGE; on a jump the buffer is left as the
// caller set it. A null link has the kind LINK_NONE and gets the "not supported" text.
LinkVerdict link_decide(const LinkInfo *link, int32_t allow_internal, int32_t page_count,
                        char *message, size_t message_size)
{
    LinkActionKind kind = link_effective_kind(link);
    const char *description = link_action_description(kind);
    if (kind_is_internal(kind)) {
        if (!allow_internal) {
            format_message(message, message_size,
                           _("This link requests %s: not allowed (Settings > Security > Follow "
                             "links within the document)"),
                           description, nullptr);
            return LINK_VERDICT_MESSAGE;
        }
        // Pages count from 0: in a document of 10 pages, target 9 is followed and 10 is refused,
        // as is -1.
        if (link && link->target_page >= 0 && link->target_page < page_count)
            return LINK_VERDICT_GOTO;
        text_copy_capped(message, message_size,
                         _("This link's destination doesn't exist in this document"));
        return LINK_VERDICT_MESSAGE;
    }
    if (kind == LINK_GOTO_REMOTE || kind == LINK_LAUNCH || kind == LINK_URI ||
        kind > LINK_UNSUPPORTED) {
        /* No setting opens these: the program never leaves the document. */
        format_message(message, message_size,
                       _("This link requests %s: this program does not open links that lead "
                         "out of the document"),
                       description, nullptr);
        return LINK_VERDICT_MESSAGE;
    }
    // Both branches allocate, so g_autofree can release either; "?" stands for an action without a
    // name.
    g_autofree char *name =
        link && link->action_name ? g_utf8_make_valid(link->action_name, -1) : g_strdup("?");
    format_message(message, message_size, _("This link requests %s (%s): not supported"),
                   description, name);
    return LINK_VERDICT_MESSAGE;
}

void link_apply_policy(DocView *view, const LinkInfo *link)
{
    if (!view || !view->host || !link)
        return;
    char message[LINK_MESSAGE_SIZE];
    message[0] = '\0';
    // Without a page array the count passed is 0, so no target is in range and an internal link
    // ends in a message instead of a jump.
    if (link_decide(link, *view->host->settings.link_allow_internal,
                    view->pages ? view->page_count : 0, message,
                    sizeof message) == LINK_VERDICT_GOTO) {
        /* A link that works answers the last one that did not. */
        view_host_show_link_refusal(view->host, view->doc_id, nullptr);
        docview_goto(view, link->target_page, link->target_y);
        return;
    }
    view_host_show_link_refusal(view->host, view->doc_id, message);
}

void link_activate(DocView *view, const LinkInfo *link)
{
    if (view && link)
        link_apply_policy(view, link);
}

void link_activate_uri(DocView *view, const char *uri)
{
    if (!uri || !*uri)
        return;
    // The link lives on the stack and borrows the caller's string; the cast only fits the field's
    // type, and the policy code here neither writes nor frees it.
    LinkInfo link = {};
    link.uri = (char *)uri;
    // The zeroed struct would name page 0, turning an internal URI into a jump to the first page;
    // -1 means no target.
    link.target_page = -1;
    link.action_kind = link_classify_uri(uri);
    link_apply_policy(view, &link);
}
