/*
 * Creates, reads, rewrites and removes the files tests work on, kept in one temporary folder that
 * the first fixture_dir() call makes and fixture_dir_remove() deletes. Saving a PDF and encoding
 * an image go through fixture_with_engine, which gives each job its own context and turns an
 * engine error into a C++ exception once that context is dropped. The jobs drop their references
 * in fz_always and rethrow, so errors meet in that one place. fixture_pdf and fixture_book_pdf
 * only lay out lines of text and leave the file to fixture_text_pdf.
 */
#include "fixtures.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "fixtures_text.h"
#include "common/file_write.h"

namespace {
bool fixture_dir_made;
}

const std::string &fixture_dir(void)
{
    // The lambda runs once, on the first call; later calls return the same string.
    static std::string dir = [] {
        g_autofree char *tmp = g_dir_make_tmp("zuzodezur-fixtures-XXXXXX", nullptr);
        fixture_dir_made = tmp != nullptr;
        return std::string(tmp ? tmp : "");
    }();
    return dir;
}

void fixture_dir_remove(void)
{
    // Tested before fixture_dir() is called, since that call would itself create a folder in a run
    // that never used one.
    if (fixture_dir_made)
        fixture_remove_tree(fixture_dir());
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    // A nonzero result stops the nftw walk, so an entry that is already gone counts as removed.
    return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

void fixture_remove_tree(const std::string &path)
{
    // FTW_DEPTH visits a folder after its content, so remove() finds it empty; FTW_PHYS reports a
    // link itself instead of walking into its target. At most 16 descriptors are held open.
    if (!path.empty())
        nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void fixture_screenshot(const std::string &path)
{
    const char *argv[] = {"import", "-window", "root", path.c_str(), nullptr};
    g_spawn_sync(nullptr, (char **)argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
}

bool fixture_side_files_left(const std::string &path)
{
    g_auto(GStrv) sides = file_list_sides(path.c_str());
    return sides != nullptr;
}

std::string fixture_path(const std::string &name)
{
    return fixture_dir() + "/" + name;
}

std::string fixture_read_file(const std::string &path)
{
    g_autofree gchar *data = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path.c_str(), &data, &len, nullptr))
        throw std::runtime_error("could not read " + path);
    // The explicit length keeps zero bytes, which binary files such as PDFs may hold.
    return std::string(data, len);
}

void fixture_write_file(const std::string &path, const std::string &data)
{
    // GLib writes a temporary file and renames it over path, so the inode changes;
    // fixture_write_in_place is for tests that need it kept.
    if (!g_file_set_contents(path.c_str(), data.data(), (gssize)data.size(), nullptr))
        throw std::runtime_error("could not write " + path);
}

void fixture_write_in_place(const std::string &path, const std::string &data)
{
    // "r+b" opens without creating, so a missing file ends in the throw below.
    FILE *f = fopen(path.c_str(), "r+b");
    bool ok = f && ftruncate(fileno(f), 0) == 0 &&
              fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose flushes the buffer and can be the first call to report a failed write. It stands left
    // of && so that the file is closed even when ok is already false.
    if (f)
        ok = fclose(f) == 0 && ok;
    if (!ok)
        throw std::runtime_error("could not write into " + path);
}

std::string fixture_pdf_literal(const std::string &text)
{
    std::string out = "(";
    for (char c : text) {
        // For example, a(b) becomes (a\(b\)): the inner parentheses are escaped, the outer pair
        // delimits the string.
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

void fixture_with_engine(const std::string &what, const std::function<void(fz_context *)> &write)
{
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        throw std::runtime_error("no engine context");
    fz_register_document_handlers(ctx);
    volatile bool ok = true;
    fz_try(ctx) write(ctx);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        ok = false;
    }
    fz_drop_context(ctx);
    // Thrown only here, outside the fz_try frame and after the context is dropped: a C++ exception
    // leaving the frame would skip the engine's own unwinding.
    if (!ok)
        throw std::runtime_error("could not write " + what);
}

void fixture_engine_pdf(const std::string &path,
                        const std::function<void(fz_context *, pdf_document *)> &build,
                        const pdf_write_options *opts)
{
    const char *file = path.c_str();
    fixture_with_engine(path, [file, &build, opts](fz_context *ctx) {
        // volatile because fz_try rests on setjmp: a plain local assigned inside the block may
        // have lost its value when fz_always runs after an error.
        pdf_document *volatile doc = nullptr;
        fz_try(ctx)
        {
            doc = pdf_create_document(ctx);
            build(ctx, doc);
            pdf_save_document(ctx, doc, file, opts);
        }
        fz_always(ctx) pdf_drop_document(ctx, doc);
        // Hands the error to the fz_catch of fixture_with_engine, which reports it and throws.
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

void fixture_resave_pdf(const std::string &from, const std::string &to,
                        const pdf_write_options &opts)
{
    fixture_with_engine(to, [&](fz_context *ctx) {
        pdf_document *volatile doc = nullptr;
        fz_try(ctx)
        {
            doc = pdf_open_document(ctx, from.c_str());
            pdf_save_document(ctx, doc, to.c_str(), &opts);
        }
        fz_always(ctx) pdf_drop_document(ctx, doc);
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

std::string fixture_image_bytes(const std::function<fz_pixmap *(fz_context *)> &make,
                                FixtureImageFormat format)
{
    g_autofree char *copy = nullptr;
    size_t size = 0;
    fixture_with_engine("an image", [&](fz_context *ctx) {
        // Both start as null, which the drop calls accept, so an error in make or in the encoder
        // needs no separate cleanup.
        fz_pixmap *volatile pix = nullptr;
        fz_buffer *volatile buf = nullptr;
        fz_try(ctx)
        {
            pix = make(ctx);
            if (format == FIXTURE_IMAGE_PNG)
                buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
            else
                buf = fz_new_buffer_from_pixmap_as_jpeg(ctx, pix, fz_default_color_params, 90, 0);
            unsigned char *data;
            size = fz_buffer_storage(ctx, buf, &data);
            // The storage belongs to buf, which fz_always drops, so the bytes are copied first.
            // The copy is a plain pointer outside the lambda, with no C++ object alive across
            // engine calls.
            copy = (char *)g_memdup2(data, size);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buf);
            fz_drop_pixmap(ctx, pix);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return std::string(copy, size);
}

void fixture_pdf_append_page(fz_context *ctx, pdf_document *doc, fz_rect mediabox,
                             pdf_obj *resources, const std::string &contents)
{
    fz_buffer *volatile buf = nullptr;
    pdf_obj *volatile page = nullptr;
    fz_try(ctx)
    {
        buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)contents.data(),
                                             contents.size());
        page = pdf_add_page(ctx, doc, mediabox, 0, resources, buf);
        // Position -1 means the end of the document. The page tree takes its own reference, so the
        // local one is dropped below on success too.
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

std::string fixture_pdf(const std::string &name, int pages, double width, double height)
{
    std::vector<std::vector<FixtureTextLine>> text;
    for (int i = 0; i < pages; i++)
        text.push_back({{72, 96, "Page " + std::to_string(i + 1)}});
    return fixture_text_pdf(name, text, 24, {}, width, height);
}

std::string fixture_book_pdf(const std::string &name, int pages, int lines)
{
    static const char *const sentences[] = {
        "The five boxing wizards jump quickly over the lazy dog again.",
        "Pack my box with five dozen liquor jugs before the night ends.",
        "How vexingly quick daft zebras jump when the band starts playing.",
        "Sphinx of black quartz, judge my vow and read the page once more.",
    };
    std::vector<std::vector<FixtureTextLine>> text(pages);
    for (int i = 0; i < pages; i++) {
        text[i].push_back({72, 80, "Chapter " + std::to_string(i + 1)});
        // Lines stand 15 apart from 110, and each page starts one sentence further on: page index
        // 1 shows sentences 1, 2, 3, 0, 1 and so on. With no lines only the heading remains.
        for (int l = 0; l < lines; l++)
            text[i].push_back({72, 110.0 + 15 * l, sentences[(i + l) % 4]});
    }
    return fixture_text_pdf(name, text, 11);
}

// The std::function is borrowed, so it must outlive the signal connection.
void fixture_run_function(gpointer, gpointer user_data)
{
    (*(const std::function<void()> *)user_data)();
}
