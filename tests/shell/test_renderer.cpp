/* The renderer chosen at start-up from the user's GSK_RENDERER and what the
 * display's OpenGL is, and the backend the toolkit would open. */
#include <gtest/gtest.h>

#include "shell/renderer.h"

// Checks, from tables of inputs, the decisions behind picking a renderer: whether an OpenGL
// renderer string names a software rasterizer, which renderer follows from the user's setting and
// the display's OpenGL, and whether the display opened would be X11. The inputs are passed as
// arguments, with null for a variable that is unset or an OpenGL string that could not be had.
TEST(Renderer, SoftwareRasterizersAreToldFromGraphicsCards)
{
    // The AMD row names LLVM yet is a graphics card, so "LLVM" alone must not count as software;
    // the upper-case LLVMPIPE row requires a match that ignores case.
    struct {
        const char *gl_renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Software Rasterizer", true},
        {"LLVMPIPE (LLVM 17)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"virgl (Mesa Intel(R) Xe Graphics (TGL GT2))", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(renderer_gl_is_software(c.gl_renderer), c.software)
            << (c.gl_renderer ? c.gl_renderer : "(none)");
}

TEST(Renderer, CairoOnlyForSoftwareOpenGLAndNeverOverTheUsersChoice)
{
    // A non-empty user setting wins over whatever the display offers, and an empty one counts as
    // unset. A missing OpenGL string alone leaves the choice to the toolkit; only together with
    // the flag for an X server without DRI does it lead to Cairo.
    struct {
        const char *what;
        RendererFacts facts;
        RendererChoice choice;
    } cases[] = {
        {"the user's GL on llvmpipe", {"gl", "llvmpipe (LLVM 15.0.6, 256 bits)", false},
         RendererChoice::User},
        {"the user's GL on an X server without DRI", {"ngl", nullptr, true}, RendererChoice::User},
        {"the user's cairo", {"cairo", "Mesa Intel(R) UHD Graphics 620", false},
         RendererChoice::User},
        {"unset, llvmpipe", {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
         RendererChoice::Cairo},
        {"empty, softpipe", {"", "softpipe", false}, RendererChoice::Cairo},
        {"unset, X server without DRI", {nullptr, nullptr, true}, RendererChoice::Cairo},
        {"unset, graphics card", {nullptr, "Mesa Intel(R) UHD Graphics 620", false},
         RendererChoice::Toolkit},
        {"unset, no OpenGL", {nullptr, nullptr, false}, RendererChoice::Toolkit},
    };
    for (const auto &c : cases) {
        RendererDecision decision = renderer_choose(c.facts);
        EXPECT_EQ(decision.choice, c.choice) << c.what;
        EXPECT_TRUE(decision.reason && *decision.reason) << c.what;
    }
}

TEST(Renderer, TheBackendIsX11AsTheToolkitWouldOpenIt)
{
    // The first name in the backend list decides, compared whole: "x11,wayland" is X11,
    // "wayland,x11" and "x11a" are not. With no list, a non-empty Wayland display wins over the X
    // one.
    struct {
        const char *gdk_backend, *wayland_display, *display;
        bool x11;
    } cases[] = {
        {nullptr, nullptr, ":0", true},
        {nullptr, "wayland-0", ":0", false},
        {nullptr, "", ":0", true},
        {"x11", "wayland-0", ":0", true},
        {"x11,wayland", "wayland-0", ":0", true},
        {"wayland,x11", nullptr, ":0", false},
        {"x11a", nullptr, ":0", false},
        {"*", "wayland-0", ":0", false},
        {"", nullptr, ":1", true},
        {nullptr, nullptr, nullptr, false},
        {"broadway", nullptr, ":0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(renderer_display_is_x11(c.gdk_backend, c.wayland_display, c.display), c.x11)
            << (c.gdk_backend ? c.gdk_backend : "-") << " / "
            << (c.wayland_display ? c.wayland_display : "-") << " / "
            << (c.display ? c.display : "-");
}
