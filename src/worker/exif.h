/* A bounds-checked reader of the EXIF data of JPEG files: the marker walk,
 * the TIFF header and the IFD0, Exif, GPS and IFD1 directories, turned into
 * rows of label and value texts. Pure: no engine, usable on any bytes. */
#pragma once

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

/* A view of the TIFF block of an EXIF segment; owns nothing. Every
 * multi-byte read goes through it and is checked against length. */
struct ExifReader {
    const guint8 *data;
    size_t length;
    int32_t little_endian;
};

/* One 12-byte IFD entry as read. value_offset is the block offset of the
 * entry's 4-byte value field (entry offset + 8). */
struct ExifEntry {
    guint16 tag;
    guint16 type;
    guint32 count;
    guint32 value_offset;
};

enum ExifType : guint16 {
    EXIF_BYTE = 1,
    EXIF_ASCII = 2,
    EXIF_SHORT = 3,
    EXIF_LONG = 4,
    EXIF_RATIONAL = 5,
    EXIF_SBYTE = 6,
    EXIF_UNDEFINED = 7,
    EXIF_SSHORT = 8,
    EXIF_SLONG = 9,
    EXIF_SRATIONAL = 10,
};

/* Size in bytes of one value of a type code, 0 for codes outside 1..10. */
guint32 exif_type_size(guint16 type);

/* 16- and 32-bit values at a block offset in the block's byte order; 0 when
 * the read would leave the block. */
guint16 exif_u16(const ExifReader *reader, size_t offset);
guint32 exif_u32(const ExifReader *reader, size_t offset);

/* The entries of the IFD at offset (a GArray of ExifEntry, freed by the
 * caller), or NULL when the directory is empty or does not fit. */
GArray *exif_read_ifd(const ExifReader *reader, size_t offset);

/* Where the entry's values lie (in the value field itself when they fit in
 * 4 bytes, else at the offset it holds) and their byte size; NULL when the
 * type is unknown, the count is 0 or the values end outside the block. */
const guint8 *exif_entry_data(const ExifReader *reader, const ExifEntry *entry, size_t *size);

/* The first value of a SHORT or LONG entry. */
gboolean exif_uint(const ExifReader *reader, const ExifEntry *entry, guint32 *value);
/* The n-th value of a RATIONAL or SRATIONAL entry; fails on a zero
 * denominator. */
gboolean exif_rational(const ExifReader *reader, const ExifEntry *entry, guint32 n, double *value);
/* Degrees, minutes and seconds (three rationals) as decimal degrees. */
gboolean exif_gps_degrees(const ExifReader *reader, const ExifEntry *entry, double *value);
/* The entry's bytes up to the first NUL as valid UTF-8 (invalid bytes
 * replaced), trailing white space removed; NULL when nothing is left. */
char *exif_ascii(const ExifReader *reader, const ExifEntry *entry);
/* A generic text for any entry. */
char *exif_format_value(const ExifReader *reader, const ExifEntry *entry);

/* Appends a copy of label and takes over value; does nothing (and frees
 * nothing) when value is NULL. */
void exif_add_row(GPtrArray *labels, GPtrArray *values, const char *label, char *value);

/* Appends the rows of the EXIF data of a JPEG file to labels and values
 * (arrays that own what is appended: give them g_free as free function).
 * Returns whether any row was appended. */
gboolean exif_extract_jpeg(const guint8 *bytes, size_t length, GPtrArray *labels,
                           GPtrArray *values);

/* The resolution a JPEG file declares itself, in whole dots per inch: the
 * EXIF XResolution and YResolution (with their ResolutionUnit), else the JFIF
 * density when its unit is inch or centimetre. FALSE (and 0, 0) when the file
 * declares none. */
gboolean exif_jpeg_resolution(const guint8 *bytes, size_t length, int *xres, int *yres);

/* The EXIF orientation of a JPEG file (IFD0 tag 274), 1..8; 1 when the file
 * has none or a value outside that range. */
guint32 exif_jpeg_orientation(const guint8 *bytes, size_t length);
