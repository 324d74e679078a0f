/* Passwords of PDF files encrypted with AES-256: before use they are
 * prepared with the SASLprep profile of stringprep (spaces of other kinds
 * become plain spaces, soft hyphens and the like go, compatibility forms
 * such as "ª" become their plain letters), which refuses control
 * characters and some others; the result is cut after 127 bytes. */
#pragma once

#include <stdint.h>

enum class PasswordPrep : int32_t {
    OK,
    PROHIBITED, /* a character passwords may not hold (a control character) */
    BIDI,       /* right-to-left text mixed in a way passwords may not be */
    EMPTY,      /* nothing is left once prepared */
    INVALID,    /* not UTF-8, or the preparation failed otherwise */
};

/* The longest prepared password, in bytes: what follows is not used. */
constexpr int PWPREP_MAX_BYTES = 127;

/* Prepares the UTF-8 text password; with OK, *prepared is the prepared
 * password, cut after PWPREP_MAX_BYTES bytes even inside a character (free
 * it with text_secret_free); otherwise *prepared is nullptr. */
PasswordPrep pwprep_prepare(const char *password, char **prepared);

/* The untranslated sentence that tells why a password was refused; nullptr
 * for OK. */
const char *pwprep_refusal_text(PasswordPrep outcome);
