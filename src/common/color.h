/* Colour components between the toolkit's doubles and 8-bit values. */
#pragma once

#include <stdint.h>

/* A component of 0..1 as 0..255: above 1 gives 255, below 0 gives 0, else
 * the value times 255 rounded half up. Not-a-number gives 0. */
int32_t color_byte(double value);

/* Three components packed as 0xRRGGBB, each converted by color_byte. */
uint32_t color_pack_rgb(double r, double g, double b);
