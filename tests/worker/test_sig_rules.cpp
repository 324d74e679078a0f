/* The classification of changed objects and the permission rules, as tables
 * over plain records. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "worker/sig_validation/change_rules.h"

namespace {

// Left at its defaults; the row with the filled text field expects it to restrict nothing. The
// locks live at namespace scope because rows store their address in the facts, and the pointer has
// to stay valid until the classification runs.
const FieldLock NO_LOCK;
// An Include lock closes the listed fields, so filling "Name" is not allowed under it.
const FieldLock LOCK_NAME_INCLUDED = {LOCK_INCLUDE, {"Name"}};
// An Exclude lock closes the fields that are not listed: "Name" may still be filled, while "City"
// is refused as locked.
const FieldLock LOCK_NAME_EXCLUDED = {LOCK_EXCLUDE, {"Name"}};
// Closes fields without regard to their names, so the list can stay empty. A signature field
// signed later is exempt: "Firma2" under this lock still counts as CHANGE_SIGNATURE.
const FieldLock LOCK_EVERYTHING = {LOCK_ALL, {}};

// Starting point for the rows: an object present and reachable in both revisions, with no
// particular role. A row then switches on the marks it is about, and what it does not mention
// keeps its default.
ChangeFacts both_versions()
{
    ChangeFacts f;
    f.object = 42;
    f.has_old = f.has_new = true;
    // Reachability in the new revision matters for the verdict. An object that this revision no
    // longer reaches and that has no role is classed as unused, so without this mark a row that
    // expects "object without a recognised role" would give CHANGE_UNUSED instead.
    f.old_roles.reachable = f.new_roles.reachable = true;
    return f;
}

ChangeFacts added()
{
    ChangeFacts f = both_versions();
    f.has_old = false;
    f.old_roles = RoleMarks();
    return f;
}

ChangeFacts removed()
{
    ChangeFacts f = both_versions();
    f.has_new = false;
    // Clearing the new roles also clears reachability: a removed object without an old role comes
    // out as CHANGE_UNUSED, while an added one without a role is CHANGE_NOT_ALLOWED. Old roles
    // that a row sets afterwards still count, as for removed page content, which is refused.
    f.new_roles = RoleMarks();
    return f;
}

struct Row {
    const char *name;
    // A builder, so each row can start from one of the three helpers and change a few fields. It
    // runs inside the test and not while the table is initialised at program start.
    std::function<ChangeFacts()> facts;
    // For a list of changed keys the kind is that of the worst key: /Metadata alone gives
    // CHANGE_METADATA, but /Metadata with /OpenAction gives CHANGE_NOT_ALLOWED, and /DSS with
    // /AcroForm gives CHANGE_FORM_FILL.
    int kind;
    // Compared whole, with the keys in the order in which the facts list them, so {"Fields", "DR"}
    // must read "/Fields, /DR". A reason in brackets follows where a lock or a shared appearance
    // caused the refusal.
    std::string text;
};

// Several rows set more than one mark to pin down which test comes first. The signature's own
// value is refused even when it is also the catalog; a new object marked both dss and form is
// validation evidence; an object of type Sig under form is another signature, not form material.
// An old dss or names_ap mark does not help an object that is still present but lacks the mark in
// the new revision: it has no recognised role. Once the object is removed, the old dss mark is
// enough.
const Row ROWS[] = {
    {"own signature value, whatever else it is",
     [] { auto f = both_versions(); f.is_signature_value = true; f.new_roles.catalog = true; f.type = "Sig"; return f; },
     CHANGE_NOT_ALLOWED, "this signature's data (reason, date, location...) were changed after signing"},
    {"catalog: metadata only",
     [] { auto f = both_versions(); f.new_roles.catalog = true; f.changed_keys = {"Metadata"}; return f; },
     CHANGE_METADATA, "catalog: /Metadata"},
    {"catalog: metadata and open action",
     [] { auto f = both_versions(); f.old_roles.catalog = true; f.changed_keys = {"Metadata", "OpenAction"}; return f; },
     CHANGE_NOT_ALLOWED, "catalog: /Metadata, /OpenAction"},
    {"catalog: DSS and AcroForm",
     [] { auto f = both_versions(); f.new_roles.catalog = true; f.changed_keys = {"DSS", "AcroForm"}; return f; },
     CHANGE_FORM_FILL, "catalog: /DSS, /AcroForm"},
    {"catalog: Names whose AP alone changed",
     [] { auto f = both_versions(); f.new_roles.catalog = true; f.changed_keys = {"Names"}; f.names_changed_keys = {"AP"}; return f; },
     CHANGE_ANNOTATION, "catalog: /Names"},
    {"catalog: Names with JavaScript",
     [] { auto f = both_versions(); f.new_roles.catalog = true; f.changed_keys = {"Names"}; f.names_changed_keys = {"AP", "JavaScript"}; return f; },
     CHANGE_NOT_ALLOWED, "catalog: /Names"},
    {"catalog: nothing changed",
     [] { auto f = both_versions(); f.new_roles.catalog = true; return f; },
     CHANGE_PADES_EXTENSION, "catalog: "},
    {"name dictionary: AP",
     [] { auto f = both_versions(); f.new_roles.names = true; f.changed_keys = {"AP"}; return f; },
     CHANGE_ANNOTATION, "name tree (/Names): /AP"},
    {"name dictionary: Dests",
     [] { auto f = both_versions(); f.old_roles.names = true; f.changed_keys = {"Dests"}; return f; },
     CHANGE_NOT_ALLOWED, "name tree (/Names): /Dests"},
    {"page: annotations only",
     [] { auto f = both_versions(); f.new_roles.pages = true; f.changed_keys = {"Annots"}; f.page_annots_kind = CHANGE_ANNOTATION; return f; },
     CHANGE_ANNOTATION, "page changed: /Annots"},
    {"page: media box",
     [] { auto f = both_versions(); f.new_roles.pages = true; f.changed_keys = {"MediaBox"}; return f; },
     CHANGE_NOT_ALLOWED, "page changed: /MediaBox"},
    {"page: added",
     [] { auto f = added(); f.new_roles.pages = true; f.changed_keys = {"Type"}; f.page_annots_kind = CHANGE_PADES_EXTENSION; return f; },
     CHANGE_NOT_ALLOWED, "page added"},
    {"page tree node",
     [] { auto f = both_versions(); f.old_roles.tree_nodes = true; return f; },
     CHANGE_NOT_ALLOWED, "page tree: pages added, removed or reordered"},
    {"page content removed",
     [] { auto f = removed(); f.old_roles.page_content = true; return f; },
     CHANGE_NOT_ALLOWED, "page content or resources (object removed)"},
    {"annotation array",
     [] { auto f = both_versions(); f.new_roles.annots_arrays = true; f.array_kind = CHANGE_FORM_FILL; return f; },
     CHANGE_FORM_FILL, "a page's list of annotations"},
    {"DSS object, new",
     [] { auto f = added(); f.new_roles.dss = true; f.new_roles.form = true; return f; },
     CHANGE_PADES_EXTENSION, "long-term validation evidence (/DSS)"},
    {"DSS only in the old revision, still present: not DSS",
     [] { auto f = both_versions(); f.old_roles.dss = true; return f; },
     CHANGE_NOT_ALLOWED, "object without a recognised role (changed)"},
    {"DSS only in the old revision, removed",
     [] { auto f = removed(); f.old_roles.dss = true; return f; },
     CHANGE_PADES_EXTENSION, "long-term validation evidence (/DSS)"},
    {"document timestamp value",
     [] { auto f = added(); f.type = "DocTimeStamp"; f.new_roles.form = true; return f; },
     CHANGE_PADES_EXTENSION, "document timestamp"},
    {"another signature value",
     [] { auto f = added(); f.type = "Sig"; f.new_roles.form = true; return f; },
     CHANGE_SIGNATURE, "another signature"},
    {"AcroForm: fields gained a document timestamp",
     [] { auto f = both_versions(); f.new_roles.acroform = true; f.changed_keys = {"Fields"}; f.fields_only_doc_timestamps = true; return f; },
     CHANGE_PADES_EXTENSION, "form (/AcroForm): /Fields"},
    {"AcroForm: fields gained an ordinary field",
     [] { auto f = both_versions(); f.new_roles.acroform = true; f.changed_keys = {"Fields"}; return f; },
     CHANGE_FORM_FILL, "form (/AcroForm): /Fields"},
    {"AcroForm: DR with a document timestamp is a form change",
     [] { auto f = both_versions(); f.new_roles.acroform = true; f.changed_keys = {"Fields", "DR"}; f.fields_only_doc_timestamps = true; return f; },
     CHANGE_FORM_FILL, "form (/AcroForm): /Fields, /DR"},
    {"AcroForm: XFA",
     [] { auto f = both_versions(); f.new_roles.acroform = true; f.changed_keys = {"XFA"}; return f; },
     CHANGE_NOT_ALLOWED, "form (/AcroForm): /XFA"},
    {"AcroForm: added, no key list",
     [] { auto f = added(); f.new_roles.acroform = true; f.changed_keys = {"Fields"}; return f; },
     CHANGE_NOT_ALLOWED, "form (/AcroForm): "},
    {"form material without a field type",
     [] { auto f = added(); f.new_roles.form = true; return f; },
     CHANGE_FORM_FILL, "form field appearance or resources (object added)"},
    {"new signature field",
     [] { auto f = added(); f.new_roles.form = true; f.field_type = "Sig"; f.field_name = "Firma2"; return f; },
     CHANGE_SIGNATURE, "signature field added \"Firma2\""},
    {"new document timestamp field",
     [] { auto f = added(); f.new_roles.form = true; f.field_type = "Sig"; f.field_name = "TS"; f.own_value_doc_timestamp = true; return f; },
     CHANGE_PADES_EXTENSION, "signature field added \"TS\""},
    {"new text field",
     [] { auto f = added(); f.new_roles.form = true; f.field_type = "Tx"; f.field_name = "Extra"; return f; },
     CHANGE_NOT_ALLOWED, "form field added \"Extra\""},
    {"removed field",
     [] { auto f = removed(); f.old_roles.form = true; f.field_type = "Tx"; f.field_name = "Name"; return f; },
     CHANGE_NOT_ALLOWED, "form field removed \"Name\""},
    {"filled text field",
     [] { auto f = both_versions(); f.new_roles.form = true; f.field_type = "Tx"; f.field_name = "Name"; f.changed_keys = {"V", "AP"}; f.lock = &NO_LOCK; return f; },
     CHANGE_FORM_FILL, "field \"Name\": /V, /AP"},
    {"filled field listed in an Include lock",
     [] { auto f = both_versions(); f.new_roles.form = true; f.field_type = "Tx"; f.field_name = "Name"; f.changed_keys = {"V", "AP"}; f.lock = &LOCK_NAME_INCLUDED; return f; },
     CHANGE_NOT_ALLOWED, "field \"Name\": /V, /AP (field locked by this signature)"},
    {"filled field listed in an Exclude lock",
     [] { auto f = both_versions(); f.new_roles.form = true; f.field_type = "Tx"; f.field_name = "Name"; f.changed_keys = {"V"}; f.lock = &LOCK_NAME_EXCLUDED; return f; },
     CHANGE_FORM_FILL, "field \"Name\": /V"},
    {"filled field, other name, Exclude lock",
     [] { auto f = both_versions(); f.new_roles.form = true; f.field_type = "Ch"; f.field_name = "City"; f.changed_keys = {"V"}; f.lock = &LOCK_NAME_EXCLUDED; return f; },
     CHANGE_NOT_ALLOWED, "field \"City\": /V (field locked by this signature)"},
    {"filled field under an All lock",
     [] { auto f = both_versions(); f.old_roles.form = true; f.field_type = "Btn"; f.field_name = "Ok"; f.changed_keys = {"AS"}; f.lock = &LOCK_EVERYTHING; return f; },
     CHANGE_NOT_ALLOWED, "field \"Ok\": /AS (field locked by this signature)"},
    {"signature field signed later, even when locked",
     [] { auto f = both_versions(); f.new_roles.form = true; f.field_type = "Sig"; f.field_name = "Firma2"; f.changed_keys = {"V", "AP"}; f.lock = &LOCK_EVERYTHING; return f; },
     CHANGE_SIGNATURE, "field \"Firma2\": /V, /AP"},
    {"signature field signed and locked in the revision that signs it",
     [] { auto f = both_versions(); f.old_roles.form = true; f.field_type = "Sig"; f.field_name = "Sig1"; f.changed_keys = {"F", "AP", "V"}; f.signed_in_its_revision = true; f.flags_only_gained_lock = true; return f; },
     CHANGE_SIGNATURE, "field \"Sig1\": /F, /AP, /V"},
    {"signature field signed, and locked by a later revision",
     [] { auto f = both_versions(); f.old_roles.form = true; f.field_type = "Sig"; f.field_name = "Sig1"; f.changed_keys = {"F", "AP", "V"}; f.flags_only_gained_lock = true; return f; },
     CHANGE_NOT_ALLOWED, "field \"Sig1\": /F, /AP, /V"},
    {"signature field signed and hidden in the revision that signs it",
     [] { auto f = both_versions(); f.old_roles.form = true; f.field_type = "Sig"; f.field_name = "Sig1"; f.changed_keys = {"F", "AP", "V"}; f.signed_in_its_revision = true; return f; },
     CHANGE_NOT_ALLOWED, "field \"Sig1\": /F, /AP, /V"},
    {"signature field signed and moved in the revision that signs it",
     [] { auto f = both_versions(); f.old_roles.form = true; f.field_type = "Sig"; f.field_name = "Sig1"; f.changed_keys = {"F", "V", "Rect"}; f.signed_in_its_revision = true; f.flags_only_gained_lock = true; return f; },
     CHANGE_NOT_ALLOWED, "field \"Sig1\": /F, /V, /Rect"},
    {"text field locked along with a signature",
     [] { auto f = both_versions(); f.old_roles.form = true; f.field_type = "Tx"; f.field_name = "Name"; f.changed_keys = {"F", "Ff"}; f.signed_in_its_revision = true; f.flags_only_gained_lock = true; return f; },
     CHANGE_NOT_ALLOWED, "field \"Name\": /F, /Ff"},
    {"signature field signed over an appearance also used outside the form",
     [] { auto f = both_versions(); f.old_roles.form = true; f.field_type = "Sig"; f.field_name = "Sig1"; f.changed_keys = {"AP", "V"}; f.shared_appearance_replaced = true; return f; },
     CHANGE_NOT_ALLOWED, "field \"Sig1\": /AP, /V (replaced an appearance also used outside the form)"},
    {"text field filled over an appearance also used outside the form",
     [] { auto f = both_versions(); f.new_roles.form = true; f.field_type = "Tx"; f.field_name = "Name"; f.changed_keys = {"V", "AP"}; f.shared_appearance_replaced = true; return f; },
     CHANGE_NOT_ALLOWED, "field \"Name\": /V, /AP (replaced an appearance also used outside the form)"},
    {"field whose flags changed",
     [] { auto f = both_versions(); f.new_roles.form = true; f.field_type = "Tx"; f.field_name = "Name"; f.changed_keys = {"V", "Ff"}; return f; },
     CHANGE_NOT_ALLOWED, "field \"Name\": /V, /Ff"},
    {"named appearance",
     [] { auto f = added(); f.new_roles.names_ap = true; return f; },
     CHANGE_ANNOTATION, "named appearance for annotations (/Names /AP)"},
    {"named appearance only in the old revision, still present",
     [] { auto f = both_versions(); f.old_roles.names_ap = true; return f; },
     CHANGE_NOT_ALLOWED, "object without a recognised role (changed)"},
    {"new ink annotation",
     [] { auto f = added(); f.new_roles.other_annots = true; f.subtype = "Ink"; return f; },
     CHANGE_ANNOTATION, "annotation /Ink added"},
    {"annotation appearance",
     [] { auto f = both_versions(); f.old_roles.other_annots = true; return f; },
     CHANGE_ANNOTATION, "an annotation's appearance"},
    {"Info dictionary",
     [] { auto f = both_versions(); f.new_roles.info_or_metadata = true; return f; },
     CHANGE_METADATA, "document metadata"},
    {"reachable without a role",
     [] { auto f = added(); return f; },
     CHANGE_NOT_ALLOWED, "object without a recognised role (added)"},
    {"referenced from nowhere now",
     [] { auto f = both_versions(); f.new_roles.reachable = false; return f; },
     CHANGE_UNUSED, "unused object changed"},
    {"removed and unused",
     [] { auto f = removed(); return f; },
     CHANGE_UNUSED, "unused object removed"},
};

TEST(SigRules, ClassificationTable)
{
    for (const Row &r : ROWS) {
        ChangeFacts f = r.facts();
        ChangeEntry e = mdp_classify_facts(f);
        EXPECT_EQ(e.object, 42) << r.name;
        EXPECT_EQ(e.kind, r.kind) << r.name;
        EXPECT_EQ(e.text, r.text) << r.name;
    }
}

TEST(SigRules, ArrayKinds)
{
    // Going by the rows below, the first flag sets a document timestamp apart from an ordinary
    // signature widget, the second a form widget from another annotation, and the third a
    // signature widget from a text widget.
    const UnmatchedElement timestamp = {true, true, true};
    const UnmatchedElement sig_widget = {false, true, true};
    const UnmatchedElement text_widget = {false, true, false};
    const UnmatchedElement annotation = {false, false, false};
    // The furthest-reaching element decides, in the order timestamp, signature, form fill,
    // annotation. A timestamp with a signature widget gives CHANGE_SIGNATURE; a signature widget
    // with a text widget gives CHANGE_FORM_FILL. The empty list stands apart: it gives
    // CHANGE_SIGNATURE, one step above timestamps alone.
    struct {
        std::vector<UnmatchedElement> unmatched;
        int kind;
    } rows[] = {
        {{timestamp}, CHANGE_PADES_EXTENSION},
        {{timestamp, timestamp}, CHANGE_PADES_EXTENSION},
        {{timestamp, sig_widget}, CHANGE_SIGNATURE},
        {{sig_widget}, CHANGE_SIGNATURE},
        {{sig_widget, text_widget}, CHANGE_FORM_FILL},
        {{text_widget, annotation}, CHANGE_ANNOTATION},
        {{annotation}, CHANGE_ANNOTATION},
        {{}, CHANGE_SIGNATURE},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
        EXPECT_EQ(mdp_array_kind(rows[i].unmatched), rows[i].kind) << "row " << i;
    // An empty list does not pass as "only timestamps", although no element contradicts it. This
    // agrees with the empty row above, which expects CHANGE_SIGNATURE and not
    // CHANGE_PADES_EXTENSION, a kind allowed even at level 1.
    EXPECT_FALSE(mdp_only_doc_timestamps({}));
}

TEST(SigRules, PermissionTable)
{
    /* allowed[kind][level] for levels 0 (no DocMDP), 1, 2, 3 */
    const bool allowed[8][4] = {
        {true, true, true, true},     /* PAdES extension */
        {true, false, true, true},    /* signature */
        {true, false, true, true},    /* form fill */
        {true, false, false, true},   /* annotation */
        {true, false, false, false},  /* metadata */
        {true, true, true, true},     /* unused */
        {false, false, false, false}, /* not allowed */
        {false, false, false, false}, /* out of range */
    };
    // The row index is the numeric value of the kind and the column is the level, so a new or
    // reordered kind has to move its row too. Annotation is row 3: refused at level 2, allowed at
    // level 3, and a failure there prints as "3@2". Level 0 lets kinds 0 to 5 through, and
    // metadata is accepted at that level alone.
    for (int kind = 0; kind < 8; kind++)
        for (int level = 0; level < 4; level++)
            EXPECT_EQ(mdp_change_allowed(kind, level), allowed[kind][level]) << kind << "@" << level;
    EXPECT_FALSE(mdp_change_allowed(-1, 0));
}

TEST(SigRules, KeysNamesAndLabels)
{
    // An empty list gives an empty string without a slash, which is why an expected sentence in
    // the table can end in "catalog: ".
    EXPECT_EQ(mdp_join_keys({}), "");
    EXPECT_EQ(mdp_join_keys({"AcroForm", "Metadata"}), "/AcroForm, /Metadata");
    // The second list is the set of permitted names. Having nothing to check passes here, unlike
    // in mdp_only_doc_timestamps, where an empty list fails.
    EXPECT_TRUE(mdp_all_names_in({}, {}));
    EXPECT_FALSE(mdp_all_names_in({"V"}, {}));
    EXPECT_TRUE(mdp_all_names_in({"V", "AP"}, {"AP", "V", "I"}));
    // Order and unused permitted names make no difference in the line above; here the single
    // outsider "Ff" fails the whole list.
    EXPECT_FALSE(mdp_all_names_in({"V", "Ff"}, {"AP", "V"}));
    // /Metadata outranks both /AcroForm and /Extensions, so it gives the whole list its kind
    // wherever it stands.
    EXPECT_EQ(mdp_catalog_kind({"Extensions", "Metadata", "AcroForm"}, true), CHANGE_METADATA);
    EXPECT_EQ(mdp_catalog_kind({"Names", "AcroForm"}, true), CHANGE_ANNOTATION);
    EXPECT_EQ(mdp_catalog_kind({"Version", "Extensions"}, true, true), CHANGE_PADES_EXTENSION);
    // Differs from the line above in the last argument alone, which decides whether /Version with
    // /Extensions is acceptable. It excuses no unrelated key: /Lang next to /Version is refused
    // even when the argument is true.
    EXPECT_EQ(mdp_catalog_kind({"Version", "Extensions"}, true, false), CHANGE_NOT_ALLOWED);
    EXPECT_EQ(mdp_catalog_kind({"Version", "Lang"}, true, true), CHANGE_NOT_ALLOWED);

    // Listed by numeric kind in the same order as the rows of the permission table, so the two
    // must be changed together when a kind is added.
    const char *labels[] = {"estensione PAdES", "firma", "compilazione modulo", "annotazione",
                            "metadati", "non usato", "NON CONSENTITA"};
    for (int kind = 0; kind < 7; kind++)
        EXPECT_STREQ(change_kind_name(kind), labels[kind]);
    // A number past the last kind yields a printable "?", so a caller can put the result into a
    // sentence without checking the range first.
    EXPECT_STREQ(change_kind_name(7), "?");
}

} // namespace
