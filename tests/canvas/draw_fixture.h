/* A view drawn by the canvas's own draw function into a Cairo image surface,
 * without a display, and probes of the pixels drawn. */
#pragma once

#include "canvas/draw.h"
#include "canvas_fixture.h"

struct Rgb {
    int r, g, b;
};

inline constexpr Rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255},
                     WHITE = {255, 255, 255};

/* Drawing helpers over a fixture with a view (CanvasTest or one made from
 * it). */
template <typename Base> class DrawOn : public Base {
protected:
    using Base::view;

    cairo_surface_t *target = nullptr;
    /* Device pixels per canvas pixel of the target, as on a HiDPI screen;
     * the probes below read device pixels. */
    int device_scale = 1;

    void TearDown() override
    {
        if (target)
            cairo_surface_destroy(target);
        target = nullptr;
        Base::TearDown();
    }

    /* Draws the canvas into a fresh transparent w x h image, clipped to the
     * rows clip_top .. clip_bottom when given. */
    void draw(int w, int h, double clip_top = -1, double clip_bottom = -1)
    {
        if (target)
            cairo_surface_destroy(target);
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * device_scale,
                                            h * device_scale);
        cairo_surface_set_device_scale(target, device_scale, device_scale);
        cairo_t *cr = cairo_create(target);
        if (clip_top >= 0) {
            cairo_rectangle(cr, 0, clip_top, w, clip_bottom - clip_top);
            cairo_clip(cr);
        }
        canvas_draw(NULL, cr, w, h, &view);
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }

    void draw_strip(int w, int h)
    {
        if (target)
            cairo_surface_destroy(target);
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t *cr = cairo_create(target);
        canvas_draw_hit_strip(NULL, cr, w, h, &view);
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }

    uint32_t raw(int x, int y)
    {
        const guint8 *data = cairo_image_surface_get_data(target);
        return *(const uint32_t *)(data + y * cairo_image_surface_get_stride(target) + x * 4);
    }
    int alpha(int x, int y) { return raw(x, y) >> 24; }
    Rgb pixel(int x, int y)
    {
        uint32_t p = raw(x, y);
        return {(int)(p >> 16 & 255), (int)(p >> 8 & 255), (int)(p & 255)};
    }
    void expect_pixel(int x, int y, Rgb want, int tolerance = 2)
    {
        Rgb got = pixel(x, y);
        EXPECT_NEAR(got.r, want.r, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, tolerance) << "at " << x << "," << y;
        EXPECT_EQ(alpha(x, y), 255) << "at " << x << "," << y;
    }

    /* Gives every page a white bitmap of the current scale and rotation. */
    void white_pages()
    {
        for (int32_t p = 0; p < view.page_count; p++) {
            PageSlot &slot = view.pages[p];
            g_clear_pointer(&slot.surface, cairo_surface_destroy);
            slot.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                      (int)ceil(slot.disp_width),
                                                      (int)ceil(slot.disp_height));
            cairo_t *cr = cairo_create(slot.surface);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_destroy(cr);
            slot.surface_rotation = view.rotation;
            slot.surface_gen = view.render_gen;
        }
    }

    /* How many pixels of the rectangle [x0, x1) x [y0, y1) are near the
     * colour (each channel within tolerance, fully opaque). */
    int count_near(int x0, int y0, int x1, int y1, Rgb want, int tolerance = 40)
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                Rgb got = pixel(x, y);
                n += alpha(x, y) == 255 && abs(got.r - want.r) <= tolerance &&
                     abs(got.g - want.g) <= tolerance && abs(got.b - want.b) <= tolerance;
            }
        return n;
    }

    /* How many pixels of the rectangle differ from white. */
    int count_inked(int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += raw(x, y) != 0xffffffffu;
        return n;
    }
};

using DrawTest = DrawOn<CanvasTest>;
