/*
 * Turns a tab's Undercover on and off and maps key presses to it. The key handler collects facts
 * about the current tab, undercover_key_action picks an action from them without touching any
 * state, and the handler carries it out. A toggle goes through app_set_undercover, which also
 * shows or hides the hint and queues the redraw. The source id of the hint's pending hide is kept
 * in view->osd_timeout.
 */
#include "shell/undercover_switch.h"

#include "canvas/docview.h"
#include "canvas/undercover.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/keys.h"

/* How long the hint stays after Undercover is turned on. */
constexpr guint HINT_MS = 6000;

/* ---- keys ---- */

UndercoverKeyAction undercover_key_action(guint keyval, GdkModifierType state,
                                          const UndercoverKeyFacts *facts)
{
    if (!facts->tab)
        return UNDERCOVER_KEY_PASSES;
    // Lock keys are in neither mask, so Caps Lock does not block a shortcut; the letter is
    // therefore matched in both cases.
    constexpr guint counted = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK;
    constexpr guint command = GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK;
    if ((keyval == GDK_KEY_n || keyval == GDK_KEY_N) &&
        (state & counted) == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && facts->loaded)
        return UNDERCOVER_KEY_TOGGLE;
    if (keyval == GDK_KEY_space && !(state & command) && facts->on && !facts->focus_in_text &&
        !facts->form_focused)
        return UNDERCOVER_KEY_SHAPE;
    return UNDERCOVER_KEY_PASSES;
}

gboolean undercover_on_key_pressed(GtkEventControllerKey *controller, guint keyval, guint,
                                   GdkModifierType state, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    DocView *view = app_current_view(app);
    GtkWidget *window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    UndercoverKeyFacts facts = {};
    // Without a view the facts stay false, the key passes, and the cases below never touch a null
    // view.
    if (view) {
        facts.tab = true;
        facts.loaded = view->loaded != 0;
        facts.on = view->undercover_on != 0;
        facts.focus_in_text = keys_focus_takes_text(window);
        facts.form_focused = view->focused_form_page >= 0 && view->focused_form_index >= 0;
    }
    switch (undercover_key_action(keyval, state, &facts)) {
    case UNDERCOVER_KEY_TOGGLE:
        app_set_undercover(app, view, !view->undercover_on);
        return TRUE;
    case UNDERCOVER_KEY_SHAPE:
        view->undercover_band = !view->undercover_band;
        docview_undercover_queue_draw(view);
        return TRUE;
    case UNDERCOVER_KEY_PASSES:
        break;
    }
    return FALSE;
}

/* ---- switching and the hint ---- */

void app_set_undercover(AppWindow *app, DocView *view, int32_t on)
{
    // Truth values are compared, so 2 against a stored 1 is no change and does not restart the
    // hint.
    if (!view || !!view->undercover_on == !!on)
        return;
    view->undercover_on = on ? 1 : 0;
    if (on) {
        undercover_show_hint(view);
    } else {
        g_clear_handle_id(&view->osd_timeout, g_source_remove);
        if (view->osd_label)
            gtk_widget_set_visible(view->osd_label, FALSE);
    }
    docview_undercover_queue_draw(view);
    app_bar_refresh_unless_quitting(app);
}

static gboolean undercover_hint_timeout(gpointer data)
{
    DocView *view = (DocView *)data;
    // The return value ends this source, so its id is forgotten here; a later g_clear_handle_id
    // would otherwise try to remove a dead id.
    view->osd_timeout = 0;
    if (view->osd_label)
        gtk_widget_set_visible(view->osd_label, FALSE);
    return G_SOURCE_REMOVE;
}

void undercover_show_hint(DocView *view)
{
    if (!view || !view->osd_label)
        return;
    gtk_widget_set_visible(view->osd_label, TRUE);
    // An earlier timer is dropped, so a repeated call gives the hint its full time again.
    g_clear_handle_id(&view->osd_timeout, g_source_remove);
    view->osd_timeout = g_timeout_add(HINT_MS, undercover_hint_timeout, view);
}
