/* The protect bar and the password dialogs: setting, changing or removing a
 * PDF's password (each writes a new copy through a SET_PASSWORD request), the
 * Undercover toggle, the password window with its strength meter, the outcome
 * alert, and the "Password required" window of a document that needs a
 * password to open. */
#pragma once

#include <gtk/gtk.h>
#include <stddef.h>
#include <stdint.h>

struct AppWindow;
struct DocView;
struct SignatureResult;
struct ProtectOwnerCheck;

/* One per main window, built with the window and kept until the application
 * ends (protectbar_free). */
struct ProtectBar {
    AppWindow *app;
    GtkWidget *bar;
    GtkWidget *set_button;
    GtkWidget *change_button;
    GtkWidget *remove_button;
    GtkWidget *undercover_toggle;
    gboolean updating; /* set while the bar itself sets the toggle */
    GtkWidget *status_label;
    GtkWidget *busy; /* spins while a copy of the current tab is being written */
    /* the signatures button and what its popover was last built from */
    GtkWidget *sig_button;
    GtkWidget *sig_separator;
    GtkWidget *sig_icon;
    GtkWidget *sig_label;
    GtkWidget *sig_box;
    DocView *shown_view;
    SignatureResult *shown_results;
    int32_t shown_count;
    /* the owner password the worker is checking for a change or removal, or
     * nullptr; another change or removal waits for its answer */
    ProtectOwnerCheck *owner_check;
    /* of ProtectPending, one per SET_PASSWORD sent and not yet answered, in
     * the order sent */
    GArray *pending;

    ~ProtectBar();
};

/* Builds the bar (hidden) and stores it in app->protect_bar and
 * app->protect_bar_widget; app->window must exist (its activity is followed). */
GtkWidget *protectbar_new(AppWindow *app);
/* Frees app->protect_bar (what it still keeps: the pending passwords and the
 * owner check) when the application ends; its widgets, if still there, no
 * longer reach it. */
void protectbar_free(AppWindow *app);
/* Brings the bar up to date with the current tab. */
void protectbar_refresh(ProtectBar *bar);

/* The bar's row of the bar table: offered for a loaded PDF; refreshed when
 * the record exists; opening redraws the page area (which then shows the
 * signature boxes), closing also forgets the selected signature. */
gboolean protectbar_available(AppWindow *app, DocView *view);
void protectbar_refresh_hook(AppWindow *app);
void protectbar_on_open(AppWindow *app);
void protectbar_on_close(AppWindow *app);

/* Asks for the password of an encrypted document and opens it again; with
 * wrong_password the window says the last one was refused, and with
 * password_refusal (a PasswordPrep) why the document could not take it. */
void pwdlg_show_for_document(AppWindow *app, DocView *view, int32_t wrong_password,
                             int32_t password_refusal);
/* Reports the outcome of setting, changing or removing a password; a
 * failure is headed by the action, told from removed and from whether the
 * document is encrypted. A write over the document's own file that was
 * refused with offer_copy asks at once where to write a copy with the same
 * protection. */
void protect_result_show(AppWindow *app, int32_t doc_id, int32_t removed,
                         const char *target_path, const char *error, int32_t offer_copy);
/* The worker's answer to the owner password of a change or removal: a
 * matching one goes on to the new-password window or the save dialog, a
 * refused one asks again, an error ends the change or removal in the error
 * bar. An answer for another document than the one being checked is
 * ignored. */
void protect_owner_checked(AppWindow *app, int32_t doc_id, int32_t matched, const char *error);

/* The answer of a password prompt: the entered text (freed after the call)
 * or nullptr when it was cancelled or closed. */
typedef void (*PwPromptDone)(AppWindow *app, const char *text, gpointer data);
/* A password prompt for the file at path (nullptr: unknown); callback is
 * called exactly once. */
void pwprompt_show(AppWindow *app, const char *path, int32_t wrong_password,
                   PwPromptDone callback, gpointer data);

/* ---- the save dialog's answer ---- */

/* What the save dialog of a protection carries: the document and the owned
 * passwords (an empty new password writes an unprotected copy; the owner
 * password is nullptr unless the document restricts its permissions). */
struct ProtectSave;
/* Takes over both passwords. */
ProtectSave *protect_save_new(AppWindow *app, int32_t doc_id, char *new_password,
                              char *owner_password);
/* A chosen path pushes the SET_PASSWORD request, which takes the passwords
 * over; nullptr (cancelled) drops them. Frees the closure either way. */
void protect_save_done(ProtectSave *save, const char *chosen);

/* ---- pure logic ---- */

/* What Change and Remove do on the bar. */
enum class ProtectStep : int32_t { CHANGE, REMOVE };
/* Where a change or removal goes once the worker has checked the owner
 * password. */
enum class OwnerCheckNext : int32_t {
    DROP,             /* the tab has closed: nothing more */
    FAIL,             /* the check could not be made: the error is shown */
    ASK_AGAIN,        /* refused: the prompt comes back saying so */
    NEW_PASSWORD,     /* the new-password window of a change */
    SAVE_UNPROTECTED, /* the save dialog of a removal */
};
OwnerCheckNext protect_owner_check_next(bool view_open, bool failed, bool matched,
                                        ProtectStep step);
/* The untranslated format of a failure's headline, with %s for the reason:
 * removing, else changing (the document is encrypted), else protecting. */
const char *protect_failure_format(bool removed, bool changing);
/* The untranslated detail of a success, with %s for the file: a copy
 * written to another file, or the document's own file replaced. */
const char *protect_outcome_detail_format(bool in_place);
/* What the owner-password prompt of a change or removal says above its
 * entry and on its button (both untranslated). */
struct ProtectOwnerWords {
    const char *heading;
    const char *accept;
};
ProtectOwnerWords protect_owner_words(ProtectStep step);
/* The untranslated note of the bar on a document's protection: "" for a
 * document that is not encrypted; its restrictions for one that opened
 * without asking for a password; else that a password protects it. */
const char *protect_status_text(bool encrypted, bool restricted, bool asked_password);

/* The words of a file name that make a password weak: the base name without
 * its last extension (a leading dot starts no extension) split at any of
 * " -_.,()[]", keeping the pieces of more than 2 characters. A
 * NULL-terminated list (g_strfreev); nullptr for no path. */
char **protect_user_dict(const char *path);
/* The strength of a password in bits against the user dictionary (may be
 * nullptr); 0 for an empty text. */
double protect_password_bits(const char *text, const char *const *user_dict);
/* The untranslated rating of a strength: "very weak" below 28 bits, "weak"
 * below 36, "fair" below 60, "strong" below 128, else "very strong". */
const char *protect_strength_rating(double bits);
/* The strength label: "Strength: %.0f bits (%s)" with the translated rating,
 * a negative strength counted as 0. */
constexpr size_t PROTECT_STRENGTH_TEXT_SIZE = 96;
void protect_strength_text(char *buf, size_t size, double bits);
/* The suggested name of a copy: the base name with suffix before its last
 * dot, or after it without one, and unchanged when it carries the suffix
 * there already; at most 511 bytes (g_free). */
char *protect_suggested_name(const char *path, const char *suffix);
/* The title of the "Password required" window for path (nullptr or empty:
 * "document"), at most 255 bytes; a base name longer than max_name_chars
 * characters is shortened in its middle, the fixed words stay whole. */
constexpr size_t PWDLG_TITLE_SIZE = 256;
void pwdlg_title(char *buf, size_t size, const char *path, size_t max_name_chars = SIZE_MAX);
/* The fewest characters of the file name a shortened title keeps. */
constexpr size_t PWDLG_TITLE_MIN_NAME_CHARS = 8;
/* Room a window frame takes from the title beside it: its buttons and icon. */
constexpr int PWDLG_TITLE_FRAME_ROOM = 96;
/* The widest a password window grows for its title, in pixels. */
constexpr int PWDLG_TITLE_WIDEST_WINDOW = 440;
/* The pixel width of a title in the bold of widget's font, as title bars
 * draw it. */
int pwdlg_title_width(GtkWidget *widget, const char *title);
