/* The welcome background's text art without a display: the picture resource
 * check, the ramp, the picture sampling and mapping, the grid, the tones of
 * the two fields, the twinkles' rate and whole frames against their cells. */
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/wave.h"

namespace {

std::string le32(int32_t v)
{
    uint32_t u = (uint32_t)v;
    return {(char)(u & 0xff), (char)(u >> 8 & 0xff), (char)(u >> 16 & 0xff), (char)(u >> 24)};
}

/* A resource with this header and this many bytes after it. */
std::string resource(int32_t width, int32_t height, size_t pixel_bytes)
{
    return le32(width) + le32(height) + std::string(pixel_bytes, '\x40');
}

struct ParseCase {
    const char *name;
    std::string bytes;
    bool accepted;
};

TEST(WavePicture, OnlyPositiveSizesWithTheExactLengthAreAccepted)
{
    const ParseCase cases[] = {
        {"empty", "", false},
        {"shorter than the header", std::string(7, '\0'), false},
        {"2 x 2", resource(2, 2, 12), true},
        {"1 x 1", resource(1, 1, 3), true},
        {"header only, zero width", resource(0, 5, 0), false},
        {"zero height", resource(5, 0, 0), false},
        {"both negative, length of their product", resource(-1, -2, 6), false},
        {"negative width", resource(-2, 2, 0), false},
        {"negative height, wrapping to a small length", resource(2, -1, 0), false},
        {"one byte short", resource(2, 2, 11), false},
        {"one byte long", resource(2, 2, 13), false},
        /* 2^30 x 4 x 3 is 0 in 32 bits. */
        {"length that wraps in 32 bits", resource(1 << 30, 4, 0), false},
        {"largest sizes", resource(INT32_MAX, INT32_MAX, 0), false},
    };
    for (const ParseCase &c : cases) {
        WavePicture picture{};
        bool accepted =
            wave_picture_parse((const uint8_t *)c.bytes.data(), c.bytes.size(), &picture);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        if (accepted) {
            EXPECT_EQ(picture.pixels, (const uint8_t *)c.bytes.data() + 8) << c.name;
            EXPECT_GT(picture.width, 0) << c.name;
        }
    }
    WavePicture untouched{};
    EXPECT_FALSE(wave_picture_parse(nullptr, 20, &untouched));
}

/* The compiled-in picture resource (stored compressed: the bytes returned
 * hold the pixels), nullptr when it is missing or not accepted. */
GBytes *mountain(WavePicture *picture)
{
    GBytes *bytes = g_resources_lookup_data("/org/zuzodezur/images_background/montagna-neve.rgb",
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    gsize length = 0;
    auto *data = bytes ? (const uint8_t *)g_bytes_get_data(bytes, &length) : nullptr;
    if (data && wave_picture_parse(data, length, picture))
        return bytes;
    g_clear_pointer(&bytes, g_bytes_unref);
    return nullptr;
}

TEST(WavePicture, TheCompiledInMountainIsAccepted)
{
    WavePicture picture{};
    g_autoptr(GBytes) bytes = mountain(&picture);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(picture.width, 512);
    EXPECT_EQ(picture.height, 379);

    /* A mountain under a dark sky: the top of the sky is dark, the summit's
     * snow bright. */
    EXPECT_LT(wave_sample_luma(picture.pixels, 512, 379, 0.5, 0.01), 0.2);
    double brightest = 0;
    for (double u = 0.3; u < 0.8; u += 0.01)
        for (double v = 0.1; v < 0.5; v += 0.01)
            brightest = std::max(brightest, wave_sample_luma(picture.pixels, 512, 379, u, v));
    EXPECT_GT(brightest, 0.8);
}

TEST(WaveRamp, TheCharacterFollowsTheBrightnessInTenSteps)
{
    const struct {
        double k;
        char expected;
    } cases[] = {
        {-3.0, ' '}, {0.0, ' '}, {0.0999, ' '}, {0.1, '.'}, {0.25, ':'}, {0.3, '-'},
        {0.45, '='}, {0.55, '+'}, {0.6, '*'},   {0.7, '#'}, {0.8, '%'},  {0.9, '@'},
        {0.999, '@'}, {1.0, '@'}, {7.5, '@'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wave_ramp_char(c.k), c.expected) << "K = " << c.k;
    EXPECT_EQ(std::string(WAVE_RAMP).size(), (size_t)WAVE_RAMP_STEPS);
}

TEST(WaveSample, EdgesOfThePictureAndItsLuminance)
{
    /* 2 x 2: red, green / blue, white. */
    const uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    const struct {
        double u, v, luma;
    } cases[] = {
        {0.25, 0.25, 0.299},           /* red */
        {0.75, 0.25, 0.587},           /* green */
        {0.25, 0.75, 0.114},           /* blue */
        {0.75, 0.75, 1.0},             /* white */
        {1.0, 0.25, 0.0},              /* right of it */
        {0.25, -0.01, 0.0},            /* above it */
        {-5.0, 0.25, 0.299},           /* left of it: the first column */
        {0.75, 3.0, 1.0},              /* below it: the last row */
        {nextafter(1.0, 0.0), 0.75, 1.0}, /* just inside the right edge */
    };
    for (const auto &c : cases)
        EXPECT_NEAR(wave_sample_luma(pixels, 2, 2, c.u, c.v), c.luma, 1e-9)
            << "(" << c.u << ", " << c.v << ")";
}

TEST(WaveGrid, ColumnsAndRowsAreHeldToTheirLimits)
{
    const struct {
        int w, h, cell_w, cell_h, columns, rows;
    } cases[] = {
        {800, 600, 4, 9, 200, 66},
        {100000, 600, 4, 9, 640, 66},  /* very wide */
        {800, 100000, 4, 9, 200, 320}, /* very tall */
        {3, 5, 4, 9, 1, 1},            /* narrower than a cell */
        {800, 600, 0, 0, 1, 1},
    };
    for (const auto &c : cases) {
        int columns = 0, rows = 0;
        wave_grid_size(c.w, c.h, c.cell_w, c.cell_h, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.w << " x " << c.h;
        EXPECT_EQ(rows, c.rows) << c.w << " x " << c.h;
    }
}

TEST(WaveTones, AlphasOfTheFourColours)
{
    EXPECT_DOUBLE_EQ(wave_tone_alpha(WAVE_TONE_PLAIN, 0.16), 0.16);
    EXPECT_DOUBLE_EQ(wave_tone_alpha(WAVE_TONE_DIM, 0.16), 0.65 * 0.16);
    EXPECT_DOUBLE_EQ(wave_tone_alpha(WAVE_TONE_MID, 0.16), 2.2 * 0.16);
    EXPECT_DOUBLE_EQ(wave_tone_alpha(WAVE_TONE_BRIGHT, 0.16), 3.5 * 0.16);
    EXPECT_DOUBLE_EQ(wave_tone_alpha(WAVE_TONE_MID, 0.55), 1.0);
    EXPECT_DOUBLE_EQ(wave_tone_alpha(WAVE_TONE_BRIGHT, 0.55), 1.0);
}

TEST(WaveField, IntensityStaysInRangeAndOnlyTheBrightestAreBright)
{
    int bright = 0;
    for (double t = 0; t < 30; t += 1.7)
        for (double x = 0.005; x < 1; x += 0.01)
            for (double y = 0.005; y < 1; y += 0.01) {
                WaveCell cell = wave_field_cell(x, y, t);
                ASSERT_GE(cell.k, 0.0);
                ASSERT_LE(cell.k, 1.0);
                ASSERT_EQ(cell.tone == WAVE_TONE_BRIGHT, cell.k >= 0.88)
                    << "(" << x << ", " << y << ") at " << t;
                ASSERT_TRUE(cell.tone == WAVE_TONE_BRIGHT || cell.tone == WAVE_TONE_PLAIN);
                bright += cell.tone == WAVE_TONE_BRIGHT;
            }
    EXPECT_GT(bright, 0) << "the crest never lights up";
    /* Above the surface the sky stays faint. */
    EXPECT_LE(wave_field_cell(0.5, 0.01, 3).k, 0.35);
}

TEST(WavePictureMapping, WideAndTallAreas)
{
    const double b = 512.0 / 379.0;
    /* Wider than the picture: its full width, rows from near its top. */
    WaveMapping wide = wave_picture_mapping(2 * b, b);
    EXPECT_DOUBLE_EQ(wide.su, 1);
    EXPECT_DOUBLE_EQ(wide.ou, -0.08);
    EXPECT_DOUBLE_EQ(wide.sv, 0.5);
    EXPECT_DOUBLE_EQ(wide.ov, 0.06 - 0.14);
    /* Narrower: a slice of the width, right of the middle, never past the
     * picture's right edge. */
    WaveMapping tall = wave_picture_mapping(b / 4, b);
    EXPECT_DOUBLE_EQ(tall.su, 0.25);
    EXPECT_DOUBLE_EQ(tall.sv, 1);
    EXPECT_DOUBLE_EQ(tall.ov, -0.28);
    EXPECT_DOUBLE_EQ(tall.ou, -0.02 + 0.425);
    WaveMapping same = wave_picture_mapping(b, b);
    EXPECT_DOUBLE_EQ(same.su, 1);
    EXPECT_DOUBLE_EQ(same.ou, -0.08);
}

TEST(WavePictureField, TheLightSweepsAcrossEverySixUnitsOfPhase)
{
    const double u0 = -0.4;
    EXPECT_NEAR(wave_sweep_light(u0, 0), 1.0, 1e-12);
    /* At the middle after 1.65: 0.9 of the 36/11 it travels in a period. */
    EXPECT_NEAR(wave_sweep_light(0.5, 1.65), 1.0, 1e-9);
    EXPECT_NEAR(wave_sweep_light(0.9, 1), wave_sweep_light(0.9, 7), 1e-9);
    EXPECT_NEAR(wave_sweep_light(1.0, 0.5), 0.3, 1e-6) << "dark ahead of the sweep";
    EXPECT_GT(wave_sweep_light(0.3, 1.65), 0.7) << "a long tail behind it";
    EXPECT_LT(wave_sweep_light(0.7, 1.65), 0.32) << "a sharp edge ahead of it";
}

TEST(WavePictureField, TwinklesAreRareAndBrighterInTheLight)
{
    const struct {
        double light, rate, level;
    } cases[] = {{1.0, 0.057, 0.35}, {0.5, 0.027, 0.15}, {0.3, 0.015, 0.15}};
    for (const auto &c : cases) {
        int twinkles = 0, cells = 0;
        for (int r = 0; r < 200; r++)
            for (int j = 0; j < 300; j++, cells++) {
                double level = wave_twinkle(j, r, c.light, 1.3);
                if (level > 0) {
                    twinkles++;
                    ASSERT_EQ(level, c.level);
                }
            }
        EXPECT_NEAR((double)twinkles / cells, c.rate, c.rate * 0.15) << "light " << c.light;
    }
    /* Large phases neither overflow nor freeze the pattern. */
    EXPECT_NO_FATAL_FAILURE(wave_twinkle(5, 5, 1.0, 1e9));
}

/* The picture field as written out step by step, without the parts a frame
 * keeps or the noise it leaves out where a cell cannot glint. */
WaveCell reference_picture_cell(const WavePicture &p, double a, int j, int r, int columns,
                                int rows, double t)
{
    auto s = wave_smooth;
    auto luma = [&p](double u, double v) { return wave_sample_luma(p.pixels, p.width, p.height, u, v); };
    WaveMapping map = wave_picture_mapping(a, (double)p.width / p.height);
    double x = (j + 0.5) / columns, y = (r + 0.5) / rows;
    double u = map.su * x + map.ou, v = map.sv * y + map.ov;
    double l = luma(u, v);
    double shade = pow(std::clamp((l - 0.06) / 0.85, 0.0, 1.0), 0.75);
    double light = wave_sweep_light(x, t);
    double g1 = s((l - 0.5) / 0.35);
    for (int k = 1; k <= 7; k++)
        g1 = std::max(g1, pow(0.8, k) * s((luma(u - 0.028 * k, v + 0.007 * k) - 0.5) / 0.35));
    g1 *= light;
    if (g1 > 0.04)
        g1 *= s(((wave_noise((x - 0.6 * t) * 5, 0.6 * sin(4 * x + 0.7 * t) + 18 * y) + 1) / 2 -
                 0.35) / 0.45) * 1.6;
    else
        g1 = 0;
    double glint = g1;
    double q = s((u - 0.4) / 0.2);
    double f = (v - 0.3) / 0.2 <= 1 ? (1 - s((v - 0.3) / 0.2)) * q : 0;
    if (f > 0) {
        double m = 0;
        for (int i = 1; i <= 8; i++)
            m = std::max(m, pow(0.72, i - 1) * s((luma(u - 0.03 * i, v + 0.012 * i) - 0.1) / 0.2));
        if (light * m > 0.04) {
            double n = wave_noise((x - 0.42 * t) * 2.2, 22 * y - 0.3 * t);
            glint = std::max(g1, 2 * f * m * light * s(((n + 1) / 2 - 0.55) / 0.35));
        }
    }
    double twinkle = shade < 0.2 ? wave_twinkle(j, r, light, t) : 0;
    if (glint > shade + 0.05)
        return glint > 0.75 ? WaveCell{std::min(glint, 1.0), WAVE_TONE_BRIGHT}
                            : WaveCell{std::max(glint, twinkle), WAVE_TONE_MID};
    if (shade < 0.35)
        return twinkle > shade ? WaveCell{twinkle, WAVE_TONE_MID} : WaveCell{shade, WAVE_TONE_DIM};
    return {std::min(shade, 1.0), WAVE_TONE_PLAIN};
}

/* The frame agrees with its cells, also after the grid, the area or the
 * picture changed under the parts it keeps. */
TEST(WaveFrame, EveryCellIsTheFieldsCell)
{
    WavePicture mountain_picture{};
    g_autoptr(GBytes) bytes = mountain(&mountain_picture);
    ASSERT_NE(bytes, nullptr);
    /* A small second picture: a bright diagonal on black. */
    std::vector<uint8_t> diagonal(8 * 8 * 3, 0);
    for (int i = 0; i < 8; i++)
        for (int c = 0; c < 3; c++)
            diagonal[(i * 8 + i) * 3 + c] = 250;
    WavePicture small{diagonal.data(), 8, 8};

    const struct {
        const WavePicture *picture;
        int width, height, columns, rows;
        double t;
    } steps[] = {
        {&mountain_picture, 800, 600, 80, 40, 0.0}, {&mountain_picture, 800, 600, 80, 40, 2.4},
        {&mountain_picture, 800, 600, 60, 50, 2.4}, {&mountain_picture, 300, 900, 60, 50, 5.0},
        {&small, 300, 900, 60, 50, 5.0},    {nullptr, 300, 900, 60, 50, 5.0},
        {&mountain_picture, 300, 900, 60, 50, 7.1},
        /* The light sweeping across a wide window. */
        {&mountain_picture, 1280, 830, 160, 90, 0.9}, {&mountain_picture, 1280, 830, 160, 90, 1.8},
        {&mountain_picture, 1280, 830, 160, 90, 2.7}, {&mountain_picture, 1280, 830, 160, 90, 3.6},
        {&mountain_picture, 1280, 830, 160, 90, 4.5},
        /* Waves on a wide grid at later phases. */
        {nullptr, 1280, 830, 320, 90, 0.06}, {nullptr, 1280, 830, 320, 90, 17.3},
        {nullptr, 1280, 830, 320, 90, 123.45},
    };
    WaveFrame frame;
    int glints = 0;
    for (const auto &s : steps) {
        wave_frame_compute(&frame, s.picture, s.width, s.height, s.columns, s.rows, s.t);
        ASSERT_EQ(frame.chars.size(), (size_t)s.columns * s.rows);
        double a = (double)s.width / s.height;
        for (int r = 0; r < s.rows; r++)
            for (int j = 0; j < s.columns; j++) {
                WaveCell cell =
                    s.picture
                        ? reference_picture_cell(*s.picture, a, j, r, s.columns, s.rows, s.t)
                        : wave_field_cell((j + 0.5) / s.columns, (r + 0.5) / s.rows, s.t);
                if (s.picture) {
                    WaveCell alone = wave_picture_cell(*s.picture, a, j, r, s.columns, s.rows, s.t);
                    ASSERT_EQ(alone.tone, cell.tone);
                    ASSERT_EQ(wave_ramp_char(alone.k), wave_ramp_char(cell.k));
                }
                size_t at = (size_t)r * s.columns + j;
                ASSERT_EQ(frame.chars[at], wave_ramp_char(cell.k))
                    << "cell " << j << ", " << r << " at " << s.t;
                ASSERT_EQ(frame.tones[at], cell.tone) << "cell " << j << ", " << r;
                glints += s.picture == &mountain_picture && cell.tone == WAVE_TONE_BRIGHT;
            }
    }
    EXPECT_GT(glints, 0) << "the mountain never glints";
}

} // namespace
