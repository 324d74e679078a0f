/*
 * Computes text art frames: each grid cell gets an intensity, which picks a ramp character, and a
 * tone. wave_frame_compute fills a whole frame, with rolling waves when there is no picture, else
 * with the picture's brightness under moving light. The single-cell functions work out the same
 * fields straight from wave_noise, while the frame path splits that noise into row and column
 * parts, so a change to a noise formula has to be made in both. What lasts between frames is held
 * in the caller's WaveFrame; the rest follows from the arguments.
 */
#include "shell/wave.h"

#include <math.h>

#include <algorithm>

// With a = 0.3 the mid tone gives 0.66, and the bright one 1.05, held at 1.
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
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
    // overflow a signed int. Such a value comes out negative, and the parser rejects it.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

bool wave_picture_parse(const uint8_t *data, size_t length, WavePicture *out)
{
    constexpr size_t HEADER = 8;
    // The length is checked before the two sizes are read from the first eight bytes.
    if (!data || length < HEADER)
        return false;
    int32_t width = read_le32(data);
    int32_t height = read_le32(data + 4);
    if (width <= 0 || height <= 0)
        return false;
    /* At most 2^31 x 2^31 x 3: no overflow in 64 bits. */
    uint64_t expected = (uint64_t)width * (uint64_t)height * 3 + HEADER;
    // A 2 x 2 picture must be exactly 8 + 12 = 20 bytes; both a short and an overlong resource
    // fail, and out is then left untouched.
    if ((uint64_t)length != expected)
        return false;
    *out = {data + HEADER, width, height};
    return true;
}

char wave_ramp_char(double k)
{
    double step = floor(WAVE_RAMP_STEPS * k);
    // The limits are tested on the double, so a huge intensity never reaches the cast to int. For
    // example, 0.37 gives step 3, the character '-'.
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
        // The weights 0.55, 0.308, 0.172 and 0.097 add up to about 1.13, so the sum can slightly
        // pass 1 either way. Callers that map it with (n + 1) / 2 must limit the result
        // themselves.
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
    // Rejecting a negative v here is what lets the row below go without a lower limit.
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

// Integer division drops a partial cell: a height of 600 with cells 16 high gives 37 rows and
// leaves 8 units uncovered.
void wave_grid_size(int w, int h, int cell_w, int cell_h, int *columns, int *rows)
{
    *columns = std::clamp(cell_w > 0 ? w / cell_w : 1, 1, WAVE_MAX_COLUMNS);
    *rows = std::clamp(cell_h > 0 ? h / cell_h : 1, 1, WAVE_MAX_ROWS);
}

/* ---- the wave field ---- */

static double wave_surface(double x, double t)
{
    // The amplitudes add up to 0.33, so the surface stays between 0.19 and 0.85 of the height,
    // measured from the top. The signs of the t terms alternate, so the first and third waves run
    // right and the others left.
    return 0.52 + 0.17 * sin(3.2 * x - 0.32 * t) + 0.09 * sin(8.7 * x + 0.81 * t + 0.6) +
           0.05 * sin(19.5 * x - 1.7 * t + 2.1) + 0.02 * sin(41 * x + 3.4 * t + 4);
}

/* The three bands of the field, by the distance d below the surface. */
enum WaveBand { BAND_ABOVE, BAND_CREST, BAND_BELOW, BAND_COUNT };

static WaveBand wave_band(double d)
{
    // y grows downwards, so a negative d is above the surface. The limits are half open: -0.03 is
    // already crest and 0.09 already below.
    return d < -0.03 ? BAND_ABOVE : d < 0.09 ? BAND_CREST : BAND_BELOW;
}

/* The noise's arguments in a band: a = a_row + a_column, where a_row and b
 * depend on the row (y) and the phase only, a_column on the column (x). */
struct BandArgs {
    double a_row, b;
};
static BandArgs band_row_args(WaveBand band, double y, double t)
{
    // For the crest a grows with t, which moves the pattern left; below it a shrinks, which moves
    // it right. In both the speed rises with y.
    switch (band) {
    case BAND_ABOVE:
        return {0.05 * t, 6 * y};
    case BAND_CREST:
        return {(1.4 * y + 2.4) * t, 10 * y - 0.8 * t};
    default:
        return {-(0.35 * y + 0.5) * t, 5 * y + 0.15 * t};
    }
}
static double band_column_arg(WaveBand band, double x)
{
    return band == BAND_ABOVE ? 3 * x : band == BAND_CREST ? 9 * x : 4 * x;
}

static WaveCell band_cell(WaveBand band, double n, double d, double y)
{
    double k;
    // (n + 1) / 2 brings the noise to about 0..1. Above the surface k stays under 0.38; on the
    // crest it peaks at d = 0, where n = 0 gives 0.6 + 0.25 = 0.85; below, the last factor darkens
    // towards the bottom, from 1 at y = 0.5 to 0.5 at y = 1.
    if (band == BAND_ABOVE)
        k = 0.35 * (n + 1) / 2;
    else if (band == BAND_CREST)
        k = 0.6 * (1 - fabs(d) / 0.09) + 0.5 * (n + 1) / 2;
    else
        k = 0.7 * (n + 1) / 2 * (1 - (y - 0.5));
    // Reached when the noise falls below -1.
    if (k < 0)
        return {0, WAVE_TONE_PLAIN};
    if (k > 1)
        return {1, WAVE_TONE_BRIGHT};
    return {k, k >= 0.88 ? WAVE_TONE_BRIGHT : WAVE_TONE_PLAIN};
}

WaveCell wave_field_cell(double x, double y, double t)
{
    double d = y - wave_surface(x, t);
    WaveBand band = wave_band(d);
    BandArgs args = band_row_args(band, y, t);
    return band_cell(band, wave_noise(args.a_row + band_column_arg(band, x), args.b), d, y);
}

/* wave_noise(a_row + a_column, b) taken apart by the angle sums,
 * sin(p + q) = sin p cos q + cos p sin q and cos(p - q) = cos p cos q +
 * sin p sin q: the sines and cosines of what depends on the row and of what
 * depends on the column are worked out once, a cell only multiplies. */
constexpr int NOISE_TERMS = 4;
struct NoiseParts {
    double sin1[NOISE_TERMS], cos1[NOISE_TERMS], sin2[NOISE_TERMS], cos2[NOISE_TERMS];
};

static void noise_row_parts(double a_row, double b, NoiseParts *out)
{
    double e = 1, f = 1;
    for (int i = 0; i < NOISE_TERMS; i++) {
        double p1 = cos(1.7 * i + 0.71 * b * f) + 1.31 * a_row * e;
        // The row's angles carry the b and i terms as well, so the column's parts need a_column
        // alone.
        double p2 = 0.93 * b * f - 0.29 * a_row * e + 2.3 * i;
        out->sin1[i] = sin(p1);
        out->cos1[i] = cos(p1);
        out->sin2[i] = sin(p2);
        out->cos2[i] = cos(p2);
        e *= 1.93;
        f *= 1.87;
    }
}

static void noise_column_parts(double a_column, NoiseParts *out)
{
    double e = 1;
    for (int i = 0; i < NOISE_TERMS; i++) {
        out->sin1[i] = sin(1.31 * a_column * e);
        out->cos1[i] = cos(1.31 * a_column * e);
        // The angle is stored without its minus sign; noise_from_parts subtracts it through cos(p
        // - q).
        out->sin2[i] = sin(0.29 * a_column * e);
        out->cos2[i] = cos(0.29 * a_column * e);
        e *= 1.93;
    }
}

static double noise_from_parts(const NoiseParts &row, const NoiseParts &column)
{
    double sum = 0, d = 0.55;
    for (int i = 0; i < NOISE_TERMS; i++) {
        double first = row.sin1[i] * column.cos1[i] + row.cos1[i] * column.sin1[i];
        double second = row.cos2[i] * column.cos2[i] + row.sin2[i] * column.sin2[i];
        sum += first * second * d;
        d *= 0.56;
    }
    return sum;
}

static void wave_field_frame(WaveFrame *frame, double t)
{
    int columns = frame->columns, rows = frame->rows;
    std::vector<double> surface(columns);
    // Three entries per column, one per band, laid side by side at j * BAND_COUNT + band.
    std::vector<NoiseParts> column_parts((size_t)columns * BAND_COUNT);
    for (int j = 0; j < columns; j++) {
        double x = (j + 0.5) / columns;
        surface[j] = wave_surface(x, t);
        for (int band = 0; band < BAND_COUNT; band++)
            noise_column_parts(band_column_arg((WaveBand)band, x),
                               &column_parts[(size_t)j * BAND_COUNT + band]);
    }
    NoiseParts row_parts[BAND_COUNT];
    for (int r = 0; r < rows; r++) {
        double y = (r + 0.5) / rows;
        // The surface height differs by column, so one row can cross all three bands and needs the
        // parts of each.
        for (int band = 0; band < BAND_COUNT; band++) {
            BandArgs args = band_row_args((WaveBand)band, y, t);
            noise_row_parts(args.a_row, args.b, &row_parts[band]);
        }
        for (int j = 0; j < columns; j++) {
            double d = y - surface[j];
            WaveBand band = wave_band(d);
            double n = noise_from_parts(row_parts[band], column_parts[(size_t)j * BAND_COUNT + band]);
            WaveCell cell = band_cell(band, n, d, y);
            size_t at = (size_t)r * columns + j;
            frame->chars[at] = wave_ramp_char(cell.k);
            frame->tones[at] = cell.tone;
        }
    }
}

/* ---- the picture field ---- */

WaveMapping wave_picture_mapping(double a, double b)
{
    // The area is wider than the picture: the full width is used and only the share r of the
    // height. With a = 2 and b = 1.5, r is 0.75 and v runs from 0.06 - 0.21 = -0.15 to 0.60. Where
    // v is negative the sampling gives 0, which leaves a dark strip at the top.
    if (a > b) {
        double r = b / a;
        return {1, -0.08, r, std::min(0.06, 1 - r) - 0.28 * r};
    }
    // Here the full height is used and a share r of the width. With a = 1 and b = 2, r is 0.5 and
    // ou is -0.04 + 0.3 = 0.26, so u runs from 0.26 to 0.76. r is at most 1 here, which keeps the
    // clamp's upper limit from falling below its lower one.
    double r = a / b;
    return {r, -0.08 * r + std::clamp(0.55 - 0.5 * r, 0.0, 1 - r), 1, -0.28};
}

double wave_sweep_light(double x, double t)
{
    double p = fmod(t, 6);
    // Over a period of 6 the front runs from -0.4 to about 2.87. It leaves the right edge at about
    // p = 2.57, and the rest of the period lets its trail fade, so the jump back hardly shows.
    double sweep = p / 6 * (36.0 / 11.0) - 0.4;
    // Behind the front the light fades slowly, ahead of it quickly: 0.45 behind and 0.05 ahead
    // both give about 0.56.
    if (x < sweep)
        return 0.3 + 0.7 * exp(-(sweep - x) / 0.45);
    return 0.3 + 0.7 * exp(-(x - sweep) / 0.05);
}

double wave_twinkle(int j, int r, double light, double t)
{
    // Shifting the hashed position with t makes the twinkles drift right and down, faster in
    // brighter light. floor keeps a cell's value steady until the shift crosses a whole cell.
    int64_t i = (int64_t)floor(j - (0.6 * light + 0.6) * 28 * t);
    int64_t k = (int64_t)floor(r - 2 * t);
    // The hash relies on unsigned wraparound; going through int64_t keeps the conversion of
    // negative positions defined.
    uint32_t h = (uint32_t)i * 374761393u + (uint32_t)k * 668265263u;
    h ^= h >> 13;
    h *= 1274126177u;
    h = (h ^ (h >> 16)) & 0xFFFFFFu;
    // h / 2^24 lies in 0..1 with 1 left out, so the left side is the share of cells that twinkle:
    // 1.5% at light 0.3, 5.7% at light 1.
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
    // Luminance up to 0.06 becomes 0 and from 0.91 on 1; the power lifts the middle, so 0.485
    // gives 0.5 and then about 0.59.
    still.shade = pow(std::clamp((l - 0.06) / 0.85, 0.0, 1.0), 0.75);
    double ridge = wave_smooth((l - 0.5) / 0.35);
    double weight = 1;
    // Looks at seven points to the left and slightly below, with weights falling from 0.8 to about
    // 0.21, so a bright spot leaves a fading trail to its right.
    for (int k = 1; k <= 7; k++) {
        weight *= 0.8;
        ridge = std::max(ridge, weight * wave_smooth((luma(u - 0.028 * k, v + 0.007 * k) - 0.5) /
                                                     0.35));
    }
    still.ridge = ridge;

    still.glow_f = 0;
    still.glow_m = 0;
    // The glow's weight rises from u = 0.4 to 0.6 and falls from v = 0.3 to 0.5, so it is full
    // only in the upper right.
    double q = wave_smooth((u - 0.4) / 0.2);
    if ((v - 0.3) / 0.2 <= 1)
        still.glow_f = (1 - wave_smooth((v - 0.3) / 0.2)) * q;
    // The eight samples are taken only where the weight lets them count. The cell's own pixel is
    // not among them, and the nearest sample has full weight.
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

/* The glint's noise, wave_noise(a, b_column + b_row) where a depends on the
 * column only, taken apart like the waves' noise: only the outer sine is
 * left to each cell. */
struct GlintRowParts {
    double cos1[NOISE_TERMS], sin1[NOISE_TERMS], cos2[NOISE_TERMS], sin2[NOISE_TERMS];
};
struct GlintColumnParts {
    double cos1[NOISE_TERMS], sin1[NOISE_TERMS], cos2[NOISE_TERMS], sin2[NOISE_TERMS];
    // The share of a is added inside the outer sine, to a cosine that mixes row and column; that
    // is why this sine is left to each cell.
    double a1[NOISE_TERMS];
};

static void glint_row_parts(double b_row, GlintRowParts *out)
{
    double f = 1;
    for (int i = 0; i < NOISE_TERMS; i++) {
        double p1 = 1.7 * i + 0.71 * b_row * f;
        double p2 = 0.93 * b_row * f + 2.3 * i;
        out->cos1[i] = cos(p1);
        out->sin1[i] = sin(p1);
        out->cos2[i] = cos(p2);
        out->sin2[i] = sin(p2);
        f *= 1.87;
    }
}

static void glint_column_parts(double a, double b_column, GlintColumnParts *out)
{
    double e = 1, f = 1;
    for (int i = 0; i < NOISE_TERMS; i++) {
        double q1 = 0.71 * b_column * f;
        // The term with a already has its minus sign here, so both products in
        // glint_noise_from_parts use the cos(p + q) rule.
        double q2 = 0.93 * b_column * f - 0.29 * a * e;
        out->cos1[i] = cos(q1);
        out->sin1[i] = sin(q1);
        out->cos2[i] = cos(q2);
        out->sin2[i] = sin(q2);
        out->a1[i] = 1.31 * a * e;
        e *= 1.93;
        f *= 1.87;
    }
}

static double glint_noise_from_parts(const GlintRowParts &row, const GlintColumnParts &column)
{
    double sum = 0, d = 0.55;
    for (int i = 0; i < NOISE_TERMS; i++) {
        double inner = row.cos1[i] * column.cos1[i] - row.sin1[i] * column.sin1[i];
        double second = row.cos2[i] * column.cos2[i] - row.sin2[i] * column.sin2[i];
        sum += sin(inner + column.a1[i]) * second * d;
        d *= 0.56;
    }
    return sum;
}

/* The noise arguments of the picture field. */
static double glint_a(double x, double t)
{
    // Subtracting 0.6 t from x moves the pattern right by 0.6 of the width per unit of phase.
    return (x - 0.6 * t) * 5;
}
static double glint_b_column(double x, double t)
{
    return 0.6 * sin(4 * x + 0.7 * t);
}
static double glint_b_row(double y)
{
    return 18 * y;
}
static double glow_a(double x, double t)
{
    return (x - 0.42 * t) * 2.2;
}
static double glow_b(double y, double t)
{
    return 22 * y - 0.3 * t;
}

/* The moving part of the picture field for a cell whose still part is known;
 * light is the sweep at its column; glint_noise and glow_noise give the
 * cell's two noises when they are needed. */
template <typename GlintNoise, typename GlowNoise>
static WaveCell picture_moving(const WaveFrame::Still &still, int j, int r, double light,
                               double t, GlintNoise glint_noise, GlowNoise glow_noise)
{
    double shade = still.shade;
    // Only dark cells twinkle, so the hash is skipped for the others.
    double twinkle = shade < 0.2 ? wave_twinkle(j, r, light, t) : 0;

    /* The noise only dims a glint (its smooth step is at most 1): where even
     * the undimmed glints stay at or below the shade the cell cannot glint,
     * and its noise is not worked out. Away from the light sweep most of the
     * picture is such. */
    double ridge = still.ridge * light;
    bool glows = still.glow_f > 0 && light * still.glow_m > 0.04;
    double glow = glows ? still.glow_f * still.glow_m * light : 0;
    double glint = 0;
    if (std::max(ridge > 0.04 ? ridge * 1.6 : 0, 2 * glow) > shade + 0.05) {
        if (ridge > 0.04) {
            double n = glint_noise();
            // Noise with (n + 1) / 2 up to 0.35 puts the glint out, and from 0.8 on it has full
            // strength. With ridge 0.5 that is 0.8, enough for the bright tone if the shade is
            // below 0.75.
            glint = ridge * wave_smooth(((n + 1) / 2 - 0.35) / 0.45) * 1.6;
        }
        if (glows) {
            double n = glow_noise();
            glint = std::max(glint, 2 * glow * wave_smooth(((n + 1) / 2 - 0.55) / 0.35));
        }
    }

    if (glint > shade + 0.05) {
        // A glint can pass 1 because of its factors, hence the limit.
        if (glint > 0.75)
            return {std::min(glint, 1.0), WAVE_TONE_BRIGHT};
        return {std::max(glint, twinkle), WAVE_TONE_MID};
    }
    if (shade < 0.35) {
        // A twinkle is 0.15 or 0.35, so it shows only where the shade is lower still; at equality
        // the shade stays.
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
    // The noises are passed as callables so that picture_moving pays for them only when a glint is
    // possible.
    return picture_moving(
        still, j, r, wave_sweep_light(x, t), t,
        [&] { return wave_noise(glint_a(x, t), glint_b_column(x, t) + glint_b_row(y)); },
        [&] { return wave_noise(glow_a(x, t), glow_b(y, t)); });
}

/* ---- frames ---- */

static void frame_keep_still(WaveFrame *frame, const WavePicture &picture, int width, int height)
{
    // The picture is recognised by its pixel address, so its bytes must not change in place while
    // the frame is reused.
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
    // The key is stored last, once the cells match it.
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
    // The vectors keep their storage between frames of one size, and the loops below overwrite
    // each cell.
    frame->chars.resize(cells);
    frame->tones.resize(cells);

    if (!picture) {
        wave_field_frame(frame, t);
        return;
    }
    // Must come before the cell loop, which reads frame->still for this grid.
    frame_keep_still(frame, *picture, width, height);
    std::vector<double> light(columns);
    std::vector<GlintColumnParts> glint_columns(columns);
    std::vector<NoiseParts> glow_columns(columns);
    for (int j = 0; j < columns; j++) {
        double x = cell_centre(j, columns);
        light[j] = wave_sweep_light(x, t);
        glint_column_parts(glint_a(x, t), glint_b_column(x, t), &glint_columns[j]);
        noise_column_parts(glow_a(x, t), &glow_columns[j]);
    }
    for (int r = 0; r < rows; r++) {
        double y = cell_centre(r, rows);
        GlintRowParts glint_row;
        NoiseParts glow_row;
        glint_row_parts(glint_b_row(y), &glint_row);
        // The glow's a depends on the column alone, so the row's share is 0 and noise_from_parts
        // can be used as for the waves.
        noise_row_parts(0, glow_b(y, t), &glow_row);
        for (int j = 0; j < columns; j++) {
            size_t at = (size_t)r * columns + j;
            // The two callables combine this row's parts with those of column j, in place of the
            // direct wave_noise calls in wave_picture_cell.
            WaveCell cell = picture_moving(
                frame->still[at], j, r, light[j], t,
                [&] { return glint_noise_from_parts(glint_row, glint_columns[j]); },
                [&] { return noise_from_parts(glow_row, glow_columns[j]); });
            frame->chars[at] = wave_ramp_char(cell.k);
            frame->tones[at] = cell.tone;
        }
    }
}
