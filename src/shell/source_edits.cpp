/*
 * Filters out unchanged values by comparing texts and duplicates the rest.
 */
#include "shell/source_edits.h"

#include <glib.h>

SourceEdit *source_edits_changed(const SourceValue *values, int32_t n, int32_t *count)
{
    // g_new0 returns null for zero elements, hence room for at least one.
    SourceEdit *edits = g_new0(SourceEdit, MAX(n, 1));
    *count = 0;
    for (int32_t i = 0; i < n; i++) {
        if (g_strcmp0(values[i].original, values[i].current) == 0)
            continue;
        edits[*count].objnum = values[i].objnum;
        edits[*count].text = g_strdup(values[i].current ? values[i].current : "");
        (*count)++;
    }
    return edits;
}
