/* The main window's keyboard: one table row per shortcut, read top to bottom;
 * the first row whose key, modifiers and conditions hold decides. The lookup
 * is pure (tested without a display); keys_perform carries the action out. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

enum KeyAction : int32_t {
    KEY_NONE = 0,           /* not consumed */
    KEY_SWALLOW,            /* consumed without effect */
    KEY_CLOSE_TAB,
    KEY_CLOSE_OTHER_TABS,
    KEY_CLOSE_ALL_TABS,
    KEY_MOVE_TO_NEW_WINDOW,
    KEY_NEXT_TAB,
    KEY_PREV_TAB,
    KEY_COPY,
    KEY_SAVE,
    KEY_UNDO,
    KEY_REDO,
    KEY_SEARCH_NEXT,
    KEY_SEARCH_PREV,
    KEY_HIGHLIGHT,
    KEY_UNDERLINE,
    KEY_SQUIGGLY,
    KEY_STRIKEOUT,
    KEY_FIND,
    KEY_OPEN,
    KEY_FINISH_SHAPE,
    KEY_CANCEL_SHAPE,
    KEY_LEAVE_FULLSCREEN,
    KEY_CLEAR_FORM_FOCUS,
    KEY_FORM_NEXT,
    KEY_FORM_PREV,
    KEY_FORM_ACTIVATE,
    KEY_ZOOM_IN,
    KEY_ZOOM_OUT,
    KEY_PREV_PAGE,
    KEY_NEXT_PAGE,
};

/* What the rows may ask of the moment a key arrives (bits). */
enum KeyContextFlag : uint32_t {
    KEY_CTX_TAB = 1u << 0,        /* there is a current tab */
    KEY_CTX_VERTEX = 1u << 1,     /* polygon or polyline vertex entry */
    KEY_CTX_FULLSCREEN = 1u << 2, /* the main window is fullscreen */
    KEY_CTX_FORM_FOCUS = 1u << 3, /* a form field has the keyboard focus */
    KEY_CTX_MARKUP = 1u << 4,     /* a markup can be made from the selection */
};

/* The action of a key value with a modifier state in a context. */
KeyAction keys_action_for(guint keyval, GdkModifierType state, uint32_t context);

/* The context flags of the window and its current tab (view may be NULL). */
uint32_t keys_context(AppWindow *app, DocView *view);

/* Carries the action out on the current tab (view may be NULL where the
 * action allows it); returns whether the key is consumed. */
gboolean keys_perform(AppWindow *app, DocView *view, KeyAction action);
