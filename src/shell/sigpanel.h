/* The signatures button of the protect bar and its popover. */
#pragma once

struct DocView;
struct ProtectBar;

/* Creates the button with its popover, and the separator before it, both
 * hidden, in bar->sig_button, sig_separator, sig_icon, sig_label, sig_box;
 * the caller packs sig_separator and sig_button. */
void sigbutton_build(ProtectBar *bar);
/* Shows the worst status of the view's signatures on the button and rebuilds
 * the popover when the view or its results changed; hides the button when
 * the view has none (view may be NULL). */
void sigbutton_update(ProtectBar *bar, DocView *view);
