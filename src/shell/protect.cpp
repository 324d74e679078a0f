/*
 * Sets, changes and removes the password of the PDF in the current tab by having the worker write
 * a file, and asks for the passwords that opening or altering a document needs. A bar button leads
 * through modal windows to a save dialog, whose answer becomes a SET_PASSWORD request;
 * protect_result_show receives its outcome. A restricted document first takes a detour through
 * CHECK_OWNER_PASSWORD, answered in protect_owner_checked. Between request and answer the
 * ProtectBar holds the state: a list of pending writes and one slot for an owner check. Documents
 * travel as ids and are looked up again after a wait, because a tab may close meanwhile.
 */
#include "shell/protect.h"

#include <string.h>
#include <zxcvbn.h>

#include <initializer_list>

#include "canvas/docview.h"
#include "canvas/undercover.h"
#include "common/file_identity.h"
#include "common/password_prep.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/dialogs/result_dialogs.h"
#include "shell/errorbar.h"
#include "shell/menus.h"
#include "shell/open.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"
#include "shell/sigpanel.h"
#include "shell/tabs.h"
#include "shell/undercover_switch.h"
#include "worker/doc_kind.h"
#include "worker/requests.h"

/* ---- pure logic ---- */

/* The capacity of a suggested file name, with its NUL. */
constexpr size_t PROTECT_NAME_SIZE = 512;
/* The strength the level bar shows at its end, in bits. */
constexpr double STRENGTH_FULL_BITS = 128;

// Gives the strength meter the words of the file name, so that a password built from them scores
// lower. "Tax_2024-final.v2.pdf" loses ".pdf" and splits into "Tax", "2024", "final" and "v2", of
// which "v2" is too short to keep. The caller frees the result with g_strfreev.
char **protect_user_dict(const char *path)
{
    // Without a path there is no dictionary; protect_password_bits hands the null on as "no extra
    // words".
    if (!path)
        return nullptr;
    g_autofree char *stem = g_strdup(path_base_name(path));
    char *dot = strrchr(stem, '.');
    // A dot in first place belongs to the name of a hidden file and does not start an extension,
    // so it is not cut there.
    if (dot && dot != stem)
        *dot = '\0';
    // Neighbouring separators, as in "a - b", yield empty pieces; the length test below drops
    // them.
    g_auto(GStrv) pieces = g_strsplit_set(stem, " -_.,()[]", -1);
    GPtrArray *words = g_ptr_array_new();
    for (char **piece = pieces; *piece; piece++) {
        /* A name that is not UTF-8 is counted in bytes. */
        glong length = g_utf8_validate(*piece, -1, nullptr) ? g_utf8_strlen(*piece, -1)
                                                            : (glong)strlen(*piece);
        // Characters are counted, not bytes: a two-letter Cyrillic word takes four bytes in UTF-8
        // and is still left out.
        if (length > 2)
            g_ptr_array_add(words, g_strdup(*piece));
    }
    // Both zxcvbn and g_strfreev find the end of the list by this null pointer.
    g_ptr_array_add(words, nullptr);
    // FALSE frees the GPtrArray wrapper and hands its pointer block, with the strings, to the
    // caller.
    return (char **)g_ptr_array_free(words, FALSE);
}

// Estimates the entropy of a password in bits, taking user_dict as additional guessable words. The
// cast drops a const that zxcvbn's parameter type lacks, and the null last argument asks for no
// breakdown into matched parts.
double protect_password_bits(const char *text, const char *const *user_dict)
{
    // Null and empty text score 0 without reaching zxcvbn.
    if (!text || !*text)
        return 0;
    return ZxcvbnMatch(text, const_cast<const char **>(user_dict), nullptr);
}

// Turns bits into words with lower bounds that belong to the higher step: 35.9 is "weak", 36 is
// "fair", 128 is "very strong". The text is marked for translation but not translated, so the
// caller passes it through _(). The first two limits of the level bar in protect_pwdialog_open
// follow the 36 and 60 used here and must move with them.
const char *protect_strength_rating(double bits)
{
    if (bits < 28)
        return N_("very weak");
    if (bits < 36)
        return N_("weak");
    if (bits < 60)
        return N_("fair");
    if (bits < STRENGTH_FULL_BITS)
        return N_("strong");
    return N_("very strong");
}

// The number is rounded for display while the words come from the unrounded value: 35.7 reads "36
// bits (weak)".
void protect_strength_text(char *buf, size_t size, double bits)
{
    bits = MAX(bits, 0);
    text_format_capped(buf, size, _("Strength: %.0f bits (%s)"), bits,
                       _(protect_strength_rating(bits)));
}

// Puts the suffix between stem and extension: "report.pdf" with "-protected" becomes
// "report-protected.pdf", and the same call on that result returns it unchanged. The result is
// newly allocated.
char *protect_suggested_name(const char *path, const char *suffix)
{
    const char *base = path_base_name(path);
    const char *dot = strrchr(base, '.');
    // The stem ends at the last dot, so "a.b.pdf" has the stem "a.b"; a name without a dot is stem
    // as a whole.
    size_t stem = dot ? (size_t)(dot - base) : strlen(base);
    size_t suffix_length = strlen(suffix);
    /* A copy of a copy keeps its name rather than repeat the suffix. */
    if (stem >= suffix_length && strncmp(base + stem - suffix_length, suffix, suffix_length) == 0)
        suffix = "";
    char name[PROTECT_NAME_SIZE];
    // dot still points at the period, so the extension is appended together with it.
    if (dot)
        text_format_capped(name, sizeof name, "%.*s%s%s", (int)(dot - base), base, suffix, dot);
    else
        text_format_capped(name, sizeof name, "%s%s", base, suffix);
    return g_strdup(name);
}

// Decides what follows an owner password check, kept free of widgets and requests. The order of
// the tests matters: a closed tab outweighs an error, and an error outweighs a mismatch, because a
// check that failed says nothing about the password. protect_owner_checked relies on it: past DROP
// the view exists.
OwnerCheckNext protect_owner_check_next(bool view_open, bool failed, bool matched,
                                        ProtectStep step)
{
    if (!view_open)
        return OwnerCheckNext::DROP;
    if (failed)
        return OwnerCheckNext::FAIL;
    if (!matched)
        return OwnerCheckNext::ASK_AGAIN;
    // The password matched, so the step alone decides: a change still needs a new password, a
    // removal goes straight to the save dialog.
    return step == ProtectStep::CHANGE ? OwnerCheckNext::NEW_PASSWORD
                                       : OwnerCheckNext::SAVE_UNPROTECTED;
}

// removed is tested first because a removal also arrives with changing set, its document having
// been encrypted. The format is untranslated and takes the error text as its one argument.
const char *protect_failure_format(bool removed, bool changing)
{
    if (removed)
        return N_("Unable to remove the document's password: %s");
    if (changing)
        return N_("Unable to change the document's password: %s");
    return N_("Unable to protect the document: %s");
}

const char *protect_outcome_detail_format(bool in_place)
{
    return in_place ? N_("The document was replaced:\n%s") : N_("Copy written to:\n%s");
}

ProtectOwnerWords protect_owner_words(ProtectStep step)
{
    if (step == ProtectStep::CHANGE)
        return {N_("The owner password of this PDF is needed to change its password."),
                N_("Change password")};
    return {N_("The owner password of this PDF is needed to remove its password."),
            N_("Remove password")};
}

// Chooses the status line of the bar. Restrictions are named when the document is restricted yet
// opened without asking for a password; a restricted document that did ask is described as
// password protected.
const char *protect_status_text(bool encrypted, bool restricted, bool asked_password)
{
    if (!encrypted)
        return "";
    if (restricted && !asked_password)
        return N_("Document with restrictions set by its owner");
    return N_("Document protected by password");
}

// Builds "Password required - name", shortening the name alone so that the words before it stay
// whole. A limit below 3 is raised to 3, and a path without a base name shows the word for
// "document".
void pwdlg_title(char *buf, size_t size, const char *path, size_t max_name_chars)
{
    const char *base = path_base_name(path);
    g_autofree char *name =
        text_shorten_middle(*base ? base : _("document"), MAX(max_name_chars, 3));
    text_format_capped(buf, size, "%s - %s", _("Password required"), name);
}

// Gives text_secret_free the signature g_object_set_data_full expects, so a password attached to a
// window is released along with it.
static void password_free_notify(gpointer password)
{
    text_secret_free((char *)password);
}

/* ---- small widget helpers of the windows ---- */

static GtkWidget *left_label(GtkWidget *box, const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_append(GTK_BOX(box), label);
    return label;
}

static GtkWidget *password_entry(GtkWidget *box)
{
    GtkWidget *entry = gtk_password_entry_new();
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
    gtk_box_append(GTK_BOX(box), entry);
    return entry;
}

/* The content box of a password window: vertical, spacing 8, margins 16. */
static GtkWidget *content_box(GtkWindow *window, int width)
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_top(box, 16);
    gtk_widget_set_margin_bottom(box, 16);
    gtk_widget_set_margin_start(box, 16);
    gtk_widget_set_margin_end(box, 16);
    gtk_widget_set_size_request(box, width, -1);
    gtk_window_set_child(window, box);
    return box;
}

/* The row of a window's two buttons, aligned to the end; answers the second,
 * the suggested one. */
static GtkWidget *button_row(GtkWidget *box, GtkWidget **cancel, const char *accept_label)
{
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    *cancel = gtk_button_new_with_label(_("Cancel"));
    GtkWidget *accept = gtk_button_new_with_label(accept_label);
    gtk_widget_add_css_class(accept, "suggested-action");
    gtk_box_append(GTK_BOX(row), *cancel);
    gtk_box_append(GTK_BOX(row), accept);
    gtk_box_append(GTK_BOX(box), row);
    return accept;
}

static GtkWindow *modal_window(AppWindow *app, const char *title)
{
    GtkWindow *window = dialog_window_new(app->window, title);
    // The user cannot resize the window, so its width follows from what the content requests;
    // fit_title widens the content for that reason.
    gtk_window_set_resizable(window, FALSE);
    return window;
}

// A key that was not set reads as 0, which pwprompt_finish uses as "not answered yet".
static int32_t data_int(GObject *object, const char *key)
{
    return GPOINTER_TO_INT(g_object_get_data(object, key));
}

/* The error line of a password window asked again after a wrong password;
 * refusal, a PasswordPrep, tells why the document could not take it. */
static const char *wrong_password_line(int32_t wrong_password, int32_t refusal = 0)
{
    // A refusal takes precedence over the plain wrong-password message, since it gives the more
    // exact reason.
    if (refusal)
        return _(pwprep_refusal_text((PasswordPrep)refusal));
    // A null line makes pwdlg_build leave the error label out.
    return wrong_password ? _("Incorrect password, try again.") : nullptr;
}

// The returned string belongs to the entry and lasts until its text changes or the entry goes, so
// handlers use or copy it before destroying the window.
static const char *entry_text(GObject *object, const char *key)
{
    return gtk_editable_get_text(GTK_EDITABLE(g_object_get_data(object, key)));
}

/* ---- the save dialog ---- */

struct ProtectSave {
    AppWindow *app;
    // An id instead of a view pointer, because the tab may close while the file dialog is open.
    int32_t doc_id;
    // Owned; an empty string asks for a file without protection.
    char *new_password;
    // Owned; null when no owner password had to be asked for.
    char *owner_password;
};

// Takes over both passwords without copying them. The record is released by protect_save_done,
// which must therefore run exactly once for it.
ProtectSave *protect_save_new(AppWindow *app, int32_t doc_id, char *new_password,
                              char *owner_password)
{
    ProtectSave *save = g_new0(ProtectSave, 1);
    save->app = app;
    save->doc_id = doc_id;
    save->new_password = new_password;
    save->owner_password = owner_password;
    return save;
}

/* A SET_PASSWORD on its way: whether it changes a password the document
 * had (the document may be opened again from the new file before the answer
 * comes, and then tells no more what it was), and copies of its passwords,
 * kept to write a copy instead should the document's own file refuse the
 * write. */
struct ProtectPending {
    // The key by which protect_pending_take matches an answer to its request.
    int32_t doc_id;
    bool changing;
    char *new_password;
    char *owner_password;
};

// Serves as the clear function of the GArray and is also called on the copy protect_result_show
// holds. Cleared pointers become null and null ones are skipped, so passwords that were moved out
// are not freed a second time.
static void protect_pending_clear(gpointer data)
{
    auto *pending = (ProtectPending *)data;
    g_clear_pointer(&pending->new_password, text_secret_free);
    g_clear_pointer(&pending->owner_password, text_secret_free);
}

// Records a write just before its request is queued. It must run while save still holds the
// passwords, because protect_save_done moves them into the request right afterwards.
static void protect_pending_add(AppWindow *app, const ProtectSave *save)
{
    ProtectBar *bar = app->protect_bar;
    if (!bar)
        return;
    DocView *view = app_view_by_id(app, save->doc_id);
    // The list is created with the first write; readers and the destructor therefore check it for
    // null.
    if (!bar->pending) {
        bar->pending = g_array_new(FALSE, FALSE, sizeof(ProtectPending));
        g_array_set_clear_func(bar->pending, protect_pending_clear);
    }
    // The encrypted state is noted now, before the write can alter it. A tab already closed counts
    // as not encrypted.
    ProtectPending pending = {save->doc_id, view && view->encrypted,
                              g_strdup(save->new_password), g_strdup(save->owner_password)};
    // The array copies the struct byte by byte and so becomes the owner of both duplicates; the
    // local variable must not be cleared.
    g_array_append_val(bar->pending, pending);
    // Lets the bar show its spinner and disable its password buttons when this document is the
    // current one.
    protectbar_refresh(bar);
}

/* The answered SET_PASSWORD of doc_id, taken off the list (its passwords
 * now the caller's); one not found changes a password when the document is
 * encrypted now. */
static ProtectPending protect_pending_take(AppWindow *app, int32_t doc_id)
{
    // Entries keep the order in which they were added, so with several for one document the oldest
    // is taken first.
    ProtectBar *bar = app->protect_bar;
    for (guint i = 0; bar && bar->pending && i < bar->pending->len; i++) {
        ProtectPending &entry = g_array_index(bar->pending, ProtectPending, i);
        if (entry.doc_id == doc_id) {
            // The copy takes over the password pointers. They are nulled in the array before the
            // removal, as g_array_remove_index runs the clear function on the entry and would
            // otherwise free what the caller is about to use.
            ProtectPending pending = entry;
            entry.new_password = entry.owner_password = nullptr;
            g_array_remove_index(bar->pending, i);
            // Refreshed after the removal, so that the bar no longer counts this write and can
            // enable its buttons again.
            protectbar_refresh(bar);
            return pending;
        }
    }
    DocView *view = app_view_by_id(app, doc_id);
    return {doc_id, view && view->encrypted, nullptr, nullptr};
}

/* Whether a SET_PASSWORD of the document is on its way. */
static bool protect_pending_for(const ProtectBar *bar, const DocView *view)
{
    // A missing view or a list not created yet ends the loop at once and answers false.
    for (guint i = 0; view && bar->pending && i < bar->pending->len; i++)
        if (g_array_index(bar->pending, ProtectPending, i).doc_id == view->doc_id)
            return true;
    return false;
}

// Ends a save dialog and consumes save either way. A null or empty path means nothing was chosen:
// no request is made and both passwords are just freed.
void protect_save_done(ProtectSave *save, const char *chosen)
{
    if (chosen && *chosen) {
        // Copies the passwords for a later retry, so it has to come before they are stolen below.
        protect_pending_add(save->app, save);
        WorkerRequest *request = worker_request_new(SET_PASSWORD, save->doc_id);
        request->target_path = g_strdup(chosen);
        // Moving the pointers leaves null in save, which keeps the frees at the end away from
        // memory the request now owns.
        request->new_password = (char *)g_steal_pointer(&save->new_password);
        request->password = (char *)g_steal_pointer(&save->owner_password);
        app_queue_push(save->app, request);
    }
    text_secret_free(save->new_password);
    text_secret_free(save->owner_password);
    g_free(save);
}

// Adapts the dialog's file list to protect_save_done, which duplicates the path, so the local
// string can be freed here.
static void protect_save_on_files(GListModel *files, gpointer data)
{
    g_autofree char *chosen = compat_files_first_path(files);
    protect_save_done((ProtectSave *)data, chosen);
}

/* Asks where to write the copy; takes over both passwords (an empty new one
 * writes the copy without protection). */
static void protect_save_dialog(AppWindow *app, DocView *view, char *password,
                                char *owner_password)
{
    // A null or an empty password both mean removal, which selects the suffix and the title.
    bool protecting = password && *password;
    g_autofree char *name =
        protect_suggested_name(view->path, protecting ? _("-protected") : _("-unprotected"));
    // Null is replaced by an allocated empty string. The request then carries a password in both
    // cases, and protect_result_show, which tests the pointer and not the contents, can offer a
    // copy after a failed removal too.
    ProtectSave *save =
        protect_save_new(app, view->doc_id, password ? password : g_strdup(""), owner_password);
    // From here save belongs to the callback.
    compat_save_dialog_beside(app->window,
                              protecting ? _("Save protected copy as")
                                         : _("Save unprotected copy as"),
                              name, view->path, protect_save_on_files, save);
}

/* ---- the password window ---- */

static void protect_pwdialog_update_strength(GtkWindow *window)
{
    // Scores the first entry against the file name's words and writes the result to bar and label.
    // It reads the widgets from the window's data, so these must be set before the first call.
    GObject *object = G_OBJECT(window);
    double bits = protect_password_bits(
        entry_text(object, "pb-entry"),
        (const char *const *)g_object_get_data(object, "pb-user-dict"));
    // The bar ends at 128 while the label keeps the true number: 150 bits fill the bar and still
    // read 150.
    gtk_level_bar_set_value(GTK_LEVEL_BAR(g_object_get_data(object, "pb-strength-bar")),
                            CLAMP(bits, 0, STRENGTH_FULL_BITS));
    char text[PROTECT_STRENGTH_TEXT_SIZE];
    protect_strength_text(text, sizeof text, bits);
    gtk_label_set_text(GTK_LABEL(g_object_get_data(object, "pb-strength-label")), text);
}

/* An error about the entries goes as soon as the user types again. */
static void protect_pwdialog_clear_error(GtkEditable *, gpointer window)
{
    gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(window), "pb-err-label")), "");
}

// Connected to the first entry alone; typing in the confirmation clears the error but leaves the
// strength untouched.
static void protect_pwdialog_on_changed(GtkEditable *editable, gpointer window)
{
    protect_pwdialog_update_strength(GTK_WINDOW(window));
    protect_pwdialog_clear_error(editable, window);
}

// Handles Continue and Enter in the confirmation. A failed check writes its reason into the window
// and leaves it open with the entries intact; once the checks pass, the window gives way to the
// save dialog.
static void protect_pwdialog_on_continue(GtkWidget *, gpointer data)
{
    GtkWindow *window = GTK_WINDOW(data);
    GObject *object = G_OBJECT(window);
    const char *text = entry_text(object, "pb-entry");
    GtkLabel *error = GTK_LABEL(g_object_get_data(object, "pb-err-label"));
    if (!*text) {
        gtk_label_set_text(error, _("The password can't be empty."));
        return;
    }
    // The comparison is byte by byte, so case and differing Unicode spellings of the same letter
    // count as a mismatch.
    if (strcmp(text, entry_text(object, "pb-confirm-entry")) != 0) {
        gtk_label_set_text(error, _("The two passwords don't match."));
        return;
    }
    /* The copy is encrypted with AES-256, whose passwords are prepared. */
    char *prepared = nullptr;
    // Preparation serves as a test here: the prepared form is freed before the verdict is read,
    // and the text as typed goes on to the request.
    PasswordPrep prep = pwprep_prepare(text, &prepared);
    text_secret_free(prepared);
    if (prep != PasswordPrep::OK) {
        gtk_label_set_text(error, _(pwprep_refusal_text(prep)));
        return;
    }
    AppWindow *app = (AppWindow *)g_object_get_data(object, "pb-app");
    // The tab may have closed while the window was open; then the window closes and no save dialog
    // follows.
    DocView *view = app_view_by_id(app, data_int(object, "pb-doc-id"));
    // Copied before the window is destroyed, since the text belongs to its entry.
    char *password = view ? g_strdup(text) : nullptr;
    // Stealing detaches the password without running its free function, so it survives the window.
    // With the view gone it stays attached and is freed with the window.
    char *owner = view ? (char *)g_object_steal_data(object, "pb-owner-password") : nullptr;
    gtk_window_destroy(window);
    if (view)
        protect_save_dialog(app, view, password, owner);
}

// Used by Cancel of the new-password window; an owner password still attached to it is released
// with the window's data.
static void destroy_window(GtkWidget *, gpointer window)
{
    gtk_window_destroy(GTK_WINDOW(window));
}

/* The window asking for the new password of view's document; takes over the
 * owner password, which travels on to the request. */
static void protect_pwdialog_open(AppWindow *app, DocView *view, gboolean is_change,
                                  char *owner_password)
{
    GtkWindow *window = modal_window(app, is_change ? _("Change password") : _("Set password"));
    GObject *object = G_OBJECT(window);
    g_object_set_data(object, "pb-app", app);
    g_object_set_data(object, "pb-doc-id", GINT_TO_POINTER(view->doc_id));
    g_object_set_data(object, "pb-is-change", GINT_TO_POINTER(is_change ? 1 : 0));
    // Built once and kept with the window, because the strength is scored again at each change of
    // the entry.
    g_object_set_data_full(object, "pb-user-dict", protect_user_dict(view->path),
                           (GDestroyNotify)g_strfreev);
    // The window owns the password until Continue steals it, so cancelling or closing needs no
    // extra cleanup.
    g_object_set_data_full(object, "pb-owner-password", owner_password, password_free_notify);

    GtkWidget *box = content_box(window, 300);
    left_label(box, is_change ? _("New password:") : _("Document password:"));
    GtkWidget *entry = password_entry(box);
    GtkWidget *level = gtk_level_bar_new_for_interval(0, STRENGTH_FULL_BITS);
    gtk_level_bar_set_mode(GTK_LEVEL_BAR(level), GTK_LEVEL_BAR_MODE_CONTINUOUS);
    // The offsets lie just under 36 and 60, where protect_strength_rating turns to "fair" and
    // "strong", so that exactly 36 or 60 bits fall into the higher band in colour as in words.
    gtk_level_bar_add_offset_value(GTK_LEVEL_BAR(level), GTK_LEVEL_BAR_OFFSET_LOW, 35.999);
    gtk_level_bar_add_offset_value(GTK_LEVEL_BAR(level), GTK_LEVEL_BAR_OFFSET_HIGH, 59.999);
    gtk_level_bar_add_offset_value(GTK_LEVEL_BAR(level), GTK_LEVEL_BAR_OFFSET_FULL,
                                   STRENGTH_FULL_BITS);
    gtk_box_append(GTK_BOX(box), level);
    GtkWidget *strength = left_label(box, "");
    gtk_widget_add_css_class(strength, "dim-label");
    left_label(box, _("Confirm password:"));
    GtkWidget *confirm = password_entry(box);
    GtkWidget *error = left_label(box, "");
    gtk_widget_add_css_class(error, "error-text");
    GtkWidget *cancel = nullptr;
    GtkWidget *accept = button_row(box, &cancel, _("Continue"));

    // The handlers find the widgets through these keys, so they are stored before signals are
    // connected and before the strength is first computed.
    g_object_set_data(object, "pb-entry", entry);
    g_object_set_data(object, "pb-strength-bar", level);
    g_object_set_data(object, "pb-strength-label", strength);
    g_object_set_data(object, "pb-confirm-entry", confirm);
    g_object_set_data(object, "pb-err-label", error);

    g_signal_connect(entry, "changed", G_CALLBACK(protect_pwdialog_on_changed), window);
    g_signal_connect(confirm, "changed", G_CALLBACK(protect_pwdialog_clear_error), window);
    // Enter acts as Continue from the confirmation, where the user has filled both entries.
    g_signal_connect(confirm, "activate", G_CALLBACK(protect_pwdialog_on_continue), window);
    g_signal_connect(accept, "clicked", G_CALLBACK(protect_pwdialog_on_continue), window);
    g_signal_connect(cancel, "clicked", G_CALLBACK(destroy_window), window);
    // Shows the state of the empty entry, 0 bits, before anything is typed.
    protect_pwdialog_update_strength(window);
    gtk_window_present(window);
    gtk_widget_grab_focus(entry);
}

/* ---- the "Password required" window and the password prompt ---- */

/* What the buttons, Enter and closing the window do; each handler gets the
 * window as its data. */
struct PwHandlers {
    GCallback open;          /* the accepting button and Enter */
    GCallback cancel;        /* the Cancel button */
    GCallback close_request; /* the window's "close-request" */
};

/* What a password window says, translated: the heading, a note under it
 * (may be nullptr) and the accepting button. */
struct PwWords {
    const char *heading;
    const char *note;
    const char *accept;
};

/* The words of the window that asks for the password a document opens with. */
static PwWords open_words(void)
{
    return {_("This PDF is password protected."), nullptr, _("Open")};
}

// Measures the title in the widget's own font but bold, so the width is not underestimated for a
// frame that draws its title in bold.
int pwdlg_title_width(GtkWidget *widget, const char *title)
{
    g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(widget, title);
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the attributes, so the local one can go.
    pango_attr_list_unref(attrs);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    return width;
}

/* Titles the window so that the title fits beside the frame's buttons: a
 * window manager or a header bar cutting a long title would cut its words.
 * The window widens for its title up to a limit; beyond it only the file
 * name is shortened. content is the window's child, its width requested. */
static void fit_title(GtkWindow *window, GtkWidget *content, const char *path)
{
    // The natural width is measured, which includes the margins of the content box.
    int content_width = 0;
    gtk_widget_measure(content, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &content_width,
                       nullptr, nullptr);
    const char *base = path_base_name(path);
    size_t name_chars = (size_t)g_utf8_strlen(*base ? base : _("document"), -1);
    char title[PWDLG_TITLE_SIZE];
    pwdlg_title(title, sizeof title, path, name_chars);
    // Room for the full title and the frame's buttons, capped at the widest window allowed.
    int wanted = MIN(pwdlg_title_width(GTK_WIDGET(window), title) + PWDLG_TITLE_FRAME_ROOM,
                     PWDLG_TITLE_WIDEST_WINDOW);
    if (wanted > content_width) {
        // The request grows by the difference and is not set to wanted, because it excludes
        // margins while the measured width includes them. With a request of 280, margins of 16 on
        // both sides and children that need no more, the content measures 312; for a wanted width
        // of 400 the request becomes 280 + 88 = 368, which measures 400 again.
        int request = 0;
        gtk_widget_get_size_request(content, &request, nullptr);
        gtk_widget_set_size_request(content, request + wanted - content_width, -1);
        content_width = wanted;
    }
    int room = content_width - PWDLG_TITLE_FRAME_ROOM;
    // Takes one character off the name per round until the title fits. At the minimum length the
    // loop stops even if the title is still too wide.
    while (name_chars > PWDLG_TITLE_MIN_NAME_CHARS &&
           pwdlg_title_width(GTK_WIDGET(window), title) > room)
        pwdlg_title(title, sizeof title, path, --name_chars);
    gtk_window_set_title(window, title);
}

/* The window asking for a document's password; error (may be nullptr) says
 * why the last answer was refused. */
static GtkWindow *pwdlg_build(AppWindow *app, const char *path, const char *error,
                              const PwWords &words, const PwHandlers &handlers)
{
    // A provisional title for creating the window; fit_title replaces it once the content can be
    // measured.
    char title[PWDLG_TITLE_SIZE];
    pwdlg_title(title, sizeof title, path);
    GtkWindow *window = modal_window(app, title);
    GObject *object = G_OBJECT(window);
    g_object_set_data(object, "pw-app", app);

    GtkWidget *box = content_box(window, 280);
    for (const char *text : {words.heading, words.note}) {
        if (!text)
            continue;
        GtkWidget *label = left_label(box, text);
        gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    }
    if (error)
        gtk_widget_add_css_class(left_label(box, error), "error-text");
    GtkWidget *entry = password_entry(box);
    g_object_set_data(object, "pw-entry", entry);
    GtkWidget *cancel = nullptr;
    GtkWidget *open = button_row(box, &cancel, words.accept);

    // Comes after the children are added, as their natural width decides how much the window has
    // to widen.
    fit_title(window, box, path);

    // Enter and the accepting button share one handler, which gets the window as its data.
    g_signal_connect(entry, "activate", handlers.open, window);
    g_signal_connect(open, "clicked", handlers.open, window);
    g_signal_connect(cancel, "clicked", handlers.cancel, window);
    g_signal_connect(window, "close-request", handlers.close_request, window);
    return window;
}

static void present_with_entry(GtkWindow *window)
{
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(g_object_get_data(G_OBJECT(window), "pw-entry")));
}

// Sends the entered password with a new open request for the tab. The entry's text is passed
// directly, so the window is destroyed last; if the tab has closed, nothing is requested.
static void pwdlg_on_open(GtkWidget *, gpointer data)
{
    GtkWindow *window = GTK_WINDOW(data);
    GObject *object = G_OBJECT(window);
    AppWindow *app = (AppWindow *)g_object_get_data(object, "pw-app");
    DocView *view = app_view_by_id(app, data_int(object, "pw-doc-id"));
    if (view) {
        app_batch_admit(app, 1);
        app_request_open(app, view, entry_text(object, "pw-entry"));
    }
    gtk_window_destroy(window);
}

/* The tab the window asked for closes with it, through the usual prompt. */
static void pwdlg_close_tab(GObject *window)
{
    AppWindow *app = (AppWindow *)g_object_get_data(window, "pw-app");
    DocView *view = app_view_by_id(app, data_int(window, "pw-doc-id"));
    if (view)
        app_confirm_close_tab(app, view);
}

// gtk_window_destroy does not emit "close-request", so the tab is asked to close once and not
// twice.
static void pwdlg_on_cancel(GtkWidget *, gpointer window)
{
    pwdlg_close_tab(G_OBJECT(window));
    gtk_window_destroy(GTK_WINDOW(window));
}

// FALSE lets GTK go on and destroy the window itself.
static gboolean pwdlg_on_close_request(GtkWindow *window, gpointer)
{
    pwdlg_close_tab(G_OBJECT(window));
    return FALSE;
}

void pwdlg_show_for_document(AppWindow *app, DocView *view, int32_t wrong_password,
                             int32_t password_refusal)
{
    /* Without the main window there is nothing to ask in. */
    if (!app || !view || !app->window)
        return;
    // Static, though pwdlg_build needs it just for the call: it connects the callbacks and keeps
    // no reference to the table.
    static const PwHandlers handlers = {G_CALLBACK(pwdlg_on_open), G_CALLBACK(pwdlg_on_cancel),
                                        G_CALLBACK(pwdlg_on_close_request)};
    GtkWindow *window =
        pwdlg_build(app, view->path, wrong_password_line(wrong_password, password_refusal),
                    open_words(), handlers);
    // The handlers look the tab up by this id, so it is set before the window is presented.
    g_object_set_data(G_OBJECT(window), "pw-doc-id", GINT_TO_POINTER(view->doc_id));
    present_with_entry(window);
}

/* Gives the prompt's one answer (a copy of text, or nullptr), destroying the
 * window first when asked; later calls do nothing. */
static void pwprompt_finish(GtkWindow *window, const char *text, bool destroy)
{
    GObject *object = G_OBJECT(window);
    // Destroying an answered window emits "destroy", whose handler comes back here. The flag is
    // set before the destruction so that this second call ends at once.
    if (data_int(object, "pw-answered"))
        return;
    g_object_set_data(object, "pw-answered", GINT_TO_POINTER(1));
    // Everything the callback needs is read, and the text copied, before the window and its entry
    // may be gone.
    AppWindow *app = (AppWindow *)g_object_get_data(object, "pw-app");
    auto done = (PwPromptDone)g_object_get_data(object, "pw-done");
    gpointer done_data = g_object_get_data(object, "pw-done-data");
    char *answer = g_strdup(text);
    if (destroy)
        gtk_window_destroy(window);
    // Called with the window already closed when destroy was asked for, so the callback can open
    // the next one. The answer is freed right after, so a callback that keeps it must copy it.
    if (done)
        done(app, answer, done_data);
    text_secret_free(answer);
}

static void pwprompt_on_open(GtkWidget *, gpointer window)
{
    pwprompt_finish(GTK_WINDOW(window), entry_text(G_OBJECT(window), "pw-entry"), true);
}

static void pwprompt_on_cancel(GtkWidget *, gpointer window)
{
    pwprompt_finish(GTK_WINDOW(window), nullptr, true);
}

// Answers no without destroying: returning FALSE leaves that to GTK, and the "destroy" that
// follows finds the prompt answered.
static gboolean pwprompt_on_close_request(GtkWindow *window, gpointer)
{
    pwprompt_finish(window, nullptr, false);
    return FALSE;
}

static void pwprompt_on_destroy(GtkWidget *window, gpointer)
{
    pwprompt_finish(GTK_WINDOW(window), nullptr, false);
}

static void pwprompt_open(AppWindow *app, const char *path, const char *error,
                          const PwWords &words, PwPromptDone callback, gpointer data)
{
    static const PwHandlers handlers = {G_CALLBACK(pwprompt_on_open),
                                        G_CALLBACK(pwprompt_on_cancel),
                                        G_CALLBACK(pwprompt_on_close_request)};
    // Without a main window the answer is no at once, so the callback still runs and can release
    // its data.
    if (!app->window) {
        if (callback)
            callback(app, nullptr, data);
        return;
    }
    GtkWindow *window = pwdlg_build(app, path, error, words, handlers);
    GObject *object = G_OBJECT(window);
    g_object_set_data(object, "pw-done", (gpointer)callback);
    g_object_set_data(object, "pw-done-data", data);
    /* A window that goes without an answer (its parent closed) answers no. */
    g_signal_connect(window, "destroy", G_CALLBACK(pwprompt_on_destroy), nullptr);
    present_with_entry(window);
}

void pwprompt_show(AppWindow *app, const char *path, int32_t wrong_password,
                   PwPromptDone callback, gpointer data)
{
    pwprompt_open(app, path, wrong_password_line(wrong_password), open_words(), callback, data);
}

/* ---- changing and removing a protection ---- */

static void protect_step_run(AppWindow *app, DocView *view, ProtectStep step,
                             char *owner_password)
{
    // Both branches take over owner_password. A change asks for the new password first; a removal
    // supplies an empty one and asks just for the target file.
    if (step == ProtectStep::CHANGE)
        protect_pwdialog_open(app, view, TRUE, owner_password);
    else
        protect_save_dialog(app, view, g_strdup(""), owner_password);
}

/* A change or removal of a restricted document while its owner password is
 * asked for and checked. */
struct ProtectOwnerCheck {
    int32_t doc_id;
    ProtectStep step;
    char *password; /* kept while the worker checks it */
};

static void owner_check_free(ProtectOwnerCheck *check)
{
    // The destructor of the bar passes its slot here whether or not a check is on its way.
    if (!check)
        return;
    text_secret_free(check->password);
    g_free(check);
}

static void protect_on_owner_password(AppWindow *app, const char *text, gpointer data);

/* Asks for the owner password of view's document; takes check over. error
 * (may be nullptr) says why the last one was refused. */
static void protect_ask_owner(AppWindow *app, DocView *view, ProtectOwnerCheck *check,
                              const char *error)
{
    ProtectOwnerWords owner = protect_owner_words(check->step);
    PwWords words = {_(owner.heading),
                     _("This document restricts printing, copying or editing; the document "
                       "written next will allow printing, copying and editing."),
                     _(owner.accept)};
    // check travels as the callback's data. The prompt answers once, so protect_on_owner_password
    // receives it once and either frees it or parks it in the bar.
    pwprompt_open(app, view->path, error, words,
                  protect_on_owner_password, check);
}

/* The entered password goes to the worker, which checks it on the file; the
 * bar keeps it until the answer comes. Cancel ends the change or removal. */
static void protect_on_owner_password(AppWindow *app, const char *text, gpointer data)
{
    auto *check = (ProtectOwnerCheck *)data;
    ProtectBar *bar = app->protect_bar;
    // The bar has a single slot for a check, so an answer that finds it taken is dropped, as are a
    // cancelled prompt and one whose document has closed.
    if (!text || !bar || bar->owner_check || !app_view_by_id(app, check->doc_id)) {
        owner_check_free(check);
        return;
    }
    // Two copies are made: this one is kept for the write that follows a match, the other belongs
    // to the request.
    check->password = g_strdup(text);
    bar->owner_check = check;
    WorkerRequest *request = worker_request_new(CHECK_OWNER_PASSWORD, check->doc_id);
    request->password = g_strdup(text);
    app_queue_push(app, request);
}

// Receives the worker's verdict. An answer that does not belong to the document in the slot is
// ignored.
void protect_owner_checked(AppWindow *app, int32_t doc_id, int32_t matched, const char *error)
{
    ProtectBar *bar = app->protect_bar;
    if (!bar || !bar->owner_check || bar->owner_check->doc_id != doc_id)
        return;
    // Emptying the slot first makes check this function's own and leaves room for the next
    // attempt.
    auto *check = (ProtectOwnerCheck *)g_steal_pointer(&bar->owner_check);
    DocView *view = app_view_by_id(app, doc_id);
    switch (protect_owner_check_next(view != nullptr, error != nullptr, matched != 0,
                                     check->step)) {
    case OwnerCheckNext::DROP:
        break;
    case OwnerCheckNext::FAIL: {
        // A check is made for a change or a removal, so whatever is not removing is reported as
        // changing.
        bool removing = check->step == ProtectStep::REMOVE;
        char text[ERROR_TEXT_SIZE];
        text_format_capped(text, sizeof text, _(protect_failure_format(removing, !removing)),
                           error);
        app_show_doc_error(app, doc_id, text);
        break;
    }
    case OwnerCheckNext::ASK_AGAIN:
        // The refused password goes before check is used again, because the next answer overwrites
        // the field.
        g_clear_pointer(&check->password, text_secret_free);
        protect_ask_owner(app, view, check, _("Incorrect owner password"));
        // Returns instead of breaking out: check now belongs to the new prompt and must not be
        // freed below.
        return;
    case OwnerCheckNext::NEW_PASSWORD:
    case OwnerCheckNext::SAVE_UNPROTECTED:
        // The password moves on to the next window, leaving null in check, so the release below
        // does not touch it.
        protect_step_run(app, view, check->step, (char *)g_steal_pointer(&check->password));
        break;
    }
    owner_check_free(check);
}

// Releases passwords still waiting for an answer; the list's clear function frees those of the
// entries left in it.
ProtectBar::~ProtectBar()
{
    owner_check_free(owner_check);
    if (pending)
        g_array_unref(pending);
}

/* The current tab when it holds a loaded PDF. */
static DocView *current_pdf(AppWindow *app)
{
    DocView *view = app_current_view(app);
    return protectbar_available(app, view) ? view : nullptr;
}

/* Unsaved annotations or form fields would be missing from the copy. */
static bool blocked_by_unsaved_changes(AppWindow *app, DocView *view)
{
    if (!view->annots_modified && !view->forms_modified)
        return false;
    result_dialog_alert(app, _("There are unsaved annotations or form fields."),
                        _("Save your changes (the \"Save\" button or Ctrl+S) before protecting "
                          "the document - otherwise the protected copy won't contain them."));
    return true;
}

/* Changing or removing: a document opened without owner rights first asks
 * for its owner password, which the worker checks before anything else is
 * asked. */
static void protect_start(ProtectBar *bar, ProtectStep step)
{
    AppWindow *app = bar->app;
    DocView *view = current_pdf(app);
    // The test for unsaved changes stands last because it shows an alert, which should appear only
    // when the action could otherwise go ahead.
    if (!view || !view->encrypted || bar->owner_check || blocked_by_unsaved_changes(app, view))
        return;
    // With owner rights there is nothing to ask, and the null owner password says so to the later
    // steps.
    if (!view->restricted) {
        protect_step_run(app, view, step, nullptr);
        return;
    }
    ProtectOwnerCheck *check = g_new0(ProtectOwnerCheck, 1);
    check->doc_id = view->doc_id;
    check->step = step;
    protect_ask_owner(app, view, check, nullptr);
}

static void protectbar_on_set_password(GtkButton *, gpointer data)
{
    AppWindow *app = ((ProtectBar *)data)->app;
    DocView *view = current_pdf(app);
    if (view && !blocked_by_unsaved_changes(app, view))
        protect_pwdialog_open(app, view, FALSE, nullptr);
}

static void protectbar_on_change_password(GtkButton *, gpointer data)
{
    protect_start((ProtectBar *)data, ProtectStep::CHANGE);
}

static void protectbar_on_remove_password(GtkButton *, gpointer data)
{
    protect_start((ProtectBar *)data, ProtectStep::REMOVE);
}

/* ---- the outcome ---- */

void protect_result_show(AppWindow *app, int32_t doc_id, int32_t removed,
                         const char *target_path, const char *error, int32_t offer_copy)
{
    // Taken off the list before success or failure is looked at, so both outcomes end the writing
    // state of the bar.
    ProtectPending pending = protect_pending_take(app, doc_id);
    bool changing = pending.changing;
    DocView *view = app_view_by_id(app, doc_id);
    // Compares file identity, not spelling, so a link to the document's own file counts as in
    // place. With the tab closed the answer is false.
    bool in_place = view && target_path && file_same(target_path, view->path);
    if (error) {
        char text[ERROR_TEXT_SIZE];
        text_format_capped(text, sizeof text, _(protect_failure_format(removed, changing)),
                           error);
        app_show_doc_error(app, doc_id, text);
        /* The document's own file refused it: the same protection can go
         * into a copy. */
        if (offer_copy && in_place && pending.new_password) {
            // Ownership passes to the new save dialog; the clear below finds nulls. An empty new
            // password gets here as well, so a failed removal can be retried as a copy.
            protect_save_dialog(app, view, (char *)g_steal_pointer(&pending.new_password),
                                (char *)g_steal_pointer(&pending.owner_password));
        }
        protect_pending_clear(&pending);
        return;
    }
    protect_pending_clear(&pending);
    /* Written over the document's own file, the document was replaced. */
    g_autofree char *detail = g_strdup_printf(_(protect_outcome_detail_format(in_place)),
                                              target_path ? target_path : "?");
    // removed comes first, because changing is true for a removal as well.
    const char *outcome = removed    ? _("Protection removed")
                          : changing ? _("Password changed")
                                     : _("Password set");
    result_dialog_alert(app, outcome, detail);
}

/* ---- the bar ---- */

static void protectbar_on_undercover_toggled(GtkToggleButton *toggle, gpointer data)
{
    // protectbar_refresh sets the toggle from the document's state, which emits "toggled" too; the
    // updating flag keeps that from being taken for a click.
    ProtectBar *bar = (ProtectBar *)data;
    if (!bar->updating)
        app_set_undercover(bar->app, app_current_view(bar->app),
                           gtk_toggle_button_get_active(toggle));
}

static void protectbar_on_close_clicked(GtkButton *, gpointer data)
{
    app_bar_close(((ProtectBar *)data)->app, BAR_PROTECT);
}

/* An inactive window shows no sharp spot: Undercover is drawn anew. */
static void protectbar_on_window_active(GObject *, GParamSpec *, gpointer data)
{
    DocView *view = app_current_view((AppWindow *)data);
    if (view && view->undercover_on)
        docview_undercover_queue_draw(view);
}

/* The record outlives the window: its widgets are forgotten with the bar. */
static void protectbar_on_destroy(GtkWidget *, gpointer data)
{
    ProtectBar *bar = (ProtectBar *)data;
    bar->bar = bar->set_button = bar->change_button = bar->remove_button = nullptr;
    bar->undercover_toggle = bar->status_label = bar->busy = nullptr;
    bar->sig_button = bar->sig_separator = bar->sig_icon = bar->sig_label = bar->sig_box =
        nullptr;
}

static void protectbar_build(ProtectBar *bar)
{
    GtkWidget *action = gtk_action_bar_new();
    gtk_widget_add_css_class(action, "toolbar-bar");
    bar->bar = action;

    GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    bar->set_button = ui_icon_button_centered(
        "protect-set-password", _("Set password - saves an encrypted copy of the document"));
    bar->change_button = ui_icon_button_centered(
        "protect-change-password", _("Change password - saves a copy with a new password"));
    bar->remove_button = ui_icon_button_centered(
        "protect-remove-password", _("Remove password - saves an unprotected copy"));
    for (GtkWidget *button : {bar->set_button, bar->change_button, bar->remove_button})
        gtk_box_append(GTK_BOX(buttons), button);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(action), buttons);
    bar->busy = gtk_spinner_new();
    gtk_widget_set_tooltip_text(bar->busy, _("Writing the copy..."));
    gtk_widget_set_visible(bar->busy, FALSE);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(action), bar->busy);

    bar->status_label = gtk_label_new("");
    gtk_widget_add_css_class(bar->status_label, "dim-label");
    gtk_widget_set_margin_start(bar->status_label, 6);
    gtk_widget_set_margin_end(bar->status_label, 6);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(action), bar->status_label);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(action), gtk_separator_new(GTK_ORIENTATION_VERTICAL));

    bar->undercover_toggle = ui_toggle_icon_button(
        "protect-undercover",
        _("Undercover - blurs and darkens the document except around the pointer, so people "
          "nearby can't read it. Space switches circle/band, Ctrl+Shift+N turns it on and off"));
    // A click leaves the focus where it was; a focused toggle would take Space as a press, while
    // Space is meant to switch circle and band.
    gtk_widget_set_focus_on_click(bar->undercover_toggle, FALSE);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(action), bar->undercover_toggle);

    // Creates the separator and the button that the next two lines pack, so it has to run first.
    sigbutton_build(bar);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(action), bar->sig_separator);
    gtk_action_bar_pack_start(GTK_ACTION_BAR(action), bar->sig_button);

    GtkWidget *close = ui_close_button(_("Close the Protect bar"));
    gtk_action_bar_pack_end(GTK_ACTION_BAR(action), close);

    g_signal_connect(bar->set_button, "clicked", G_CALLBACK(protectbar_on_set_password), bar);
    g_signal_connect(bar->change_button, "clicked", G_CALLBACK(protectbar_on_change_password),
                     bar);
    g_signal_connect(bar->remove_button, "clicked", G_CALLBACK(protectbar_on_remove_password),
                     bar);
    g_signal_connect(bar->undercover_toggle, "toggled",
                     G_CALLBACK(protectbar_on_undercover_toggled), bar);
    g_signal_connect(close, "clicked", G_CALLBACK(protectbar_on_close_clicked), bar);
    g_signal_connect(action, "destroy", G_CALLBACK(protectbar_on_destroy), bar);
}

// Creates the record and its widgets and registers both with app. The braces start pointers and
// flags at null and zero, which the null checks elsewhere depend on; protectbar_free deletes the
// record.
GtkWidget *protectbar_new(AppWindow *app)
{
    auto *bar = new ProtectBar{};
    bar->app = app;
    protectbar_build(bar);
    app->protect_bar = bar;
    app->protect_bar_widget = bar->bar;
    // The handler gets app and not the bar record, so it does not depend on the record's lifetime.
    if (app->window)
        g_signal_connect(app->window, "notify::is-active",
                         G_CALLBACK(protectbar_on_window_active), app);
    gtk_widget_set_visible(bar->bar, FALSE);
    return bar->bar;
}

void protectbar_free(AppWindow *app)
{
    ProtectBar *bar = app->protect_bar;
    if (!bar)
        return;
    // If the widget still exists, its "destroy" would later write into the deleted record, so the
    // handler is disconnected first. After the widget's own destruction bar->bar is null and there
    // is nothing to disconnect.
    if (bar->bar)
        g_signal_handlers_disconnect_by_func(bar->bar, (gpointer)protectbar_on_destroy, bar);
    delete bar;
    // Answers of the worker that arrive later find no bar and are handled without it.
    app->protect_bar = nullptr;
}

static void show_button(GtkWidget *button, bool visible, bool sensitive)
{
    gtk_widget_set_visible(button, visible);
    gtk_widget_set_sensitive(button, sensitive);
}

// Brings the bar in line with the current tab; called again whenever a write is added to or taken
// off the list.
void protectbar_refresh(ProtectBar *bar)
{
    if (!bar)
        return;
    DocView *view = app_current_view(bar->app);
    if (bar->bar) {
        bool pdf = protectbar_available(bar->app, view);
        // encrypted implies a loaded PDF and so a view, which is why the expressions below may
        // read view behind it.
        bool encrypted = pdf && view->encrypted;
        /* While a copy is being written, the bar says so and starts no
         * other; the engine's write cannot be stopped. */
        bool writing = pdf && protect_pending_for(bar, view);
        // Set gives way to Change and Remove when the document is encrypted. Without a loaded PDF,
        // Set stays visible but insensitive.
        show_button(bar->set_button, !encrypted, pdf && !encrypted && !writing);
        show_button(bar->change_button, encrypted, encrypted && !writing);
        show_button(bar->remove_button, encrypted, encrypted && !writing);
        gtk_widget_set_visible(bar->busy, writing);
        if (writing)
            gtk_spinner_start(GTK_SPINNER(bar->busy));
        else
            gtk_spinner_stop(GTK_SPINNER(bar->busy));
        const char *status = protect_status_text(encrypted, encrypted && view->restricted,
                                                 encrypted && view->asked_password);
        // An empty status skips the translation, because gettext answers an empty message id with
        // the header of the catalogue.
        gtk_label_set_text(GTK_LABEL(bar->status_label), *status ? _(status) : "");
        gtk_widget_set_visible(bar->status_label, encrypted);

        // Undercover needs a loaded document of whatever kind, unlike the password buttons, which
        // need a PDF.
        gtk_widget_set_sensitive(bar->undercover_toggle, view && view->loaded);
        // Marks the change of the toggle as the program's own, so that its handler does not switch
        // Undercover.
        bar->updating = TRUE;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(bar->undercover_toggle),
                                     view && view->undercover_on);
        bar->updating = FALSE;
    }
    sigbutton_update(bar, view);
}

/* ---- the bar's row of the bar table ---- */

gboolean protectbar_available(AppWindow *, DocView *view)
{
    // Accepts a null view, so callers can pass the current tab unchecked and read the view once
    // this is true.
    return view && view->loaded && view->doc_kind == DOC_KIND_PDF;
}

void protectbar_refresh_hook(AppWindow *app)
{
    if (app->protect_bar)
        protectbar_refresh(app->protect_bar);
}

static void redraw_current_canvas(AppWindow *app)
{
    DocView *view = app_current_view(app);
    if (view && view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

void protectbar_on_open(AppWindow *app)
{
    redraw_current_canvas(app);
}

void protectbar_on_close(AppWindow *app)
{
    DocView *view = app_current_view(app);
    // The selection is dropped before the redraw, so the canvas is drawn with no signature
    // selected.
    if (view)
        view->selected_signature = -1;
    redraw_current_canvas(app);
}
