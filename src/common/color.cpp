/*
 * Clamps and rounds colour components to bytes, and packs three into one integer.
 */
#include "common/color.h"

int32_t color_byte(double value)
{
    if (value > 1)
        return 255;
    // Negated so that not-a-number, which fails both comparisons, never reaches the cast.
    if (!(value > 0))
        return 0;
    return (int32_t)(value * 255 + 0.5);
}

uint32_t color_pack_rgb(double r, double g, double b)
{
    return ((uint32_t)color_byte(r) << 16) | ((uint32_t)color_byte(g) << 8) |
           (uint32_t)color_byte(b);
}
