/* The welcome background's text art without a widget: the picture resource
 * check, the brightness ramp, the noise, the picture sampling and mapping,
 * the two fields (moving waves; the mountain picture with its light sweep,
 * glints and twinkles) and a whole frame of characters and tones. The
 * welcome module draws the frames. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

/* The animation: a tick every 100 ms advances the phase by 0.06. */
constexpr unsigned WAVE_TICK_MS = 100;
constexpr double WAVE_PHASE_STEP = 0.06;

/* The ramp from empty to full, a space first. */
constexpr char WAVE_RAMP[] = " .:-=+*#%@";
constexpr int WAVE_RAMP_STEPS = 10;

constexpr int WAVE_MAX_COLUMNS = 640;
constexpr int WAVE_MAX_ROWS = 320;

/* The two styles of the background. */
enum WaveStyle : int32_t { WAVE_STYLE_PICTURE = 0, WAVE_STYLE_WAVES = 1, WAVE_STYLE_COUNT = 2 };

/* The four colours a character is drawn in: the widget's colour at its own
 * alpha (plain), at 0.65 of it (dim), at 2.2 times (mid) and 3.5 times
 * (bright), the last two at most opaque. */
enum WaveTone : uint8_t { WAVE_TONE_PLAIN, WAVE_TONE_DIM, WAVE_TONE_MID, WAVE_TONE_BRIGHT };
constexpr int WAVE_TONE_COUNT = 4;
/* The alpha of a tone for the widget's alpha a. */
double wave_tone_alpha(WaveTone tone, double a);

/* A picture: 8-bit RGB rows top to bottom, no padding. */
struct WavePicture {
    const uint8_t *pixels;
    int32_t width, height;
};

/* Reads a picture resource: an 8-byte header of width and height (32-bit
 * little-endian), then width x height x 3 bytes of RGB. Accepted only when
 * both sizes are positive and the length is exactly that; the pixels point
 * into data. */
bool wave_picture_parse(const uint8_t *data, size_t length, WavePicture *out);

/* The ramp's character for an intensity: entry floor(10 k) held in 0..9. */
char wave_ramp_char(double k);

/* The smooth step: 0 up to 0, 1 from 1, z^2 (3 - 2z) between. */
double wave_smooth(double z);

/* Four octaves of a sine-cosine noise, roughly in -1..1. */
double wave_noise(double a, double b);

/* The luminance (0..1) of the pixel at (u, v) of the picture's unit square:
 * 0 right of it or above it; left of it the first column, below it the last
 * row. */
double wave_sample_luma(const uint8_t *pixels, int32_t width, int32_t height, double u, double v);

/* The grid for a w x h area of cells cell_w x cell_h: at least one column
 * and row, at most WAVE_MAX_COLUMNS and WAVE_MAX_ROWS. */
void wave_grid_size(int w, int h, int cell_w, int cell_h, int *columns, int *rows);

/* One cell: its intensity (0..1 for the ramp) and its tone. */
struct WaveCell {
    double k;
    WaveTone tone;
};

/* The moving wave surface at the cell centre (x, y) of the unit square at
 * phase t. */
WaveCell wave_field_cell(double x, double y, double t);

/* Where the picture is sampled: u = su x + ou, v = sv y + ov, for an area of
 * aspect a (width / height) and a picture of aspect b. */
struct WaveMapping {
    double su, ou, sv, ov;
};
WaveMapping wave_picture_mapping(double a, double b);

/* The sweep of light over the picture at column centre x and phase t:
 * 0.3 far from it, 1 at it. */
double wave_sweep_light(double x, double t);

/* Whether the cell at column j, row r twinkles in light `light` at phase t,
 * and how strongly: 0.35 in a bright light, 0.15 in a dim one, 0 not at
 * all. */
double wave_twinkle(int j, int r, double light, double t);

/* The picture field at column j, row r of a columns x rows grid over an area
 * of aspect a, at phase t. */
WaveCell wave_picture_cell(const WavePicture &picture, double a, int j, int r, int columns,
                           int rows, double t);

/* A frame: a character and a tone per cell, row by row. The parts of the
 * picture field that do not move are kept between frames of the same grid,
 * area and picture. */
struct WaveFrame {
    int columns = 0, rows = 0;
    std::vector<char> chars;
    std::vector<WaveTone> tones;

    /* What does not move, per cell, for the grid below. */
    struct Still {
        double shade;  /* S */
        double ridge;  /* the glint before the light: J and the ridges to its left */
        double glow_f; /* the snow glow's weight F, 0 for none */
        double glow_m; /* the snow glow's brightness m */
    };
    std::vector<Still> still;
    const uint8_t *still_pixels = nullptr;
    int still_width = 0, still_height = 0; /* of the area */
    int still_columns = 0, still_rows = 0;
};

/* Fills the frame for a width x height area (any unit) of columns x rows at
 * phase t: the picture field with a picture, the wave field without one. */
void wave_frame_compute(WaveFrame *frame, const WavePicture *picture, int width, int height,
                        int columns, int rows, double t);
