/*
 * Turns the check results of a document's signatures into the translated wording of the signatures
 * button and its popover. sig_status_level first folds the verdict and later changes into one
 * level; titles, style classes and verdict sentences are tables indexed by that level.
 * sig_row_text then runs the add_ helpers in display order, and each appends its lines only where
 * the result gives a reason. The button's label uses the highest level over all records. No state
 * is kept between calls: the tables are constant and each row is returned by value.
 */
#include "shell/sigpanel_text.h"

#include <glib.h>

#include "common/text.h"

namespace {

/* Capacities of the formatted texts, in bytes with the terminating NUL. */
constexpr size_t LABEL_SIZE = 200;
constexpr size_t CHANGE_SIZE = 400;
constexpr size_t PROOF_SIZE = 400;
constexpr size_t DECLARED_SIZE = 300;
constexpr size_t ORG_SIZE = 600;
constexpr size_t REVOKED_SIZE = 300;
// sig_list_note uses this size twice: for the first sentence, and for that sentence joined with
// the second.
constexpr size_t NOTE_SIZE = 600;


// Indexed by SigStatusLevel, so the order must follow the enum. N_ only marks the strings for the
// translation catalog; _() translates them at lookup, when the locale is known.
const char *const TITLES[5] = {
    N_("Signed, trusted"),
    N_("Signed, not trusted"),
    N_("Signature not verifiable"),
    N_("Signed, changed afterwards"),
    N_("Signature altered"),
};

// One sentence per level, in enum order. sig_row_text indexes it without level_index, because
// sig_status_level returns only 0 to 4.
const char *const VERDICTS[5] = {
    N_("Intact, signed by a trusted signer"),
    N_("Intact, but the signer is not trusted"),
    N_("Could not be verified"),
    N_("Intact, but the document was changed after signing"),
    N_("The signed content was altered"),
};

/* The certificate's status by CertStatus 1..7. */
const char *const CERT_TEXTS[8] = {
    nullptr,
    N_("Self-signed certificate."),
    N_("The certificate's issuer is not among the trusted certificates."),
    N_("The certificate has expired, and no valid timestamp proves the signature was made "
       "before."),
    N_("The signature contains no certificate."),
    N_("The certificate could not be checked."),
    N_("The certificate was revoked, and no timestamp proves the signature was made before."),
    N_("The certificate is not meant for signing."),
};

/* Why a signature is not verifiable, by SigUnverifiedReason 1..5. */
const char *const UNVERIFIED_TEXTS[6] = {
    nullptr,
    N_("The signature could not be read: it is damaged or in a form this app does not know."),
    N_("The signed byte ranges leave part of the document's revision uncovered."),
    N_("The signature is declared detached but carries the signed data inside it."),
    N_("The signature uses an algorithm that this system does not support."),
    N_("The signature value does not match the signer's certificate."),
};

// Keeps an arbitrary number inside the five-entry tables: 3 stays 3, while -1 or 7 becomes 0.
int32_t level_index(int32_t level)
{
    return level >= SIG_LEVEL_TRUSTED && level <= SIG_LEVEL_ALTERED ? level : SIG_LEVEL_TRUSTED;
}

// The line copies the text into its own string, so callers may pass a buffer on their stack.
void add(SigRowText &row, SigLineKind kind, const char *text)
{
    row.lines.push_back({kind, text});
}

void add_detail(SigRowText &row, const char *text)
{
    add(row, SIG_LINE_DETAIL, text);
}

// Both limits are tested before the table is indexed: entry 0 is null and a reason above
// SIG_REASON_VALUE has no entry. An unknown reason adds nothing, which leaves the verdict sentence
// to stand alone.
void add_unverified_reason(SigRowText &row, const SignatureResult *r)
{
    if (row.level == SIG_LEVEL_UNVERIFIABLE && r->unverified_reason > SIG_REASON_NONE &&
        r->unverified_reason <= SIG_REASON_VALUE)
        add_detail(row, _(UNVERIFIED_TEXTS[r->unverified_reason]));
}

// At the changed level the verdict sentence speaks only of the change, so a certificate problem
// has to be told here. The EU list line does not look at the level at all, only at the
// certificate.
void add_certificate_status(SigRowText &row, const SignatureResult *r)
{
    if ((row.level == SIG_LEVEL_UNTRUSTED || row.level == SIG_LEVEL_CHANGED) &&
        r->cert_status >= CERT_SELF_SIGNED && r->cert_status <= CERT_BAD_KEY_USAGE)
        add_detail(row, _(CERT_TEXTS[r->cert_status]));
    if (r->cert_status == CERT_OK && r->trust_class == TRUST_CLASS_EU_LIST)
        add_detail(row, _("The certificate authority is on the EU trusted list built into this "
                          "app."));
}

// The two tests that return early are the ones that give SIG_LEVEL_CHANGED in sig_status_level;
// keep them in step. Because they return, the sentences on allowed changes never stand beside
// them.
void add_changes(SigRowText &row, const SignatureResult *r)
{
    if (row.level == SIG_LEVEL_UNVERIFIABLE || row.level == SIG_LEVEL_ALTERED)
        return;
    if (r->disallowed_changes) {
        char text[CHANGE_SIZE];
        text_format_capped(text, sizeof text,
                           _("Changed after signing in a way the signature does not allow: %s."),
                           r->change_text);
        add_detail(row, text);
        return;
    }
    if (r->incremental_change && !r->changes_analyzed) {
        add_detail(row, _("Content was added after this signature, and the app could not tell "
                          "what it is."));
        return;
    }
    if (r->annotation_changes > 0)
        add_detail(row, _("Annotations were added or changed after signing. They are allowed, "
                          "but they can cover the signed text: check them."));
    // change_count includes the annotation changes: 3 changes with 2 on annotations leave 1 of
    // another kind, so both sentences appear, while 2 and 2 give only the annotation sentence.
    if (r->change_count > r->annotation_changes)
        add_detail(row, _("Other allowed additions after signing (another signature, a "
                          "filled-in form, revocation evidence)."));
    // With any change counted, the sentences above already tell of additions, so this one is kept
    // for appended data without a counted change.
    if (r->change_count == 0 && r->data_appended)
        add_detail(row, _("Data was appended to the file after signing, with no effect on the "
                          "content."));
}

// A proven time wins, and the declared one is then not shown at all. Zero or less counts as
// absent; with both absent no line is added.
void add_dates(SigRowText &row, const SignatureResult *r)
{
    if (r->proof_time > 0) {
        std::string date = sig_format_date(r->proof_time, SIG_DATE_TIME_FORMAT);
        char text[PROOF_SIZE];
        if (r->tsa_name[0])
            text_format_capped(text, sizeof text,
                               _("Signed no later than %s (proven by a timestamp from %s)"),
                               date.c_str(), r->tsa_name);
        else
            text_format_capped(text, sizeof text,
                               _("Signed no later than %s (proven by a document timestamp)"),
                               date.c_str());
        add_detail(row, text);
        if (r->verified_at_proof)
            add_detail(row, _("The certificate has expired since, but was valid at that date."));
    } else if (r->declared_time > 0) {
        char text[DECLARED_SIZE];
        text_format_capped(text, sizeof text,
                           _("Signed on %s (date declared by the signer, not proven)"),
                           sig_format_date(r->declared_time, SIG_DATE_TIME_FORMAT).c_str());
        add_detail(row, text);
    }
}

/* "Not revoked" only when the document's evidence was examined: a chain too
 * short to have anything below its anchor comes back good without a source,
 * and is shown as not checked. */
void add_revocation(SigRowText &row, const SignatureResult *r)
{
    char text[REVOKED_SIZE];
    switch (r->revocation_state) {
    case REVOCATION_GOOD:
        if (r->revocation_source == REVOCATION_SOURCE_EMBEDDED) {
            add_detail(row, _("Not revoked, according to the evidence included in the document."));
            return;
        }
        break;
    case REVOCATION_REVOKED_LATER:
        text_format_capped(text, sizeof text,
                           _("The certificate was revoked on %s, after the proven signing date."),
                           sig_format_date(r->revocation_time, SIG_DATE_TIME_FORMAT).c_str());
        add_detail(row, text);
        return;
    case REVOCATION_REVOKED:
        text_format_capped(text, sizeof text, _("The certificate was revoked on %s."),
                           sig_format_date(r->revocation_time, SIG_DATE_TIME_FORMAT).c_str());
        add_detail(row, text);
        return;
    default:
        break;
    }
    // Reached by a good state without embedded evidence and by states the switch does not name. A
    // certificate whose status is not CERT_OK gets no line here.
    if (r->cert_status == CERT_OK)
        add_detail(row, _("Revocation not checked: the document carries no revocation "
                          "evidence."));
}

} // namespace

// The extern declaration in the header gives this array external linkage; a const array defined
// without it would be local to this source file.
const char *const SIG_STATUS_CLASSES[5] = {
    "sig-trusted", "sig-untrusted", "sig-unverifiable", "sig-changed", "sig-altered",
};

// The order of the tests is the ranking: altered or unverifiable settles the level before changes
// count, and changes before trust. A SIG_OK verdict with incremental_change set and
// changes_analyzed clear therefore gives level 3, not 0. A verdict that is none of the three named
// falls to untrusted.
SigStatusLevel sig_status_level(const SignatureResult *r)
{
    if (r->verdict == SIG_ALTERED)
        return SIG_LEVEL_ALTERED;
    if (r->verdict == SIG_UNVERIFIABLE)
        return SIG_LEVEL_UNVERIFIABLE;
    if (r->disallowed_changes || (r->incremental_change && !r->changes_analyzed))
        return SIG_LEVEL_CHANGED;
    return r->verdict == SIG_OK ? SIG_LEVEL_TRUSTED : SIG_LEVEL_UNTRUSTED;
}

const char *sig_status_title(int32_t level)
{
    return _(TITLES[level_index(level)]);
}

const char *sig_status_class(int32_t level)
{
    return SIG_STATUS_CLASSES[level_index(level)];
}

// Comparing works because the enum's numbers rise with severity: levels 1, 3 and 0 give 3. Null
// results or a count of 0 give the trusted level, so callers must tell "no signatures" apart
// themselves.
SigStatusLevel sig_worst_level(const SignatureResult *results, int32_t count)
{
    SigStatusLevel worst = SIG_LEVEL_TRUSTED;
    for (int32_t i = 0; results && i < count; i++) {
        SigStatusLevel level = sig_status_level(&results[i]);
        if (level > worst)
            worst = level;
    }
    return worst;
}

// Two records at levels 0 and 1 give "2 signatures - Signed, not trusted". A count of 0 takes the
// numbered form too.
std::string sig_button_label(const SignatureResult *results, int32_t count)
{
    const char *title = sig_status_title(sig_worst_level(results, count));
    if (count == 1)
        return title;
    char text[LABEL_SIZE];
    text_format_capped(text, sizeof text, _("%d signatures - %s"), (int)count, title);
    return text;
}

// GLib returns null for a time outside the years 1 to 9999 and for a format it can't apply; both
// end as "?". The returned string is a copy, made before the GLib text is freed.
std::string sig_format_date(int64_t unix_seconds, const char *format)
{
    g_autoptr(GDateTime) date = g_date_time_new_from_unix_local(unix_seconds);
    g_autofree char *text = date ? g_date_time_format(date, format) : nullptr;
    return text ? text : "?";
}

// The calls fix the order of the lines, and row.level must be set before the helpers run because
// they read it.
SigRowText sig_row_text(const SignatureResult *r)
{
    SigRowText row;
    row.level = sig_status_level(r);
    // Empty names fall through to the next choice, so the heading always has text.
    row.heading = r->signer_cn[0]    ? r->signer_cn
                  : r->field_name[0] ? r->field_name
                                     : _("Unknown signer");
    // The dash appears only between two present parts: "Org" and "DE" give "Org - DE", "DE" alone
    // gives "DE".
    if (r->signer_org[0] || r->signer_country[0]) {
        char text[ORG_SIZE];
        text_format_capped(text, sizeof text, "%s%s%s", r->signer_org,
                           r->signer_org[0] && r->signer_country[0] ? " - " : "",
                           r->signer_country);
        add_detail(row, text);
    }
    add(row, SIG_LINE_SENTENCE, _(VERDICTS[row.level]));
    add_unverified_reason(row, r);
    add_certificate_status(row, r);
    add_changes(row, r);
    add_dates(row, r);
    add_revocation(row, r);
    row.end = SIG_ROW_END_NONE;
    // Page 0 is a page like the others; only a negative number leaves the row without an ending.
    if (r->page >= 0) {
        if (r->visible) {
            row.end = SIG_ROW_END_SHOW_BUTTON;
        } else {
            row.end = SIG_ROW_END_INVISIBLE;
            add_detail(row, _("Invisible signature"));
        }
    }
    return row;
}

const char *sig_offline_note(void)
{
    return _("The app never goes online: revocation is checked only with the evidence the "
             "document carries. Without a timestamp, signing dates are declared by the signer.");
}

std::string sig_list_note(const TrustListInfo *info, int64_t now)
{
    if (!info || info->generated == 0)
        return {};
    char text[NOTE_SIZE];
    text_format_capped(text, sizeof text, _("EU trusted list built into this version: %s."),
                       sig_format_date(info->generated, SIG_DATE_FORMAT).c_str());
    // An age of 179 days returns the first sentence alone; 180 goes on to add the second.
    if (trust_list_info_age_days(info, now) < SIG_LIST_OLD_DAYS)
        return text;
    // A second buffer is needed because text is itself an argument of the formatting and must not
    // be overwritten while it is read.
    char whole[NOTE_SIZE];
    text_format_capped(whole, sizeof whole, "%s %s", text,
                       _("It is more than six months old, so recent changes to the national "
                         "lists are not reflected. Install a newer version of the app."));
    return whole;
}
