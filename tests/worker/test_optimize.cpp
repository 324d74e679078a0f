/* OPTIMIZE through a real worker: what each kind of document becomes, where
 * the result goes, what is removed, and the JavaScript walks on their own. */
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_docs.h"
#include "fixtures_optimize.h"
#include "worker/optimize.h"
#include "worker/pdf_probe.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

// The empty braces set every field to 0 first, so the image pass and all removals are off unless a
// caller turns them on. The preset has no effect while images is 0.
OptimizeOptions defaults()
{
    OptimizeOptions o = {};
    o.garbage = o.compress = o.object_streams = o.clean = o.subset_fonts = 1;
    o.image_preset = 1;
    return o;
}

// The preset is passed on unchecked, so a test can send one that does not exist, such as 7.
OptimizeOptions with_images(int32_t preset)
{
    OptimizeOptions o = defaults();
    o.images = 1;
    o.image_preset = preset;
    return o;
}

// Adds the five removals to the usual write options. The image pass stays off, so any change in a
// render comes from the removals or the rewriting.
OptimizeOptions removing_everything()
{
    OptimizeOptions o = defaults();
    o.drop_metadata = o.drop_thumbnails = o.drop_structure = o.drop_attachments =
        o.drop_javascript = 1;
    return o;
}

// All switches are 0, which asks for a plain rewriting of the file.
OptimizeOptions nothing_at_all()
{
    return OptimizeOptions{};
}

// Gives -1 for a file that cannot be examined, a value that no real file size equals.
int64_t size_of(const std::string &path)
{
    GStatBuf st;
    return g_stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
}

/* A copy of a fixture that the test may change, in a folder of its own. */
std::string working_copy(const std::string &fixture, const std::string &name)
{
    // The folder name comes from the given name, so two calls with the same name write the same
    // file and the later one replaces it. The name "kind" gives opt-kind/kind.pdf.
    std::string folder = fixture_path("opt-" + name);
    g_mkdir_with_parents(folder.c_str(), 0755);
    std::string path = folder + "/" + name + ".pdf";
    fixture_write_file(path, fixture_read_file(fixture));
    return path;
}

/* What an OPTIMIZE of the document at path answered, opened as id 1. */
struct Outcome {
    std::vector<WorkerResultKind> order; /* without progress results */
    int reopened = 0;                    /* the reopen's flag, when there was one */
    std::string reopen_error;
    // Empty when the answer had no error, but also when no answer came. The order list is what
    // shows that an OPTIMIZE result arrived.
    std::string error;
    int64_t old_size = 0, new_size = 0;
    int not_smaller = 0;
    // Empty stands for null in the result, which is the answer expected when the file was
    // optimized in place.
    std::string output_path;
};

// Runs the whole exchange on a worker of its own and copies all it needs into plain values,
// because the results belong to the harness and end with it. A null output asks for the document's
// own file to be replaced.
Outcome optimize(const std::string &path, const OptimizeOptions &options, const char *output)
{
    WorkerHarness worker;
    worker.push_open(1, path);
    WorkerRequest *request = worker.push(OPTIMIZE, 1);
    request->path = g_strdup(path.c_str());
    request->optimize = options;
    // g_strdup() keeps null as null, so the request really goes out without an output path.
    request->output_path = g_strdup(output);
    worker.quit();

    Outcome out;
    auto opens = worker.results_of(WORKER_RESULT_OPEN);
    // The first OPEN result answers the push_open() above; a second one can only come from
    // reopening the document. Without it, reopened stays 0.
    if (opens.size() > 1) {
        out.reopened = opens[1]->reopened;
        out.reopen_error = opens[1]->error ? opens[1]->error : "";
    }
    for (const WorkerResult *r : worker.results()) {
        // Progress results are left out because their number depends on the pages, which would
        // make the order different for each fixture.
        if (r->kind != WORKER_RESULT_OPEN_PROGRESS)
            out.order.push_back(r->kind);
        if (r->kind != WORKER_RESULT_OPTIMIZE)
            continue;
        out.error = r->error ? r->error : "";
        out.old_size = r->old_size;
        out.new_size = r->new_size;
        out.not_smaller = r->not_smaller;
        out.output_path = r->output_path ? r->output_path : "";
    }
    return out;
}

/* Page 1 of a file rendered at half size as RGB bytes; empty when it does
 * not open or render. */
std::string render_first_page(const std::string &path)
{
    std::string pixels;
    const char *file = path.c_str();
    fixture_with_engine(path, [file, &pixels](fz_context *ctx) {
        // Both pointers are set inside fz_try and read in fz_always. The engine raises errors with
        // longjmp, after which a changed local that is not volatile has no defined value.
        fz_document *volatile doc = nullptr;
        fz_pixmap *volatile pix = nullptr;
        fz_try(ctx)
        {
            doc = fz_open_document(ctx, file);
            // Page number 0 is the first page. The last argument asks for no alpha channel, so a
            // pixel takes exactly three bytes.
            pix = fz_new_pixmap_from_page_number(ctx, doc, 0, fz_scale(0.5f, 0.5f),
                                                 fz_device_rgb(ctx), 0);
            int h = fz_pixmap_height(ctx, pix);
            size_t row = (size_t)fz_pixmap_width(ctx, pix) * 3;
            const unsigned char *s = fz_pixmap_samples(ctx, pix);
            // Copied row by row because the stride may be longer than the visible row. Padding
            // bytes would otherwise enter the comparison.
            for (int y = 0; y < h; y++)
                pixels.append((const char *)s + (size_t)y * fz_pixmap_stride(ctx, pix), row);
        }
        fz_always(ctx)
        {
            // Runs after success and after an error alike. The drop functions of MuPDF accept
            // null, so it does not matter how far the block got.
            fz_drop_pixmap(ctx, pix);
            fz_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return pixels;
}

/* The mean difference of two renders per sample (0..255); 255 when their
 * sizes differ. */
double mean_difference(const std::string &a, const std::string &b)
{
    // Two empty strings count as different as well, so a pair of failed renders cannot pass for
    // equal pages.
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    // The bytes go through unsigned char because plain char may be signed. The samples 200 and 10
    // differ by 190, but read as signed they would be -56 and 10 and give 66.
    for (size_t i = 0; i < a.size(); i++)
        sum += abs((int)(unsigned char)a[i] - (int)(unsigned char)b[i]);
    return sum / (double)a.size();
}

/* What a written file holds of the content a removal pass takes out. */
struct Content {
    int javascript = 0;   /* JavaScript actions in any object */
    bool names_javascript = false;
    bool metadata = false;
    int thumbnails = 0;
    bool structure = false; /* /StructTreeRoot, /MarkInfo or any /StructParent(s) */
    bool attachments = false; /* /EmbeddedFiles or /AF */
    std::string open_action; /* its /S */
    int outline_items = 0;
    std::string link_actions; /* the /S of each page-1 annotation's /A, "-" for none */
};

// Counts the dictionaries whose /S is /JavaScript within one object. It stops at indirect
// references: read_content() visits every object by its number, so following references would
// count scripts twice and could run in circles.
void count_javascript(fz_context *ctx, pdf_obj *obj, int depth, int *count)
{
    // Bounds the recursion for deeply nested direct objects. Whatever lies below depth 64 is not
    // counted.
    if (depth > 64)
        return;
    if (pdf_is_dict(ctx, obj) && !pdf_is_indirect(ctx, obj)) {
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(S)), PDF_NAME(JavaScript)))
            (*count)++;
        for (int i = 0; i < pdf_dict_len(ctx, obj); i++)
            count_javascript(ctx, pdf_dict_get_val(ctx, obj, i), depth + 1, count);
    } else if (pdf_is_array(ctx, obj) && !pdf_is_indirect(ctx, obj)) {
        for (int i = 0; i < pdf_array_len(ctx, obj); i++)
            count_javascript(ctx, pdf_array_get(ctx, obj, i), depth + 1, count);
    }
}

Content read_content(const std::string &path)
{
    Content c;
    const char *file = path.c_str();
    // The bounded copies below cut off what does not fit. The longest list expected, "JavaScript
    // URI JavaScript ", takes 26 characters of the 64.
    char open_action[32] = "", links[64] = "";
    fixture_with_engine(path, [&](fz_context *ctx) {
        pdf_document *volatile doc = nullptr;
        pdf_obj *volatile obj = nullptr;
        fz_try(ctx)
        {
            doc = pdf_open_document(ctx, file);
            /* Every object of the file, not only those still referenced. */
            for (int num = 1; num < pdf_xref_len(ctx, doc); num++) {
                obj = pdf_load_object(ctx, doc, num);
                count_javascript(ctx, obj, 0, &c.javascript);
                pdf_drop_obj(ctx, obj);
                // Reset after the drop, or an error while loading the next object would make
                // fz_always drop this one a second time.
                obj = nullptr;
            }
            // The dictionary getters return borrowed objects that live as long as the document, so
            // from here on nothing has to be dropped one by one.
            pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            c.names_javascript = pdf_dict_getp(ctx, root, "Names/JavaScript") != nullptr;
            c.metadata = pdf_dict_get(ctx, root, PDF_NAME(Metadata)) != nullptr;
            // The page loop below may still turn this to true but never back to false, so a single
            // trace of structure anywhere is enough.
            c.structure = pdf_dict_get(ctx, root, PDF_NAME(StructTreeRoot)) ||
                          pdf_dict_gets(ctx, root, "MarkInfo");
            c.attachments = pdf_dict_getp(ctx, root, "Names/EmbeddedFiles") ||
                            pdf_dict_get(ctx, root, PDF_NAME(AF));
            fz_strlcpy(open_action,
                       pdf_to_name(ctx, pdf_dict_get(ctx, pdf_dict_gets(ctx, root, "OpenAction"),
                                                     PDF_NAME(S))),
                       sizeof open_action);
            for (int i = 0; i < pdf_count_pages(ctx, doc); i++) {
                pdf_obj *page = pdf_lookup_page_obj(ctx, doc, i);
                // The comparison adds 0 or 1, so the sum is the number of pages that have a
                // thumbnail.
                c.thumbnails += pdf_dict_get(ctx, page, PDF_NAME(Thumb)) != nullptr;
                if (pdf_dict_get(ctx, page, PDF_NAME(StructParents)))
                    c.structure = true;
                pdf_obj *annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
                for (int k = 0; k < pdf_array_len(ctx, annots); k++) {
                    pdf_obj *annot = pdf_array_get(ctx, annots, k);
                    if (pdf_dict_get(ctx, annot, PDF_NAME(StructParent)))
                        c.structure = true;
                    // Has to stand after the /StructParent check: structure is looked for on all
                    // pages, but actions are listed for the first page only.
                    if (i > 0)
                        continue;
                    pdf_obj *s = pdf_dict_getp(ctx, annot, "A/S");
                    // The dash keeps the place of an annotation without an action, so the list
                    // shows which annotation lost its script.
                    fz_strlcat(links, s ? pdf_to_name(ctx, s) : "-", sizeof links);
                    fz_strlcat(links, " ", sizeof links);
                }
            }
            // Counts the top entries and their direct children; anything deeper is not counted.
            for (pdf_obj *item = pdf_dict_getp(ctx, root, "Outlines/First"); item;
                 item = pdf_dict_get(ctx, item, PDF_NAME(Next))) {
                c.outline_items++;
                for (pdf_obj *kid = pdf_dict_get(ctx, item, PDF_NAME(First)); kid;
                     kid = pdf_dict_get(ctx, kid, PDF_NAME(Next)))
                    c.outline_items++;
            }
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, obj);
            pdf_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    // The buffers become strings only after the engine call has ended.
    c.open_action = open_action;
    c.link_actions = links;
    return c;
}

} // namespace

TEST(Optimize, ACopyOfEachKindOfDocumentHasItsSizeAndLooksTheSame)
{
    struct Case {
        const char *name;
        std::function<std::string()> fixture;
        OptimizeOptions options;
        // With an old size of 100,000 bytes, a ratio of 0.1 allows at most 10,000 for the copy.
        // The case without the image pass allows one percent of growth but no difference in the
        // render.
        double max_ratio;      /* the copy's size over the original's at most */
        double max_difference; /* of page 1's render, mean per sample */
        // The default 0 holds for any size. Only the last case sets it, to demand that the copy
        // really is larger.
        double min_ratio = 0;  /* the copy's size over the original's at least */
    } cases[] = {
        {"text with uncompressed streams", fixture_opt_text_pdf, defaults(), 0.5, 0.5},
        {"full embedded TrueType font", fixture_opt_font_pdf, defaults(), 0.1, 0.5},
        {"lossless image, high", fixture_opt_lossless_image_pdf, with_images(0), 0.2, 6},
        {"lossless image, medium", fixture_opt_lossless_image_pdf, with_images(1), 0.1, 6},
        {"lossless image, low", fixture_opt_lossless_image_pdf, with_images(2), 0.05, 8},
        {"lossless image, unknown preset as medium", fixture_opt_lossless_image_pdf,
         with_images(7), 0.1, 6},
        {"JPEG of quality 100, medium", fixture_opt_jpeg_pdf, with_images(1), 0.05, 6},
        {"lossless image kept without the image pass", fixture_opt_lossless_image_pdf,
         defaults(), 1.01, 0},
        {"a compact file copied without any option stays, larger", fixture_opt_compact_pdf,
         nothing_at_all(), 3, 0, 1.01},
    };
    // Renders of the originals, keyed by fixture path, so the lossless image used by five cases is
    // rendered once.
    std::map<std::string, std::string> original_renders;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string fixture = c.fixture();
        // An empty path means that the fixture could not be made. The skip leaves the whole test,
        // not only this case.
        if (fixture.empty())
            GTEST_SKIP() << FIXTURE_OPT_FONT_FILE << " is missing";
        std::string path = working_copy(fixture, "kind");
        std::string output = path + "-out.pdf";
        // Removes the copy of the case before, which used the same name. Otherwise an old file
        // could pass for the new output.
        g_unlink(output.c_str());

        Outcome out = optimize(path, c.options, output.c_str());
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.old_size, size_of(fixture));
        EXPECT_EQ(out.new_size, size_of(output));
        EXPECT_EQ(out.output_path, output);
        // Stays 0 even for the larger copy of the last case, because a copy under another name is
        // kept whatever its size.
        EXPECT_EQ(out.not_smaller, 0);
        EXPECT_LE((double)out.new_size, c.max_ratio * (double)out.old_size)
            << out.new_size << " of " << out.old_size;
        EXPECT_GE((double)out.new_size, c.min_ratio * (double)out.old_size)
            << out.new_size << " of " << out.old_size;
        /* The document's own file stays as it was; the document is reopened. */
        EXPECT_EQ(fixture_read_file(path), fixture_read_file(fixture));
        EXPECT_EQ(out.reopened, 1);
        // The document is opened, then reopened, and only then comes the answer, so the receiver
        // of the answer already has a usable document.
        EXPECT_EQ(out.order, (std::vector<WorkerResultKind>{
                                 WORKER_RESULT_OPEN, WORKER_RESULT_OPEN, WORKER_RESULT_OPTIMIZE}));
        EXPECT_FALSE(fixture_side_files_left(output));

        // A reference into the map, so filling it here stores the render for the later cases with
        // the same fixture.
        std::string &original = original_renders[fixture];
        if (original.empty())
            original = render_first_page(fixture);
        EXPECT_LE(mean_difference(original, render_first_page(output)), c.max_difference);
        EXPECT_EQ(pdf_probe(output).pages, pdf_probe(fixture).pages);
    }
}

TEST(Optimize, InPlaceOnlyASmallerCopyReplacesTheFile)
{
    std::string folder = fixture_path("opt-alias");
    struct Case {
        const char *name;
        std::function<std::string()> fixture;
        OptimizeOptions options;
        // Three ways to name the document's own file. THROUGH_LINK uses a path with different text
        // that leads to the same file, so comparing the paths as text would take it for a copy
        // elsewhere.
        enum { NULL_OUTPUT, SAME_TEXT, THROUGH_LINK } output;
        bool replaced;
    } cases[] = {
        {"smaller, no output path", fixture_opt_text_pdf, defaults(), Case::NULL_OUTPUT, true},
        {"smaller, the same path as output", fixture_opt_text_pdf, defaults(), Case::SAME_TEXT,
         true},
        {"smaller, the path through a linked folder", fixture_opt_text_pdf, defaults(),
         Case::THROUGH_LINK, true},
        {"already compact", fixture_opt_compact_pdf, defaults(), Case::NULL_OUTPUT, false},
        {"already compact, through a linked folder", fixture_opt_compact_pdf, defaults(),
         Case::THROUGH_LINK, false},
        {"larger without any option", fixture_opt_compact_pdf, nothing_at_all(),
         Case::SAME_TEXT, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string fixture = c.fixture();
        // Clears what the case before left, because symlink() fails when the name already exists.
        fixture_remove_tree(folder);
        g_mkdir_with_parents((folder + "/real").c_str(), 0755);
        std::string path = folder + "/real/doc.pdf";
        fixture_write_file(path, fixture_read_file(fixture));
        // The target is relative and is resolved from the folder that holds the link.
        ASSERT_EQ(symlink("real", (folder + "/link").c_str()), 0);
        std::string alias = folder + "/link/doc.pdf";
        // The pointer borrows from path and alias, which both live to the end of the loop body.
        const char *output = c.output == Case::NULL_OUTPUT ? nullptr
                             : c.output == Case::SAME_TEXT ? path.c_str()
                                                           : alias.c_str();

        Outcome out = optimize(path, c.options, output);
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.old_size, size_of(fixture));
        // No output path is reported even when one was given, since all three ways name the
        // document itself.
        EXPECT_EQ(out.output_path, "");
        // A copy that is not smaller is no error: the error stays empty and this flag tells why
        // the file did not change.
        EXPECT_EQ(out.not_smaller, c.replaced ? 0 : 1);
        if (c.replaced) {
            EXPECT_LT(size_of(path), size_of(fixture));
            // The reported size must be that of the file now in place, not that of some earlier
            // stage.
            EXPECT_EQ(out.new_size, size_of(path));
            EXPECT_EQ(pdf_probe(path).pages, pdf_probe(fixture).pages);
        } else {
            EXPECT_EQ(fixture_read_file(path), fixture_read_file(fixture));
        }
        /* The link still leads to the one file, nothing lies beside it, and
         * the reopen comes before the answer. */
        EXPECT_TRUE(g_file_test((folder + "/link").c_str(), G_FILE_TEST_IS_SYMLINK));
        std::vector<std::string> names;
        g_autoptr(GDir) dir = g_dir_open((folder + "/real").c_str(), 0, nullptr);
        // g_dir_read_name() leaves out "." and "..", so the document must be the only name. If the
        // folder could not be opened the list stays empty and the comparison fails.
        while (const char *name = dir ? g_dir_read_name(dir) : nullptr)
            names.push_back(name);
        EXPECT_EQ(names, std::vector<std::string>{"doc.pdf"});
        // The document is reopened even in the cases where its file was kept.
        EXPECT_EQ(out.reopened, 1);
        EXPECT_EQ(out.reopen_error, "");
        EXPECT_EQ(out.order, (std::vector<WorkerResultKind>{
                                 WORKER_RESULT_OPEN, WORKER_RESULT_OPEN, WORKER_RESULT_OPTIMIZE}));
    }
}

TEST(Optimize, RemovalPassesTakeOutWhatIsChosenAndNothingElse)
{
    std::string fixture = fixture_doc_scripted_pdf();
    Content before = read_content(fixture);
    // These three assertions make sure that the fixture holds what the test removes. Without them,
    // a fixture that had lost its scripts would pass every case.
    ASSERT_EQ(before.javascript, 14);
    ASSERT_EQ(before.thumbnails, 2);
    ASSERT_EQ(before.outline_items, 3);

    // Turns on a single removal, to show that it leaves metadata, thumbnails, structure and
    // attachments alone.
    OptimizeOptions only_scripts = defaults();
    only_scripts.drop_javascript = 1;
    OptimizeOptions keep_garbage = removing_everything();
    // Without garbage collection, objects that lost their last reference are still written. This
    // case shows that the removals cut the references themselves and do not depend on the
    // collection.
    keep_garbage.garbage = 0;
    struct Case {
        const char *name;
        OptimizeOptions options;
        // What each case expects to be gone. The checks below read a false as "still there", so
        // removing too much fails as well.
        bool scripts_gone, metadata_gone, thumbnails_gone, structure_gone, attachments_gone;
    } cases[] = {
        {"nothing removed", defaults(), false, false, false, false, false},
        {"JavaScript alone", only_scripts, true, false, false, false, false},
        {"everything", removing_everything(), true, true, true, true, true},
        {"everything, without garbage collection", keep_garbage, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = working_copy(fixture, "scripted");
        std::string output = path + "-out.pdf";
        Outcome out = optimize(path, c.options, output.c_str());
        ASSERT_EQ(out.error, "");
        Content after = read_content(output);
        /* Unreferenced objects stay in a file written without garbage
         * collection; referenced scripts are gone all the same. */
        if (c.scripts_gone && c.options.garbage) {
            EXPECT_EQ(after.javascript, 0);
        } else if (!c.scripts_gone) {
            // All 14 scripts must survive when none were to be removed.
            EXPECT_EQ(after.javascript, before.javascript);
        }
        EXPECT_EQ(after.names_javascript, !c.scripts_gone);
        EXPECT_EQ(after.metadata, !c.metadata_gone);
        EXPECT_EQ(after.thumbnails, c.thumbnails_gone ? 0 : 2);
        EXPECT_EQ(after.structure, !c.structure_gone);
        EXPECT_EQ(after.attachments, !c.attachments_gone);
        /* The other actions stay: the GoTo before a script, the URI link. */
        EXPECT_EQ(after.open_action, "GoTo");
        // The first and third annotations lose their whole /A and show a dash, while the URI
        // between them stays.
        EXPECT_EQ(after.link_actions, c.scripts_gone ? "- URI - " : "JavaScript URI JavaScript ");
        // Removing the script of an outline entry must not remove the entry.
        EXPECT_EQ(after.outline_items, 3);
        EXPECT_LE(mean_difference(render_first_page(fixture), render_first_page(output)), 0.5);
    }
}

TEST(Optimize, FailuresLeaveEveryFileAsItWas)
{
    // Static, because the write function below has to convert to a plain function pointer and so
    // cannot capture anything.
    static bool fail_write;
    static auto faulty_write = [](fz_context *ctx, pdf_document *doc, fz_output *out,
                                  const char *, const pdf_write_options *opts) {
        if (fail_write) {
            // Some bytes are written before the error is raised, so there is an unfinished file
            // that has to be cleared away.
            fz_write_string(ctx, out, "%PDF-1.7\n% cut short");
            fz_throw(ctx, FZ_ERROR_SYSTEM, "injected write failure");
        }
        pdf_write_document(ctx, doc, out, opts);
    };
    // Replaces only the writing step; the others are the usual functions. The order has to match
    // the members of WorkerFileSteps, and the table is static so that it outlives each use by the
    // worker.
    static const WorkerFileSteps steps = {faulty_write, g_rename, g_unlink, file_copy_fd,
                                          file_take_metadata};
    struct Case {
        const char *name;
        bool to_copy;
        bool output_is_folder;
        // Only the beginning is compared, because the third message goes on with a folder that
        // depends on where the tests run.
        const char *error;
    } cases[] = {
        {"the write fails, copy", true, false,
         "unable to optimize the document: injected write failure"},
        {"the write fails, in place", false, false,
         "unable to optimize the document: injected write failure"},
        {"the copy cannot take its name", true, true, "unable to write failing.pdf-out.pdf in "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With a folder in the way of the output the writing succeeds, and the failure comes only
        // when the finished file is to take its name.
        fail_write = !c.output_is_folder;
        worker_set_file_steps(&steps);
        std::string fixture = fixture_opt_text_pdf();
        std::string path = working_copy(fixture, "failing");
        std::string output = path + "-out.pdf";
        // The case before may have left a file here while this one needs a folder, so whatever
        // lies there is removed first.
        fixture_remove_tree(output);
        if (c.output_is_folder)
            g_mkdir(output.c_str(), 0755);
        else
            fixture_write_file(output, "an earlier file");

        Outcome out = optimize(path, defaults(), c.to_copy ? output.c_str() : nullptr);
        // The usual steps are put back before any check, so a failed check cannot leave the faulty
        // ones to later tests.
        worker_set_file_steps(nullptr);
        EXPECT_TRUE(g_str_has_prefix(out.error.c_str(), c.error)) << out.error;
        // A failure must not be reported as a copy that was merely not smaller.
        EXPECT_EQ(out.not_smaller, 0);
        EXPECT_EQ(out.output_path, "");
        EXPECT_EQ(fixture_read_file(path), fixture_read_file(fixture));
        if (c.output_is_folder)
            EXPECT_TRUE(g_file_test(output.c_str(), G_FILE_TEST_IS_DIR));
        else
            EXPECT_EQ(fixture_read_file(output), "an earlier file");
        // Both names are checked because the unfinished file may lie beside the output or beside
        // the document, depending on the case.
        EXPECT_FALSE(fixture_side_files_left(output));
        EXPECT_FALSE(fixture_side_files_left(path));
        // After a failure the document has to be reopened too, so that it can still be used.
        EXPECT_EQ(out.reopened, 1);
    }
}

TEST(Optimize, OnlyOpenPdfDocumentsAreOptimized)
{
    std::string epub = fixture_doc_epub();
    Outcome out = optimize(epub, defaults(), nullptr);
    EXPECT_EQ(out.error, "only PDF files can be optimized");
    // The size of the file is reported although the request is refused.
    EXPECT_EQ(out.old_size, size_of(epub));
    // There is one OPEN result only: the refusal comes without a reopening of the document.
    EXPECT_EQ(out.order, (std::vector<WorkerResultKind>{WORKER_RESULT_OPEN,
                                                        WORKER_RESULT_OPTIMIZE}));
}

TEST(Optimize, PresetsAndWriteOptions)
{
    struct PresetCase {
        int32_t preset;
        // In each row the threshold is one and a half times the target: 300 gives 450, 150 gives
        // 225 and 96 gives 144. The numbers 7 and -1 are no presets and fall back to the values of
        // preset 1.
        int quality, threshold, target;
    } presets[] = {{0, 85, 450, 300}, {1, 75, 225, 150}, {2, 60, 144, 96},
                   {7, 75, 225, 150}, {-1, 75, 225, 150}};
    for (const PresetCase &p : presets) {
        OptimizeImagePreset got = optimize_image_preset(p.preset);
        EXPECT_EQ(got.quality, p.quality) << p.preset;
        EXPECT_EQ(got.threshold_dpi, p.threshold) << p.preset;
        EXPECT_EQ(got.target_dpi, p.target) << p.preset;
    }
    pdf_write_options all = optimize_write_options(defaults());
    EXPECT_EQ(all.do_incremental, 0);
    // The switch is 0 or 1 in the options but becomes level 4 in the engine's write options.
    EXPECT_EQ(all.do_garbage, 4);
    // The single compress switch sets three fields, for streams, images and fonts. The sum is 3
    // when each of them is 1.
    EXPECT_EQ(all.do_compress + all.do_compress_images + all.do_compress_fonts, 3);
    EXPECT_EQ(all.do_use_objstms, 1);
    EXPECT_EQ(all.do_clean, 1);
    EXPECT_EQ(all.do_preserve_metadata, 1);
    pdf_write_options none = optimize_write_options(nothing_at_all());
    EXPECT_EQ(none.do_garbage, 0);
    EXPECT_EQ(none.do_compress + none.do_compress_images + none.do_compress_fonts, 0);
    EXPECT_EQ(none.do_use_objstms + none.do_clean, 0);
    // Stays 1 with every switch off, so keeping the metadata does not depend on the write options
    // chosen.
    EXPECT_EQ(none.do_preserve_metadata, 1);
    // Encryption is left at the engine's own default and is not set by any option here.
    EXPECT_EQ(none.do_encrypt, pdf_default_write_options.do_encrypt);
}

/* The walks on objects made in memory: how deep they go and how they meet
 * cycles. Each case builds its objects, runs one walk and reads the result
 * back as a number. */
TEST(OptimizeJavaScript, WalksStopAtTheirDepthAndOnCycles)
{
    struct Case {
        const char *name;
        /* builds the objects in doc, runs the walk, and returns what it
         * checks (raises like the engine) */
        int (*run)(fz_context *ctx, pdf_document *doc);
        // For each walk this is the number of scripts left over; the field tree adds the marks
        // that were not cleared.
        int expected;
    } cases[] = {
        {"a chain of 40 actions is cleaned down to depth 33",
         [](fz_context *ctx, pdf_document *doc) {
             /* 40 GoTo actions, each the /Next of the one before; actions
              * 20 and 36 have a script beside their successor in a /Next
              * array. Only the first is within reach. */
             pdf_obj *first = pdf_new_dict(ctx, doc, 2);
             // Only first is owned. The variable action moves along borrowed dictionaries that
             // belong to their parents.
             pdf_obj *action = first;
             for (int n = 0; n < 40; n++) {
                 pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(GoTo));
                 // The last action gets no /Next, so the chain ends after 40 actions.
                 if (n == 39)
                     break;
                 // The script beside action 20 lies within the depth limit and is removed. The one
                 // beside action 36 lies past 33 and stays, which makes the expected 1.
                 if (n == 20 || n == 36) {
                     pdf_obj *list = pdf_dict_put_array(ctx, action, PDF_NAME(Next), 2);
                     pdf_obj *script = pdf_array_push_dict(ctx, list, 1);
                     pdf_dict_put(ctx, script, PDF_NAME(S), PDF_NAME(JavaScript));
                     // The chain goes on in the second element of the array, so the walk has to
                     // follow arrays of actions and not only single ones.
                     action = pdf_array_push_dict(ctx, list, 2);
                 } else {
                     action = pdf_dict_put_dict(ctx, action, PDF_NAME(Next), 2);
                 }
             }
             optimize_strip_js_chain(ctx, first, 0);
             int scripts = 0;
             // The chain is nested directly, without references. Its 40 actions and two arrays
             // stay below the limit of 64 in count_javascript(), so a remaining script is surely
             // found.
             count_javascript(ctx, first, 0, &scripts);
             pdf_drop_obj(ctx, first);
             return scripts;
         },
         1},
        {"a field tree whose kids lead back to their parent ends at once",
         [](fz_context *ctx, pdf_document *doc) {
             /* Without the marks this walk would take 2^33 steps. */
             pdf_obj *field = pdf_add_new_dict(ctx, doc, 3);
             // pdf_add_new_dict() gives the document an object and returns a reference to it. Only
             // references can form a cycle, as a direct object cannot hold itself.
             pdf_obj *kid = pdf_add_new_dict(ctx, doc, 3);
             pdf_obj *kids = pdf_dict_put_array(ctx, field, PDF_NAME(Kids), 2);
             // The same kid is pushed twice, and so is the parent below, so without marks the
             // number of paths doubles at each level.
             pdf_array_push(ctx, kids, kid);
             pdf_array_push(ctx, kids, kid);
             pdf_obj *back = pdf_dict_put_array(ctx, kid, PDF_NAME(Kids), 2);
             pdf_array_push(ctx, back, field);
             pdf_array_push(ctx, back, field);
             pdf_obj *a = pdf_dict_put_dict(ctx, kid, PDF_NAME(A), 1);
             pdf_dict_put(ctx, a, PDF_NAME(S), PDF_NAME(JavaScript));
             pdf_obj *fields = pdf_new_array(ctx, doc, 1);
             pdf_array_push(ctx, fields, field);
             optimize_strip_js_fields(ctx, fields, 0);
             // Starts at 1 if the script is still there, and each mark left on an object adds one
             // more, so 0 means that both are in order.
             int left = pdf_dict_get(ctx, kid, PDF_NAME(A)) != nullptr;
             /* the marks are cleared again */
             left += pdf_obj_marked(ctx, field) + pdf_obj_marked(ctx, kid);
             pdf_drop_obj(ctx, fields);
             pdf_drop_obj(ctx, kid);
             pdf_drop_obj(ctx, field);
             return left;
         },
         0},
        {"outline siblings that turn back, and a child past depth 33",
         [](fz_context *ctx, pdf_document *doc) {
             /* a -> b -> a as siblings, each with a script; below a, a chain
              * of 40 nested items each with a script. */
             pdf_obj *a = pdf_add_new_dict(ctx, doc, 3);
             pdf_obj *b = pdf_add_new_dict(ctx, doc, 3);
             pdf_dict_put(ctx, a, PDF_NAME(Next), b);
             pdf_dict_put(ctx, b, PDF_NAME(Next), a);
             // The two siblings take places 0 and 1, and the nested items fill 2 to 41.
             pdf_obj *items[42] = {a, b};
             pdf_obj *parent = a;
             // Item 2 lies at depth 1 and item 41 at depth 40. Depths 1 to 32 are items 2 to 33,
             // so items 34 to 41 keep their scripts, which makes 8.
             for (int i = 2; i < 42; i++) {
                 items[i] = pdf_add_new_dict(ctx, doc, 2);
                 pdf_dict_put(ctx, parent, PDF_NAME(First), items[i]);
                 parent = items[i];
             }
             for (pdf_obj *item : items) {
                 pdf_obj *js = pdf_dict_put_dict(ctx, item, PDF_NAME(A), 1);
                 pdf_dict_put(ctx, js, PDF_NAME(S), PDF_NAME(JavaScript));
             }
             optimize_strip_js_outline(ctx, doc, a);
             int left = 0;
             for (pdf_obj *item : items)
                 left += pdf_dict_get(ctx, item, PDF_NAME(A)) != nullptr;
             // Each item came from pdf_add_new_dict() with a reference of its own. The cycle
             // itself is held by the document and ends with it.
             for (pdf_obj *item : items)
                 pdf_drop_obj(ctx, item);
             /* a and b, then 32 levels below a (depths 1..32) are cleaned */
             return left;
         },
         40 - 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps -1 when the walk raises an error, which no case expects. It is volatile because it
        // is set inside fz_try.
        volatile int got = -1;
        fixture_with_engine(c.name, [&c, &got](fz_context *ctx) {
            pdf_document *volatile doc = nullptr;
            fz_try(ctx)
            {
                // Each case gets an empty document, so objects and marks of one walk cannot reach
                // the next.
                doc = pdf_create_document(ctx);
                got = c.run(ctx, doc);
            }
            // Dropped on success and on error. The objects made by the case have to be dropped
            // before this, which each run function does at its end.
            fz_always(ctx) pdf_drop_document(ctx, doc);
            fz_catch(ctx) fz_rethrow(ctx);
        });
        EXPECT_EQ(got, c.expected);
    }
}
