/* The choice of the toolkit's renderer at start-up. GTK 4.8 draws with OpenGL
 * whenever the display offers it, even when that OpenGL is a software
 * rasterizer; there the cairo renderer starts in a fraction of the time and
 * memory and draws frames faster. The decision is made once, before the first
 * window is realized, from what the platform layer found out. */
#pragma once

#include <gtk/gtk.h>

enum class RendererChoice {
    User,    /* GSK_RENDERER was set: it is left as it is */
    Toolkit, /* nothing says software: the toolkit picks as it would */
    Cairo,   /* OpenGL would be a software rasterizer: GSK_RENDERER=cairo */
};

/* What the platform layer found out about the display's OpenGL. */
struct RendererFacts {
    const char *gsk_renderer;  /* GSK_RENDERER, nullptr when unset */
    const char *gl_renderer;   /* the display's GL_RENDERER, nullptr when not asked or no GL */
    bool x_without_direct_gl;  /* an X server without DRI2 or DRI3: its clients' OpenGL is
                                * Mesa's software rasterizer (or indirect, drawn by the server) */
};

struct RendererDecision {
    RendererChoice choice;
    const char *reason; /* static text for the debug line */
};

/* Whether a GL_RENDERER string names one of Mesa's software rasterizers
 * (llvmpipe, softpipe, swrast, "Software Rasterizer"). False for nullptr. */
bool renderer_gl_is_software(const char *gl_renderer);

/* The choice for these facts. An empty GSK_RENDERER counts as unset. */
RendererDecision renderer_choose(const RendererFacts &facts);

/* Which backend GDK opens for GDK_BACKEND (its first entry; "*" or empty as
 * unset), WAYLAND_DISPLAY and DISPLAY: true for X11. A Wayland session is
 * tried first, as GDK does. */
bool renderer_display_is_x11(const char *gdk_backend, const char *wayland_display,
                             const char *display);
