#include "shell/wave.h"

#include <math.h>

#include <algorithm>

double wave_tone_alpha(WaveTone tone, double a)
{
    switch (tone) {
    case WAVE_TONE_DIM:
        return 0.65 * a;
    case WAVE_TONE_MID:
        return std::min(1.0, 2.2 * a);
    case WAVE_TONE_BRIGHT:
        return std::min(1.0, 3.5 * a);
    case WAVE_TONE_PLAIN:
        break;
    }
    return a;
}

static int32_t read_le32(const uint8_t *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

bool wave_picture_parse(const uint8_t *data, size_t length, WavePicture *out)
{
    constexpr size_t HEADER = 8;
    if (!data || length < HEADER)
        return false;
    int32_t width = read_le32(data);
    int32_t height = read_le32(data + 4);
    if (width <= 0 || height <= 0)
        return false;
    /* At most 2^31 x 2^31 x 3: no overflow in 64 bits. */
    uint64_t expected = (uint64_t)width * (uint64_t)height * 3 + HEADER;
    if ((uint64_t)length != expected)
        return false;
    *out = {data + HEADER, width, height};
    return true;
}

char wave_ramp_char(double k)
{
    double step = floor(WAVE_RAMP_STEPS * k);
    int index = step >= WAVE_RAMP_STEPS - 1 ? WAVE_RAMP_STEPS - 1 : step > 0 ? (int)step : 0;
    return WAVE_RAMP[index];
}

double wave_smooth(double z)
{
    if (z <= 0)
        return 0;
    if (z >= 1)
        return 1;
    return z * z * (3 - 2 * z);
}

double wave_noise(double a, double b)
{
    double sum = 0, d = 0.55, e = 1, f = 1;
    for (int i = 0; i < 4; i++) {
        sum += sin(cos(1.7 * i + 0.71 * b * f) + 1.31 * a * e) *
               cos(0.93 * b * f - 0.29 * a * e + 2.3 * i) * d;
        d *= 0.56;
        e *= 1.93;
        f *= 1.87;
    }
    return sum;
}

double wave_sample_luma(const uint8_t *pixels, int32_t width, int32_t height, double u, double v)
{
    if (u >= 1 || v < 0)
        return 0;
    double column = floor(width * u);
    double row = floor(height * v);
    /* u just below 1 can still round up to the width. */
    int32_t x = column < 0 ? 0 : column >= width ? width - 1 : (int32_t)column;
    int32_t y = row >= height ? height - 1 : (int32_t)row;
    const uint8_t *p = pixels + ((size_t)y * (size_t)width + (size_t)x) * 3;
    return (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
}

void wave_grid_size(int w, int h, int cell_w, int cell_h, int *columns, int *rows)
{
    *columns = std::clamp(cell_w > 0 ? w / cell_w : 1, 1, WAVE_MAX_COLUMNS);
    *rows = std::clamp(cell_h > 0 ? h / cell_h : 1, 1, WAVE_MAX_ROWS);
}

/* ---- the wave field ---- */

static double wave_surface(double x, double t)
{
    return 0.52 + 0.17 * sin(3.2 * x - 0.32 * t) + 0.09 * sin(8.7 * x + 0.81 * t + 0.6) +
           0.05 * sin(19.5 * x - 1.7 * t + 2.1) + 0.02 * sin(41 * x + 3.4 * t + 4);
}

static WaveCell wave_field_at(double x, double y, double t, double surface)
{
    double d = y - surface;
    double k;
    if (d < -0.03) {
        k = 0.35 * (wave_noise(0.05 * t + 3 * x, 6 * y) + 1) / 2;
    } else if (d < 0.09) {
        double n = wave_noise((1.4 * y + 2.4) * t + 9 * x, 10 * y - 0.8 * t);
        k = 0.6 * (1 - fabs(d) / 0.09) + 0.5 * (n + 1) / 2;
    } else {
        double n = wave_noise(4 * x - (0.35 * y + 0.5) * t, 5 * y + 0.15 * t);
        k = 0.7 * (n + 1) / 2 * (1 - (y - 0.5));
    }
    if (k < 0)
        return {0, WAVE_TONE_PLAIN};
    if (k > 1)
        return {1, WAVE_TONE_BRIGHT};
    return {k, k >= 0.88 ? WAVE_TONE_BRIGHT : WAVE_TONE_PLAIN};
}

WaveCell wave_field_cell(double x, double y, double t)
{
    return wave_field_at(x, y, t, wave_surface(x, t));
}

/* ---- the picture field ---- */

WaveMapping wave_picture_mapping(double a, double b)
{
    if (a > b) {
        double r = b / a;
        return {1, -0.08, r, std::min(0.06, 1 - r) - 0.28 * r};
    }
    double r = a / b;
    return {r, -0.08 * r + std::clamp(0.55 - 0.5 * r, 0.0, 1 - r), 1, -0.28};
}

double wave_sweep_light(double x, double t)
{
    double p = fmod(t, 6);
    double sweep = p / 6 * (36.0 / 11.0) - 0.4;
    if (x < sweep)
        return 0.3 + 0.7 * exp(-(sweep - x) / 0.45);
    return 0.3 + 0.7 * exp(-(x - sweep) / 0.05);
}

double wave_twinkle(int j, int r, double light, double t)
{
    int64_t i = (int64_t)floor(j - (0.6 * light + 0.6) * 28 * t);
    int64_t k = (int64_t)floor(r - 2 * t);
    uint32_t h = (uint32_t)i * 374761393u + (uint32_t)k * 668265263u;
    h ^= h >> 13;
    h *= 1274126177u;
    h = (h ^ (h >> 16)) & 0xFFFFFFu;
    if (!((light - 0.3) * 0.06 + 0.015 > h * (1.0 / 16777216.0)))
        return 0;
    return light > 0.6 ? 0.35 : 0.15;
}

/* What does not move at (u, v) of the picture. */
static WaveFrame::Still picture_still(const WavePicture &pic, double u, double v)
{
    auto luma = [&pic](double su, double sv) {
        return wave_sample_luma(pic.pixels, pic.width, pic.height, su, sv);
    };
    double l = luma(u, v);
    WaveFrame::Still still;
    still.shade = pow(std::clamp((l - 0.06) / 0.85, 0.0, 1.0), 0.75);
    double ridge = wave_smooth((l - 0.5) / 0.35);
    double weight = 1;
    for (int k = 1; k <= 7; k++) {
        weight *= 0.8;
        ridge = std::max(ridge, weight * wave_smooth((luma(u - 0.028 * k, v + 0.007 * k) - 0.5) /
                                                     0.35));
    }
    still.ridge = ridge;

    still.glow_f = 0;
    still.glow_m = 0;
    double q = wave_smooth((u - 0.4) / 0.2);
    if ((v - 0.3) / 0.2 <= 1)
        still.glow_f = (1 - wave_smooth((v - 0.3) / 0.2)) * q;
    if (still.glow_f > 0) {
        double m = 0;
        weight = 1;
        for (int l2 = 1; l2 <= 8; l2++) {
            m = std::max(m, weight * wave_smooth((luma(u - 0.03 * l2, v + 0.012 * l2) - 0.1) / 0.2));
            weight *= 0.72;
        }
        still.glow_m = m;
    }
    return still;
}

/* The moving part of the picture field for a cell whose still part is known;
 * light is the sweep at its column. */
static WaveCell picture_moving(const WaveFrame::Still &still, double x, double y, int j, int r,
                               double light, double t)
{
    double glint = still.ridge * light;
    if (glint > 0.04) {
        double n = wave_noise((x - 0.6 * t) * 5, 0.6 * sin(4 * x + 0.7 * t) + 18 * y);
        glint *= wave_smooth(((n + 1) / 2 - 0.35) / 0.45) * 1.6;
    } else {
        glint = 0;
    }
    if (still.glow_f > 0 && light * still.glow_m > 0.04) {
        double n = wave_noise((x - 0.42 * t) * 2.2, 22 * y - 0.3 * t);
        double g2 = still.glow_f * still.glow_m * light * wave_smooth(((n + 1) / 2 - 0.55) / 0.35);
        glint = std::max(glint, 2 * g2);
    }

    double shade = still.shade;
    double twinkle = shade < 0.2 ? wave_twinkle(j, r, light, t) : 0;
    if (glint > shade + 0.05) {
        if (glint > 0.75)
            return {std::min(glint, 1.0), WAVE_TONE_BRIGHT};
        return {std::max(glint, twinkle), WAVE_TONE_MID};
    }
    if (shade < 0.35) {
        if (twinkle > shade)
            return {twinkle, WAVE_TONE_MID};
        return {shade, WAVE_TONE_DIM};
    }
    return {std::min(shade, 1.0), WAVE_TONE_PLAIN};
}

static double cell_centre(int i, int count)
{
    return (i + 0.5) / count;
}

WaveCell wave_picture_cell(const WavePicture &picture, double a, int j, int r, int columns,
                           int rows, double t)
{
    WaveMapping map = wave_picture_mapping(a, (double)picture.width / picture.height);
    double x = cell_centre(j, columns), y = cell_centre(r, rows);
    WaveFrame::Still still = picture_still(picture, map.su * x + map.ou, map.sv * y + map.ov);
    return picture_moving(still, x, y, j, r, wave_sweep_light(x, t), t);
}

/* ---- frames ---- */

static void frame_keep_still(WaveFrame *frame, const WavePicture &picture, int width, int height)
{
    if (frame->still_pixels == picture.pixels && frame->still_width == width &&
        frame->still_height == height && frame->still_columns == frame->columns &&
        frame->still_rows == frame->rows)
        return;
    WaveMapping map =
        wave_picture_mapping((double)width / height, (double)picture.width / picture.height);
    frame->still.resize((size_t)frame->columns * frame->rows);
    for (int r = 0; r < frame->rows; r++) {
        double v = map.sv * cell_centre(r, frame->rows) + map.ov;
        for (int j = 0; j < frame->columns; j++) {
            double u = map.su * cell_centre(j, frame->columns) + map.ou;
            frame->still[(size_t)r * frame->columns + j] = picture_still(picture, u, v);
        }
    }
    frame->still_pixels = picture.pixels;
    frame->still_width = width;
    frame->still_height = height;
    frame->still_columns = frame->columns;
    frame->still_rows = frame->rows;
}

void wave_frame_compute(WaveFrame *frame, const WavePicture *picture, int width, int height,
                        int columns, int rows, double t)
{
    frame->columns = columns;
    frame->rows = rows;
    size_t cells = (size_t)columns * rows;
    frame->chars.resize(cells);
    frame->tones.resize(cells);

    /* What depends on the column only. */
    std::vector<double> per_column(columns);
    if (picture) {
        frame_keep_still(frame, *picture, width, height);
        for (int j = 0; j < columns; j++)
            per_column[j] = wave_sweep_light(cell_centre(j, columns), t);
    } else {
        for (int j = 0; j < columns; j++)
            per_column[j] = wave_surface(cell_centre(j, columns), t);
    }

    for (int r = 0; r < rows; r++) {
        double y = cell_centre(r, rows);
        for (int j = 0; j < columns; j++) {
            double x = cell_centre(j, columns);
            size_t at = (size_t)r * columns + j;
            WaveCell cell = picture
                                ? picture_moving(frame->still[at], x, y, j, r, per_column[j], t)
                                : wave_field_at(x, y, t, per_column[j]);
            frame->chars[at] = wave_ramp_char(cell.k);
            frame->tones[at] = cell.tone;
        }
    }
}
