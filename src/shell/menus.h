/* Icons and icon buttons, popover menu rows, the File menu, the main menu and
 * the toolbar toggles of the header row; the sensitivity of the commands that
 * follow the current tab. The bar modes live in bars.h. */
#pragma once

#include <gtk/gtk.h>
#include <stddef.h>
#include <stdint.h>

#include "canvas/docview.h"
#include "canvas/icons.h"
#include "shell/bars.h"

struct AppWindow;

/* ---- icons and buttons ---- */

/* Once per process: the compiled-in icons join the display's icon theme. */
void ui_install_icons(GdkDisplay *display);
GtkWidget *ui_logo_image(int pixel_size);
/* "<name>-symbolic" at 16 px, or at the given size. */
GtkWidget *ui_icon_image(const char *name);
GtkWidget *ui_icon_image_sized(const char *name, int size);
GtkWidget *ui_icon_button(const char *name, const char *tooltip);
GtkWidget *ui_toggle_icon_button(const char *name, const char *tooltip);
GtkWidget *ui_icon_button_centered(const char *name, const char *tooltip);
GtkWidget *ui_toggle_icon_button_centered(const char *name, const char *tooltip);
GtkWidget *ui_close_button(const char *tooltip);
GtkWidget *ui_icon_button_fallback(const char *const *names, const char *label,
                                   const char *tooltip);
GtkWidget *ui_toggle_button_fallback(const char *const *names, const char *label,
                                     const char *tooltip);
GtkWidget *ui_menu_icon_button(const char *name, const char *tooltip);
/* A Save button that confirms a save: "Saved!", plain and deaf to the
 * pointer; or back to "Save", suggested and clickable. */
void ui_save_button_show_saved(GtkWidget *button, gboolean saved);
void menu_button_set_icon(GtkMenuButton *button, const char *name);
void menu_button_make_flat(GtkMenuButton *button);

/* ---- popover menu rows (frameless buttons "menu-popover-item") ---- */

/* accel: the shortcut shown dimmed after the label, nullptr or "" for none. */
GtkWidget *menu_item_new(const char *icon, const char *label, const char *accel);
GtkWidget *menu_item_new_plain(const char *icon, const char *label);
GtkWidget *menu_check_item_new(const char *icon, const char *label);
GtkWidget *menu_submenu_item_new(const char *icon, const char *label);
/* A row without icon showing text, with the key hint dimmed in parentheses
 * after it when hint is not empty. */
GtkWidget *menu_hint_item_new(const char *text, const char *hint);
/* The markup of a row label with an accelerator hint (escaped). */
char *menu_item_markup(const char *label, const char *accel);
/* A check row's state: its icon shown or not, its indicator "checked". */
void menu_check_item_set(GtkWidget *row, gboolean state);
/* Closes the popover that holds widget, if any. */
void menu_popdown_from(GtkWidget *widget);

/* ---- the header row's menus and toolbar ---- */

/* Appends the labels of the menu rows built from tables, untranslated. */
void menu_table_labels(GPtrArray *out);
GtkWidget *app_build_file_menu(AppWindow *app);
GtkWidget *app_build_hamburger_menu(AppWindow *app);
GtkWidget *app_build_toolbar(AppWindow *app);

/* ---- sensitivity ---- */

/* When a command is offered: with a loaded document, with a loaded PDF, or
 * with a loaded document that has pages (what moves through its pages). */
enum SensitivityRule : int32_t {
    SENSITIVE_WHEN_LOADED = 0,
    SENSITIVE_WHEN_PDF = 1,
    SENSITIVE_WITH_PAGES = 2,
};

/* One widget of the AppWindow (as a field offset) and its rule. */
struct SensitivityRow {
    size_t field;
    SensitivityRule rule;
};

extern const SensitivityRow app_sensitivity_rows[];
extern const size_t app_sensitivity_row_count;

/* Whether the rule holds for the current tab (nullptr: no tab). */
gboolean sensitivity_rule_holds(SensitivityRule rule, const DocView *view);

/* Applies the table to the window's widgets and sets the Continuous and Dual
 * check rows from the current tab. */
void app_update_sensitivity(AppWindow *app);
