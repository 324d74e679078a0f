/* Change analysis through the engine: prepared signature fields, incremental
 * updates after them, tails, DocMDP levels, field locks and damaged files. */
#include <gtest/gtest.h>

#include <glib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_sig_changes.h"
#include "worker/sig_validation/change_analysis.h"

namespace {

/* Opens path with the engine and analyses the fixture's signature field. */
ChangeAnalysis analyze(const std::string &path, int64_t signed_length)
{
    // Each call builds its own context with no lock callbacks, so it serves one thread, and
    // nothing the engine stores for one file carries over to the next analysis.
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (!ctx)
        throw std::runtime_error("no engine context");
    // fz_try is built on setjmp, and a plain local assigned inside it may lose its value when an
    // error jumps out. volatile keeps both pointers dependable across that jump.
    pdf_document *volatile doc = NULL;
    pdf_obj *volatile field = NULL;
    const char *cpath = path.c_str();
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, cpath);
        // This makes a reference to the signature field by object number, generation 0, without
        // loading the object. The reference is owned here and is dropped after the analysis.
        field = pdf_new_indirect(ctx, doc, SIGFIX_SIG_FIELD, 0);
    }
    fz_catch(ctx)
    {
        // The context goes before the throw, because nothing can release it once the exception
        // leaves. The message is therefore built from the path and not from the engine's error
        // text, which belongs to the context.
        fz_drop_context(ctx);
        throw std::runtime_error("cannot open " + path);
    }
    // The call stands outside fz_try, so the analysis has to catch engine errors itself and report
    // them through done and message. The tests with damaged files and parent cycles depend on
    // that.
    ChangeAnalysis a = mdp_analyze_changes(ctx, doc, field, signed_length);
    // The reference is dropped before its document and the context last, since both other drops
    // need it. The tests read the returned result after all three are gone, so it must not point
    // into engine memory.
    pdf_drop_obj(ctx, field);
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return a;
}

// One entry the analysis should report: the number of the object, the CHANGE_ kind it was given
// and the exact wording shown to the user.
struct Expected {
    int object;
    int kind;
    std::string text;
};

// Entries are compared position by position, so their order counts as well as their content. The
// function returns void because ASSERT_EQ needs that. A failed assertion leaves this function but
// not the calling test, which goes on with its own checks.
void expect_entries(const ChangeAnalysis &a, const std::vector<Expected> &want, const std::string &what)
{
    // The sizes must match before the loop indexes both lists. On a mismatch the message quotes
    // the first reported entry, and the empty check keeps entries[0] from being read when there is
    // none.
    ASSERT_EQ(a.entries.size(), want.size()) << what << (a.entries.empty() ? "" : ": " + a.entries[0].text);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(a.entries[i].object, want[i].object) << what << " #" << i;
        EXPECT_EQ(a.entries[i].kind, want[i].kind) << what << " #" << i << " " << a.entries[i].text;
        EXPECT_EQ(a.entries[i].text, want[i].text) << what << " #" << i;
    }
}

// The box of 180 by 30 fits the text field's rectangle [20 100 200 130], as 200 - 20 = 180 and 130
// - 100 = 30. /Length is computed from the data, so the text can be edited without breaking the
// stream; the newline before endstream is not counted.
std::string appearance_stream()
{
    std::string data = "/Tx BMC q BT /Helv 12 Tf 2 8 Td (Mario Rossi) Tj ET Q EMC";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources << /Font << /Helv 5 0 R >> >>"
           " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Fills in the text field: object 9 is written again with a value and an appearance, and object 13
// is the new stream that appearance names. The analysis reports two entries for it, 9 and then 13.
std::vector<SigUpdateObject> form_fill_update()
{
    return {{9, "<< /FT /Tx /T (Name) /Type /Annot /Subtype /Widget /Rect [20 100 200 130] /F 4"
                " /P 3 0 R /DA (/Helv 12 Tf 0 g) /V (Mario Rossi) /AP << /N 13 0 R >> >>"},
            {13, appearance_stream()}};
}

/* One update scenario: the objects it writes (which may depend on the
 * prepared options), the new root, the entries expected, and whether they are
 * allowed under DocMDP levels 0, 1, 2 and 3. */
struct Scenario {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. What varies
    // with the DocMDP level reaches them through the options, which the test passes after setting
    // the level.
    std::vector<SigUpdateObject> (*objects)(const SigPrepareOptions &);
    // Zero keeps the signed file's catalog as the root; another value is the number of the object
    // that the update names as root instead.
    int root;
    std::vector<Expected> entries;
    // Indexed directly by the level, so {true, false, false, true} means allowed with no DocMDP
    // restriction and at level 3, but refused at levels 1 and 2.
    bool allowed[4];
};

// It has no /V, so the field is unsigned. Helpers below rely on this text: they replace its "/F 4"
// and insert keys 3 characters before the end, ahead of the closing " >>". It must stay defined
// above VERDICT_CASES, whose initialisers use it.
const std::string FIELD_SIG2 =
    "<< /FT /Sig /T (Signature2) /Type /Annot /Subtype /Widget /Rect [150 20 250 60] /F 4 /P 3 0 R >>";

/* The fixture's AcroForm dictionary and page annotation array (objects 6 and
 * 12), both listing refs in place of the fixture's two fields, followed by
 * the other objects of an update. */
std::vector<SigUpdateObject> fields_become(const std::string &refs,
                                           std::vector<SigUpdateObject> others)
{
    std::string form = fixture_sig_object(SIGFIX_ACROFORM);
    // The replaced text is 13 characters long and must occur in the fixture's form exactly as
    // written. If it did not, find would return npos and replace would throw, so a changed fixture
    // stops the test instead of leaving the form unedited.
    form.replace(form.find("[7 0 R 9 0 R]"), 13, "[" + refs + "]");
    // The form and the page have to list the same fields, so both arrays are written from one
    // string. Updating just one would add a second difference to the scenario.
    std::vector<SigUpdateObject> update = {{6, form}, {12, "[" + refs + "]"}};
    update.insert(update.end(), others.begin(), others.end());
    return update;
}

// The expected entries are the same at each of the four levels; the level changes the verdict, not
// the classification. Entries come in order of object number, not in the order the update writes
// them: "removed field" writes 6, 12 and 9 but expects 6, 9 and 12.
const Scenario SCENARIOS[] = {
    {"added annotation",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // The new annotation has to be listed in the page's array to be part of the page, so one
         // added square gives two entries: array 12 changed and object 13 added.
         return {{12, "[7 0 R 9 0 R 13 0 R]"},
                 {13, "<< /Type /Annot /Subtype /Square /Rect [50 150 120 200] /C [1 0 0] /P 3 0 R >>"}};
     },
     0,
     {{12, CHANGE_ANNOTATION, "a page's list of annotations"},
      {13, CHANGE_ANNOTATION, "annotation /Square added"}},
     {true, false, false, true}},
    {"form fill", [](const SigPrepareOptions &) { return form_fill_update(); }, 0,
     {{9, CHANGE_FORM_FILL, "field \"Name\": /V, /AP"},
      {13, CHANGE_FORM_FILL, "form field appearance or resources (object added)"}},
     {true, false, true, true}},
    {"page content",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // Object 4 is the page's content stream. Replacing it is refused at level 0 too, which
         // shows that a signature without DocMDP still does not accept a change to what the page
         // draws.
         std::string data = "BT /F1 12 Tf 20 250 Td (Changed page) Tj ET";
         return {{4, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"}};
     },
     0, {{4, CHANGE_NOT_ALLOWED, "page content or resources (object changed)"}},
     {false, false, false, false}},
    {"page media box",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         std::string page = fixture_sig_object(SIGFIX_PAGE);
         // The 11 characters of the old box are swapped in the fixture's own page text, so
         // /MediaBox is the one key that differs and the one named in the entry.
         page.replace(page.find("0 0 300 300"), 11, "0 0 400 400");
         return {{3, page}};
     },
     0, {{3, CHANGE_NOT_ALLOWED, "page changed: /MediaBox"}}, {false, false, false, false}},
    {"new text field",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // The edits to lists 6 and 12 are classed as form fill, which level 2 would accept. The
         // refusal at each level comes from the entry for object 13, the added text field.
         return fields_become(
             "7 0 R 9 0 R 13 0 R",
             {{13, "<< /FT /Tx /T (Extra) /Type /Annot /Subtype /Widget /Rect [20 150 200 180] /F 4 /P 3 0 R >>"}});
     },
     0,
     {{6, CHANGE_FORM_FILL, "form (/AcroForm): /Fields"},
      {12, CHANGE_FORM_FILL, "a page's list of annotations"},
      {13, CHANGE_NOT_ALLOWED, "form field added \"Extra\""}},
     {false, false, false, false}},
    {"new signature field",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // The same list edits as for the new text field, but with an empty signature field. Array
         // 12 now takes the kind CHANGE_SIGNATURE, and the update is accepted at levels 0, 2 and 3
         // but not at level 1.
         return fields_become("7 0 R 9 0 R 13 0 R", {{13, FIELD_SIG2}});
     },
     0,
     {{6, CHANGE_FORM_FILL, "form (/AcroForm): /Fields"},
      {12, CHANGE_SIGNATURE, "a page's list of annotations"},
      {13, CHANGE_SIGNATURE, "signature field added \"Signature2\""}},
     {true, false, true, true}},
    {"document timestamp",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // The list edits are those of the new signature field, but the field now has a
         // /DocTimeStamp as its value. That moves the four entries to CHANGE_PADES_EXTENSION,
         // which is accepted even at level 1.
         return fields_become(
             "7 0 R 9 0 R 13 0 R",
             {{13, "<< /FT /Sig /T (Timestamp1) /V 14 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 2 /P 3 0 R >>"},
              {14, "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161"
                   " /ByteRange [0 10 20 30] /Contents <0000> >>"}});
     },
     0,
     {{6, CHANGE_PADES_EXTENSION, "form (/AcroForm): /Fields"},
      {12, CHANGE_PADES_EXTENSION, "a page's list of annotations"},
      {13, CHANGE_PADES_EXTENSION, "signature field added \"Timestamp1\""},
      {14, CHANGE_PADES_EXTENSION, "document timestamp"}},
     {true, true, true, true}},
    {"long-term validation data",
     [](const SigPrepareOptions &o) -> std::vector<SigUpdateObject> {
         std::string catalog = fixture_sig_object(SIGFIX_CATALOG, o);
         // The text ends in ">>", so inserting 2 characters before the end puts the key inside the
         // dictionary. The catalog is built from the scenario's options so that /DSS is the one
         // key that differs from the signed catalog at each level.
         catalog.insert(catalog.size() - 2, " /DSS 13 0 R");
         return {{1, catalog},
                 {13, "<< /Certs [14 0 R] >>"},
                 {14, "<< /Length 4 >>\nstream\n0123\nendstream"}};
     },
     0,
     {{1, CHANGE_PADES_EXTENSION, "catalog: /DSS"},
      {13, CHANGE_PADES_EXTENSION, "long-term validation evidence (/DSS)"},
      {14, CHANGE_PADES_EXTENSION, "long-term validation evidence (/DSS)"}},
     {true, true, true, true}},
    {"replaced catalog",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // The update copies the catalog to object 13 and makes that the root. Object 13 gets two
         // entries, one for the change of root and one listing the copied dictionary's keys.
         return {{13, fixture_sig_object(SIGFIX_CATALOG)}};
     },
     13,
     {{13, CHANGE_NOT_ALLOWED, "the document catalog was replaced"},
      {13, CHANGE_NOT_ALLOWED, "catalog: /Type, /Pages, /AcroForm"}},
     {false, false, false, false}},
    {"document information",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         return {{10, "<< /Producer (fixture writer) /Title (Renamed) >>"}};
     },
     0, {{10, CHANGE_METADATA, "document metadata"}}, {true, false, false, false}},
    {"rewritten orphan",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // Object 11 is in the signed file, hence "changed" and not "added", but nothing refers to
         // it. A change to it cannot affect the document, so it is reported and still accepted at
         // level 1.
         return {{11, "<< /Note (still referenced from nowhere) >>"}};
     },
     0, {{11, CHANGE_UNUSED, "unused object changed"}}, {true, true, true, true}},
    {"unchanged object at a new offset",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // The font is written again with the same body. Its place in the file moves but its
         // content is equal, so no entry is expected, although the update still counts as appended
         // data.
         return {{5, fixture_sig_object(SIGFIX_FONT)}};
     },
     0, {}, {true, true, true, true}},
    {"signature value changed",
     [](const SigPrepareOptions &o) -> std::vector<SigUpdateObject> {
         std::string value = fixture_sig_object(SIGFIX_SIG_VALUE, o);
         // The key goes in ahead of the closing ">>". The signature's own value is refused at each
         // level, unlike a second signature's value, which is reported as "another signature".
         value.insert(value.size() - 2, " /Reason (changed later)");
         return {{8, value}};
     },
     0,
     {{8, CHANGE_NOT_ALLOWED,
       "this signature's data (reason, date, location...) were changed after signing"}},
     {false, false, false, false}},
    {"removed field",
     [](const SigPrepareOptions &) -> std::vector<SigUpdateObject> {
         // Field 9 leaves both lists and is written with an empty body. The lists alone would pass
         // as form fill; the removal entry is what refuses the update.
         return fields_become("7 0 R", {{9, ""}});
     },
     0,
     {{6, CHANGE_FORM_FILL, "form (/AcroForm): /Fields"},
      {9, CHANGE_NOT_ALLOWED, "form field removed \"Name\""},
      {12, CHANGE_FORM_FILL, "a page's list of annotations"}},
     {false, false, false, false}},
};

// Runs the 14 scenarios at 4 levels, 56 signed files in all. A file is prepared, the update is
// appended to it, and the analysis then compares the state at the signed length with the final
// state.
TEST(SigChanges, UpdatesAreClassifiedAndJudgedUnderEachDocMdpLevel)
{
    for (const Scenario &s : SCENARIOS) {
        for (int level = 0; level <= 3; level++) {
            SigPrepareOptions o;
            o.docmdp = level;
            o.contents_capacity = 256;
            // The level and the scenario both go into the name, so the cases do not overwrite one
            // another. "chg-2-form fill.pdf" becomes "chg-2-form_fill.pdf" below.
            std::string base = std::string("chg-") + std::to_string(level) + "-" + s.name + ".pdf";
            for (char &c : base)
                if (c == ' ' || c == '\'')
                    c = '_';
            PreparedSig p = fixture_sig_prepare(base, o);
            std::string path = fixture_sig_append_update(p.path, "upd-" + base, s.objects(o), s.root);
            // signed_length comes from the prepared file, before the update was added. It marks
            // where the signed revision ends in the longer file now being opened.
            ChangeAnalysis a = analyze(path, p.signed_length);
            std::string what = std::string(s.name) + " at level " + std::to_string(level);
            EXPECT_TRUE(a.done) << what << ": " << a.message;
            EXPECT_TRUE(a.data_appended) << what;
            EXPECT_EQ(a.docmdp_level, level) << what;
            expect_entries(a, s.entries, what);
            EXPECT_EQ(a.all_allowed, s.allowed[level]) << what;
            /* A refused change is always named, whichever rule refused it. */
            SignatureResult r = {};
            mdp_copy_to_result(a, &r);
            // The field is a flag and not a count: the replaced catalog has two refused entries
            // and still gives 1.
            EXPECT_EQ(r.disallowed_changes, s.allowed[level] ? 0 : 1) << what;
            // An added annotation at level 1 has no entry of kind CHANGE_NOT_ALLOWED, as its kind
            // is refused by the level. The text must be filled in that case too, and must stay
            // empty when the changes are accepted.
            EXPECT_EQ(r.change_text[0] != 0, !s.allowed[level]) << what << ": " << r.change_text;
        }
    }
}

/* A field widget with an appearance stream (object 13) in the signed file. */
std::vector<std::pair<int, std::string>> widget_with_appearance(std::vector<std::pair<int, std::string>> more)
{
    // As both objects are already signed, an update that writes 13 again is reported as "object
    // changed". In form_fill_update the same stream is new and is reported as "object added".
    std::vector<std::pair<int, std::string>> objects = {
        {9, "<< /FT /Tx /T (Name) /Type /Annot /Subtype /Widget /Rect [20 100 200 130] /F 4"
            " /P 3 0 R /DA (/Helv 12 Tf 0 g) /V (Mario Rossi) /AP << /N 13 0 R >> >>"},
        {13, appearance_stream()}};
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

// Keeps the box and resources of appearance_stream but fills the box with red and shows another
// text, so that what a viewer draws differs visibly from the signed appearance.
std::string changed_appearance_stream()
{
    std::string data = "q 1 0 0 rg 0 0 180 30 re f Q BT /Helv 12 Tf 2 8 Td (Paid) Tj ET";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources << /Font << /Helv 5 0 R >> >>"
           " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

/* The catalog of a file certified for form filling, with more keys. */
std::string catalog_with(const std::string &keys)
{
    SigPrepareOptions certified;
    certified.docmdp = DOCMDP_FORM_FILL;
    std::string catalog = fixture_sig_object(SIGFIX_CATALOG, certified);
    // The keys go in ahead of the closing " >>" and must start with a space to stay apart from
    // what precedes them. The certified level matches the one the verdict test signs with, so the
    // added keys are the whole difference from the signed catalog.
    return catalog.insert(catalog.size() - 3, keys);
}

const std::string EXTENSIONS_ESIC = "<< /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >>";
// Keeps the /ESIC entry as it was and adds /ADBE, so an update from the first constant to this one
// is a pure extension of the dictionary.
const std::string EXTENSIONS_ESIC_ADBE =
    "<< /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>";

/* A prepared field whose annotation flags "/F 4" become flags. */
std::string with_flags(int field, const std::string &flags)
{
    std::string body = fixture_sig_object(field);
    // The search cannot stop at "/FT", because a space and a 4 must follow "/F". The new text may
    // bring further keys: "/F 132 /Ff 1" changes the annotation flags and adds the field flags in
    // one step.
    return body.replace(body.find("/F 4"), 4, flags);
}

/* A second, empty signature field (object 13, "Signature2") in the signed
 * file, listed in the form and on the page, followed by more objects. */
std::vector<std::pair<int, std::string>> empty_second_field(const std::string &keys,
                                                            std::vector<std::pair<int, std::string>> more)
{
    std::string form = fixture_sig_object(SIGFIX_ACROFORM);
    // The form and the page's array both gain 13 0 R, so the field is part of the signed form and
    // of the signed page. Later updates can then change it without touching either list.
    form.replace(form.find("[7 0 R 9 0 R]"), 13, "[7 0 R 9 0 R 13 0 R]");
    std::string field = FIELD_SIG2;
    field.insert(field.size() - 3, keys);
    std::vector<std::pair<int, std::string>> objects = {
        {SIGFIX_ACROFORM, form}, {SIGFIX_ANNOTS, "[7 0 R 9 0 R 13 0 R]"}, {13, field}};
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

/* The second field as a later revision leaves it: its flags "/F 4" become
 * flags, and keys are added. */
std::string second_field(const std::string &flags, const std::string &keys)
{
    std::string field = FIELD_SIG2;
    // Starting from the same constant as empty_second_field leaves the remaining keys equal to the
    // signed ones. The keys appear in the expected texts in the order written: " /V ... /AP ..."
    // with new flags gives "/F, /V, /AP".
    field.replace(field.find("/F 4"), 4, flags);
    return field.insert(field.size() - 3, keys);
}

/* The value of a signature made in an update, its byte range to be filled in
 * once the update is written (cover_signing_update). */
constexpr size_t UPDATE_SIG_CONTENTS = 64;
std::string update_signature_value()
{
    // A byte of the signature takes two hex digits, so 64 reserved bytes are written as 128 zeros.
    // The byte range placeholder must be the same text that cover_signing_update looks for.
    return std::string("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange ") +
           SIGFIX_BYTE_RANGE_PLACEHOLDER + " /Contents <" + std::string(UPDATE_SIG_CONTENTS * 2, '0') + "> >>";
}

/* Fills the byte range of the signature value an update wrote, so that it
 * covers the file as that update leaves it, as signing does. */
void cover_signing_update(const std::string &path)
{
    std::string file = fixture_read_file(path);
    // The search runs from the end because the update's value lies after the signed revision. An
    // update that signs nothing leaves no placeholder to find, and the file is then left as it is,
    // so the test can call this for each case.
    size_t at = file.rfind(SIGFIX_BYTE_RANGE_PLACEHOLDER);
    if (at != std::string::npos)
        fixture_sig_fill_byte_range(file, at, UPDATE_SIG_CONTENTS, path);
}

/* Signing the second field: its value (16) and a new appearance dictionary
 * (17) with its stream (18) in place of the one it had. */
std::vector<SigUpdateObject> sign_with_new_appearance()
{
    // Numbers 16 to 18 avoid 14 and 15, which the signed file uses for the old appearance
    // dictionary and its stream. Those two are not rewritten; the field merely stops pointing to
    // 14.
    return {{13, second_field("/F 4", " /AP 17 0 R /V 16 0 R")},
            {16, update_signature_value()},
            {17, "<< /N 18 0 R >>"},
            {18, changed_appearance_stream()}};
}

/* The entries of sign_with_new_appearance, the field's given. */
std::vector<Expected> new_appearance_entries(int field_kind, const std::string &field_text)
{
    // The signature value and the two new appearance objects are classified alike whether or not
    // the old appearance was shared. The difference shows in the entry for field 13 alone.
    return {{13, field_kind, field_text},
            {16, CHANGE_SIGNATURE, "another signature"},
            {17, CHANGE_FORM_FILL, "form field appearance or resources (object added)"},
            {18, CHANGE_FORM_FILL, "form field appearance or resources (object added)"}};
}

const char *const SHARED_APPEARANCE =
    "field \"Signature2\": /AP, /V (replaced an appearance also used outside the form)";

/* One signed file (certified for form filling) and one update after it (or
 * two): the change analysis's entries, the change text of the signature
 * record and whether the changes leave the signature OK. */
struct VerdictCase {
    const char *name;
    // Objects built into the file before it is signed. A number the fixture already uses, such as
    // 1 or 9, takes the place of that object; a new one, such as 13, adds to the file.
    std::vector<std::pair<int, std::string>> signed_objects;
    std::vector<SigUpdateObject> update;
    std::vector<Expected> entries;
    // The text of the refused change as the signature record shows it, or an empty string where
    // the changes are accepted.
    const char *change_text;
    bool allowed;
    // Empty when the case has one update. Otherwise it is appended as a further revision, after
    // the first update's signature has had its byte range filled in.
    std::vector<SigUpdateObject> later_update = {};
    std::string signed_trailer_keys = "";
};

// Neighbouring cases differ in one fact, such as an appearance used by the form alone or also
// named from elsewhere. For the flags, /F 132 is 128 + 4, locked and printed, which is accepted on
// the signed field; 134 adds 2, hidden, and is refused. A second field may be locked in the
// revision that signs it, but not without a signature or in a later revision.
const VerdictCase VERDICT_CASES[] = {
    {"appearance also drawn by the page",
     widget_with_appearance(
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R"
              " /Resources << /Font << /F1 5 0 R >> /XObject << /X1 13 0 R >> >> /Annots 12 0 R >>"}}),
     {{13, changed_appearance_stream()}},
     {{13, CHANGE_NOT_ALLOWED, "page content or resources (object changed)"}},
     "page content or resources (object changed)", false},
    {"appearance also named from the catalog",
     widget_with_appearance(
         {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Perms << /DocMDP 8 0 R >>"
              " /Names << /AP << /Names [(stamp) 13 0 R] >> >> >>"}}),
     {{13, changed_appearance_stream()}},
     {{13, CHANGE_NOT_ALLOWED, "form field appearance or resources (object changed) (also used outside the form)"}},
     "form field appearance or resources (object changed) (also used outside the form)", false},
    {"appearance of the form alone", widget_with_appearance({}),
     {{13, changed_appearance_stream()}},
     {{13, CHANGE_FORM_FILL, "form field appearance or resources (object changed)"}}, "", true},
    {"extensions added and version raised", {},
     {{1, catalog_with(" /Version /2.0 /Extensions " + EXTENSIONS_ESIC)}},
     {{1, CHANGE_PADES_EXTENSION, "catalog: /Version, /Extensions"}}, "", true},
    {"indirect extensions added and version raised", {},
     {{1, catalog_with(" /Version /2.0 /Extensions 13 0 R")}, {13, EXTENSIONS_ESIC}},
     {{1, CHANGE_PADES_EXTENSION, "catalog: /Version, /Extensions"},
      {13, CHANGE_PADES_EXTENSION, "document extensions (/Extensions)"}},
     "", true},
    {"indirect extensions updated and version raised",
     {{1, catalog_with(" /Version /1.7 /Extensions 13 0 R")}, {13, EXTENSIONS_ESIC}},
     {{1, catalog_with(" /Version /2.0 /Extensions 13 0 R")}, {13, EXTENSIONS_ESIC_ADBE}},
     {{1, CHANGE_PADES_EXTENSION, "catalog: /Version"},
      {13, CHANGE_PADES_EXTENSION, "document extensions (/Extensions)"}},
     "", true},
    {"extensions with another catalog key", {},
     {{1, catalog_with(" /Version /2.0 /Extensions " + EXTENSIONS_ESIC + " /PageMode /UseOutlines")}},
     {{1, CHANGE_NOT_ALLOWED, "catalog: /Version, /Extensions, /PageMode"}},
     "catalog: /Version, /Extensions, /PageMode", false},
    {"extensions also named from the document information",
     {{1, catalog_with(" /Extensions 13 0 R")},
      {10, "<< /Producer (fixture writer) /Title (Signed fixture) /Ext 13 0 R >>"},
      {13, EXTENSIONS_ESIC}},
     {{1, catalog_with(" /Version /2.0 /Extensions 13 0 R")}, {13, EXTENSIONS_ESIC_ADBE}},
     {{1, CHANGE_PADES_EXTENSION, "catalog: /Version"},
      {13, CHANGE_NOT_ALLOWED, "document extensions (/Extensions) (also used elsewhere)"}},
     "document extensions (/Extensions) (also used elsewhere)", false},
    {"signed field locked and read-only", {}, {{7, with_flags(SIGFIX_SIG_FIELD, "/F 132 /Ff 1")}},
     {{7, CHANGE_SIGNATURE, "field \"Signature1\": /F, /Ff"}}, "", true},
    {"signed field's widget locked and field read-only",
     {{7, "<< /FT /Sig /T (Signature1) /V 8 0 R /Kids [13 0 R] >>"},
      {12, "[13 0 R 9 0 R]"},
      {13, "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [20 20 120 60] /F 4 /P 3 0 R >>"}},
     {{7, "<< /FT /Sig /T (Signature1) /V 8 0 R /Kids [13 0 R] /Ff 1 >>"},
      {13, "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [20 20 120 60] /F 132 /P 3 0 R >>"}},
     {{7, CHANGE_SIGNATURE, "field \"Signature1\": /Ff"},
      {13, CHANGE_SIGNATURE, "field \"Signature1\": /F"}},
     "", true},
    {"signed field hidden", {}, {{7, with_flags(SIGFIX_SIG_FIELD, "/F 134")}},
     {{7, CHANGE_NOT_ALLOWED, "field \"Signature1\": /F"}}, "field \"Signature1\": /F", false},
    {"other field locked and read-only", {}, {{9, with_flags(SIGFIX_TEXT_FIELD, "/F 132 /Ff 1")}},
     {{9, CHANGE_NOT_ALLOWED, "field \"Name\": /F, /Ff"}}, "field \"Name\": /F, /Ff", false},
    /* A second signature, locking its field in the revision that signs it. */
    {"second field signed and locked by its signature", empty_second_field("", {}),
     {{13, second_field("/F 132", " /V 14 0 R /AP << /N 15 0 R >> /Ff 1")},
      {14, update_signature_value()},
      {15, appearance_stream()}},
     {{13, CHANGE_SIGNATURE, "field \"Signature2\": /F, /V, /AP, /Ff"},
      {14, CHANGE_SIGNATURE, "another signature"},
      {15, CHANGE_FORM_FILL, "form field appearance or resources (object added)"}},
     "", true},
    {"second field locked without being signed", empty_second_field("", {}),
     {{13, second_field("/F 132", "")}},
     {{13, CHANGE_NOT_ALLOWED, "field \"Signature2\": /F"}}, "field \"Signature2\": /F", false},
    {"second field signed, then locked by a later revision", empty_second_field("", {}),
     {{13, second_field("/F 4", " /V 14 0 R /AP << /N 15 0 R >>")},
      {14, update_signature_value()},
      {15, appearance_stream()}},
     {{13, CHANGE_NOT_ALLOWED, "field \"Signature2\": /F, /V, /AP"},
      {14, CHANGE_SIGNATURE, "another signature"},
      {15, CHANGE_FORM_FILL, "form field appearance or resources (object added)"}},
     "field \"Signature2\": /F, /V, /AP", false,
     {{13, second_field("/F 132", " /V 14 0 R /AP << /N 15 0 R >>")}}},
    /* The second field's appearance dictionary (object 14) is also named from
     * outside the form; signing gives the field a new one. */
    {"signed over an appearance also named from the catalog",
     empty_second_field(" /AP 14 0 R", {{1, catalog_with(" /Stamps 14 0 R")},
                                        {14, "<< /N 15 0 R >>"},
                                        {15, appearance_stream()}}),
     sign_with_new_appearance(), new_appearance_entries(CHANGE_NOT_ALLOWED, SHARED_APPEARANCE),
     SHARED_APPEARANCE, false},
    {"signed over an appearance also named from the trailer",
     empty_second_field(" /AP 14 0 R", {{14, "<< /N 15 0 R >>"}, {15, appearance_stream()}}),
     sign_with_new_appearance(), new_appearance_entries(CHANGE_NOT_ALLOWED, SHARED_APPEARANCE),
     SHARED_APPEARANCE, false, {}, " /Stamps 14 0 R"},
    {"signed over an appearance of the form alone",
     empty_second_field(" /AP 14 0 R", {{14, "<< /N 15 0 R >>"}, {15, appearance_stream()}}),
     sign_with_new_appearance(),
     new_appearance_entries(CHANGE_SIGNATURE, "field \"Signature2\": /AP, /V"), "", true},
};

TEST(SigChanges, VerdictsOfSignedFilesChangedLater)
{
    for (const VerdictCase &c : VERDICT_CASES) {
        SigPrepareOptions o;
        // Level 2 accepts form filling and signing, so a refusal in this table comes from how the
        // objects are used or changed and not from a strict level.
        o.docmdp = DOCMDP_FORM_FILL;
        o.contents_capacity = 256;
        o.objects = c.signed_objects;
        o.trailer_keys = c.signed_trailer_keys;
        std::string base = std::string("verdict-") + c.name + ".pdf";
        for (char &ch : base)
            if (ch == ' ' || ch == ',')
                ch = '_';
        PreparedSig p = fixture_sig_prepare(base, o);
        std::string path = fixture_sig_append_update(p.path, "upd-" + base, c.update);
        // This must run before the later update is appended. The range has to end where the
        // signing revision ends; filled in afterwards, it would take in the later revision as
        // well.
        cover_signing_update(path);
        if (!c.later_update.empty())
            path = fixture_sig_append_update(path, "later-" + base, c.later_update);
        // The comparison runs from the first signature to the last state of the file. With two
        // updates, object 13 therefore gets one entry that joins both, "/F, /V, /AP".
        ChangeAnalysis a = analyze(path, p.signed_length);
        ASSERT_TRUE(a.done) << c.name << ": " << a.message;
        expect_entries(a, c.entries, c.name);
        SignatureResult r = {};
        mdp_copy_to_result(a, &r);
        EXPECT_EQ(r.disallowed_changes, c.allowed ? 0 : 1) << c.name;
        EXPECT_STREQ(r.change_text, c.change_text) << c.name;
    }
}

TEST(SigChanges, TailAfterTheSignedRange)
{
    PreparedSig p = fixture_sig_prepare("tail-base.pdf", {});
    struct Row {
        const char *name;
        // The "white 4096" row is exactly that long: 4090 spaces, 2 tabs and 4 line-end
        // characters. It is the longest white tail tried here that does not count as appended
        // data; the one of 5000 spaces does.
        std::string tail;
        // A single zero byte counts as appended data, unlike spaces, tabs and line ends. That row
        // builds its string from a length and a character, since a literal "\0" would give an
        // empty string.
        bool appended;
        bool done;
    } rows[] = {
        {"none", "", false, true},
        {"crlf", "\r\n", false, true},
        {"white 4096", std::string(4090, ' ') + "\t\t\r\n\r\n", false, true},
        /* The engine looks for "startxref" only near the end of the file, so
         * this file is repaired on opening and the comparison does not run. */
        {"white 5000", std::string(5000, ' '), true, false},
        {"zero byte", std::string(1, '\0'), true, true},
        {"short comment", "%junk\n", true, true},
    };
    for (const Row &r : rows) {
        // The tail is added to the same prepared file under a new name, so the rows do not build
        // on one another and the signed length holds for them all.
        std::string path = fixture_sig_append_bytes(p.path, std::string("tail-") + r.name + ".pdf", r.tail);
        ChangeAnalysis a = analyze(path, p.signed_length);
        EXPECT_EQ(a.done, r.done) << r.name << ": " << a.message;
        if (!r.done) {
            EXPECT_EQ(a.message, MDP_MESSAGE_REPAIRED) << r.name;
        }
        EXPECT_EQ(a.data_appended, r.appended) << r.name;
        EXPECT_TRUE(a.entries.empty()) << r.name;
        // This stays true even in the row where the comparison did not run. Callers have to read
        // done first, because the verdict means nothing for an unfinished analysis.
        EXPECT_TRUE(a.all_allowed) << r.name;
    }

    /* An update of more than 4096 bytes that adds an object nothing uses:
     * compared, found, allowed even where no change is permitted. */
    SigPrepareOptions level1;
    level1.docmdp = 1;
    PreparedSig p1 = fixture_sig_prepare("tail-big-base.pdf", level1);
    std::string data(6000, 'x');
    std::string path = fixture_sig_append_update(
        p1.path, "tail-big.pdf",
        {{13, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"}});
    ChangeAnalysis a = analyze(path, p1.signed_length);
    EXPECT_TRUE(a.done);
    EXPECT_TRUE(a.data_appended);
    expect_entries(a, {{13, CHANGE_UNUSED, "unused object added"}}, "big tail");
    EXPECT_TRUE(a.all_allowed);
}

TEST(SigChanges, DocMdpLevelFromTheTransformParameters)
{
    struct Row {
        // Raw PDF text for /P, so that values of the wrong type or range can be written. 7, 0 and
        // the string (x) fall back to level 2, and 2.6 is rounded to 3 rather than cut to 2.
        std::string p;
        int level;
    } rows[] = {{"1", 1}, {"3", 3}, {"7", 2}, {"0", 2}, {"2.6", 3}, {"(x)", 2}};
    for (const Row &r : rows) {
        SigPrepareOptions o;
        o.docmdp_p = r.p;
        o.contents_capacity = 64;
        PreparedSig p = fixture_sig_prepare("mdp-p.pdf", o);
        // No update is appended here: the level is read from the signature itself and is reported
        // for an unchanged file too.
        EXPECT_EQ(analyze(p.path, p.signed_length).docmdp_level, r.level) << "P " << r.p;
    }
    PreparedSig none = fixture_sig_prepare("mdp-none.pdf", {});
    EXPECT_EQ(analyze(none.path, none.signed_length).docmdp_level, DOCMDP_NONE);
}

TEST(SigChanges, FieldLockDecidesWhetherAFilledFieldIsAllowed)
{
    struct Row {
        const char *action;
        std::vector<std::string> fields;
        // Whether the lock covers the field "Name", which the update fills in. Include locks the
        // fields listed and Exclude those not listed, so Exclude with "Other" locks "Name"; All
        // needs no list.
        bool locked;
    } rows[] = {
        {"Include", {"Name"}, true},
        {"Include", {"Other"}, false},
        {"Exclude", {"Name"}, false},
        {"Exclude", {"Other"}, true},
        {"All", {}, true},
    };
    for (const Row &r : rows) {
        SigPrepareOptions o;
        // Form filling is accepted at this level, so the lock alone decides whether the filled
        // field is refused.
        o.docmdp = 2;
        o.lock_action = r.action;
        o.lock_fields = r.fields;
        o.contents_capacity = 64;
        PreparedSig p = fixture_sig_prepare("lock-base.pdf", o);
        std::string path = fixture_sig_append_update(p.path, "lock-fill.pdf", form_fill_update());
        ChangeAnalysis a = analyze(path, p.signed_length);
        std::string what = std::string(r.action) + (r.fields.empty() ? "" : " " + r.fields[0]);
        ASSERT_TRUE(a.done) << what;
        // The count is asserted and not just expected, because the checks below index the entries.
        // Entry 0 is field 9 and entry 1 is its appearance stream, object 13.
        ASSERT_EQ(a.entries.size(), 2u) << what;
        if (r.locked) {
            EXPECT_EQ(a.entries[0].kind, CHANGE_NOT_ALLOWED) << what;
            EXPECT_EQ(a.entries[0].text, "field \"Name\": /V, /AP (field locked by this signature)") << what;
        } else {
            EXPECT_EQ(a.entries[0].kind, CHANGE_FORM_FILL) << what;
            EXPECT_EQ(a.entries[0].text, "field \"Name\": /V, /AP") << what;
        }
        EXPECT_EQ(a.all_allowed, !r.locked) << what;
    }
}

TEST(SigChanges, EngineIncrementalSaveOfAnAnnotation)
{
    for (int level : {2, 3}) {
        SigPrepareOptions o;
        o.docmdp = level;
        o.contents_capacity = 64;
        PreparedSig p = fixture_sig_prepare("engine-base.pdf", o);
        // The callback edits the open document and the engine writes the update, so the objects
        // are laid out as real software would write them and not by the fixture's own writer.
        std::string path = fixture_sig_engine_update(p.path, "engine-annot.pdf", [](fz_context *ctx, pdf_document *doc) {
            pdf_page *page = pdf_load_page(ctx, doc, 0);
            pdf_annot *annot = pdf_create_annot(ctx, page, PDF_ANNOT_SQUARE);
            pdf_set_annot_rect(ctx, annot, fz_make_rect(50, 50, 150, 150));
            // Has the engine generate the annotation's appearance, which adds objects to the
            // update beyond the annotation itself.
            pdf_update_annot(ctx, annot);
            pdf_drop_annot(ctx, annot);
            fz_drop_page(ctx, (fz_page *)page);
        });
        ChangeAnalysis a = analyze(path, p.signed_length);
        ASSERT_TRUE(a.done) << a.message;
        bool square = false;
        // The number of objects is left to the engine, so no fixed list is compared. Each entry
        // must be of the annotation kind, and one of them must be the added square.
        for (const ChangeEntry &e : a.entries) {
            EXPECT_EQ(e.kind, CHANGE_ANNOTATION) << e.text;
            square = square || e.text == "annotation /Square added";
        }
        EXPECT_TRUE(square);
        EXPECT_EQ(a.all_allowed, level == 3);
    }
}

TEST(SigChanges, DamagedFilesEndTheAnalysisUnfinished)
{
    PreparedSig p = fixture_sig_prepare("damaged-base.pdf", {});

    /* The current file needed repairing. */
    std::string repaired = fixture_sig_append_update(p.path, "damaged-xref.pdf", form_fill_update());
    // The engine can still open such a file by rebuilding its cross-reference table, so analyze
    // does not throw. It is the analysis that declines to compare a repaired file.
    fixture_sig_break_xref(repaired);
    ChangeAnalysis a = analyze(repaired, p.signed_length);
    EXPECT_FALSE(a.done);
    // Appended data is still reported when the comparison does not run, so the caller learns that
    // the file goes on after the signed part.
    EXPECT_TRUE(a.data_appended);
    EXPECT_EQ(a.message, MDP_MESSAGE_REPAIRED);

    /* A signed length that ends inside the file's objects: the revision does
     * not open without repair. */
    std::string updated = fixture_sig_append_update(p.path, "damaged-cut.pdf", form_fill_update());
    // Half the signed length cuts the earlier revision in the middle of its objects, while the
    // current file is whole. The message therefore names the revision and not a repaired file.
    a = analyze(updated, p.signed_length / 2);
    EXPECT_FALSE(a.done);
    EXPECT_EQ(a.message, MDP_MESSAGE_REVISION);

    /* A new widget whose parents form a cycle: the engine raises an error
     * while the change is classified; the analysis ends unverifiable. */
    std::string cycle = fixture_sig_append_update(
        p.path, "damaged-cycle.pdf",
        {{6, "<< /Fields [7 0 R 9 0 R 14 0 R] /SigFlags 3 >>"},
         {12, "[7 0 R 9 0 R 13 0 R]"},
         {13, "<< /T (Loop) /Parent 14 0 R /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>"},
         {14, "<< /T (Outer) /Kids [13 0 R] /Parent 13 0 R >>"}});
    a = analyze(cycle, p.signed_length);
    EXPECT_FALSE(a.done);
    EXPECT_EQ(a.message, MDP_MESSAGE_REVISION);
    // The update changes other objects besides the looping widget, yet no partial list is handed
    // out.
    EXPECT_TRUE(a.entries.empty());

    /* The engine context is still good for the next analysis. */
    a = analyze(updated, p.signed_length);
    EXPECT_TRUE(a.done);
    EXPECT_EQ(a.entries.size(), 2u);
}

/* An engine error raised while a changed field is classified, with the
 * inventories, the lock and the facts gathered so far alive: the analysis
 * ends unverifiable, and the sanitizer run finds nothing leaked. */
TEST(SigChanges, EngineErrorWhileClassifyingEndsTheAnalysisUnverifiableUnderSanitizers)
{
    // The lock names the field that the updates break, so the lock has been read and applies to
    // the very field whose parents loop.
    PreparedSig p = fixture_sig_prepare("midway-base.pdf", {.lock_action = "Include",
                                                            .lock_fields = {"Name"}});
    // The keys shared by both versions of field 9. The two cases differ in how the cycle closes: 9
    // names itself as parent, or 9 names 14 and 14 names 9.
    const std::string widget = " /Type /Annot /Subtype /Widget /Rect [20 100 200 130] /P 3 0 R";
    struct Case {
        const char *name;
        std::vector<SigUpdateObject> objects;
    } cases[] = {
        {"field that is its own parent",
         {{9, "<< /T (Name) /Parent 9 0 R /V (Mario Rossi) /LongerChangedKeyName 1" + widget + " >>"}}},
        {"field and new parent in a cycle",
         {{9, "<< /T (Name) /Parent 14 0 R /V (Mario Rossi) /LongerChangedKeyName 1" + widget + " >>"},
          {14, "<< /T (Outer) /Kids [9 0 R] /Parent 9 0 R >>"}}},
    };
    for (const Case &c : cases) {
        std::string path = fixture_sig_append_update(p.path, "midway-cycle.pdf", c.objects);
        ChangeAnalysis a = analyze(path, p.signed_length);
        EXPECT_FALSE(a.done) << c.name;
        EXPECT_TRUE(a.data_appended) << c.name;
        EXPECT_EQ(a.message, MDP_MESSAGE_REVISION) << c.name;
        EXPECT_TRUE(a.entries.empty()) << c.name;
        EXPECT_TRUE(a.all_allowed) << c.name;
    }
}

TEST(SigChanges, CopiedIntoTheSignatureRecord)
{
    /* A new field named with 100 "è": its text is longer than the record's
     * change text and is cut at a character boundary. */
    PreparedSig p = fixture_sig_prepare("record-base.pdf", {});
    // The name is a UTF-16 hex string: the byte order mark FEFF, then 00E8 a hundred times. In
    // UTF-8 each character takes 2 bytes, so the whole text would be 17 + 2 quotes + 200 = 219
    // bytes.
    std::string hex = "<FEFF";
    for (int i = 0; i < 100; i++)
        hex += "00E8";
    hex += ">";
    std::string path = fixture_sig_append_update(
        p.path, "record.pdf",
        {{6, "<< /Fields [7 0 R 9 0 R 13 0 R] /SigFlags 3 >>"},
         {12, "[7 0 R 9 0 R 13 0 R 14 0 R]"},
         {13, "<< /FT /Tx /T " + hex + " /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>"},
         {14, "<< /Type /Annot /Subtype /Ink /Rect [0 0 10 10] /P 3 0 R >>"}});
    ChangeAnalysis a = analyze(path, p.signed_length);
    ASSERT_TRUE(a.done);
    SignatureResult r = {};
    mdp_copy_to_result(a, &r);
    EXPECT_EQ(r.changes_analyzed, 1);
    EXPECT_EQ(r.disallowed_changes, 1);
    // Counts accepted changes along with refused ones, whereas disallowed_changes just tells that
    // something was refused.
    EXPECT_EQ(r.change_count, (int)a.entries.size());
    // The array counts as an annotation change because the Ink annotation joins it along with the
    // field. In the "new text field" scenario, where a field alone is added, the same array is
    // classed as form fill.
    EXPECT_EQ(r.annotation_changes, 2); /* the annotation array and the Ink annotation */
    EXPECT_EQ(r.data_appended, 1);
    size_t len = strlen(r.change_text);
    EXPECT_LE(len, sizeof r.change_text - 1);
    // A lower bound as well as an upper one: the text must be shortened to fit, not dropped or cut
    // back to its opening words.
    EXPECT_GT(len, 150u);
    // A cut between the two bytes of a character would leave invalid UTF-8 at the end and fail
    // here. The length of -1 makes the check run up to the terminating zero.
    EXPECT_TRUE(g_utf8_validate(r.change_text, -1, NULL));
    EXPECT_EQ(std::string(r.change_text, 17), "form field added ");

    ChangeAnalysis unfinished;
    unfinished.message = MDP_MESSAGE_REPAIRED;
    unfinished.data_appended = true;
    // The record still holds the first analysis's values, so this also shows that the copy
    // overwrites them: changes_analyzed and disallowed_changes go from 1 back to 0. The text then
    // carries the reason the analysis did not finish instead of a change.
    mdp_copy_to_result(unfinished, &r);
    EXPECT_EQ(r.changes_analyzed, 0);
    EXPECT_EQ(r.disallowed_changes, 0);
    EXPECT_STREQ(r.change_text, MDP_MESSAGE_REPAIRED);
}

} // namespace
