/*
 * Tries icon names in the caller's order of preference against the display's theme; a missing
 * display or list gives the fallback.
 */
#include "canvas/icons.h"

#include <gtk/gtk.h>

const char *icon_theme_pick(const char *const *names, const char *fallback)
{
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !names)
        return fallback;
    GtkIconTheme *theme = gtk_icon_theme_get_for_display(display);
    for (const char *const *name = names; *name; name++)
        if (gtk_icon_theme_has_icon(theme, *name))
            return *name;
    return fallback;
}
