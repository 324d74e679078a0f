/* The link policy: what a clicked link, or a bare URI from the outline, may do.
 * Internal jumps are followed only while the setting link_allow_internal is
 * on; links that lead out of the document are never opened, only described in
 * the error bar. Main thread only; the classification and the decision are
 * pure. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "worker/records.h"

struct DocView;
struct ViewHost;

/* The size of a link message, in bytes with the terminating NUL. */
constexpr size_t LINK_MESSAGE_SIZE = 320;

/* The kind a URI implies: 0 for none or empty; LINK_GOTO_REMOTE for "file:"
 * followed by at least one character; LINK_GOTO for "#..." or a text without
 * ':'; LINK_URI for anything else. */
LinkActionKind link_classify_uri(const char *uri);

/* The translated description of what a link of the kind requests. */
const char *link_action_description(int32_t kind);

/* 1 when links of the kind may be followed under the host's settings:
 * internal jumps (LINK_GOTO, LINK_NAMED) while link_allow_internal is on. */
int32_t link_kind_allowed(const ViewHost *host, int32_t kind);

/* The kind a link is judged by: its action kind; without one, the kind its
 * URI implies; a link with neither action nor URI that names a target page
 * (the internal links of every kind other than PDF) is an internal jump. */
LinkActionKind link_effective_kind(const LinkInfo *link);

enum LinkVerdict : int32_t {
    LINK_VERDICT_GOTO = 0,    /* go to link->target_page at link->target_y */
    LINK_VERDICT_MESSAGE = 1, /* show the message */
};

/* Decides what a click on the link does, for a document of page_count pages
 * and the given setting. For LINK_VERDICT_MESSAGE the translated message is
 * written into message (valid UTF-8, cut at a character boundary to fit). */
LinkVerdict link_decide(const LinkInfo *link, int32_t allow_internal, int32_t page_count,
                        char *message, size_t message_size);

/* Applies the policy for a view with a host: the jump (docview_goto) or the
 * message in the error bar. */
void link_apply_policy(DocView *view, const LinkInfo *link);
/* link_apply_policy when view and link are both given. */
void link_activate(DocView *view, const LinkInfo *link);
/* The policy for a bare URI (from the outline panel); an empty URI does
 * nothing. */
void link_activate_uri(DocView *view, const char *uri);
