/* Icon names the theme of the default display has. */
#pragma once

/* The first name of a NULL-terminated list that the icon theme has, else
 * fallback. */
const char *icon_theme_pick(const char *const *names, const char *fallback);
