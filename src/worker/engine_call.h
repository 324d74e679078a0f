/* One engine call in its own error frame. */
#pragma once

#include <mupdf/fitz.h>

/* Runs call() inside an engine try frame and returns its value, or fallback
 * after reporting the error when the engine raises. call must hold no C++
 * object with a destructor: the engine unwinds with longjmp. */
template <typename T, typename Call>
T engine_call_or(fz_context *ctx, T fallback, Call call)
{
    T volatile value = fallback;
    fz_try(ctx) value = call();
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        value = fallback;
    }
    return value;
}
