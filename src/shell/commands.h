/* The window's commands as one set of actions ("win." + name): the menus, the
 * keyboard, the tab menu and the status row activate them. An action that
 * acts on a tab takes the tab's document id as an int32 target, with
 * COMMANDS_CURRENT_TAB for the current tab; without that tab it does nothing.
 * Each callback receives the AppWindow as user data. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;

/* The target that names the current tab. */
constexpr int32_t COMMANDS_CURRENT_TAB = -1;

/* Adds the actions to window: a window of the application takes them into
 * its own action map, any other window gets a "win" action group. */
void commands_install(AppWindow *app, GtkWindow *window);
/* Enables the actions whose use depends on the current tab's state (undo,
 * redo, a markup from the selection). */
void commands_update(AppWindow *app);
/* Activates a detailed action name ("close-tab(-1)") of the window that holds
 * widget; FALSE when the window has no such action or it is disabled. */
gboolean commands_activate(GtkWidget *widget, const char *detailed);
/* Whether detailed names an action of the table with a target of its
 * parameter type (none for an action without one). */
gboolean commands_known(const char *detailed);
/* On a click the button closes the popover that holds it, then activates the
 * detailed action; the button keeps a copy as object data "command". */
void commands_connect_button(GtkWidget *button, const char *detailed);
