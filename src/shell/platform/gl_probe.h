/* What start-up asks about the display's OpenGL to choose the renderer
 * (shell/renderer.h decides). Both questions are cheap: the first costs one
 * round trip on a connection of its own, before the toolkit opens the display
 * (which on X11 loads OpenGL at once); the second asks a context of the display
 * the toolkit has opened, before any window is realized. */
#pragma once

#include <gtk/gtk.h>

/* On the X server named by display_name (nullptr: DISPLAY): true when it
 * offers neither DRI3 nor DRI2, so that no client's OpenGL there runs on a
 * graphics card. False when it offers one, or when it cannot be reached. */
bool platform_gl_x_without_direct_rendering(const char *display_name);

/* The GL_RENDERER string of a context made on display (g_free), or nullptr
 * when the display has no OpenGL (or GL is disabled). */
char *platform_gl_renderer(GdkDisplay *display);
