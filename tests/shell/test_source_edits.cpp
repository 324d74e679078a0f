/* The source window's choice of what a save sends: only the objects whose
 * text differs from the text extracted or last saved. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/source_edits.h"

TEST(SourceEdits, OnlyChangedValuesAreSentInTheirOrder)
{
    struct Case {
        const char *name;
        std::vector<SourceValue> values;
        std::vector<std::pair<int, std::string>> sent;
    } cases[] = {
        {"nothing", {}, {}},
        {"nothing changed",
         {{1, "<< /A 1 >>\n", "<< /A 1 >>\n"}, {2, "[ 1 2 ]\n", "[ 1 2 ]\n"}},
         {}},
        {"one of three",
         {{1, "<< /A 1 >>\n", "<< /A 1 >>\n"},
          {4, "[ 1 2 ]\n", "[ 1 2 3 ]\n"},
          {9, "17\n", "17\n"}},
         {{4, "[ 1 2 3 ]\n"}}},
        /* Text, not meaning: the worker skips what parses equal. */
        {"white space only", {{3, "17\n", "17 \n"}}, {{3, "17 \n"}}},
        {"emptied, and the second of two",
         {{5, "<< >>\n", ""}, {6, "true\n", "false\n"}},
         {{5, ""}, {6, "false\n"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t count = -1;
        SourceEdit *edits =
            source_edits_changed(c.values.data(), (int32_t)c.values.size(), &count);
        ASSERT_NE(edits, nullptr);
        std::vector<std::pair<int, std::string>> sent;
        for (int32_t i = 0; i < count; i++) {
            sent.push_back({edits[i].objnum, edits[i].text});
            /* A copy of its own: the request outlives the window's text. */
            g_free(edits[i].text);
        }
        g_free(edits);
        EXPECT_EQ(sent, c.sent);
    }
}
