/* Switching Undercover on a tab: the one way it is turned on and off, its
 * keys and its hint. The drawing is the canvas's UndercoverBin. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* What a key does to Undercover. */
enum UndercoverKeyAction : int32_t {
    UNDERCOVER_KEY_PASSES = 0, /* not Undercover's: the key goes on */
    UNDERCOVER_KEY_TOGGLE = 1, /* turn it on or off */
    UNDERCOVER_KEY_SHAPE = 2,  /* switch between circle and band */
};

/* The moment a key arrives, as far as Undercover asks. */
struct UndercoverKeyFacts {
    bool tab;           /* there is a current tab */
    bool loaded;        /* its document is loaded */
    bool on;            /* its Undercover is on */
    bool focus_in_text; /* the focus is in an editable field or a text view */
    bool form_focused;  /* a form field of the tab has the focus */
};

/* Ctrl+Shift+N (exactly Control and Shift among Shift, Control, Alt and
 * Super) toggles on a loaded document; Space without Control, Alt and Super
 * switches the shape while Undercover is on, unless the focus is in text or
 * on a form field. Pure. */
UndercoverKeyAction undercover_key_action(guint keyval, GdkModifierType state,
                                          const UndercoverKeyFacts *facts);

/* The main window's capture-phase key handler for Undercover (data: the
 * AppWindow); TRUE when it took the key. */
gboolean undercover_on_key_pressed(GtkEventControllerKey *controller, guint keyval,
                                   guint keycode, GdkModifierType state, gpointer app);

/* Turns Undercover of view on or off; nothing for no view or no change. */
void app_set_undercover(AppWindow *app, DocView *view, int32_t on);
/* Shows the view's Undercover hint for six seconds. */
void undercover_show_hint(DocView *view);
