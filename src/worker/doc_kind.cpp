#include "worker/doc_kind.h"

#include <glib.h>
#include <string.h>

#include "common/text.h"

/* Full grants per kind, in DocKind order; columns in DocCapability order:
 * annotations, 3D models, select, search, links, forms. */
static constexpr int32_t capability_table[DOC_KIND_OTHER + 1][DOC_CAP_FORMS + 1] = {
    {1, 1, 1, 1, 1, 1}, /* PDF */
    {0, 0, 1, 1, 1, 0}, /* EPUB */
    {0, 0, 1, 1, 1, 0}, /* XPS */
    {0, 0, 0, 0, 0, 0}, /* CBZ */
    {0, 0, 1, 1, 1, 0}, /* FictionBook */
    {0, 0, 1, 1, 1, 0}, /* SVG */
    {0, 0, 1, 1, 1, 0}, /* other */
};

/* This edition is built without annotation editing, 3D models and forms. */
static bool edition_masks(int32_t capability)
{
    if (doc_kind_full_edition())
        return false;
    return capability == DOC_CAP_ANNOTATIONS || capability == DOC_CAP_MODEL3D ||
           capability == DOC_CAP_FORMS;
}

/* Weak: a test build replaces it. */
__attribute__((weak)) bool doc_kind_full_edition(void)
{
    return false;
}

/* The names of the kinds in DocKind order, which are also the prefixes of
 * the engine's format texts. */
static constexpr const char *kind_names[DOC_KIND_OTHER] = {"PDF", "EPUB",        "XPS",
                                                          "CBZ", "FictionBook", "SVG"};

DocKind doc_kind_from_format(const char *format)
{
    if (!format || strlen(format) < 3)
        return DOC_KIND_OTHER;
    for (int32_t kind = 0; kind < DOC_KIND_OTHER; kind++)
        if (g_str_has_prefix(format, kind_names[kind]))
            return (DocKind)kind;
    return DOC_KIND_OTHER;
}

DocKind doc_kind_detect(const char *path, const char *format)
{
    DocKind kind = doc_kind_from_format(format);
    if (kind != DOC_KIND_OTHER || !path)
        return kind;
    const char *dot = strrchr(path, '.');
    if (!dot)
        return kind;
    if (g_ascii_strcasecmp(dot, ".cbz") == 0)
        return DOC_KIND_CBZ;
    if (g_ascii_strcasecmp(dot, ".svg") == 0)
        return DOC_KIND_SVG;
    return kind;
}

DocKind doc_kind_from_extensions(const char *const *extensions)
{
    static constexpr struct {
        const char *extension;
        DocKind kind;
    } named[] = {{"pdf", DOC_KIND_PDF}, {"epub", DOC_KIND_EPUB}, {"xps", DOC_KIND_XPS},
                 {"oxps", DOC_KIND_XPS}, {"cbz", DOC_KIND_CBZ}, {"fb2", DOC_KIND_FB2},
                 {"svg", DOC_KIND_SVG}};
    for (const char *const *extension = extensions; extension && *extension; extension++)
        for (const auto &n : named)
            if (g_ascii_strcasecmp(*extension, n.extension) == 0)
                return n.kind;
    return DOC_KIND_OTHER;
}

const char *doc_kind_name(int32_t kind)
{
    if (kind >= 0 && kind < DOC_KIND_OTHER)
        return kind_names[kind];
    return _("other");
}

int32_t doc_kind_supports(int32_t kind, int32_t capability)
{
    if (edition_masks(capability))
        return 0;
    if (kind < 0 || kind > DOC_KIND_OTHER || capability < 0 || capability > DOC_CAP_FORMS)
        return 0;
    return capability_table[kind][capability];
}
