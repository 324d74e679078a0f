/* Reading back the annotations of a PDF a test wrote, with an engine context
 * of the test's own. */
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <functional>
#include <string>

/* Calls each (context, annotation, page index) for every annotation of the
 * file, page by page in file order. each runs inside the engine's try frame:
 * it creates no C++ object that needs destroying and lets engine errors
 * unwind. Throws when the file cannot be read. */
void fixture_each_annot(const std::string &path,
                        const std::function<void(fz_context *, pdf_annot *, int)> &each);
