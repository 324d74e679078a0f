/*
 * Answers two questions about OpenGL: one over a brief Xlib connection of its own, one through a
 * context kept current just long enough to read a string.
 */
#include "shell/platform/gl_probe.h"

#include <X11/Xlib.h>
#include <epoxy/gl.h>

bool platform_gl_x_without_direct_rendering(const char *display_name)
{
    Display *x = XOpenDisplay(display_name);
    if (!x)
        return false;
    int opcode, event, error;
    bool without = !XQueryExtension(x, "DRI3", &opcode, &event, &error) &&
                   !XQueryExtension(x, "DRI2", &opcode, &event, &error);
    XCloseDisplay(x);
    return without;
}

char *platform_gl_renderer(GdkDisplay *display)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkGLContext) context = gdk_display_create_gl_context(display, &error);
    if (!context || !gdk_gl_context_realize(context, &error))
        return nullptr;
    gdk_gl_context_make_current(context);
    // Copied while the context is current, as GL owns the string; g_strdup passes a null on as
    // nullptr.
    char *renderer = g_strdup((const char *)glGetString(GL_RENDERER));
    gdk_gl_context_clear_current();
    return renderer;
}
