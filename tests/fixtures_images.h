/* Image and annotation fixtures made at test time with the engine and our own
 * byte writers. */
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

/* A 64 x 48 RGB JPEG written by the engine, with our own EXIF APP1 segment
 * right after SOI: little-endian TIFF header; IFD0 with Make "TestCam", Model
 * "T-1", Orientation 1, XResolution 300/1, YResolution 300/1, ResolutionUnit 2
 * (inch); an Exif sub-IFD with ExposureTime 1/60, FNumber 28/10, ISO 200 and
 * DateTimeOriginal "2024:05:06 07:08:09". The engine's own JFIF APP0 segment
 * follows, with the engine's default density of 96 x 96 dots per inch. */
std::vector<uint8_t> fixture_jpeg_exif_bytes(void);
/* The same EXIF segment with this Orientation (1..8) on a 64 x 48 JPEG that
 * is white but for its top-left 32 x 24 quarter, red, as stored. */
std::vector<uint8_t> fixture_jpeg_oriented_bytes(uint16_t orientation);
/* A gradient JPEG of width x height pixels, baseline like a camera's, written
 * with GdkPixbuf at fixture_path(name); returns that path. */
std::string fixture_picture_jpeg(const std::string &name, int width, int height);

/* Pixel sizes of the images of fixture_image_pdf(). */
inline constexpr int FIXTURE_JPEG_WIDTH = 64, FIXTURE_JPEG_HEIGHT = 48;
inline constexpr int FIXTURE_FLATE_WIDTH = 32, FIXTURE_FLATE_HEIGHT = 24;
inline constexpr int FIXTURE_TWICE_WIDTH = 16, FIXTURE_TWICE_HEIGHT = 16;

/* A one-page 612 x 792 point PDF ("images.pdf") drawing, in this order: the
 * JPEG of fixture_jpeg_exif_bytes() (kept as DCT data, EXIF included), a
 * Flate-compressed RGB image, and one grey image XObject placed twice. */
std::string fixture_image_pdf(void);

/* Where each draw of fixture_image_pdf() lands: x0, y0, x1, y1 in points of the
 * page, origin top left, in drawing order. */
inline constexpr double FIXTURE_IMAGE_RECTS[4][4] = {
    {50, 112, 150, 192},   /* the JPEG */
    {200, 100, 320, 190},  /* the Flate image */
    {50, 400, 90, 440},    /* the grey image, first placement */
    {300, 500, 380, 580},  /* the grey image, second placement */
};

/* A one-page 612 x 792 point PDF with a green square in its contents, a visible
 * Square annotation filled red and a text-field widget filled blue, each with
 * its own appearance stream. Rectangles in points, origin top left. */
struct FixtureAnnotPdf {
    std::string path;
    int square_objnum;
    double contents_rect[4];
    double square_rect[4];
    double widget_rect[4];
};
FixtureAnnotPdf fixture_annot_pdf(void);
