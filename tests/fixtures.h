/* Test fixtures made at test time with the engine, and the small helpers the
 * fixture writers share. */
#pragma once

#include <glib.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <functional>
#include <string>

/* A folder of this test process for fixture files (made on first use). */
const std::string &fixture_dir(void);
/* The path of a file of that folder. */
std::string fixture_path(const std::string &name);
/* Whether a side file of the program (a copy or a backup a write makes
 * beside a file) is left beside the file at path. */
bool fixture_side_files_left(const std::string &path);
/* Removes the fixture folder when it was made; test_main calls it at exit. */
void fixture_dir_remove(void);
/* Removes a file or a folder with everything below it, without following
 * links; a missing path is no error. */
void fixture_remove_tree(const std::string &path);
/* Saves a picture of the whole screen as PNG at path (a debugging aid for the
 * window tests, behind their *_TEST_SHOTS variables). */
void fixture_screenshot(const std::string &path);

/* The whole content of a file; throws when it cannot be read. */
std::string fixture_read_file(const std::string &path);
/* Replaces a file's content; throws when it cannot be written. */
void fixture_write_file(const std::string &path, const std::string &data);
/* Writes data into the file at path in place: the same inode, emptied first. */
void fixture_write_in_place(const std::string &path, const std::string &data);

/* The text as a PDF literal string, parentheses included: "(", ")" and "\"
 * get a backslash, every other byte stands as it is. */
std::string fixture_pdf_literal(const std::string &text);

/* Runs write in a fresh engine context with the document handlers registered;
 * throws std::runtime_error ("could not write " + what) when it raises. write
 * follows the engine's rules: references dropped in fz_always, no RAII object
 * alive across a call that can raise. */
void fixture_with_engine(const std::string &what, const std::function<void(fz_context *)> &write);

/* Makes a new PDF with build and saves it at path, with opts or the engine's
 * default options. */
void fixture_engine_pdf(const std::string &path,
                        const std::function<void(fz_context *, pdf_document *)> &build,
                        const pdf_write_options *opts = nullptr);

/* Opens the PDF at from and saves it at to with opts. */
void fixture_resave_pdf(const std::string &from, const std::string &to,
                        const pdf_write_options &opts);

enum FixtureImageFormat { FIXTURE_IMAGE_PNG, FIXTURE_IMAGE_JPEG };

/* The bytes of the image file the engine encodes from the pixmap make returns
 * (the reference passes to this function): PNG, or JPEG of quality 90. */
std::string fixture_image_bytes(const std::function<fz_pixmap *(fz_context *)> &make,
                                FixtureImageFormat format);

/* Appends a page of the given box to doc, with these resources and this
 * content stream. */
void fixture_pdf_append_page(fz_context *ctx, pdf_document *doc, fz_rect mediabox,
                             pdf_obj *resources, const std::string &contents);

/* Writes a PDF of the given number of pages, each width x height points, each
 * showing "Page N" in Helvetica; returns its path in the fixture folder. */
std::string fixture_pdf(const std::string &name, int pages, double width = 612, double height = 792);

/* A long document for timing runs: every page of 612 x 792 points shows
 * "Chapter N" and then `lines` lines cycling through four pangrams, the
 * fourth of which holds "quartz", in Helvetica 11. Returns its path. */
std::string fixture_book_pdf(const std::string &name, int pages, int lines);

/* A handler for signals of the form void (*)(instance, user_data): runs the
 * std::function<void()> that user_data points to. */
void fixture_run_function(gpointer instance, gpointer user_data);
