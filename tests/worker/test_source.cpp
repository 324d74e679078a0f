/* EXTRACT_SOURCE and SAVE_SOURCE on a real worker: the text and its spans,
 * progress, which streams are shown, the edit parser, and edits saved in
 * place or refused, on plain and repaired files. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_sig_changes.h"
#include "worker/source.h"
#include "worker/source_check.h"
#include "worker/source_parse.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

/* A PDF written by hand, so that every object number is known: bodies[i] is
 * object i + 1 ("" leaves the number free); the first object is the
 * catalog. */
std::string write_pdf(const std::string &name, const std::vector<std::string> &bodies)
{
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); i++) {
        offsets.push_back(out.size());
        if (!bodies[i].empty())
            out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < bodies.size(); i++) {
        char line[32];
        if (bodies[i].empty())
            snprintf(line, sizeof line, "%010d 00001 f \n", 0);
        else
            snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string path = fixture_path(name);
    fixture_write_file(path, out);
    return path;
}

std::string stream(const std::string &data, const std::string &extra = "")
{
    return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data +
           "\nendstream";
}

/* One page of 200 x 200 points; its content (object 4) fills a square. */
constexpr const char *SQUARE = "0 0 1 rg 20 20 100 100 re f";
std::vector<std::string> page_objects()
{
    return {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        stream(SQUARE),
    };
}

/* Objects of the edit tests, after the page: 5 an array, 6 an integer,
 * 7 a dictionary, 8 a reference to the dictionary. */
constexpr int ARRAY = 5, INTEGER = 6, DICT = 7, REFERENCE = 8, CONTENT = 4;
std::string edits_pdf(const std::string &name)
{
    std::vector<std::string> bodies = page_objects();
    bodies.push_back("[1 2 3]");
    bodies.push_back("17");
    bodies.push_back("<< /Kind /Original >>");
    bodies.push_back("7 0 R");
    return write_pdf(name, bodies);
}

/* The block of object n in a source text ("" when it has none). */
std::string block_of(const std::string &text, int n)
{
    std::string head = std::to_string(n) + " 0 obj\n";
    size_t at = text.rfind("\n" + head) != std::string::npos ? text.rfind("\n" + head) + 1
                : text.compare(0, head.size(), head) == 0 ? 0
                                                          : std::string::npos;
    if (at == std::string::npos)
        return "";
    return text.substr(at, text.find("endobj\n", at) + 7 - at);
}

const SourceSpan *span_of(const WorkerResult *r, int n)
{
    for (int i = 0; i < r->span_count; i++)
        if (r->spans[i].objnum == n)
            return &r->spans[i];
    return nullptr;
}

/* The source of a file as a fresh worker extracts it, with its spans. */
struct Extracted {
    std::string text;
    std::vector<SourceSpan> spans;
};
Extracted extract_all(const std::string &path)
{
    WorkerHarness worker;
    worker.push_open(1, path);
    worker.push(EXTRACT_SOURCE, 1);
    worker.quit();
    auto done = worker.results_of(WORKER_RESULT_SOURCE);
    EXPECT_EQ(done.size(), 1u);
    Extracted out;
    if (done.empty() || !done[0]->source_text)
        return out;
    out.text = done[0]->source_text;
    out.spans.assign(done[0]->spans, done[0]->spans + done[0]->span_count);
    return out;
}

std::string extract(const std::string &path)
{
    return extract_all(path).text;
}

/* The value of a span as the window sends it: the lines after its head line
 * up to its stream or "endobj" line. */
std::string value_of(const std::string &text, const SourceSpan &span)
{
    auto line_start = [&](int line) {
        size_t at = 0;
        for (int i = 0; i < line && at != std::string::npos; i++)
            at = text.find('\n', at) + 1;
        return at;
    };
    size_t from = line_start(span.start_line + 1);
    return text.substr(from, line_start(span.stream_line) - from);
}

/* The edit objects (8 a dictionary that refers to 7: qpdf warns of an
 * object that is only a reference) and forty more dictionaries, written by
 * the engine with its objects in object streams and a cross-reference
 * stream. */
std::string objstm_pdf(const std::string &name)
{
    std::vector<std::string> bodies = page_objects();
    bodies.push_back("[1 2 3]");
    bodies.push_back("17");
    bodies.push_back("<< /Kind /Original >>");
    bodies.push_back("<< /Refers 7 0 R >>");
    for (int i = 0; i < 40; i++)
        bodies.push_back("<< /Filler " + std::to_string(i) + " /Words (a few words to fill) >>");
    std::string plain = write_pdf(name + ".plain.pdf", bodies);
    std::string path = fixture_path(name);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_use_objstms = 1;
    fixture_resave_pdf(plain, path, opts);
    return path;
}

/* How the engine finds a file on a fresh open: whether it repaired it, and
 * the kind of the cross-reference entry of object num ('o' inside an object
 * stream). */
struct OpenFacts {
    bool repaired;
    char entry;
};
OpenFacts open_facts(const std::string &path, int num)
{
    OpenFacts facts = {true, 0};
    fixture_with_engine("open " + path, [&](fz_context *ctx) {
        pdf_document *volatile doc = nullptr;
        fz_try(ctx)
        {
            doc = pdf_open_document(ctx, path.c_str());
            /* The entries load lazily: a count of the pages walks them. */
            pdf_count_pages(ctx, doc);
            facts.entry = pdf_get_xref_entry_no_change(ctx, doc, num)->type;
            facts.repaired = pdf_was_repaired(ctx, doc);
        }
        fz_always(ctx) pdf_drop_document(ctx, doc);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return facts;
}

/* Runs qpdf with args: whether it exited with 0; what it wrote, its errors
 * after its output, goes to *out. */
bool run_qpdf(const std::vector<std::string> &args, std::string *out = nullptr)
{
    std::vector<char *> argv = {(char *)"qpdf"};
    for (const std::string &arg : args)
        argv.push_back((char *)arg.c_str());
    argv.push_back(nullptr);
    g_autofree char *std_out = nullptr;
    g_autofree char *std_err = nullptr;
    int status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      &std_out, &std_err, &status, nullptr))
        return false;
    if (out)
        *out = std::string(std_out ? std_out : "") + (std_err ? std_err : "");
    return g_spawn_check_wait_status(status, nullptr);
}

WorkerRequest *push_save(WorkerHarness &worker, const std::string &path,
                         const std::vector<std::pair<int, std::string>> &edits,
                         int allow_rewrite = 0)
{
    WorkerRequest *save = worker.push(SAVE_SOURCE, 1);
    save->path = g_strdup(path.c_str());
    save->allow_rewrite = allow_rewrite;
    save->source_edit_count = (int32_t)edits.size();
    save->source_edits = g_new0(SourceEdit, edits.size());
    for (size_t i = 0; i < edits.size(); i++) {
        save->source_edits[i].objnum = edits[i].first;
        save->source_edits[i].text = g_strdup(edits[i].second.c_str());
    }
    return save;
}

WorkerRequest *push_render(WorkerHarness &worker)
{
    WorkerRequest *render = worker.push(RENDER, 1);
    render->zoom = 1;
    render->generation = 1;
    return render;
}

std::string pixels_of(const WorkerResult *r)
{
    if (!r->pixels)
        return "";
    return std::string((const char *)r->pixels, (size_t)r->stride * r->height);
}

/* The text parsed and printed tightly (g_free), or null when refused. */
char *parse_and_print(fz_context *ctx, pdf_document *doc, const char *text)
{
    pdf_obj *volatile obj = nullptr;
    char *volatile printed = nullptr;
    fz_try(ctx)
    {
        obj = source_parse_object(ctx, doc, text, strlen(text));
        size_t len = 0;
        printed = pdf_sprint_obj(ctx, nullptr, 0, &len, obj, 1, 1);
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) fz_report_error(ctx);
    char *copy = g_strdup(printed);
    fz_free(ctx, printed);
    return copy;
}

/* The value of an object's block with each run of white space as one
 * space. */
std::string tight(std::string block)
{
    block = block.substr(block.find('\n') + 1);
    block = block.substr(0, block.rfind("endobj"));
    std::string out;
    for (char ch : block) {
        bool space = g_ascii_isspace(ch);
        if (!space)
            out += ch;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string str(const char *s)
{
    return s ? s : "<null>";
}

} // namespace

TEST(SourceRules, StreamsAreShownOnlyAsSmallPrintableText)
{
    std::string five_percent(95, 'a'), six_percent(94, 'a');
    five_percent += std::string(5, '\x80');
    six_percent += std::string(6, '\xFF');
    std::string controls = "a\tb\r\nc";
    struct Case {
        const char *name;
        std::string data;
        bool shown;
    } cases[] = {
        {"empty", "", false},
        {"operators", SQUARE, true},
        {"tab, carriage return, line feed", controls, true},
        {"one zero byte", std::string("abc\0def", 7), false},
        {"5 % above 0x7E", five_percent, true},
        {"6 % above 0x7E", six_percent, false},
        {"2 MiB", std::string(SOURCE_STREAM_SHOWN_MAX, 'x'), true},
        {"2 MiB and one byte", std::string(SOURCE_STREAM_SHOWN_MAX + 1, 'x'), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(source_stream_shown((const unsigned char *)c.data.data(), c.data.size()), c.shown)
            << c.name;
}

TEST(SourceRules, ProgressComesEveryFiveHundredObjectsOfLongWalksOnly)
{
    EXPECT_EQ(source_progress_percent(500, 500, -1), -1);
    EXPECT_EQ(source_progress_percent(499, 1601, -1), -1);
    EXPECT_EQ(source_progress_percent(500, 1601, -1), 31);
    EXPECT_EQ(source_progress_percent(1000, 1601, 31), 62);
    EXPECT_EQ(source_progress_percent(500, 100000, 0), -1); /* the same percent again */
}

TEST(SourceParse, TakesExactlyOneObjectAndReferencesAsReferences)
{
    struct Case {
        const char *text;
        const char *printed; /* null: refused */
    } cases[] = {
        {"<< /A 1 >>", "<</A 1>>"},
        {"  % a comment\n<< /A 1 >>\n% another\n", "<</A 1>>"},
        {"<< /A 1 >> junk", nullptr},
        {"<< /A 1 >> << /B 2 >>", nullptr},
        {"<< /A 1", nullptr},
        {"[1 2", nullptr},
        {"", nullptr},
        {"% only a comment", nullptr},
        {"42", "42"},
        {"42 7", nullptr},
        {"12 0 R", "12 0 R"},
        {"12 0 R 5", nullptr},
        {"12 0 obj", nullptr},
        {"-3 0 R", nullptr},
        {"[12 0 R /N]", "[12 0 R/N]"},
        {"null", "null"},
        {"(text) x", nullptr},
        {"<< >>\nstream\nabc\nendstream", nullptr},
    };
    fixture_with_engine("a parse", [&](fz_context *ctx) {
        pdf_document *doc = pdf_create_document(ctx);
        for (const Case &c : cases) {
            g_autofree char *printed = parse_and_print(ctx, doc, c.text);
            EXPECT_STREQ(printed, c.printed) << "text: " << c.text;
        }
        pdf_drop_document(ctx, doc);
    });
}

TEST(SourceExtract, EveryObjectBecomesABlockWithItsLines)
{
    std::string zero("abc\0def", 7);
    std::string six_percent = std::string(94, 'a') + std::string(6, '\xFF');
    std::vector<std::string> bodies = page_objects();
    bodies.push_back(""); /* 5: free */
    bodies.push_back(stream(std::string(SOURCE_STREAM_SHOWN_MAX + 1, 'A')));
    bodies.push_back(stream(zero));
    bodies.push_back(stream(six_percent));
    bodies.push_back("<< /Name (caf\xC3\xA9) >>");
    std::string path = write_pdf("extract.pdf", bodies);

    WorkerHarness worker;
    worker.push_open(1, path);
    worker.push(EXTRACT_SOURCE, 1);
    worker.quit();
    EXPECT_TRUE(worker.results_of(WORKER_RESULT_SOURCE_PROGRESS).empty());
    auto done = worker.results_of(WORKER_RESULT_SOURCE);
    ASSERT_EQ(done.size(), 1u);
    const WorkerResult *r = done[0];
    ASSERT_EQ(r->error, nullptr) << r->error;
    std::string text = r->source_text;
    EXPECT_TRUE(g_utf8_validate(text.c_str(), (gssize)text.size(), nullptr));

    std::string content_block = block_of(text, 4);
    EXPECT_EQ(content_block.substr(content_block.find(">>\n")),
              ">>\nstream\n" + std::string(SQUARE) + "\nendstream\nendobj\n");
    EXPECT_EQ(block_of(text, 5), "");
    const char *not_shown = "stream\n% [zuzodezur] binary or non-text content not shown (";
    EXPECT_NE(block_of(text, 6).find(std::string(not_shown) + "2097153 bytes) - read-only\n"),
              std::string::npos);
    EXPECT_NE(block_of(text, 7).find(std::string(not_shown) + "7 bytes)"), std::string::npos);
    EXPECT_NE(block_of(text, 8).find(std::string(not_shown) + "100 bytes)"), std::string::npos);
    /* The engine writes the string in ASCII. */
    EXPECT_EQ(block_of(text, 9).find("caf\xC3\xA9"), std::string::npos);

    /* Spans: every object but the free one; lines in the text's own count. */
    ASSERT_EQ(r->span_count, 8);
    EXPECT_EQ(span_of(r, 5), nullptr);
    auto line_at = [&](const std::string &needle) {
        size_t at = text.find(needle);
        return (int)std::count(text.begin(), text.begin() + (long)at, '\n');
    };
    auto line_after = [&](const std::string &needle, size_t from) {
        size_t at = text.find(needle, from) + needle.size();
        return (int)std::count(text.begin(), text.begin() + (long)at, '\n');
    };
    for (int n : {1, 4}) {
        SCOPED_TRACE(n);
        const SourceSpan *span = span_of(r, n);
        ASSERT_NE(span, nullptr);
        size_t head = text.find(std::to_string(n) + " 0 obj\n");
        EXPECT_EQ(span->start_line, line_at(std::to_string(n) + " 0 obj\n"));
        EXPECT_EQ(span->stream_line, line_after(">>\n", head));
        EXPECT_EQ(span->end_line, line_after("endobj\n\n", head));
        EXPECT_EQ(span->is_stream, n == 4);
        EXPECT_FALSE(span->read_only);
    }
    /* The free number leaves no gap: object 6 starts where 4 ended. */
    EXPECT_EQ(span_of(r, 6)->start_line, span_of(r, 4)->end_line);
}

TEST(SourceExtract, ProgressComesAtEveryFiveHundredthObjectOfLongFiles)
{
    for (int objects : {400, 1600}) {
        SCOPED_TRACE(objects);
        std::vector<std::string> bodies = page_objects();
        while ((int)bodies.size() < objects)
            bodies.push_back(std::to_string(bodies.size() + 1));
        std::string path = write_pdf("many-" + std::to_string(objects) + ".pdf", bodies);

        WorkerHarness worker;
        worker.push_open(1, path);
        worker.push(EXTRACT_SOURCE, 1);
        worker.quit();
        std::vector<int> percents;
        bool after_progress = false;
        for (WorkerResult *r : worker.results()) {
            if (r->kind == WORKER_RESULT_SOURCE_PROGRESS)
                percents.push_back(r->source_percent);
            if (r->kind == WORKER_RESULT_SOURCE) {
                after_progress = true;
                EXPECT_EQ(r->span_count, objects);
            }
        }
        EXPECT_TRUE(after_progress);
        EXPECT_EQ(percents, objects == 400 ? std::vector<int>{} : std::vector<int>({31, 62, 93}));
    }
}

TEST(SourceExtract, OtherFormatsAndClosedDocumentsAreRefused)
{
    WorkerHarness worker;
    worker.push(EXTRACT_SOURCE, 7);
    worker.push(SAVE_SOURCE, 7);
    worker.quit();
    auto results = worker.results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(str(results[0]->error), "document no longer open");
    EXPECT_EQ(str(results[1]->error), "document no longer open");
}

TEST(SourceSave, EditsAreSavedInPlaceOrRefusedWithTheirObjectNumber)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, std::string>> edits;
        int bad;              /* -1: saved */
        int checked;          /* the object whose block is compared */
        const char *expected; /* its value line afterwards */
        const char *refusal = "not a valid PDF dictionary/array - no changes saved";
    } cases[] = {
        {"dictionary", {{DICT, "<< /Kind /Edited /N 7 >>"}}, -1, DICT, "<< /Kind /Edited /N 7 >>"},
        {"a number for a number", {{INTEGER, "42"}}, -1, INTEGER, "42"},
        {"a number 2^32 greater", {{INTEGER, "4294967313"}}, -1, INTEGER, "4294967313"},
        {"an array item 2^32 greater", {{ARRAY, "[1 2 4294967299]"}}, -1, ARRAY,
         "[ 1 2 4294967299 ]"},
        {"reference", {{INTEGER, "3 0 R"}}, -1, INTEGER, "3 0 R"},
        {"array", {{ARRAY, "[4 5]"}}, -1, ARRAY, "[ 4 5 ]"},
        {"a reference to a dictionary, then a number", {{REFERENCE, "5"}}, -1, REFERENCE, "5"},
        {"trailing junk", {{DICT, "<< /A 1 >> junk"}}, DICT, DICT, "<< /Kind /Original >>",
         "text after the object's value (junk) - no changes saved"},
        {"dictionary to array", {{DICT, "[1]"}}, DICT, DICT, "<< /Kind /Original >>"},
        {"dictionary to null", {{DICT, "null"}}, DICT, DICT, "<< /Kind /Original >>"},
        {"array to reference", {{ARRAY, "7 0 R"}}, ARRAY, ARRAY, "[ 1 2 3 ]"},
        {"no such object", {{99, "1"}}, 99, DICT, "<< /Kind /Original >>"},
        {"a valid edit, then an unclosed one",
         {{DICT, "<< /Kind /Edited >>"}, {ARRAY, "<< /A 1"}}, ARRAY, DICT, "<< /Kind /Original >>",
         "not closed (<<) - no changes saved"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        std::string path = edits_pdf("edit-" + std::to_string(i) + ".pdf");
        std::string before = fixture_read_file(path);

        std::string in_memory;
        {
            WorkerHarness worker;
            worker.push_open(1, path);
            push_save(worker, path, c.edits);
            worker.push(EXTRACT_SOURCE, 1); /* what the open document holds now */
            worker.quit();
            auto saved = worker.results_of(WORKER_RESULT_SOURCE_SAVED);
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0]->bad_objnum, c.bad);
            EXPECT_EQ(saved[0]->saved, c.bad < 0 ? 1 : 0);
            EXPECT_EQ(saved[0]->offer_save_as, 0); /* a copy would be refused too */
            if (c.bad >= 0)
                EXPECT_EQ(str(saved[0]->error), c.refusal);
            else
                EXPECT_EQ(saved[0]->error, nullptr) << saved[0]->error;
            auto extracted = worker.results_of(WORKER_RESULT_SOURCE);
            ASSERT_EQ(extracted.size(), 1u);
            in_memory = str(extracted[0]->source_text);
        }
        if (c.bad >= 0)
            EXPECT_TRUE(fixture_read_file(path) == before);
        else
            EXPECT_GT(fixture_read_file(path).size(), before.size());

        EXPECT_EQ(tight(block_of(in_memory, c.checked)), c.expected);
        EXPECT_EQ(tight(block_of(extract(path), c.checked)), c.expected);
    }
}

/* A value the engine would not read back as typed is refused, naming the
 * line it lies on, and the file keeps its bytes: in a plain object and in
 * one stored in an object stream alike. */
TEST(SourceSave, MalformedValuesAreRefusedWithTheirLine)
{
    const std::string no_changes = " - no changes saved";
    struct Case {
        const char *name;
        const char *fault; /* the third line of the dictionary */
        std::string refusal;
    } cases[] = {
        {"three numbers", "/Author 1 2 3",
         "malformed reference (1 2 3): a reference is two whole numbers and R; this would be "
         "saved as null" + no_changes},
        {"a reference with a third number", "/First 2147483647 0 17",
         "malformed reference (2147483647 0 17): a reference is two whole numbers and R; this "
         "would be saved as null" + no_changes},
        {"a third word other than R", "/First 3 0 Q",
         "malformed reference (3 0 Q): a reference is two whole numbers and R; this would be "
         "saved as null" + no_changes},
        {"a key with no value", "/Author",
         "key without a value (/Author)" + no_changes},
        {"a value with no key", "(Walker)",
         "value without a key ((Walker)): a dictionary holds a name before each value" +
             no_changes},
        {"a key given twice", "/Kind /Again",
         "key given twice (/Kind): only one value would be kept" + no_changes},
        {"a stray brace", "/List [1 } 2]",
         "unexpected text (}), which would be dropped or saved as null" + no_changes},
    };
    for (bool in_object_stream : {false, true}) {
        for (size_t i = 0; i < std::size(cases); i++) {
            const Case &c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (in_object_stream ? " (object stream)" : ""));
            std::string name = "malformed-" + std::to_string(i) + ".pdf";
            std::string path = in_object_stream ? objstm_pdf(name) : edits_pdf(name);
            ASSERT_EQ(open_facts(path, DICT).entry, in_object_stream ? 'o' : 'n');
            std::string before = fixture_read_file(path);
            std::string text = std::string("<<\n/Kind /Edited\n") + c.fault + "\n>>\n";
            WorkerHarness worker;
            worker.push_open(1, path);
            push_save(worker, path, {{ARRAY, "[4 5]"}, {DICT, text}});
            worker.quit();
            auto saved = worker.results_of(WORKER_RESULT_SOURCE_SAVED);
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(str(saved[0]->error), c.refusal);
            EXPECT_EQ(saved[0]->bad_objnum, DICT);
            EXPECT_EQ(saved[0]->bad_line, 3);
            EXPECT_EQ(saved[0]->saved, 0);
            EXPECT_TRUE(fixture_read_file(path) == before);
        }
    }
}

TEST(SourceSave, AnEditedStreamDictionaryKeepsItsData)
{
    std::string path = edits_pdf("stream-dict.pdf");
    std::string first_render;
    {
        WorkerHarness worker;
        worker.push_open(1, path);
        push_render(worker);
        push_save(worker, path, {{CONTENT, "<< /Length 27 /Edited true >>"}});
        push_render(worker);
        /* A second save over the first update. */
        push_save(worker, path, {{CONTENT, "<< /Length 0 /Edited false >>"}});
        worker.quit();

        auto saved = worker.results_of(WORKER_RESULT_SOURCE_SAVED);
        ASSERT_EQ(saved.size(), 2u);
        for (WorkerResult *r : saved)
            EXPECT_EQ(r->error, nullptr) << r->error;
        auto renders = worker.results_of(WORKER_RESULT_RENDER);
        ASSERT_EQ(renders.size(), 2u);
        first_render = pixels_of(renders[0]);
        EXPECT_NE(first_render, "");
        EXPECT_TRUE(pixels_of(renders[1]) == first_render);
    }

    /* Read back from the file: the dictionary is the edited one and the data
     * is still there, whatever /Length the edit gave. */
    std::string block = block_of(extract(path), CONTENT);
    EXPECT_NE(block.find("/Edited false"), std::string::npos) << block;
    EXPECT_NE(block.find(std::string("stream\n") + SQUARE + "\nendstream"), std::string::npos)
        << block;

    WorkerHarness again;
    again.push_open(1, path);
    push_render(again);
    again.quit();
    auto reread = again.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_TRUE(pixels_of(reread[0]) == first_render);
}

TEST(SourceSave, ARepairedFileIsWrittenAnewOnlyWhenAllowed)
{
    for (int allow : {0, 1}) {
        SCOPED_TRACE(allow);
        std::string path = edits_pdf("repaired-" + std::to_string(allow) + ".pdf");
        fixture_sig_break_xref(path);
        std::string before = fixture_read_file(path);

        {
            WorkerHarness worker;
            worker.push_open(1, path);
            push_save(worker, path, {{DICT, "<< /Kind /Rewritten >>"}}, allow);
            worker.quit();
            auto results = worker.results();
            /* Written or not, the document is read again from its file. */
            auto opens = worker.results_of(WORKER_RESULT_OPEN);
            ASSERT_EQ(opens.size(), 2u);
            const WorkerResult *saved = results.back();
            ASSERT_EQ(saved->kind, WORKER_RESULT_SOURCE_SAVED);
            EXPECT_EQ(saved->bad_objnum, -1);
            if (!allow) {
                EXPECT_EQ(str(saved->error),
                          "this PDF has a damaged structure, repaired on open, and cannot be "
                          "updated in place with an incremental source save.");
                EXPECT_EQ(saved->saved, 0);
                EXPECT_EQ(saved->offer_save_as, 1);
                EXPECT_TRUE(fixture_read_file(path) == before);
                continue;
            }
            EXPECT_EQ(saved->error, nullptr) << saved->error;
            EXPECT_EQ(saved->saved, 1);
            /* The reopen's answer comes first. */
            EXPECT_TRUE(opens[1]->reopened);
        }
        EXPECT_NE(block_of(extract(path), DICT).find("/Rewritten"), std::string::npos);
        EXPECT_FALSE(fixture_side_files_left(path));
    }
}

/* Edits that the document's own file cannot take go into a separate copy,
 * written in full: the copy holds them, the file keeps its bytes, and the
 * document is read again from its file. A copy of malformed edits is
 * refused as a save is. */
TEST(SourceSave, EditsGoIntoACopyThatLeavesTheFileAlone)
{
    std::string path = edits_pdf("copy-source.pdf");
    fixture_sig_break_xref(path);
    std::string before = fixture_read_file(path);
    std::string copy = fixture_path("copy-source-edited.pdf");
    {
        WorkerHarness worker;
        worker.push_open(1, path);
        push_save(worker, path, {{DICT, "<< /A 1"}})->output_path = g_strdup(copy.c_str());
        push_save(worker, path, {{DICT, "<< /Kind /Copied >>"}})->output_path =
            g_strdup(copy.c_str());
        worker.quit();
        auto saved = worker.results_of(WORKER_RESULT_SOURCE_SAVED);
        ASSERT_EQ(saved.size(), 2u);
        EXPECT_EQ(saved[0]->bad_objnum, DICT);
        EXPECT_EQ(saved[1]->error, nullptr) << saved[1]->error;
        EXPECT_EQ(saved[1]->saved, 1);
        EXPECT_EQ(str(saved[1]->output_path), copy);
        auto opens = worker.results_of(WORKER_RESULT_OPEN);
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_TRUE(opens[1]->reopened);
    }
    EXPECT_TRUE(fixture_read_file(path) == before);
    EXPECT_NE(block_of(extract(copy), DICT).find("/Copied"), std::string::npos);
    EXPECT_EQ(block_of(extract(path), DICT).find("/Copied"), std::string::npos);
    EXPECT_FALSE(fixture_side_files_left(copy));
}

TEST(SourceSave, AnObjectInAnObjectStreamKeepsItsEditsAcrossSaves)
{
    std::string path = objstm_pdf("objstm-edit.pdf");
    ASSERT_EQ(open_facts(path, DICT).entry, 'o') << "the object is not in an object stream";
    size_t before = fixture_read_file(path).size();
    {
        WorkerHarness worker;
        worker.push_open(1, path);
        push_save(worker, path, {{DICT, "<< /Kind /Edited >>"}});
        /* The second save goes to the document reopened after the first. */
        push_save(worker, path, {{ARRAY, "[4 5]"}});
        worker.quit();
        auto saved = worker.results_of(WORKER_RESULT_SOURCE_SAVED);
        ASSERT_EQ(saved.size(), 2u);
        for (WorkerResult *r : saved) {
            EXPECT_EQ(r->error, nullptr) << r->error;
            EXPECT_EQ(r->saved, 1);
        }
    }
    /* Each save appends its object and a small cross-reference, not the
     * whole file again. */
    size_t after = fixture_read_file(path).size();
    EXPECT_LT(after - before, before / 2) << before << " bytes grew to " << after;

    OpenFacts facts = open_facts(path, DICT);
    EXPECT_FALSE(facts.repaired);
    EXPECT_EQ(facts.entry, 'n');
    std::string text = extract(path);
    EXPECT_NE(block_of(text, DICT).find("/Kind /Edited"), std::string::npos) << text;
    EXPECT_NE(block_of(text, ARRAY).find("[ 4 5 ]"), std::string::npos) << text;
    EXPECT_NE(block_of(text, 9).find("/Filler 0\n"), std::string::npos) << text;

    gchar *qpdf = g_find_program_in_path("qpdf");
    g_free(qpdf);
    if (!qpdf)
        GTEST_SKIP() << "qpdf is not installed: the check by another reader is left out";
    std::string shown;
    EXPECT_TRUE(run_qpdf({"--check", path}, &shown)) << shown;
    ASSERT_TRUE(run_qpdf({"--show-object=" + std::to_string(DICT), path}, &shown));
    EXPECT_NE(shown.find("/Kind /Edited"), std::string::npos) << shown;
}

TEST(SourceSave, ObjectAndCrossReferenceStreamsAreReadOnly)
{
    std::string path = objstm_pdf("objstm-structure.pdf");
    Extracted source = extract_all(path);
    struct Case {
        const char *type;
        const char *note;
        const char *refusal;
    } cases[] = {
        {"/Type /ObjStm", "% [zuzodezur] object stream, written only by the engine - read-only\n",
         "it is an object stream, which holds other objects and is written only by the engine - "
         "no changes saved"},
        {"/Type /XRef",
         "% [zuzodezur] cross-reference stream, written only by the engine - read-only\n",
         "it is a cross-reference stream, which is written only by the engine - no changes "
         "saved"},
    };
    std::string before = fixture_read_file(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const SourceSpan *span = nullptr;
        for (const SourceSpan &s : source.spans)
            if (value_of(source.text, s).find(c.type) != std::string::npos)
                span = &s;
        ASSERT_NE(span, nullptr) << source.text;
        EXPECT_TRUE(span->read_only);
        std::string value = value_of(source.text, *span);
        EXPECT_EQ(value.find(c.note), 0u) << value;

        std::string edited = value;
        edited.insert(edited.find(c.type) + strlen(c.type), " /Extra 1");
        WorkerHarness worker;
        worker.push_open(1, path);
        push_save(worker, path, {{span->objnum, edited}});
        worker.quit();
        auto saved = worker.results_of(WORKER_RESULT_SOURCE_SAVED);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0]->bad_objnum, span->objnum);
        EXPECT_EQ(saved[0]->saved, 0);
        EXPECT_EQ(str(saved[0]->error), c.refusal);
        EXPECT_TRUE(fixture_read_file(path) == before);
    }
}

TEST(SourceSave, EditsEqualToTheDocumentWriteNothing)
{
    /* Values the engine prints in a form of its own: reals, binary and
     * hexadecimal strings, escaped names, large integers, references, and a
     * stream whose /Length is a reference. */
    std::vector<std::string> bodies = page_objects();
    bodies.push_back("[0.1 -2.5 3.14159 1000000.5 0.000001 -0]");
    bodies.push_back("<< /S (a\\(b\\) c\\003\\377) /H <FEFF00410042> /N /A#20B "
                     "/Big 4294967296 /Neg -7 /T true /R 7 0 R >>");
    bodies.push_back("<< /Length 8 0 R /Filter /ASCIIHexDecode >>\nstream\n616263>\nendstream");
    bodies.push_back("7");
    bodies.push_back("6 0 R");
    struct Case {
        const char *name;
        std::string path;
    } cases[] = {
        {"plain", write_pdf("equal-plain.pdf", bodies)},
        {"object streams", objstm_pdf("equal-objstm.pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Extracted source = extract_all(c.path);
        ASSERT_FALSE(source.spans.empty());
        std::string before = fixture_read_file(c.path);
        /* Every object as extracted, read-only ones too, and once more with
         * a comment and spaces around it: equal objects, not equal text. */
        std::vector<std::pair<int, std::string>> edits;
        for (const SourceSpan &span : source.spans) {
            std::string value = value_of(source.text, span);
            edits.push_back({span.objnum, value});
            edits.push_back({span.objnum, "% unchanged\n  " + value + "  \n"});
        }
        WorkerHarness worker;
        worker.push_open(1, c.path);
        push_save(worker, c.path, edits);
        worker.quit();
        auto saved = worker.results_of(WORKER_RESULT_SOURCE_SAVED);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0]->error, nullptr) << saved[0]->error;
        EXPECT_EQ(saved[0]->bad_objnum, -1);
        EXPECT_EQ(saved[0]->saved, 0);
        EXPECT_EQ(worker.results_of(WORKER_RESULT_OPEN).size(), 1u) << "reopened";
        EXPECT_TRUE(fixture_read_file(c.path) == before);
    }
}

TEST(SourceSave, ValuesTheEngineWouldChangeAreRefusedAndTheRestKeptExactly)
{
    /* A dictionary and arrays in it, depth levels in all, around 1. */
    auto nested = [](int depth) {
        size_t arrays = (size_t)depth - 1;
        return "<< /X " + std::string(arrays, '[') + "1" + std::string(arrays, ']') + " >>";
    };
    /* The same as the engine prints it. */
    auto printed_nested = [](int depth) {
        std::string out = "<< /X ";
        for (int i = 1; i < depth; i++)
            out += "[ ";
        out += "1";
        for (int i = 1; i < depth; i++)
            out += " ]";
        return out + " >>";
    };
    const std::string longest_name = "/" + std::string(127, 'N');
    const std::string no_changes = " - no changes saved";
    struct Case {
        const char *name;
        std::string text;
        std::string refusal; /* "": saved, read back as expected */
        std::string expected;
    } cases[] = {
        {"the largest integer", "<< /X 9223372036854775807 /Y -9223372036854775807 >>", "",
         "<< /X 9223372036854775807 /Y -9223372036854775807 >>"},
        {"a real", "<< /X 3.5 /Y -0.25 >>", "", "<< /X 3.5 /Y -.25 >>"},
        {"a name of 127 bytes", "<< /X " + longest_name + " >>", "",
         "<< /X " + longest_name + " >>"},
        {"a reference to the last object", "<< /X 8 0 R >>", "", "<< /X 8 0 R >>"},
        {"nesting 100 deep", nested(100), "", printed_nested(100)},
        {"nesting as deep as allowed", nested(SOURCE_NESTING_MAX), "",
         printed_nested(SOURCE_NESTING_MAX)},
        {"a real past the 32-bit integer part",
         "<< /X 340282366920938463463374607431768211456.5 >>",
         "number out of range (340282366920938463463374607431768211456.…)" + no_changes,
         ""},
        {"an integer past the 64-bit range", "<< /X 9223372036854775808 >>",
         "number out of range (9223372036854775808)" + no_changes, ""},
        {"an exponent", "<< /X [1 1e5] >>", "malformed number (1e5)" + no_changes, ""},
        {"a huge object number", "<< /X 99999999999999999999 0 R >>",
         "object number out of range (99999999999999999999 0 R)" + no_changes, ""},
        {"a negative generation", "<< /X 5 -1 R >>",
         "object number out of range (5 -1 R)" + no_changes, ""},
        {"an object past the document's", "<< /X 9 0 R >>",
         "object number out of range (9 0 R)" + no_changes, ""},
        {"a name of a million bytes", "<< /X /" + std::string(1000000, 'N') + " >>",
         "name longer than 127 bytes (/" + std::string(39, 'N') + "…)" + no_changes,
         ""},
        {"nesting 300 deep", nested(300),
         "nested too deeply (more than " + std::to_string(SOURCE_NESTING_MAX) +
             " levels of arrays and dictionaries)" + no_changes,
         ""},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        std::string path = edits_pdf("hostile-" + std::to_string(i) + ".pdf");
        std::string before = fixture_read_file(path);
        {
            WorkerHarness worker;
            worker.push_open(1, path);
            push_save(worker, path, {{DICT, c.text}});
            worker.quit();
            auto saved = worker.results_of(WORKER_RESULT_SOURCE_SAVED);
            ASSERT_EQ(saved.size(), 1u);
            if (c.refusal.empty()) {
                EXPECT_EQ(saved[0]->error, nullptr) << saved[0]->error;
                EXPECT_EQ(saved[0]->saved, 1);
            } else {
                EXPECT_EQ(str(saved[0]->error), c.refusal);
                EXPECT_EQ(saved[0]->bad_objnum, DICT);
                EXPECT_EQ(saved[0]->saved, 0);
            }
        }
        if (c.refusal.empty())
            EXPECT_EQ(tight(block_of(extract(path), DICT)), c.expected);
        else
            EXPECT_TRUE(fixture_read_file(path) == before);
    }
}
