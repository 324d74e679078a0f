/* Reads back a file the worker wrote, with an engine context of the test's
 * own: whether it opens, with which password and what it holds. */
#pragma once

#include <string>

struct PdfProbe {
    bool opened = false;         /* the engine could open the file */
    bool needs_password = false; /* it does not open without a password */
    int rights = 0;              /* the engine's authentication bits for the password given */
    int pages = -1;              /* the page count, once readable */
    std::string encryption;      /* the engine's encryption text, once readable */
    bool repaired = false;       /* the engine had to repair the file's structure */
    int annotations = -1;        /* the annotations of page 1, once readable */
};

/* Opens path afresh and authenticates with password (the empty text when
 * null). */
PdfProbe pdf_probe(const std::string &path, const char *password = nullptr);
