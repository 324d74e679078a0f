#include "shell/welcome.h"

#include <math.h>
#include <pango/pangocairo.h>

#include <vector>

#include "shell/app.h"
#include "shell/wave.h"

constexpr char WAVE_PICTURE_RESOURCE[] = "/org/zuzodezur/images_background/montagna-neve.rgb";

/* The characters drawn so far, kept as their coverage: the tones differ in
 * alpha only, so a frame is the widget's colour through this mask. A frame
 * redraws only the cells that changed since the last one. */
struct WaveCache {
    cairo_surface_t *surface = nullptr; /* drawn on */
    /* The same pixels as a second surface that frames are painted from and
     * that is never drawn on: the toolkit's recording of a frame holds on to
     * its source, and drawing on a source that is held would copy it first. */
    cairo_surface_t *view = nullptr;
    /* What the picture was drawn with; any change draws it anew. */
    int width = 0, height = 0, scale = 0, columns = 0, rows = 0;
    GdkRGBA color{};
    cairo_scaled_font_t *font = nullptr; /* not referenced: compared only */
    double ascent = 0, advance = 0;
    std::vector<char> chars;
    std::vector<WaveTone> tones;
};

/* Per drawing area ("wave-metrics"): the measured cell and the font, and what
 * the frames reuse. */
struct WaveMetrics {
    cairo_scaled_font_t *font = nullptr; /* referenced, or nullptr */
    int cell_width = 0, cell_height = 0;
    int width = 0, height = 0; /* the area's size they were measured for */
    WaveFrame frame;
    WaveCache cache;
    /* The last frame's cells. */
    std::vector<char> last_chars;
    std::vector<WaveTone> last_tones;
    std::vector<cairo_glyph_t> glyphs[WAVE_TONE_COUNT];
};

static void wave_metrics_free(gpointer data)
{
    WaveMetrics *metrics = (WaveMetrics *)data;
    if (metrics->font)
        cairo_scaled_font_destroy(metrics->font);
    if (metrics->cache.view)
        cairo_surface_destroy(metrics->cache.view);
    if (metrics->cache.surface)
        cairo_surface_destroy(metrics->cache.surface);
    delete metrics;
}

static WaveMetrics *wave_metrics_of(GtkWidget *widget)
{
    auto *metrics = (WaveMetrics *)g_object_get_data(G_OBJECT(widget), "wave-metrics");
    if (!metrics) {
        metrics = new WaveMetrics();
        g_object_set_data_full(G_OBJECT(widget), "wave-metrics", metrics, wave_metrics_free);
    }
    return metrics;
}

/* The cell is the size of an "M" in the widget's font; the font itself is
 * kept as a cairo scaled font when it is one. */
static void wave_measure(GtkWidget *widget, WaveMetrics *metrics, int width, int height)
{
    g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(widget, "M");
    int cell_width = 0, cell_height = 0;
    pango_layout_get_pixel_size(layout, &cell_width, &cell_height);
    metrics->cell_width = cell_width > 0 ? cell_width : 8;
    metrics->cell_height = cell_height > 0 ? cell_height : 16;

    PangoContext *context = gtk_widget_get_pango_context(widget);
    PangoFontDescription *description = pango_context_get_font_description(context);
    g_autoptr(PangoFont) font =
        pango_font_map_load_font(pango_context_get_font_map(context), context, description);
    if (font && PANGO_IS_CAIRO_FONT(font)) {
        cairo_scaled_font_t *scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
        if (scaled) {
            cairo_scaled_font_reference(scaled);
            if (metrics->font)
                cairo_scaled_font_destroy(metrics->font);
            metrics->font = scaled;
        }
    }
    metrics->width = width;
    metrics->height = height;
}

/* The picture, looked up once per process; false when it is missing or
 * malformed. */
static bool wave_picture(AppWindow *app, WavePicture *out)
{
    if (!app->bg_picture_tried) {
        app->bg_picture_tried = 1;
        g_autoptr(GError) error = nullptr;
        GBytes *bytes = g_resources_lookup_data(WAVE_PICTURE_RESOURCE,
                                                G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
        gsize length = 0;
        const uint8_t *data = bytes ? (const uint8_t *)g_bytes_get_data(bytes, &length) : nullptr;
        WavePicture picture;
        if (data && wave_picture_parse(data, length, &picture)) {
            app->bg_picture_bytes = bytes;
            app->bg_picture_pixels = picture.pixels;
            app->bg_picture_width = picture.width;
            app->bg_picture_height = picture.height;
        } else if (bytes) {
            g_bytes_unref(bytes);
        }
    }
    if (!app->bg_picture_pixels)
        return false;
    *out = {app->bg_picture_pixels, app->bg_picture_width, app->bg_picture_height};
    return true;
}

/* The glyph of each ramp character and its advance in the current font. */
struct RampGlyphs {
    unsigned long index[WAVE_RAMP_STEPS];
    double advance[WAVE_RAMP_STEPS];
    int8_t slot[256]; /* ramp position of a character, -1 for none */
};

static void ramp_glyphs(cairo_scaled_font_t *font, RampGlyphs *out)
{
    for (int8_t &slot : out->slot)
        slot = -1;
    for (int i = 0; i < WAVE_RAMP_STEPS; i++) {
        out->slot[(unsigned char)WAVE_RAMP[i]] = (int8_t)i;
        cairo_glyph_t *glyphs = nullptr;
        int count = 0;
        out->index[i] = 0;
        out->advance[i] = 0;
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, WAVE_RAMP + i, 1, &glyphs, &count,
                                             nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            count == 1) {
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(font, glyphs, 1, &extents);
            out->index[i] = glyphs[0].index;
            out->advance[i] = extents.x_advance;
        }
        cairo_glyph_free(glyphs);
    }
}

/* Whether every ramp character advances by the same width. */
static bool ramp_one_advance(const RampGlyphs &ramp)
{
    for (double advance : ramp.advance)
        if (fabs(advance - ramp.advance[0]) > 1e-6 || advance <= 0)
            return false;
    return true;
}

/* The glyphs of the listed cells (all when cells is nullptr), one list per
 * tone: each row's characters placed as the text they make would be shown;
 * spaces leave no ink and are left out. */
static void wave_collect_glyphs(WaveMetrics *metrics, const RampGlyphs &ramp, double ascent,
                                const std::vector<uint32_t> *cells)
{
    const WaveFrame &frame = metrics->frame;
    for (auto &list : metrics->glyphs)
        list.clear();
    auto add = [&](size_t at, double x, double y) {
        int slot = ramp.slot[(unsigned char)frame.chars[at]];
        if (slot >= 0 && frame.chars[at] != ' ')
            metrics->glyphs[frame.tones[at]].push_back({ramp.index[slot], x, y});
        return slot >= 0 ? ramp.advance[slot] : 0.0;
    };
    if (cells) {
        /* Only with glyphs of one advance: a cell's place is its column's. */
        for (uint32_t at : *cells)
            add(at, (at % frame.columns) * ramp.advance[0],
                (int)(at / frame.columns) * metrics->cell_height + ascent);
        return;
    }
    /* With one advance, placed exactly as the cells above, so that a cell
     * redrawn alone lands where it was. */
    bool one = ramp_one_advance(ramp);
    for (int r = 0; r < frame.rows; r++) {
        double x = 0, y = r * metrics->cell_height + ascent;
        for (int j = 0; j < frame.columns; j++) {
            double advance = add((size_t)r * frame.columns + j, one ? j * ramp.advance[0] : x, y);
            x += advance;
        }
    }
}

static void wave_show_glyphs(cairo_t *cr, WaveMetrics *metrics, const GdkRGBA &color)
{
    for (int tone = 0; tone < WAVE_TONE_COUNT; tone++) {
        const auto &list = metrics->glyphs[tone];
        if (list.empty())
            continue;
        cairo_set_source_rgba(cr, color.red, color.green, color.blue,
                              wave_tone_alpha((WaveTone)tone, color.alpha));
        cairo_show_glyphs(cr, list.data(), (int)list.size());
    }
}

/* Brings the cached picture of the characters up to the frame: drawn anew
 * when anything it was drawn with changed or most cells did, else only the
 * cells whose character or tone changed, each cleared to its own whole
 * device pixels and drawn again inside them. */
static void wave_update_cache(WaveMetrics *metrics, cairo_t *cr, const RampGlyphs &ramp,
                              double ascent, int width, int height, int scale,
                              const GdkRGBA &color)
{
    WaveCache &cache = metrics->cache;
    const WaveFrame &frame = metrics->frame;
    cairo_scaled_font_t *font = cairo_get_scaled_font(cr);
    bool same = cache.surface && cache.width == width && cache.height == height &&
                cache.scale == scale && cache.columns == frame.columns &&
                cache.rows == frame.rows && gdk_rgba_equal(&cache.color, &color) &&
                cache.font == font && cache.ascent == ascent && cache.advance == ramp.advance[0];
    std::vector<uint32_t> changed;
    if (same) {
        for (size_t at = 0; at < frame.chars.size(); at++)
            if (frame.chars[at] != cache.chars[at] || frame.tones[at] != cache.tones[at])
                changed.push_back((uint32_t)at);
        if (changed.empty())
            return;
        same = changed.size() < frame.chars.size() / 2;
    }
    if (!cache.surface || cache.width != width || cache.height != height ||
        cache.scale != scale) {
        if (cache.view)
            cairo_surface_destroy(cache.view);
        if (cache.surface)
            cairo_surface_destroy(cache.surface);
        cache.surface =
            cairo_image_surface_create(CAIRO_FORMAT_A8, width * scale, height * scale);
        cairo_surface_set_device_scale(cache.surface, scale, scale);
        cache.view = cairo_image_surface_create_for_data(
            cairo_image_surface_get_data(cache.surface), CAIRO_FORMAT_A8, width * scale,
            height * scale, cairo_image_surface_get_stride(cache.surface));
        cairo_surface_set_device_scale(cache.view, scale, scale);
    }
    cairo_t *c = cairo_create(cache.surface);
    cairo_set_scaled_font(c, font);
    if (same) {
        /* A glyph's edge pixels reach into its neighbours' columns: the
         * columns cleared are those of the changed cells and of their
         * neighbours in the row, and every glyph that reaches into them (two
         * cells each side) is drawn again, so that the result is the frame
         * drawn whole. */
        constexpr uint8_t CLEARED = 1, DRAWN = 2;
        const int columns = frame.columns;
        std::vector<uint8_t> marks(frame.chars.size(), 0);
        for (uint32_t at : changed) {
            int j = (int)(at % columns);
            for (int d = -2; d <= 2; d++)
                if (j + d >= 0 && j + d < columns)
                    marks[at + d] |= (d >= -1 && d <= 1 ? CLEARED : 0) | DRAWN;
        }
        std::vector<uint32_t> drawn;
        cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
        /* One rectangle per run of cleared cells in a row: a clip of
         * thousands of cells costs more than their drawing. */
        for (size_t at = 0; at < marks.size();) {
            if (!(marks[at] & CLEARED)) {
                if (marks[at] & DRAWN)
                    drawn.push_back((uint32_t)at);
                at++;
                continue;
            }
            size_t first = at;
            do
                drawn.push_back((uint32_t)at++);
            while (at < marks.size() && (marks[at] & CLEARED) && at % columns != 0);
            int j0 = (int)(first % columns), j1 = (int)((at - 1) % columns);
            int r = (int)(first / columns);
            double x0 = floor(j0 * ramp.advance[0] * scale) / scale;
            double x1 = floor((j1 + 1) * ramp.advance[0] * scale) / scale;
            cairo_rectangle(c, x0, r * metrics->cell_height, x1 - x0, metrics->cell_height);
        }
        cairo_clip(c);
        cairo_set_antialias(c, CAIRO_ANTIALIAS_DEFAULT);
        wave_collect_glyphs(metrics, ramp, ascent, &drawn);
    } else {
        wave_collect_glyphs(metrics, ramp, ascent, nullptr);
    }
    cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
    cairo_paint(c);
    cairo_set_operator(c, CAIRO_OPERATOR_OVER);
    wave_show_glyphs(c, metrics, color);
    cairo_destroy(c);
    cairo_surface_flush(cache.surface);

    cache.width = width;
    cache.height = height;
    cache.scale = scale;
    cache.columns = frame.columns;
    cache.rows = frame.rows;
    cache.color = color;
    cache.font = font;
    cache.ascent = ascent;
    cache.advance = ramp.advance[0];
    cache.chars = frame.chars;
    cache.tones = frame.tones;
}

/* Whether most cells changed since the last frame (while the waves roll):
 * the frame is then drawn straight away rather than through a picture that
 * would be redrawn whole anyway. */
static bool wave_frame_busy(WaveMetrics *metrics)
{
    const WaveFrame &frame = metrics->frame;
    size_t changed = frame.chars.size();
    if (metrics->last_chars.size() == frame.chars.size()) {
        changed = 0;
        for (size_t at = 0; at < frame.chars.size(); at++)
            changed += frame.chars[at] != metrics->last_chars[at] ||
                       frame.tones[at] != metrics->last_tones[at];
    }
    metrics->last_chars = frame.chars;
    metrics->last_tones = frame.tones;
    return changed >= frame.chars.size() / 2;
}

void wave_draw(GtkDrawingArea *area, cairo_t *cr, int width, int height, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (width < 1 || height < 1)
        return;
    GtkWidget *widget = GTK_WIDGET(area);
    WaveMetrics *metrics = wave_metrics_of(widget);
    if (!metrics->font || metrics->width != width || metrics->height != height)
        wave_measure(widget, metrics, width, height);
    int columns, rows;
    wave_grid_size(width, height, metrics->cell_width, metrics->cell_height, &columns, &rows);

    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(widget), &color);

    if (metrics->font) {
        cairo_set_scaled_font(cr, metrics->font);
    } else {
        cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 0.85 * metrics->cell_height);
    }
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    double ascent = extents.ascent > 0 ? extents.ascent : 0.8 * metrics->cell_height;

    double t = app->welcome_phase;
    WavePicture picture;
    bool with_picture = app->welcome_style == WAVE_STYLE_PICTURE && wave_picture(app, &picture);
    wave_frame_compute(&metrics->frame, with_picture ? &picture : nullptr, width, height, columns,
                       rows, t);

    RampGlyphs ramp;
    ramp_glyphs(cairo_get_scaled_font(cr), &ramp);
    bool busy = wave_frame_busy(metrics);
    /* Characters of different widths have no fixed cells to redraw. */
    if (!busy && ramp_one_advance(ramp)) {
        wave_update_cache(metrics, cr, ramp, ascent, width, height,
                          gtk_widget_get_scale_factor(widget), color);
        cairo_set_source_rgb(cr, color.red, color.green, color.blue);
        cairo_mask_surface(cr, metrics->cache.view, 0, 0);
        return;
    }
    wave_collect_glyphs(metrics, ramp, ascent, nullptr);
    wave_show_glyphs(cr, metrics, color);
}

/* ---- the main window's background ---- */

gboolean wave_tick(gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (app->quitting) {
        app->welcome_timer = 0;
        return G_SOURCE_REMOVE;
    }
    app->welcome_phase += WAVE_PHASE_STEP;
    if (app->welcome_area)
        gtk_widget_queue_draw(app->welcome_area);
    return G_SOURCE_CONTINUE;
}

void app_stop_welcome(AppWindow *app)
{
    g_clear_handle_id(&app->welcome_timer, g_source_remove);
}

void app_update_welcome(AppWindow *app)
{
    bool shown = !app->tabs || app->tabs->len == 0;
    if (app->welcome_area)
        gtk_widget_set_visible(app->welcome_area, shown);
    if (app->welcome_buttons)
        gtk_widget_set_visible(app->welcome_buttons, shown);
    if (!shown || !app->welcome_area || app->quitting) {
        app_stop_welcome(app);
        return;
    }
    if (!app->welcome_timer)
        app->welcome_timer = g_timeout_add(WAVE_TICK_MS, wave_tick, app);
}

static void wave_switch_style(AppWindow *app)
{
    app->welcome_style = (app->welcome_style + 1) % WAVE_STYLE_COUNT;
    if (app->welcome_area)
        gtk_widget_queue_draw(app->welcome_area);
}

void wave_prev_background(GtkButton *, gpointer app)
{
    wave_switch_style((AppWindow *)app);
}

void wave_next_background(GtkButton *, gpointer app)
{
    wave_switch_style((AppWindow *)app);
}

/* ---- the About window's preview ---- */

/* The preview moves the shared phase on only while the main window's timer
 * does not, so that it never advances twice as fast. */
static gboolean wave_preview_tick(gpointer data)
{
    GtkWidget *area = GTK_WIDGET(data);
    auto *app = (AppWindow *)g_object_get_data(G_OBJECT(area), "wave-app");
    if (!app->welcome_timer)
        app->welcome_phase += WAVE_PHASE_STEP;
    gtk_widget_queue_draw(area);
    return G_SOURCE_CONTINUE;
}

static void wave_preview_on_destroy(GtkWidget *area, gpointer)
{
    guint timer = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(area), "wave-preview-timer"));
    if (timer)
        g_source_remove(timer);
    g_object_set_data(G_OBJECT(area), "wave-preview-timer", nullptr);
}

GtkWidget *wave_area_new(AppWindow *app, const char *style_class)
{
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_add_css_class(area, "mono-data");
    gtk_widget_add_css_class(area, style_class);
    gtk_widget_set_hexpand(area, TRUE);
    gtk_widget_set_vexpand(area, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), wave_draw, app, nullptr);
    return area;
}

GtkWidget *wave_preview_new(AppWindow *app)
{
    GtkWidget *area = wave_area_new(app, "wave-preview");
    g_object_set_data(G_OBJECT(area), "wave-app", app);
    guint timer = g_timeout_add(WAVE_TICK_MS, wave_preview_tick, area);
    g_object_set_data(G_OBJECT(area), "wave-preview-timer", GUINT_TO_POINTER(timer));
    g_signal_connect(area, "destroy", G_CALLBACK(wave_preview_on_destroy), nullptr);
    return area;
}
