/* The signatures button of the protect bar and its popover. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct DocView;
struct ProtectBar;

/* The data of one "Show on page" button, freed with the button. */
struct SigRowRef {
    ProtectBar *bar;
    int32_t index;
};

/* Creates the button with its popover, and the separator before it, both
 * hidden, in bar->sig_button, sig_separator, sig_icon, sig_label, sig_box;
 * the caller packs sig_separator and sig_button. */
void sigbutton_build(ProtectBar *bar);
/* Shows the worst status of the view's signatures on the button and rebuilds
 * the popover when the view or its results changed; hides the button when
 * the view has none (view may be NULL). */
void sigbutton_update(ProtectBar *bar, DocView *view);
/* Fills the popover with a row per signature of the view and the notes. */
void sigpanel_rebuild(ProtectBar *bar, DocView *view);

/* "clicked" of a "Show on page" button (data: its SigRowRef): selects the
 * signature of the current tab and scrolls to its box. */
void sigpanel_show_on_page(GtkButton *button, gpointer data);
/* "clicked" of the folder button (data: the ProtectBar): creates the user's
 * trusted-certificates folder and opens it. */
void sigpanel_open_trust_folder(GtkButton *button, gpointer data);
