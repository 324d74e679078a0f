/* The protect bar and the password dialogs. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;
struct SignatureResult;

/* One per main window, built with the window and kept until the process ends. */
struct ProtectBar {
    AppWindow *app;
    GtkWidget *bar;
    GtkWidget *set_button;
    GtkWidget *change_button;
    GtkWidget *remove_button;
    GtkWidget *undercover_toggle;
    gboolean updating; /* set while the bar itself sets the toggle */
    GtkWidget *status_label;
    /* the signatures button and what its popover was last built from */
    GtkWidget *sig_button;
    GtkWidget *sig_separator;
    GtkWidget *sig_icon;
    GtkWidget *sig_label;
    GtkWidget *sig_box;
    DocView *shown_view;
    SignatureResult *shown_results;
    int32_t shown_count;
};

/* Builds the bar (hidden) and stores it in app->protect_bar and
 * app->protect_bar_widget. */
GtkWidget *protectbar_new(AppWindow *app);
/* Brings the bar up to date with the current tab. */
void protectbar_refresh(ProtectBar *bar);

/* Asks for the password of an encrypted document and opens it again. */
void pwdlg_show_for_document(AppWindow *app, DocView *view, int32_t wrong_password);
/* Reports the outcome of setting or removing a password. */
void protect_result_show(AppWindow *app, int32_t doc_id, int32_t removed,
                         const char *target_path, const char *error);
