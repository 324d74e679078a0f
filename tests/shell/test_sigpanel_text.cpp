/* The texts of the signatures button and popover from signature records:
 * levels, titles, classes and the button label, every row's lines in order,
 * local dates and the note on the built-in list's age. */
#include <gtest/gtest.h>
#include <glib.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/sigpanel_text.h"

namespace {

/* 2026-01-01 00:00 UTC; the tests run with TZ=UTC and the C locale. */
constexpr int64_t JAN_1 = 1767225600;
// Seconds in a day. The times in the records are seconds since 1970 in UTC, so a test builds a
// date by adding days, hours and minutes to JAN_1.
constexpr int64_t DAY = 86400;

const char *const EU = "The certificate authority is on the EU trusted list built into this app.";
// Expected when the state is REVOCATION_GOOD and the source is the embedded evidence. A good state
// with no source gives the sentence below instead.
const char *const NOT_REVOKED = "Not revoked, according to the evidence included in the document.";
// Among the row cases this appears at the trusted level only; untrusted, changed and unverifiable
// rows with unchecked revocation get no line about it.
const char *const NOT_CHECKED =
    "Revocation not checked: the document carries no revocation evidence.";

/* A trusted, intact signature without dates, page or organisation, whose
 * revocation was checked from the document's evidence. */
SignatureResult base_record()
{
    SignatureResult r;
    // Zero means no date, an empty string or a flag not set, so a case names only what it needs.
    // Clearing by memset requires SignatureResult to stay plain data: a member such as std::string
    // would be corrupted.
    memset(&r, 0, sizeof r);
    strcpy(r.field_name, "Signature1");
    strcpy(r.signer_cn, "Maria Bianchi");
    r.verdict = SIG_OK;
    r.cert_status = CERT_OK;
    r.trust_class = TRUST_CLASS_USER;
    // A negative page means the signature has no place in the document. Left at the 0 from memset,
    // with visible also 0, the rows would end with the invisible signature note.
    r.page = -1;
    // Has to be set here: when it is 0 and incremental_change is 1, the row says that the app
    // could not tell what was added.
    r.changes_analyzed = 1;
    r.revocation_state = REVOCATION_GOOD;
    r.revocation_source = REVOCATION_SOURCE_EMBEDDED;
    return r;
}

SigLine D(const char *text)
{
    return {SIG_LINE_DETAIL, text};
}
// Each case below has exactly one of these, the verdict. Only the organisation or country line may
// come before it; the details follow.
SigLine S(const char *text)
{
    return {SIG_LINE_SENTENCE, text};
}

// One row of the table: change edits a fresh base_record, and the remaining members are what
// sig_row_text must return for it. Cases cannot affect each other, so they can be added or
// reordered freely.
struct RowCase {
    const char *name;
    std::function<void(SignatureResult &)> change;
    SigStatusLevel level;
    const char *heading;
    std::vector<SigLine> lines;
    SigRowEnd end;
};

const std::vector<RowCase> &row_cases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<RowCase> cases = {
        {"trusted on the EU list, timestamped, on a page",
         [](SignatureResult &r) {
             strcpy(r.signer_org, "Studio Rossi");
             strcpy(r.signer_country, "IT");
             r.trust_class = TRUST_CLASS_EU_LIST;
             // 13 * 3600 + 5 * 60 is 47100 seconds after midnight, shown as 13:05.
             r.proof_time = JAN_1 + 13 * 3600 + 5 * 60;
             // Set to show that it is left out: once there is a proven time, the date declared by
             // the signer gets no line.
             r.declared_time = JAN_1;
             // The name selects the wording "a timestamp from Test TSA". With an empty name, as in
             // the next case, the line speaks of a document timestamp.
             strcpy(r.tsa_name, "Test TSA");
             r.page = 0;
             r.visible = 1;
         },
         SIG_LEVEL_TRUSTED, "Maria Bianchi",
         {D("Studio Rossi - IT"), S("Intact, signed by a trusted signer"), D(EU),
          D("Signed no later than 1 January 2026, 13:05 (proven by a timestamp from Test TSA)"),
          D(NOT_REVOKED)},
         SIG_ROW_END_SHOW_BUTTON},
        {"document timestamp, expired since: only the proven date",
         [](SignatureResult &r) {
             r.proof_time = JAN_1 + 60;
             r.declared_time = JAN_1 - DAY;
             // This flag adds the sentence about the certificate having expired since; the level
             // stays trusted.
             r.verified_at_proof = 1;
         },
         SIG_LEVEL_TRUSTED, "Maria Bianchi",
         {S("Intact, signed by a trusted signer"),
          D("Signed no later than 1 January 2026, 00:01 (proven by a document timestamp)"),
          D("The certificate has expired since, but was valid at that date."), D(NOT_REVOKED)},
         SIG_ROW_END_NONE},
        {"self-signed, organisation without country, declared date",
         [](SignatureResult &r) {
             strcpy(r.signer_org, "Studio Rossi");
             r.verdict = SIG_CERT_PROBLEM;
             r.cert_status = CERT_SELF_SIGNED;
             r.trust_class = TRUST_CLASS_NONE;
             r.declared_time = JAN_1 + 9 * 3600;
             r.revocation_state = REVOCATION_UNCHECKED;
             r.revocation_source = REVOCATION_SOURCE_NONE;
         },
         SIG_LEVEL_UNTRUSTED, "Maria Bianchi",
         {D("Studio Rossi"), S("Intact, but the signer is not trusted"),
          D("Self-signed certificate."),
          D("Signed on 1 January 2026, 09:00 (date declared by the signer, not proven)")},
         SIG_ROW_END_NONE},
        {"country alone, issuer not trusted",
         [](SignatureResult &r) {
             strcpy(r.signer_country, "DE");
             r.verdict = SIG_CERT_PROBLEM;
             r.cert_status = CERT_UNTRUSTED;
             r.revocation_state = REVOCATION_UNCHECKED;
         },
         SIG_LEVEL_UNTRUSTED, "Maria Bianchi",
         {D("DE"), S("Intact, but the signer is not trusted"),
          D("The certificate's issuer is not among the trusted certificates.")},
         SIG_ROW_END_NONE},
        {"unverifiable on the EU list: no change sentences",
         [](SignatureResult &r) {
             r.verdict = SIG_UNVERIFIABLE;
             r.trust_class = TRUST_CLASS_EU_LIST;
             // With a verdict of SIG_OK this flag would raise the level to changed. The
             // unverifiable verdict comes first, so neither the level nor the lines mention the
             // changes set here.
             r.disallowed_changes = 1;
             strcpy(r.change_text, "catalog: /OpenAction");
             r.change_count = 2;
             r.annotation_changes = 1;
         },
         SIG_LEVEL_UNVERIFIABLE, "Maria Bianchi",
         {S("Could not be verified"), D(EU), D(NOT_REVOKED)}, SIG_ROW_END_NONE},
        {"unverifiable, ranges short of the revision: the reason follows the verdict",
         [](SignatureResult &r) {
             r.verdict = SIG_UNVERIFIABLE;
             r.unverified_reason = SIG_REASON_COVERAGE;
             r.cert_status = CERT_UNCHECKED;
             r.revocation_state = REVOCATION_UNCHECKED;
         },
         SIG_LEVEL_UNVERIFIABLE, "Maria Bianchi",
         {S("Could not be verified"),
          D("The signed byte ranges leave part of the document's revision uncovered.")},
         SIG_ROW_END_NONE},
        {"a change the DocMDP level refuses names what changed",
         [](SignatureResult &r) {
             r.incremental_change = 1;
             r.disallowed_changes = 1;
             r.change_count = 2;
             // In an allowed row this would bring the annotations sentence. Once a change is
             // refused, the sentence naming change_text is the only one about changes.
             r.annotation_changes = 2;
             r.data_appended = 1;
             r.docmdp_level = DOCMDP_NO_CHANGES;
             strcpy(r.change_text, "a page's list of annotations");
         },
         SIG_LEVEL_CHANGED, "Maria Bianchi",
         {S("Intact, but the document was changed after signing"),
          D("Changed after signing in a way the signature does not allow: a page's list of "
            "annotations."),
          D(NOT_REVOKED)},
         SIG_ROW_END_NONE},
        {"content added that could not be analysed, expired certificate",
         [](SignatureResult &r) {
             r.incremental_change = 1;
             // Added content that was not analysed counts as a change after signing, even though
             // disallowed_changes is 0.
             r.changes_analyzed = 0;
             // On its own this verdict gives the untrusted level. The changed level outranks it,
             // yet the certificate sentence is still shown, before the one about the added
             // content.
             r.verdict = SIG_CERT_PROBLEM;
             r.cert_status = CERT_EXPIRED;
             r.revocation_state = REVOCATION_UNCHECKED;
         },
         SIG_LEVEL_CHANGED, "Maria Bianchi",
         {S("Intact, but the document was changed after signing"),
          D("The certificate has expired, and no valid timestamp proves the signature was made "
            "before."),
          D("Content was added after this signature, and the app could not tell what it is.")},
         SIG_ROW_END_NONE},
        {"allowed annotations and other additions",
         [](SignatureResult &r) {
             r.incremental_change = 1;
             // 3 changes less 2 to annotations leaves 1 other, which brings the second sentence.
             // As there are changes, data_appended does not add its own sentence about having no
             // effect.
             r.change_count = 3;
             r.annotation_changes = 2;
             r.data_appended = 1;
         },
         SIG_LEVEL_TRUSTED, "Maria Bianchi",
         {S("Intact, signed by a trusted signer"),
          D("Annotations were added or changed after signing. They are allowed, but they can "
            "cover the signed text: check them."),
          D("Other allowed additions after signing (another signature, a filled-in form, "
            "revocation evidence)."),
          D(NOT_REVOKED)},
         SIG_ROW_END_NONE},
        {"data appended without changes",
         [](SignatureResult &r) { r.data_appended = 1; }, SIG_LEVEL_TRUSTED, "Maria Bianchi",
         {S("Intact, signed by a trusted signer"),
          D("Data was appended to the file after signing, with no effect on the content."),
          D(NOT_REVOKED)},
         SIG_ROW_END_NONE},
        {"altered, field name as heading, invisible",
         [](SignatureResult &r) {
             // Without a common name the heading falls back to the field name; when that is empty
             // too, as in the next case, it becomes "Unknown signer".
             r.signer_cn[0] = 0;
             r.verdict = SIG_ALTERED;
             // Not mentioned in the expected lines: an altered signature says nothing about data
             // appended later.
             r.data_appended = 1;
             r.page = 0;
             r.visible = 0;
         },
         SIG_LEVEL_ALTERED, "Signature1",
         {S("The signed content was altered"), D(NOT_REVOKED), D("Invisible signature")},
         SIG_ROW_END_INVISIBLE},
        {"nameless signer, visible box on a negative page",
         [](SignatureResult &r) {
             r.signer_cn[0] = 0;
             r.field_name[0] = 0;
             r.visible = 1;
         },
         SIG_LEVEL_TRUSTED, "Unknown signer",
         {S("Intact, signed by a trusted signer"), D(NOT_REVOKED)}, SIG_ROW_END_NONE},
        {"revoked after the proven date",
         [](SignatureResult &r) {
             r.proof_time = JAN_1;
             // Revocation after the proven date does not spoil the signature, so the verdict stays
             // SIG_OK and the row trusted.
             r.revocation_state = REVOCATION_REVOKED_LATER;
             r.revocation_time = JAN_1 + 2 * DAY + 8 * 3600;
         },
         SIG_LEVEL_TRUSTED, "Maria Bianchi",
         {S("Intact, signed by a trusted signer"),
          D("Signed no later than 1 January 2026, 00:00 (proven by a document timestamp)"),
          D("The certificate was revoked on 3 January 2026, 08:00, after the proven signing date.")},
         SIG_ROW_END_NONE},
        {"revoked",
         [](SignatureResult &r) {
             r.verdict = SIG_CERT_PROBLEM;
             r.cert_status = CERT_REVOKED;
             r.revocation_state = REVOCATION_REVOKED;
             // Gives the last line its date, one day before JAN_1. The line before it comes from
             // cert_status, so a revoked certificate takes two lines.
             r.revocation_time = JAN_1 - DAY;
         },
         SIG_LEVEL_UNTRUSTED, "Maria Bianchi",
         {S("Intact, but the signer is not trusted"),
          D("The certificate was revoked, and no timestamp proves the signature was made "
            "before."),
          D("The certificate was revoked on 31 December 2025, 00:00.")},
         SIG_ROW_END_NONE},
        {"no revocation evidence", [](SignatureResult &r) {
             r.revocation_state = REVOCATION_UNCHECKED;
             r.revocation_source = REVOCATION_SOURCE_NONE;
         },
         SIG_LEVEL_TRUSTED, "Maria Bianchi",
         {S("Intact, signed by a trusted signer"), D(NOT_CHECKED)}, SIG_ROW_END_NONE},
        /* The signer is itself the anchor: nothing lay below it to examine,
         * so the evidence is never claimed. */
        {"chain too short to examine", [](SignatureResult &r) {
             r.revocation_state = REVOCATION_GOOD;
             r.revocation_source = REVOCATION_SOURCE_NONE;
         },
         SIG_LEVEL_TRUSTED, "Maria Bianchi",
         {S("Intact, signed by a trusted signer"), D(NOT_CHECKED)}, SIG_ROW_END_NONE},
        {"chain too short, certificate not trusted", [](SignatureResult &r) {
             r.verdict = SIG_CERT_PROBLEM;
             r.cert_status = CERT_UNCHECKED;
             r.revocation_state = REVOCATION_GOOD;
             r.revocation_source = REVOCATION_SOURCE_NONE;
         },
         SIG_LEVEL_UNTRUSTED, "Maria Bianchi",
         {S("Intact, but the signer is not trusted"), D("The certificate could not be checked.")},
         SIG_ROW_END_NONE},
    };
    return cases;
}

// Turns the lines into one text, so that a failed comparison prints readable rows and SigLine
// needs no comparison operator. The prefix makes a wrong kind show up as well as a wrong text.
std::string describe(const std::vector<SigLine> &lines)
{
    std::string out;
    for (const SigLine &l : lines)
        out += std::string(l.kind == SIG_LINE_DETAIL ? "  detail: " : "  sentence: ") + l.text +
               "\n";
    return out;
}

TEST(SigPanelText, RowsOfEachKindOfSignature)
{
    for (const RowCase &c : row_cases()) {
        SCOPED_TRACE(c.name);
        SignatureResult r = base_record();
        c.change(r);
        SigRowText row = sig_row_text(&r);
        EXPECT_EQ(row.level, c.level);
        // The level is computed both inside the row and by this function, and the two must agree.
        EXPECT_EQ(sig_status_level(&r), c.level);
        EXPECT_EQ(row.heading, c.heading);
        EXPECT_EQ(describe(row.lines), describe(c.lines));
        EXPECT_EQ(row.end, c.end);
    }
}

TEST(SigPanelText, CertificateStatusOnlyForUntrustedAndChangedLevels)
{
    // Indexed by the CertStatus value, so the order must follow the enum, and a status added to it
    // needs its sentence here. The null entry only holds the first place: the loop starts at
    // CERT_SELF_SIGNED.
    const char *texts[] = {
        nullptr,
        "Self-signed certificate.",
        "The certificate's issuer is not among the trusted certificates.",
        "The certificate has expired, and no valid timestamp proves the signature was made "
        "before.",
        "The signature contains no certificate.",
        "The certificate could not be checked.",
        "The certificate was revoked, and no timestamp proves the signature was made before.",
        "The certificate is not meant for signing.",
    };
    for (int status = CERT_SELF_SIGNED; status <= CERT_BAD_KEY_USAGE; status++) {
        for (SigVerdict verdict : {SIG_CERT_PROBLEM, SIG_ALTERED, SIG_UNVERIFIABLE}) {
            SCOPED_TRACE(std::to_string(status) + " with verdict " + std::to_string(verdict));
            SignatureResult r = base_record();
            r.verdict = verdict;
            r.cert_status = (CertStatus)status;
            // Keeps the sentence that the certificate is not revoked out of these rows.
            r.revocation_state = REVOCATION_UNCHECKED;
            SigRowText row = sig_row_text(&r);
            bool shown = false;
            for (const SigLine &l : row.lines)
                shown = shown || l.text == texts[status];
            // Checks both ways: the sentence must be there for a certificate problem and absent
            // for the other two verdicts, whatever the certificate's status.
            EXPECT_EQ(shown, verdict == SIG_CERT_PROBLEM);
        }
    }
}

TEST(SigPanelText, LevelsTitlesClassesAndTheButtonLabel)
{
    struct Level {
        SigStatusLevel level;
        const char *css_class;
        const char *title;
    } levels[] = {
        {SIG_LEVEL_TRUSTED, "sig-trusted", "Signed, trusted"},
        {SIG_LEVEL_UNTRUSTED, "sig-untrusted", "Signed, not trusted"},
        {SIG_LEVEL_UNVERIFIABLE, "sig-unverifiable", "Signature not verifiable"},
        {SIG_LEVEL_CHANGED, "sig-changed", "Signed, changed afterwards"},
        {SIG_LEVEL_ALTERED, "sig-altered", "Signature altered"},
    };
    for (const Level &l : levels) {
        EXPECT_STREQ(sig_status_class(l.level), l.css_class);
        EXPECT_STREQ(sig_status_title(l.level), l.title);
    }
    for (int outside : {-1, 5, 99}) {
        EXPECT_STREQ(sig_status_title(outside), "Signed, trusted");
        EXPECT_STREQ(sig_status_class(outside), "sig-trusted");
    }

    SignatureResult two[2] = {base_record(), base_record()};
    two[1].verdict = SIG_ALTERED;
    EXPECT_EQ(sig_worst_level(two, 2), SIG_LEVEL_ALTERED);
    EXPECT_EQ(sig_button_label(two, 2), "2 signatures - Signature altered");
    // With a count of 1 the altered second record is not looked at, and the label is the bare
    // title without a number.
    EXPECT_EQ(sig_button_label(two, 1), "Signed, trusted");
    EXPECT_EQ(sig_worst_level(nullptr, 0), SIG_LEVEL_TRUSTED);

    /* Changes the level refuses outrank a certificate problem. */
    SignatureResult three[3] = {base_record(), base_record(), base_record()};
    three[0].verdict = SIG_CERT_PROBLEM;
    three[1].disallowed_changes = 1;
    EXPECT_EQ(sig_worst_level(three, 3), SIG_LEVEL_CHANGED);
    EXPECT_EQ(sig_button_label(three, 3), "3 signatures - Signed, changed afterwards");
}

TEST(SigPanelText, EachReasonANotVerifiableSignatureGives)
{
    struct Case {
        SigUnverifiedReason reason;
        const char *sentence; /* nullptr: none */
    } cases[] = {
        {SIG_REASON_NONE, nullptr},
        {SIG_REASON_UNREADABLE,
         "The signature could not be read: it is damaged or in a form this app does not know."},
        {SIG_REASON_COVERAGE, "The signed byte ranges leave part of the document's revision uncovered."},
        {SIG_REASON_ENCAPSULATED,
         "The signature is declared detached but carries the signed data inside it."},
        {SIG_REASON_ALGORITHM, "The signature uses an algorithm that this system does not support."},
        {SIG_REASON_VALUE, "The signature value does not match the signer's certificate."},
        {(SigUnverifiedReason)6, nullptr},
    };
    // The last case, 6, is not one of the named reasons and must behave like SIG_REASON_NONE,
    // adding no sentence.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        SignatureResult r = base_record();
        r.verdict = SIG_UNVERIFIABLE;
        r.unverified_reason = c.reason;
        SigRowText row = sig_row_text(&r);
        // ASSERT rather than EXPECT, because it leaves the test before lines[1] is read from a row
        // that is too short.
        ASSERT_GE(row.lines.size(), 2u);
        EXPECT_EQ(row.lines[0].text, "Could not be verified");
        if (c.sentence) {
            EXPECT_EQ(row.lines[1].kind, SIG_LINE_DETAIL);
            EXPECT_EQ(row.lines[1].text, c.sentence);
        } else {
            // With no reason to give, the revocation line moves up to the second place.
            EXPECT_EQ(row.lines[1].text, NOT_REVOKED);
        }
        /* Only a signature that could not be verified gives a reason. */
        r.verdict = SIG_OK;
        // The reason is still set in the record, so only the verdict can suppress it. Looping over
        // a member of the returned row keeps the whole temporary row alive until the loop ends.
        for (const SigLine &l : sig_row_text(&r).lines)
            EXPECT_TRUE(!c.sentence || l.text != c.sentence);
    }
}

/* Sets LC_ALL (the environment and the process's locale) for a scope. */
class ScopedLocale {
public:
    // Saves both old values before changing either. They are copied into strings because the
    // pointers from g_getenv and setlocale may not survive the next g_setenv or setlocale.
    explicit ScopedLocale(const char *name)
    {
        const char *env = g_getenv("LC_ALL");
        saved_env_ = env ? env : "";
        // Tells an unset variable from an empty one, so the destructor can put back exactly what
        // was there.
        had_env_ = env != nullptr;
        saved_ = setlocale(LC_ALL, nullptr);
        g_setenv("LC_ALL", name, TRUE);
        // setlocale returns null and leaves the process's locale alone when the name is not
        // installed, though LC_ALL in the environment has changed by then. Callers have to test
        // ok() before comparing any text.
        ok_ = setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale()
    {
        if (had_env_)
            g_setenv("LC_ALL", saved_env_.c_str(), TRUE);
        else
            g_unsetenv("LC_ALL");
        setlocale(LC_ALL, saved_.c_str());
    }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    std::string saved_env_;
    bool had_env_ = false;
    bool ok_ = false;
};

TEST(SigPanelText, DatesAreLocalAndUnconvertibleOnesShowAQuestionMark)
{
    EXPECT_EQ(sig_format_date(JAN_1 + 13 * 3600 + 5 * 60, SIG_DATE_TIME_FORMAT),
              "1 January 2026, 13:05");
    // In a year of 365 days, day 304 counted from 1 January is 1 November, so day 310 is 7
    // November.
    EXPECT_EQ(sig_format_date(JAN_1 + 310 * DAY, SIG_DATE_FORMAT), "7 November 2026");
    // The year would be far too large for the calendar conversion, which fails; the result is then
    // a question mark.
    EXPECT_EQ(sig_format_date(INT64_MAX, SIG_DATE_TIME_FORMAT), "?");

    const char *saved = getenv("TZ");
    std::string old = saved ? saved : "";
    // POSIX zone strings count hours west of UTC, so CET-1 is one hour ahead of it, with no summer
    // time.
    setenv("TZ", "CET-1", 1);
    tzset();
    SignatureResult r = base_record();
    // 23:30 UTC on 1 January is 00:30 on the 2nd in that zone, so a date formatted in UTC would
    // show the wrong day as well as the wrong hour.
    r.declared_time = JAN_1 + 23 * 3600 + 30 * 60;
    SigRowText row = sig_row_text(&r);
    // The zone is put back before the checks, because a failed ASSERT returns at once and would
    // leave the later tests in CET.
    setenv("TZ", old.c_str(), 1);
    tzset();
    ASSERT_GE(row.lines.size(), 2u);
    EXPECT_EQ(row.lines[1].text,
              "Signed on 2 January 2026, 00:30 (date declared by the signer, not proven)");
}

TEST(SigPanelText, MonthNamesInTheLocalesLanguage)
{
    struct Case {
        const char *locale;
        const char *date_time;
        const char *date;
    } cases[] = {
        {"C.UTF-8", "1 November 2020, 14:05", "8 March 2026"}, /* English month names */
        {"it_IT.UTF-8", "1 novembre 2020, 14:05", "8 marzo 2026"},
    };
    const int64_t nov_1_2020 = 1604239500; /* 2020-11-01 14:05 UTC */
    // January and February 2026 have 31 + 28 = 59 days, so day 59 is 1 March and day 66 is 8
    // March.
    const int64_t mar_8_2026 = JAN_1 + 66 * DAY;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        // Lives for one pass of the loop, so the old locale is back before the next case, and also
        // when the skip below returns early.
        ScopedLocale locale(c.locale);
        // The skip ends the whole test, not just this case, so locales later in the table are not
        // tried.
        if (!locale.ok())
            GTEST_SKIP() << "the locale " << c.locale << " is not installed on this machine";
        EXPECT_EQ(sig_format_date(nov_1_2020, SIG_DATE_TIME_FORMAT), c.date_time);
        EXPECT_EQ(sig_format_date(mar_8_2026, SIG_DATE_FORMAT), c.date);
    }
}

TEST(SigPanelText, TrustListNoteAndItsAge)
{
    TrustListInfo info;
    memset(&info, 0, sizeof info);
    info.generated = JAN_1;
    const std::string fresh = "EU trusted list built into this version: 1 January 2026.";
    const std::string old = fresh + " It is more than six months old, so recent changes to the "
                                    "national lists are not reflected. Install a newer version "
                                    "of the app.";
    // The limit is 180 days to the second: one second less is still fresh, exactly 180 days is
    // old. A negative age counts as fresh.
    struct Case {
        int64_t now;
        std::string expected;
    } cases[] = {
        {JAN_1 + 179 * DAY, fresh},
        {JAN_1 + 180 * DAY - 1, fresh},
        {JAN_1 + 180 * DAY, old},
        {JAN_1 + 900 * DAY, old},
        {JAN_1 - DAY, fresh}, /* a clock behind the list */
    };
    // The days in the failure message are whole ones, so 180 * DAY - 1 is reported as 179, like
    // the first case.
    for (const Case &c : cases)
        EXPECT_EQ(sig_list_note(&info, c.now), c.expected) << (c.now - JAN_1) / DAY << " days";
    EXPECT_EQ(sig_list_note(nullptr, JAN_1), "");
    // A zero date means the list's age is unknown, and the note is empty, just as when there is no
    // list information.
    info.generated = 0;
    EXPECT_EQ(sig_list_note(&info, JAN_1), "");
}

} // namespace
