/* Document kinds and the capability table, consulted by the worker and the
 * user interface alike. Pure and thread-free, but for doc_kind_of_content,
 * which reads a file through an engine context of its own. */
#pragma once

#include <stdint.h>

enum DocKind : int32_t {
    DOC_KIND_PDF = 0,
    DOC_KIND_EPUB = 1,
    DOC_KIND_XPS = 2,
    DOC_KIND_CBZ = 3,
    DOC_KIND_FB2 = 4,
    DOC_KIND_SVG = 5,
    DOC_KIND_OTHER = 6,
};

enum DocCapability : int32_t {
    DOC_CAP_ANNOTATIONS = 0,
    DOC_CAP_MODEL3D = 1,
    DOC_CAP_SELECT = 2,
    DOC_CAP_SEARCH = 3,
    DOC_CAP_LINKS = 4,
    DOC_CAP_FORMS = 5,
};

/* Kind from the engine's "format" metadata text (NULL allowed). */
DocKind doc_kind_from_format(const char *format);
/* The format rule, with the file extension deciding CBZ and SVG when the
 * format text names neither. */
DocKind doc_kind_detect(const char *path, const char *format);
/* The kind an engine document handler stands for, from the file extensions
 * it claims (a null-terminated list without dots, nullptr allowed): the
 * first that names a kind; DOC_KIND_OTHER when none does. */
DocKind doc_kind_from_extensions(const char *const *extensions);
/* The kind the first bytes of the file at path show, whatever its name says,
 * as the engine recognises its formats; DOC_KIND_OTHER when they show none of
 * the kinds, or path is no regular file or cannot be read. Any thread. */
DocKind doc_kind_of_content(const char *path);
/* Display name of a kind; kinds outside the table give the translated "other". */
const char *doc_kind_name(int32_t kind);
/* 1 when the kind supports the capability in this edition, else 0. */
int32_t doc_kind_supports(int32_t kind, int32_t capability);
/* Whether the capabilities this edition switches off (annotations, 3D models,
 * forms) follow the table instead. The program's own definition answers no;
 * a test build links one that can answer yes, to reach the code behind
 * them. */
bool doc_kind_full_edition(void);
