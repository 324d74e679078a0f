/*
 * Turns facts the caller has gathered into a renderer choice and a backend answer by string tests
 * alone: renderer_choose returns on the first fact that matches and leaves the GL name to
 * renderer_gl_is_software.
 */
#include "shell/renderer.h"

#include <string.h>

bool renderer_gl_is_software(const char *gl_renderer)
{
    if (!gl_renderer)
        return false;
    static const char *const software[] = {"llvmpipe", "softpipe", "swrast",
                                           "software rasterizer"};
    g_autofree char *lower = g_ascii_strdown(gl_renderer, -1);
    for (const char *name : software)
        if (strstr(lower, name))
            return true;
    return false;
}

RendererDecision renderer_choose(const RendererFacts &facts)
{
    if (facts.gsk_renderer && *facts.gsk_renderer)
        return {RendererChoice::User, "GSK_RENDERER is set"};
    // Comes before the name test, so cairo is chosen here even when gl_renderer is nullptr.
    if (facts.x_without_direct_gl)
        return {RendererChoice::Cairo,
                "the X server offers no direct rendering, so OpenGL would be software"};
    if (renderer_gl_is_software(facts.gl_renderer))
        return {RendererChoice::Cairo, "OpenGL is a software rasterizer"};
    if (!facts.gl_renderer)
        return {RendererChoice::Toolkit, "the OpenGL renderer is unknown"};
    return {RendererChoice::Toolkit, "OpenGL is drawn by the graphics card"};
}

bool renderer_display_is_x11(const char *gdk_backend, const char *wayland_display,
                             const char *display)
{
    if (gdk_backend && *gdk_backend && *gdk_backend != '*') {
        // The length of the first entry: "x11,wayland" gives 3 and matches, "wayland,x11" gives 7
        // and does not.
        size_t first = strcspn(gdk_backend, ",");
        return first == 3 && strncmp(gdk_backend, "x11", 3) == 0;
    }
    if (wayland_display && *wayland_display)
        return false;
    return display && *display;
}
