/* One engine call in its own error frame, and owning pointers for engine
 * objects held outside such frames. */
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <glib.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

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

/* Runs call() inside an engine try frame: the engine's message when it
 * raises (owned, never null then), else null. */
template <typename Call>
char *engine_call_failure(fz_context *ctx, Call call)
{
    char *volatile failure = nullptr;
    fz_try(ctx) call();
    fz_catch(ctx)
    {
        const char *message = fz_caught_message(ctx);
        failure = g_strdup(message ? message : "");
        fz_report_error(ctx);
    }
    return failure;
}

/* An engine error carried out of its try frame as a C++ exception. */
struct EngineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/* Called in an fz_catch block (its frame is already popped): reports the
 * caught error and throws it as an EngineError. */
[[noreturn]] inline void engine_rethrow_as_exception(fz_context *ctx)
{
    const char *caught = fz_caught_message(ctx);
    std::string message = caught ? caught : "engine error";
    fz_report_error(ctx);
    throw EngineError(message);
}

/* Runs call() inside an engine try frame and returns its value; when the
 * engine raises, throws EngineError instead. call must hold no C++ object
 * with a destructor; the caller may hold any, the exception unwinds them. */
template <typename Call>
auto engine_call_or_throw(fz_context *ctx, Call call)
{
    using T = decltype(call());
    T volatile value{};
    volatile bool raised = false;
    fz_try(ctx) value = call();
    fz_catch(ctx) raised = true;
    if (raised)
        engine_rethrow_as_exception(ctx);
    return static_cast<T>(value);
}

/* Drops an engine object with its context; for std::unique_ptr. */
template <typename T, void (*Drop)(fz_context *, T *)>
struct EngineDropper {
    fz_context *ctx = nullptr;
    void operator()(T *p) const { Drop(ctx, p); }
};

/* An engine object owned by C++ code. Never created inside an engine try
 * frame nor kept alive across one whose body can raise. */
template <typename T, void (*Drop)(fz_context *, T *)>
using EnginePtr = std::unique_ptr<T, EngineDropper<T, Drop>>;

using EngineObjPtr = EnginePtr<pdf_obj, pdf_drop_obj>;
using EngineBufferPtr = EnginePtr<fz_buffer, fz_drop_buffer>;
using EngineDocPtr = EnginePtr<pdf_document, pdf_drop_document>;

template <typename T, void (*Drop)(fz_context *, T *)>
EnginePtr<T, Drop> engine_own(fz_context *ctx, T *p)
{
    return EnginePtr<T, Drop>(p, EngineDropper<T, Drop>{ctx});
}

inline EngineObjPtr engine_own_obj(fz_context *ctx, pdf_obj *obj)
{
    return engine_own<pdf_obj, pdf_drop_obj>(ctx, obj);
}

inline EngineBufferPtr engine_own_buffer(fz_context *ctx, fz_buffer *buf)
{
    return engine_own<fz_buffer, fz_drop_buffer>(ctx, buf);
}

inline EngineDocPtr engine_own_doc(fz_context *ctx, pdf_document *doc)
{
    return engine_own<pdf_document, pdf_drop_document>(ctx, doc);
}
