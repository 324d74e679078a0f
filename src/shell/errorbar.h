/* The error bar's messages. Each tab keeps its own, about its document (it
 * did not open, pages could not be read, a link was refused, a save failed
 * ...); the window keeps one more about no document. The bar shows the
 * current tab's message and the window's: switching tabs shows the other
 * tab's, and a tab's message goes when the tab closes. */
#pragma once

#include <glib.h>
#include <stdint.h>

struct AppWindow;

/* The owner of the window's own message, which no tab has. */
constexpr int32_t ERRORBAR_WINDOW = -1;

/* Where a message came from, for what may take it away: a page that renders
 * takes away the render error of one that did not, a new print the error of
 * the last one, a selection or copy that reads its page's text the refusal
 * of one that could not, a link that works the refusal of the last one, and
 * nothing else. */
enum ErrorOrigin : int32_t { ERROR_OTHER, ERROR_RENDER, ERROR_PRINT, ERROR_TEXT, ERROR_LINK };

/* One message: of the tab of document doc_id, or the window's
 * (ERRORBAR_WINDOW). */
struct ErrorMessage {
    int32_t doc_id;
    ErrorOrigin origin;
    char *text;   /* owned */
    char **sides; /* owned, or nullptr: side files interrupted saves left that the
                     message names, which its Remove button removes */
    bool put_back; /* the message offers to cut the tab's file back to what it was
                      before an update added to its end that did not finish */
};

/* Gives the tab of doc_id its message, in place of the one it had; a
 * document without a tab (closed meanwhile) gives it to the window. */
void app_show_doc_error(AppWindow *app, int32_t doc_id, const char *text,
                        ErrorOrigin origin = ERROR_OTHER);
/* The message just given to doc_id's tab (or the window's) names side files
 * left by interrupted saves (their paths, null-terminated): the bar offers to
 * remove them while it shows that message. */
void errorbar_offer_side_removal(AppWindow *app, int32_t doc_id, const char *const *sides);
/* The bar's Remove button: removes the side files the message shown names,
 * each checked again, and says which stayed. */
void errorbar_remove_sides(AppWindow *app);
/* The message just given to doc_id's tab says that an update added to the end
 * of its file did not finish: the bar offers to put the file back. */
void errorbar_offer_put_back(AppWindow *app, int32_t doc_id);
/* The bar's Put Back button: the document of the message shown that offers
 * it is opened again once its file is cut back to what it was before the
 * update; the message goes. */
void errorbar_put_back(AppWindow *app);
/* Takes the message of doc_id's tab away. */
void app_hide_doc_error(AppWindow *app, int32_t doc_id);
/* Takes it away only when it came from origin. */
void app_hide_doc_error_from(AppWindow *app, int32_t doc_id, ErrorOrigin origin);

/* The message of doc_id's tab (ERRORBAR_WINDOW: the window's), or nullptr. */
const ErrorMessage *errorbar_message(const AppWindow *app, int32_t doc_id);
/* What the bar says with the current tab shown: its message and the
 * window's, one a line; empty when neither has one. */
char *errorbar_text(AppWindow *app);
/* Shows the bar with errorbar_text, or hides it when that is empty. */
void errorbar_refresh(AppWindow *app);
/* The bar's close button: the messages it shows go. */
void errorbar_dismiss(AppWindow *app);
/* Frees every message. */
void errorbar_free(AppWindow *app);
