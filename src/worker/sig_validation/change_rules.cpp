/*
 * Turns the facts gathered about one changed object into a kind of change and a translated text,
 * and decides which kinds a certification level tolerates. mdp_classify_facts tries the object's
 * roles in a fixed order and the first match settles the entry; form objects pass through
 * classify_field and then two checks that can only turn a permitted change into a refused one. The
 * array and catalog rules reduce several differences to a single kind. No state is kept between
 * calls, so a result depends only on its arguments.
 */
#include "worker/sig_validation/change_rules.h"

#include <algorithm>

#include "common/text.h"

namespace {

// F and Ff are left out on purpose: a flag change passes only through the signing rules in
// classify_field, and otherwise makes the field change refused.
const std::vector<std::string> FIELD_VALUE_KEYS = {"V", "I", "RV", "AS", "AP", "MK", "Kids"};
/* What signing a field may change on it: its value keys and its lock flags. */
const std::vector<std::string> SIGNING_KEYS = {"V", "I", "RV", "AS", "AP", "MK", "Kids", "F", "Ff"};
// One changed key outside this list keeps a form dictionary change at CHANGE_NOT_ALLOWED.
const std::vector<std::string> FORM_DICT_KEYS = {"Fields", "SigFlags", "DR", "DA", "NeedAppearances"};
// A subset of FORM_DICT_KEYS: only a change confined to these two keys can count as the addition
// of document timestamps.
const std::vector<std::string> FORM_FIELD_LIST_KEYS = {"Fields", "SigFlags"};
const std::vector<std::string> ONLY_AP = {"AP"};
const std::vector<std::string> ONLY_ANNOTS = {"Annots"};

/* Rank of a kind when several catalog keys propose one; a higher rank wins. */
int kind_rank(int32_t kind)
{
    // Indexed by the ChangeKind value. Signature and form fill share rank 2, so neither displaces
    // the other. CHANGE_NOT_ALLOWED (6) lies outside the table and yields 0, the lowest rank, so a
    // caller has to deal with it before comparing ranks.
    static const int ranks[] = {1, 2, 2, 3, 4, 0};
    if (kind >= 0 && kind <= 5)
        return ranks[kind];
    return 0;
}

/* What happened to the object, in the texts' language. */
const char *verb_of(const ChangeFacts &f)
{
    if (!f.has_old)
        return _("added");
    if (!f.has_new)
        return _("removed");
    return _("changed");
}

/* The translated format filled with one or two texts. */
std::string formatted(const char *format, const std::string &first,
                      const std::string &second = std::string())
{
    // Formats with a single placeholder also come through here: printf ignores surplus arguments.
    // The return value is built as a std::string before g_autofree releases the buffer.
    g_autofree char *text = g_strdup_printf(format, first.c_str(), second.c_str());
    return text;
}

/* Adds a note in brackets to the entry's text. */
void add_note(ChangeEntry &e, const char *note)
{
    e.text += formatted(" (%s)", note);
}

std::string quoted(const std::string &name)
{
    return "\"" + name + "\"";
}

// Names are compared whole, so both sides must be fully qualified. With fields {"a"}, LOCK_INCLUDE
// locks "a" but not "a.b", while LOCK_EXCLUDE locks "a.b" and leaves "a" open; LOCK_EXCLUDE with
// an empty list locks every field.
bool field_locked(const FieldLock *lock, const std::string &name)
{
    if (!lock)
        return false;
    bool listed = std::find(lock->fields.begin(), lock->fields.end(), name) != lock->fields.end();
    switch (lock->action) {
    case LOCK_ALL:
        return true;
    case LOCK_INCLUDE:
        return listed;
    case LOCK_EXCLUDE:
        return !listed;
    default:
        return false;
    }
}

// Sets text and kind on every path. The order matters: untyped material first, then added or
// removed fields, then the two signing exceptions, then the general key test, and last the field
// lock, which only concerns value changes of fields that are not signatures.
void classify_field(const ChangeFacts &f, ChangeEntry &e)
{
    if (f.field_type.empty()) {
        e.text = formatted(_("form field appearance or resources (object %s)"), verb_of(f));
        e.kind = CHANGE_FORM_FILL;
        return;
    }
    if (!f.has_old) {
        if (f.field_type == "Sig") {
            e.text = formatted(_("signature field added %s"), quoted(f.field_name));
            // A new field already holding a document timestamp is accepted at every level; any
            // other new signature field, signed or blank, depends on the level in
            // mdp_change_allowed.
            e.kind = f.own_value_doc_timestamp ? CHANGE_PADES_EXTENSION : CHANGE_SIGNATURE;
        } else {
            e.text = formatted(_("form field added %s"), quoted(f.field_name));
            e.kind = CHANGE_NOT_ALLOWED;
        }
        return;
    }
    if (!f.has_new) {
        e.text = formatted(_("form field removed %s"), quoted(f.field_name));
        e.kind = CHANGE_NOT_ALLOWED;
        return;
    }
    e.text = formatted(_("field %s: %s"), quoted(f.field_name), mdp_join_keys(f.changed_keys));
    // Must come before the FIELD_VALUE_KEYS test: signing may set F and Ff, which that list lacks,
    // and the signed field itself would then be refused.
    if (f.signed_field_locked) {
        e.kind = CHANGE_SIGNATURE;
        return;
    }
    /* Signing applications lock the field in the revision that signs it. */
    if (f.field_type == "Sig" && f.signed_in_its_revision && f.flags_only_gained_lock &&
        mdp_all_names_in(f.changed_keys, SIGNING_KEYS)) {
        // For example, keys V and F with F going from 4 to 132 gain only 128 and pass. Had F lost
        // a bit, flags_only_gained_lock would be false and the next test would refuse the change
        // because of F.
        e.kind = CHANGE_SIGNATURE;
        return;
    }
    if (!mdp_all_names_in(f.changed_keys, FIELD_VALUE_KEYS)) {
        e.kind = CHANGE_NOT_ALLOWED;
        return;
    }
    if (f.field_type == "Sig") {
        e.kind = CHANGE_SIGNATURE;
        return;
    }
    e.kind = CHANGE_FORM_FILL;
    if (field_locked(f.lock, f.field_name)) {
        e.kind = CHANGE_NOT_ALLOWED;
        add_note(e, _("field locked by this signature"));
    }
}

/* A form object that the signed revision also reaches from outside the form
 * (a page, the catalog…): changing it changes more than the form. */
void shared_outside_form(const ChangeFacts &f, ChangeEntry &e)
{
    // Only the signed revision's roles count here. An entry already refused is left alone, so its
    // text never collects a second note.
    if (!f.old_roles.outside_form || e.kind == CHANGE_NOT_ALLOWED)
        return;
    e.kind = CHANGE_NOT_ALLOWED;
    add_note(e, _("also used outside the form"));
}

/* A form update that swaps out an appearance other parts of the document
 * still draw: what they show is no longer what the field shows. */
void shared_appearance_replaced(const ChangeFacts &f, ChangeEntry &e)
{
    if (!f.shared_appearance_replaced || e.kind == CHANGE_NOT_ALLOWED)
        return;
    e.kind = CHANGE_NOT_ALLOWED;
    add_note(e, _("replaced an appearance also used outside the form"));
}

} // namespace

// An empty list passes, so a caller that needs at least one changed key has to test for that
// itself.
bool mdp_all_names_in(const std::vector<std::string> &list, const std::vector<std::string> &names)
{
    for (const std::string &s : list)
        if (std::find(names.begin(), names.end(), s) == names.end())
            return false;
    return true;
}

std::string mdp_join_keys(const std::vector<std::string> &keys)
{
    std::string out;
    for (const std::string &k : keys) {
        if (!out.empty())
            out += ", ";
        out += "/" + k;
    }
    return out;
}

// Returns string literals, which must not be freed; unlike the entry texts they do not go through
// the translation lookup.
const char *change_kind_name(int32_t kind)
{
    switch (kind) {
    case CHANGE_PADES_EXTENSION:
        return "estensione PAdES";
    case CHANGE_SIGNATURE:
        return "firma";
    case CHANGE_FORM_FILL:
        return "compilazione modulo";
    case CHANGE_ANNOTATION:
        return "annotazione";
    case CHANGE_METADATA:
        return "metadati";
    case CHANGE_UNUSED:
        return "non usato";
    case CHANGE_NOT_ALLOWED:
        return "NON CONSENTITA";
    default:
        return "?";
    }
}

// DOCMDP_NONE accepts every kind except CHANGE_NOT_ALLOWED and unknown values, which are refused
// at all levels.
bool mdp_change_allowed(int32_t kind, int32_t level)
{
    switch (kind) {
    case CHANGE_PADES_EXTENSION:
    case CHANGE_UNUSED:
        return true;
    case CHANGE_SIGNATURE:
    case CHANGE_FORM_FILL:
        // The >= relies on levels being numbered by rising permission.
        return level == DOCMDP_NONE || level >= DOCMDP_FORM_FILL;
    case CHANGE_ANNOTATION:
        return level == DOCMDP_NONE || level == DOCMDP_ANNOTATE;
    case CHANGE_METADATA:
        return level == DOCMDP_NONE;
    default:
        return false;
    }
}

bool mdp_only_doc_timestamps(const std::vector<UnmatchedElement> &unmatched)
{
    // Without this test the loop would accept an empty list, and mdp_array_kind would report two
    // equal arrays as a PAdES extension.
    if (unmatched.empty())
        return false;
    for (const UnmatchedElement &u : unmatched)
        if (!u.doc_timestamp)
            return false;
    return true;
}

int32_t mdp_array_kind(const std::vector<UnmatchedElement> &unmatched)
{
    if (mdp_only_doc_timestamps(unmatched))
        return CHANGE_PADES_EXTENSION;
    // Stays true for an empty list, so arrays without differences give CHANGE_SIGNATURE, the
    // default that ChangeFacts uses too.
    bool all_signatures = true;
    // One element that is not a widget decides the result at once. A signature widget plus a text
    // field widget gives CHANGE_FORM_FILL; add a plain annotation and it becomes
    // CHANGE_ANNOTATION.
    for (const UnmatchedElement &u : unmatched) {
        if (!u.widget)
            return CHANGE_ANNOTATION;
        if (!u.signature_field)
            all_signatures = false;
    }
    return all_signatures ? CHANGE_SIGNATURE : CHANGE_FORM_FILL;
}

int32_t mdp_catalog_kind(const std::vector<std::string> &keys, bool names_only_ap,
                         bool version_raised)
{
    // Starts at the lowest rank and only rises: DSS with AcroForm ends as CHANGE_FORM_FILL (1,
    // then 2), and adding Metadata (4) makes it CHANGE_METADATA.
    int32_t kind = CHANGE_PADES_EXTENSION;
    for (const std::string &key : keys) {
        int32_t proposed;
        if (key == "DSS" || key == "Extensions" || (key == "Version" && version_raised))
            proposed = CHANGE_PADES_EXTENSION;
        else if (key == "AcroForm")
            proposed = CHANGE_FORM_FILL;
        else if (key == "Metadata")
            proposed = CHANGE_METADATA;
        else if (key == "Names")
            proposed = names_only_ap ? CHANGE_ANNOTATION : CHANGE_NOT_ALLOWED;
        else
            proposed = CHANGE_NOT_ALLOWED;
        // Has to return here: the refused kind ranks 0, so the comparison below would drop it.
        if (proposed == CHANGE_NOT_ALLOWED)
            return CHANGE_NOT_ALLOWED;
        if (kind_rank(proposed) > kind_rank(kind))
            kind = proposed;
    }
    return kind;
}

ChangeEntry mdp_classify_facts(const ChangeFacts &f)
{
    ChangeEntry e;
    e.object = f.object;
    // Refusal is the default, so a branch below that sets only the text refuses the change, as
    // those for the page tree and page content do.
    e.kind = CHANGE_NOT_ALLOWED;
    const RoleMarks &o = f.old_roles;
    const RoleMarks &n = f.new_roles;
    const bool both = f.has_old && f.has_new;
    const std::string verb = verb_of(f);

    // Tested first because the judged signature's own value may also have Type Sig, and would
    // otherwise be accepted further down as another signature.
    if (f.is_signature_value) {
        e.text = _("this signature's data (reason, date, location...) were changed after signing");
    } else if (o.catalog || n.catalog) {
        e.text = formatted(_("catalog: %s"), mdp_join_keys(f.changed_keys));
        e.kind = mdp_catalog_kind(f.changed_keys, mdp_all_names_in(f.names_changed_keys, ONLY_AP),
                                  f.version_raised_with_extensions);
    } else if (o.names || n.names) {
        e.text = formatted(_("name tree (/Names): %s"), mdp_join_keys(f.changed_keys));
        e.kind = mdp_all_names_in(f.changed_keys, ONLY_AP) ? CHANGE_ANNOTATION : CHANGE_NOT_ALLOWED;
    } else if (o.pages || n.pages) {
        e.text = formatted(_("page %s"), verb);
        if (both && !f.changed_keys.empty())
            e.text += ": " + mdp_join_keys(f.changed_keys);
        // An added or removed page stays refused. If only Annots changed, or no key did, the kind
        // comes from comparing the annotation arrays.
        if (both && mdp_all_names_in(f.changed_keys, ONLY_ANNOTS))
            e.kind = f.page_annots_kind;
    } else if (o.tree_nodes || n.tree_nodes) {
        e.text = _("page tree: pages added, removed or reordered");
    } else if (o.page_content || n.page_content) {
        e.text = formatted(_("page content or resources (object %s)"), verb);
    } else if (o.annots_arrays || n.annots_arrays) {
        e.text = _("a page's list of annotations");
        e.kind = f.array_kind;
    } else if (n.dss || (!f.has_new && o.dss)) {
        // The old role counts only when the object is gone. An object that was validation evidence
        // and now serves another purpose falls through to the later branches.
        e.text = _("long-term validation evidence (/DSS)");
        e.kind = CHANGE_PADES_EXTENSION;
    } else if (n.extensions || (!f.has_new && o.extensions)) {
        e.text = _("document extensions (/Extensions)");
        e.kind = CHANGE_PADES_EXTENSION;
        if (o.outside_extensions || n.outside_extensions) {
            add_note(e, _("also used elsewhere"));
            e.kind = CHANGE_NOT_ALLOWED;
        }
    } else if (f.type == "DocTimeStamp") {
        e.text = _("document timestamp");
        e.kind = CHANGE_PADES_EXTENSION;
    } else if (f.type == "Sig") {
        e.text = _("another signature");
        e.kind = CHANGE_SIGNATURE;
    } else if (o.acroform || n.acroform) {
        e.text = formatted(_("form (/AcroForm): %s"),
                           both ? mdp_join_keys(f.changed_keys) : std::string());
        if (both && mdp_all_names_in(f.changed_keys, FORM_DICT_KEYS)) {
            e.kind = CHANGE_FORM_FILL;
            // Fields and SigFlags alone, with only timestamps added, give CHANGE_PADES_EXTENSION;
            // if DA changed as well, the kind stays CHANGE_FORM_FILL.
            if (mdp_all_names_in(f.changed_keys, FORM_FIELD_LIST_KEYS) && f.fields_only_doc_timestamps)
                e.kind = CHANGE_PADES_EXTENSION;
        }
        shared_outside_form(f, e);
    } else if (n.form || o.form) {
        // classify_field has to run first: the two checks after it read the kind it chose and
        // append their notes to its text.
        classify_field(f, e);
        shared_outside_form(f, e);
        shared_appearance_replaced(f, e);
    } else if (n.names_ap || (!f.has_new && o.names_ap)) {
        e.text = _("named appearance for annotations (/Names /AP)");
        e.kind = CHANGE_ANNOTATION;
    } else if (n.other_annots || o.other_annots) {
        e.kind = CHANGE_ANNOTATION;
        if (!f.subtype.empty())
            e.text = formatted(_("annotation /%s %s"), f.subtype, verb);
        else
            e.text = _("an annotation's appearance");
    } else if (o.info_or_metadata || n.info_or_metadata) {
        e.text = _("document metadata");
        e.kind = CHANGE_METADATA;
    } else if (n.reachable) {
        e.text = formatted(_("object without a recognised role (%s)"), verb);
    } else {
        e.text = formatted(_("unused object %s"), verb);
        // Reached when nothing in the current document leads to the object, which includes a
        // removed object that had no recognised role. Such a change is accepted at every level.
        e.kind = CHANGE_UNUSED;
    }
    return e;
}
