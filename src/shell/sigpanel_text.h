/* The texts of the signatures button and its popover, without widgets: the
 * display level of a signature, its title, style class and icon, the button's
 * label, the sentences of one signature's row and the note on the built-in
 * trusted list. Dates are local time, their month names in the locale's
 * language. Main thread only (translations). */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "worker/records.h"
#include "worker/sig_validation/trust_list.h"

/* Display severity of one signature; the worst (highest) over a document's
 * signatures is the document's. */
enum SigStatusLevel : int32_t {
    SIG_LEVEL_TRUSTED = 0,
    SIG_LEVEL_UNTRUSTED = 1,
    SIG_LEVEL_UNVERIFIABLE = 2,
    SIG_LEVEL_CHANGED = 3,
    SIG_LEVEL_ALTERED = 4,
};

/* A list note older than this many days tells the user to update. */
constexpr int SIG_LIST_OLD_DAYS = 180;

SigStatusLevel sig_status_level(const SignatureResult *result);
/* The translated title; a value outside 1..4 gives the level-0 title. */
const char *sig_status_title(int32_t level);
/* Style class and icon base name ("sig-trusted" …); level 0's outside 1..4. */
const char *sig_status_class(int32_t level);
/* The five classes, in level order. */
extern const char *const SIG_STATUS_CLASSES[5];
/* The worst level of count records (level 0 for none). */
SigStatusLevel sig_worst_level(const SignatureResult *results, int32_t count);
/* The button's label: one signature's title, or "%d signatures - %s" with the
 * count and the worst title. */
std::string sig_button_label(const SignatureResult *results, int32_t count);

/* Date formats of the popover: a four-digit year and the month as a word in
 * the locale's language ("1 November 2020, 14:05"). */
constexpr const char *SIG_DATE_TIME_FORMAT = "%-e %B %Y, %H:%M";
constexpr const char *SIG_DATE_FORMAT = "%-e %B %Y";

/* A local date in a GDateTime format, "?" when it can't be converted. */
std::string sig_format_date(int64_t unix_seconds, const char *format);

enum SigLineKind : int32_t {
    SIG_LINE_DETAIL = 0,   /* dimmed, smaller emphasis */
    SIG_LINE_SENTENCE = 1, /* the verdict */
};

struct SigLine {
    SigLineKind kind;
    std::string text;
};

/* What ends a row: nothing (no page), the "Show on page" button (a visible
 * signature) or the "Invisible signature" detail (the last line). */
enum SigRowEnd : int32_t {
    SIG_ROW_END_NONE = 0,
    SIG_ROW_END_SHOW_BUTTON = 1,
    SIG_ROW_END_INVISIBLE = 2,
};

struct SigRowText {
    SigStatusLevel level;
    std::string heading;
    std::vector<SigLine> lines;
    SigRowEnd end;
};

/* The row of one signature, in the order it is shown. */
SigRowText sig_row_text(const SignatureResult *result);

/* The note under the rows. */
const char *sig_offline_note(void);
/* The note on the built-in list generated info->generated, at `now` (Unix
 * seconds): with the six-months continuation from 180 days on. Empty when
 * info is null or did not load. */
std::string sig_list_note(const TrustListInfo *info, int64_t now);
