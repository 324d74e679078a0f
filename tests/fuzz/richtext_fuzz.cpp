/* libFuzzer target: the rich-text parser on arbitrary bytes (built by
 * scripts/fuzz_richtext with the address and undefined-behaviour
 * sanitizers). Whatever it accepts must give non-empty runs; written back,
 * a text with a style must parse again to the same runs, and one without any
 * style must give no rich text. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "canvas/annot/richtext.h"

namespace {

struct Run {
    std::string text;
    RtStyle style;
};

void collect_cb(const char *text, int64_t length, RtStyle style, gpointer data)
{
    if (length <= 0)
        __builtin_trap();
    ((std::vector<Run> *)data)->push_back({std::string(text, (size_t)length), style});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* A terminated copy of exactly the input's size plus its zero. */
    char *rich = (char *)malloc(size + 1);
    memcpy(rich, data, size);
    rich[size] = '\0';
    std::vector<Run> runs;
    if (richtext_parse(rich, collect_cb, &runs)) {
        RichTextWriter *writer = richtext_writer_new();
        bool styled = false;
        for (const Run &run : runs) {
            richtext_writer_append(writer, run.text.data(), (gssize)run.text.size(), run.style);
            styled = styled || run.style != 0;
        }
        char *again = richtext_writer_finish(writer);
        if (styled != (again != nullptr))
            __builtin_trap();
        if (again) {
            std::vector<Run> reread;
            if (!richtext_parse(again, collect_cb, &reread) || reread.size() != runs.size())
                __builtin_trap();
            for (size_t i = 0; i < runs.size(); i++)
                if (reread[i].text != runs[i].text || reread[i].style != runs[i].style)
                    __builtin_trap();
        }
        g_free(again);
    }
    free(rich);
    return 0;
}
