/* PDF fixtures with chosen lines of text at known places. */
#pragma once

#include <string>
#include <vector>

/* One line of text in Helvetica: its left end x and its baseline y, both in
 * points from the top left of the page; bytes are shown as they stand
 * (WinAnsi), so keep to ASCII unless a code is remapped below. */
struct FixtureTextLine {
    double x, y;
    std::string text;
};

/* A remapped character code: the font's ToUnicode map gives code `code` the
 * UTF-16 units written in hex (e.g. "D800"), whatever the glyph is. */
struct FixtureUnicodeMap {
    unsigned char code;
    std::string utf16_hex;
};

/* rows lines, step points apart from the baseline y0 down, each word
 * followed by a space per_row times from x. */
std::vector<FixtureTextLine> fixture_text_rows(const std::string &word, int per_row, int rows,
                                               double x, double y0, double step);

/* Writes a PDF with one page per entry of pages, each width x height points,
 * showing its lines at font_size. A page without lines gets a filled
 * rectangle and no text at all. Returns the path in the fixture folder. */
std::string fixture_text_pdf(const std::string &name,
                             const std::vector<std::vector<FixtureTextLine>> &pages,
                             double font_size = 12,
                             const std::vector<FixtureUnicodeMap> &remap = {},
                             double width = 612, double height = 792);
