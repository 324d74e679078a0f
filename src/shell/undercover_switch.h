/* Switching Undercover on a tab: the one way it is turned on and off, its
 * keys and its hint. The drawing is the canvas's UndercoverBin. */
#pragma once

#include <stdint.h>

struct AppWindow;
struct DocView;

/* Turns Undercover of view on or off; nothing for no view or no change. */
void app_set_undercover(AppWindow *app, DocView *view, int32_t on);
/* Shows the view's Undercover hint for six seconds. */
void undercover_show_hint(DocView *view);
