/* Commands of the menus and the keyboard. */
#pragma once

struct AppWindow;
struct DocView;

/* Save As for one tab: asks for a file and saves a copy there. */
void app_save_as_view(AppWindow *app, DocView *view);
