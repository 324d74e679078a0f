#include "common/password_prep.h"

#include <stdlib.h>
#include <string.h>
#include <stringprep.h>

#include "common/text.h"

PasswordPrep pwprep_prepare(const char *password, char **prepared)
{
    *prepared = nullptr;
    if (!password || !g_utf8_validate(password, -1, nullptr))
        return PasswordPrep::INVALID;
    char *out = nullptr;
    /* Unassigned code points are let through, as for a text that is looked
     * up rather than stored: a password typed to open a file must match
     * whatever the writer of that file kept. */
    int rc = stringprep_profile(password, &out, "SASLprep", (Stringprep_profile_flags)0);
    if (rc != STRINGPREP_OK) {
        free(out);
        switch (rc) {
        case STRINGPREP_CONTAINS_PROHIBITED:
            return PasswordPrep::PROHIBITED;
        case STRINGPREP_BIDI_BOTH_L_AND_RAL:
        case STRINGPREP_BIDI_LEADTRAIL_NOT_RAL:
        case STRINGPREP_BIDI_CONTAINS_PROHIBITED:
            return PasswordPrep::BIDI;
        default:
            return PasswordPrep::INVALID;
        }
    }
    size_t length = strlen(out);
    if (length == 0) {
        free(out);
        return PasswordPrep::EMPTY;
    }
    *prepared = g_strndup(out, MIN(length, (size_t)PWPREP_MAX_BYTES));
    /* The library's copy is wiped too: it is a password. */
    explicit_bzero(out, length);
    free(out);
    return PasswordPrep::OK;
}

const char *pwprep_refusal_text(PasswordPrep outcome)
{
    switch (outcome) {
    case PasswordPrep::OK:
        return nullptr;
    case PasswordPrep::PROHIBITED:
        return N_("The password contains a character a PDF password can't hold, such as a "
                  "control character.");
    case PasswordPrep::BIDI:
        return N_("The password mixes right-to-left and left-to-right text in a way a PDF "
                  "password can't.");
    case PasswordPrep::EMPTY:
        return N_("The password holds only characters that PDF passwords leave out, such as "
                  "soft hyphens.");
    case PasswordPrep::INVALID:
        break;
    }
    return N_("The password can't be prepared for a PDF file.");
}
