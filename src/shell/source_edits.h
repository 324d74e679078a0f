/* Which objects of the source window a save sends, without widgets: only
 * those whose text differs from the text the worker extracted (or the window
 * last saved). */
#pragma once

#include <stdint.h>

#include "worker/records.h"

/* One editable object's value: as extracted or last saved, and as the
 * window holds it now. */
struct SourceValue {
    int32_t objnum;
    const char *original;
    const char *current;
};

/* The edits for the values whose current text differs from the original,
 * in their order, each with its own copy of the text: a new array (never
 * null, for a request's source_edits) of *count records. */
SourceEdit *source_edits_changed(const SourceValue *values, int32_t n, int32_t *count);
