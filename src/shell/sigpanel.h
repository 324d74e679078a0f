/* The signatures button of the protect bar and its popover. */
#pragma once

struct DocView;
struct ProtectBar;

/* Shows the worst status of the view's signatures on the button and rebuilds
 * the popover when the view or its results changed; hides the button when
 * the view has none (view may be NULL). */
void sigbutton_update(ProtectBar *bar, DocView *view);
