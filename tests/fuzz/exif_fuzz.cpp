/* libFuzzer target: the EXIF reader on arbitrary bytes (built by
 * scripts/fuzz_exif with the address and undefined-behaviour sanitizers). */
#include <glib.h>
#include <stddef.h>
#include <stdint.h>

#include "worker/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* An exact-size copy, so that any read past the end is caught. */
    guint8 *bytes = (guint8 *)g_memdup2(data, size);
    GPtrArray *labels = g_ptr_array_new_with_free_func(g_free);
    GPtrArray *values = g_ptr_array_new_with_free_func(g_free);
    gboolean found = exif_extract_jpeg(bytes, size, labels, values);
    if (labels->len != values->len || (found && labels->len == 0))
        __builtin_trap();
    for (guint i = 0; i < values->len; i++)
        if (!g_utf8_validate((const char *)values->pdata[i], -1, NULL))
            __builtin_trap();
    int xres = 0, yres = 0;
    exif_jpeg_resolution(bytes, size, &xres, &yres);
    if (xres < 0 || yres < 0)
        __builtin_trap();
    guint32 orientation = exif_jpeg_orientation(bytes, size);
    if (orientation < 1 || orientation > 8)
        __builtin_trap();
    g_ptr_array_unref(labels);
    g_ptr_array_unref(values);
    g_free(bytes);
    return 0;
}
