/* Documents for the optimizer, made at test time with the engine: each
 * function writes its file into the fixture folder on first use and returns
 * the same path afterwards. */
#pragma once

#include <string>

/* A text-heavy document whose streams are stored uncompressed: 40 pages of
 * 48 lines of words in Helvetica. */
std::string fixture_opt_text_pdf();

/* One page of 612 x 792 points with a 3000 x 3000 RGB photograph-like image
 * stored losslessly (Flate) and drawn 288 points wide (a figure of 4 inches,
 * 750 dpi). */
std::string fixture_opt_lossless_image_pdf();

/* The same picture as a JPEG of quality 100, drawn the same way. */
std::string fixture_opt_jpeg_pdf();

/* One page showing "Optimize me" in the whole TrueType font DejaVu Sans,
 * embedded; empty when this machine lacks the font file. */
std::string fixture_opt_font_pdf();
constexpr char FIXTURE_OPT_FONT_FILE[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/* Three short pages already written compactly (garbage collected, compressed,
 * in object streams). */
std::string fixture_opt_compact_pdf();
