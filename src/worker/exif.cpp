/*
 * Turns the EXIF segment of a JPEG held in memory into label and value rows, and reads resolution
 * and orientation from the same data. The public JPEG readers start in exif_open_block, which
 * finds the segment, sets the bounds and byte order of an ExifReader and returns the entries of
 * IFD0. An entry keeps only the position of its value, so the value readers go back to the block
 * through exif_entry_data and its bounds checks. IFD0 has to be walked first, because it yields
 * the offsets of the Exif and GPS directories. Directories named inside those are not followed, so
 * circular offsets cannot loop.
 */
#include "worker/exif.h"

#include <string.h>

#include <span>

#include "common/text.h"

/* At most this many values (bytes for UNDEFINED) are listed in a generic
 * value text. */
constexpr guint32 EXIF_LIST_MAX = 16;
// Bytes a hex dump shows before it is cut and the total given; a value of exactly 24 bytes is
// still shown whole.
constexpr size_t EXIF_HEX_MAX = 24;

guint32 exif_type_size(guint16 type)
{
    // Indexed by the type code. A RATIONAL (5) takes 8 bytes, being two 32-bit numbers; code 11
    // lies past the table and gives 0, which exif_entry_data treats as unreadable.
    static const guint8 sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8};
    return type < G_N_ELEMENTS(sizes) ? sizes[type] : 0;
}

// Subtracts instead of adding, because offset + size could wrap around for numbers taken from the
// file. With length 100, offset 98 and size 4 the second test compares 4 with 2 and fails. The
// first test has to come first, or the subtraction itself would wrap.
static gboolean exif_fits(const ExifReader *reader, size_t offset, size_t size)
{
    return offset <= reader->length && size <= reader->length - offset;
}

// A result of 0 may be a stored zero or a read outside the block; a caller that must tell them
// apart checks the range first, as exif_read_ifd does. The bytes 2A 00 give 42 in little-endian
// order and 10752 in big-endian.
guint16 exif_u16(const ExifReader *reader, size_t offset)
{
    if (!exif_fits(reader, offset, 2))
        return 0;
    const guint8 *p = reader->data + offset;
    return reader->little_endian ? (guint16)(p[0] | p[1] << 8) : (guint16)(p[0] << 8 | p[1]);
}

guint32 exif_u32(const ExifReader *reader, size_t offset)
{
    if (!exif_fits(reader, offset, 4))
        return 0;
    const guint8 *p = reader->data + offset;
    // Each byte is widened to unsigned before its shift, since a byte from 0x80 up moved left by
    // 24 does not fit a signed int.
    if (reader->little_endian)
        return (guint32)p[0] | (guint32)p[1] << 8 | (guint32)p[2] << 16 | (guint32)p[3] << 24;
    return (guint32)p[0] << 24 | (guint32)p[1] << 16 | (guint32)p[2] << 8 | (guint32)p[3];
}

GArray *exif_read_ifd(const ExifReader *reader, size_t offset)
{
    if (!exif_fits(reader, offset, 2))
        return NULL;
    guint16 n = exif_u16(reader, offset);
    // The whole table is checked at once, so the reads in the loop cannot leave the block. With a
    // 16-bit count the product is at most 786420 and cannot overflow.
    if (n == 0 || !exif_fits(reader, offset + 2, (size_t)n * 12))
        return NULL;
    GArray *entries = g_array_sized_new(FALSE, FALSE, sizeof(ExifEntry), n);
    for (guint16 i = 0; i < n; i++) {
        size_t at = offset + 2 + (size_t)i * 12;
        ExifEntry entry;
        entry.tag = exif_u16(reader, at);
        entry.type = exif_u16(reader, at + 2);
        entry.count = exif_u32(reader, at + 4);
        // Only the position is kept: whether these four bytes hold the value or an offset to it
        // depends on type and count, which exif_entry_data works out.
        entry.value_offset = (guint32)(at + 8);
        g_array_append_val(entries, entry);
    }
    return entries;
}

// On failure size is left untouched, so callers that pass it set it to 0 first. The result points
// into the block and is valid only as long as the file's bytes are.
const guint8 *exif_entry_data(const ExifReader *reader, const ExifEntry *entry, size_t *size)
{
    guint32 type_size = exif_type_size(entry->type);
    if (type_size == 0 || entry->count == 0)
        return NULL;
    // Computed in 64 bits, as a 32-bit count times 8 may not fit in 32. Two SHORTs make 4 bytes
    // and sit in the value field; three make 6 and lie at the offset stored there.
    guint64 bytes = (guint64)entry->count * type_size;
    size_t at = entry->value_offset;
    if (bytes > 4)
        at = exif_u32(reader, entry->value_offset);
    // The size is compared with the length before it is cast, since a 32-bit size_t could cut it
    // short. The value field is checked too, because exif_u32 gives 0 for a field outside the
    // block and 0 would pass as an offset.
    if (bytes > reader->length || !exif_fits(reader, at, (size_t)bytes)
        || !exif_fits(reader, entry->value_offset, 4))
        return NULL;
    if (size)
        *size = (size_t)bytes;
    return reader->data + at;
}

/* Offset within the block of the entry's values, or -1. */
static gint64 exif_entry_at(const ExifReader *reader, const ExifEntry *entry)
{
    const guint8 *data = exif_entry_data(reader, entry, NULL);
    return data ? (gint64)(data - reader->data) : -1;
}

gboolean exif_uint(const ExifReader *reader, const ExifEntry *entry, guint32 *value)
{
    if (entry->type != EXIF_SHORT && entry->type != EXIF_LONG)
        return FALSE;
    // A SHORT in the value field fills its first two bytes in either byte order, so it is read
    // there as 16 bits. The big-endian bytes 00 06 00 00 give 6, where a 32-bit read would give
    // 393216.
    gint64 at = exif_entry_at(reader, entry);
    if (at < 0)
        return FALSE;
    *value = entry->type == EXIF_SHORT ? exif_u16(reader, (size_t)at) : exif_u32(reader, (size_t)at);
    return TRUE;
}

gboolean exif_rational(const ExifReader *reader, const ExifEntry *entry, guint32 n, double *value)
{
    if (entry->type != EXIF_RATIONAL && entry->type != EXIF_SRATIONAL)
        return FALSE;
    size_t size = 0;
    const guint8 *data = exif_entry_data(reader, entry, &size);
    // Counts the whole pairs: 24 bytes hold three, so n may be 0 to 2.
    if (!data || size / 8 <= n)
        return FALSE;
    size_t at = (size_t)(data - reader->data) + (size_t)n * 8;
    guint32 num = exif_u32(reader, at);
    guint32 den = exif_u32(reader, at + 4);
    if (den == 0)
        return FALSE;
    // The same 32 bits are taken as signed here: FFFFFFFF over 2 gives -0.5. Dividing as double
    // also keeps the lowest gint32 over -1 from overflowing.
    if (entry->type == EXIF_SRATIONAL)
        *value = (double)(gint32)num / (double)(gint32)den;
    else
        *value = (double)num / (double)den;
    return TRUE;
}

gboolean exif_gps_degrees(const ExifReader *reader, const ExifEntry *entry, double *value)
{
    double d, m, s;
    // All three parts must read. 48/1, 51/1 and 30/1 give 48 + 0.85 + 0.008333, about 48.858333;
    // the hemisphere's sign is applied later by exif_walk_gps_ifd.
    if (!exif_rational(reader, entry, 0, &d) || !exif_rational(reader, entry, 1, &m)
        || !exif_rational(reader, entry, 2, &s))
        return FALSE;
    *value = d + m / 60.0 + s / 3600.0;
    return TRUE;
}

char *exif_ascii(const ExifReader *reader, const ExifEntry *entry)
{
    size_t size = 0;
    const guint8 *data = exif_entry_data(reader, entry, &size);
    if (!data || size == 0 || data[0] == 0)
        return NULL;
    // The terminator may be missing, so the search stops at the entry's size and the whole size is
    // used when no NUL turns up.
    const guint8 *nul = (const guint8 *)memchr(data, 0, size);
    if (nul)
        size = (size_t)(nul - data);
    char *text = g_utf8_make_valid((const char *)data, (gssize)size);
    g_strchomp(text);
    // A text of nothing but white space is empty after the trimming and counts as absent, like one
    // that starts with a NUL.
    if (text[0] == 0) {
        g_free(text);
        return NULL;
    }
    return text;
}

// Null data, from a value that could not be located, gives the empty text. Each byte leaves a
// space behind it, which also sets off the total: 30 bytes print as 24 pairs and then the total of
// 30.
static char *exif_format_hex(const guint8 *data, size_t size)
{
    if (!data || size == 0)
        return g_strdup(_("(empty)"));
    GString *out = g_string_new(NULL);
    for (size_t i = 0; i < size && i < EXIF_HEX_MAX; i++)
        g_string_append_printf(out, "%02X ", data[i]);
    if (size > EXIF_HEX_MAX)
        g_string_append_printf(out, _("… (%u bytes total)"), (unsigned)size);
    return g_string_free(out, FALSE);
}

/* The integer of a BYTE, SHORT or LONG type at a block offset, sign-extended
 * for the signed types. */
static gint64 exif_integer(const ExifReader *reader, guint16 type, size_t at)
{
    guint32 size = exif_type_size(type);
    guint32 raw = size == 1   ? (exif_fits(reader, at, 1) ? reader->data[at] : 0)
                  : size == 2 ? exif_u16(reader, at)
                              : exif_u32(reader, at);
    if (type != EXIF_SBYTE && type != EXIF_SSHORT && type != EXIF_SLONG)
        return raw;
    // Taking off twice the weight of the sign bit gives the two's complement value. An SBYTE of
    // 0xFE becomes 254 - 2 * 128 = -2; 0x7F has the bit clear and stays 127.
    gint64 sign = (gint64)1 << (size * 8 - 1);
    return (gint64)raw - ((gint64)raw & sign) * 2;
}

// Gives a text even for an entry that does not read, so exif_add_generic appends a row in every
// case. UNDEFINED and unreadable values go to the hex dump, the other non-text types are listed
// value by value.
char *exif_format_value(const ExifReader *reader, const ExifEntry *entry)
{
    if (entry->type == EXIF_ASCII) {
        char *text = exif_ascii(reader, entry);
        return text ? text : g_strdup(_("(empty)"));
    }
    size_t size = 0;
    const guint8 *data = exif_entry_data(reader, entry, &size);
    if (!data || entry->type == EXIF_UNDEFINED)
        return exif_format_hex(data, size);

    size_t at = (size_t)(data - reader->data);
    guint32 type_size = exif_type_size(entry->type);
    GString *out = g_string_new(NULL);
    // Twenty SHORTs show the first 16 and then the total of 20. All count values are known to lie
    // in the block, since exif_entry_data has checked their full size.
    for (guint32 i = 0; i < entry->count && i < EXIF_LIST_MAX; i++) {
        if (i > 0)
            g_string_append(out, ", ");
        size_t v = at + (size_t)i * type_size;
        double r;
        switch (entry->type) {
        case EXIF_RATIONAL:
        case EXIF_SRATIONAL:
            // A zero denominator spoils just its own place in the list; the values after it are
            // still shown.
            if (exif_rational(reader, entry, i, &r))
                g_string_append_printf(out, "%g", r);
            else
                g_string_append(out, "?");
            break;
        case EXIF_BYTE:
        case EXIF_SBYTE:
        case EXIF_SHORT:
        case EXIF_SSHORT:
        case EXIF_LONG:
        case EXIF_SLONG:
            g_string_append_printf(out, "%" G_GINT64_FORMAT, exif_integer(reader, entry->type, v));
            break;
        default:
            g_string_append(out, "?");
            break;
        }
    }
    if (entry->count > EXIF_LIST_MAX)
        g_string_append_printf(out, _(", … (%u values total)"), (unsigned)entry->count);
    return g_string_free(out, FALSE);
}

// Index i of one array belongs to index i of the other, so rows must be added in pairs. The text
// functions return NULL for a value that does not read, and that drops the whole row.
void exif_add_row(GPtrArray *labels, GPtrArray *values, const char *label, char *value)
{
    if (!value)
        return;
    g_ptr_array_add(labels, g_strdup(label));
    g_ptr_array_add(values, value);
}

/* ---- directories ---- */

static char *exif_rational_text(const ExifReader *reader, const ExifEntry *entry,
                                const char *format)
{
    double v;
    // Only the first value is shown, and format has to take exactly one double.
    if (!exif_rational(reader, entry, 0, &v))
        return NULL;
    return g_strdup_printf(format, v);
}

static char *exif_uint_text(const ExifReader *reader, const ExifEntry *entry, const char *format)
{
    guint32 v;
    if (!exif_uint(reader, entry, &v))
        return NULL;
    return g_strdup_printf(format, (unsigned)v);
}

static char *exif_orientation_text(guint32 value)
{
    // Indexed by the EXIF value itself, 1 to 8. Slot 0 only fills the gap, and the range test
    // below keeps it from being looked up.
    static const char *const names[] = {
        NULL,
        N_("Normal"),
        N_("Flipped horizontally"),
        N_("Rotated 180°"),
        N_("Flipped vertically"),
        N_("Flipped and rotated 90° (counter-clockwise)"),
        N_("Rotated 90° (clockwise)"),
        N_("Flipped and rotated 90° (clockwise)"),
        N_("Rotated 90° (counter-clockwise)"),
    };
    if (value >= 1 && value < G_N_ELEMENTS(names))
        return g_strdup(_(names[value]));
    return g_strdup_printf(_("Unknown (%u)"), (unsigned)value);
}

static char *exif_tag_label(const char *format, guint16 tag)
{
    return g_strdup_printf(format, (unsigned)tag);
}

static void exif_add_generic(const ExifReader *reader, const ExifEntry *entry, const char *format,
                             GPtrArray *labels, GPtrArray *values)
{
    // exif_add_row copies the label, so this one is freed on return, while the value text passes
    // to the array.
    g_autofree char *label = exif_tag_label(format, entry->tag);
    exif_add_row(labels, values, label, exif_format_value(reader, entry));
}

// Block offsets that exif_walk_ifd0 collects for the directories read after it; 0 means that none
// was named.
struct ExifPointers {
    guint32 exif_ifd;
    guint32 gps_ifd;
};

static char *exif_exposure_text(const ExifReader *reader, const ExifEntry *entry)
{
    double v;
    // Zero and negative times give no row, which also keeps the reciprocal from dividing by zero.
    // A value of 0.008 prints as 1/125 s and 2.5 as 2.5 s.
    if (!exif_rational(reader, entry, 0, &v) || v <= 0)
        return NULL;
    if (v < 1)
        return g_strdup_printf("1/%.0f s", 1.0 / v);
    return g_strdup_printf("%.1f s", v);
}

static char *exif_metering_text(guint32 value)
{
    static const char *const names[] = {
        N_("Unknown"), N_("Average"), N_("Center-weighted average"), N_("Spot"),
        N_("Multi-spot"), N_("Multi-zone"), N_("Partial"),
    };
    if (value < G_N_ELEMENTS(names))
        return g_strdup(_(names[value]));
    return g_strdup(_("Other"));
}

/* How the value of a tag is shown. */
enum class ExifShown { exposure, rational, number, text, orientation, metering, flash };

/* A tag shown under its own label. */
struct ExifTagRow {
    guint16 tag;
    const char *label;
    ExifShown shown;
    const char *format; /* for rational and number */
    // False for a label shown as it stands, without a lookup of its translation.
    bool translated = true;
};

// The order here does not affect the output, as rows follow the order of the entries in the file.
// A tag belongs here once, since the first match is taken.
static constexpr ExifTagRow exif_ifd0_rows[] = {
    {271, N_("Camera manufacturer"), ExifShown::text, nullptr},
    {272, N_("Camera model"), ExifShown::text, nullptr},
    {270, N_("Description"), ExifShown::text, nullptr},
    {315, N_("Artist"), ExifShown::text, nullptr},
    {33432, "Copyright", ExifShown::text, nullptr, false},
    {306, N_("Date and time"), ExifShown::text, nullptr},
    {305, "Software", ExifShown::text, nullptr, false},
    {274, N_("Orientation"), ExifShown::orientation, nullptr},
};

// The format of a rational row has to take one double and that of a number row one unsigned int,
// as exif_value_text passes it straight to the matching text function.
static constexpr ExifTagRow exif_ifd_rows[] = {
    {33434, N_("Exposure time"), ExifShown::exposure, nullptr},
    {33437, N_("Aperture (f-number)"), ExifShown::rational, "f/%.1f"},
    {37386, N_("Focal length"), ExifShown::rational, "%.1f mm"},
    {34855, N_("ISO sensitivity"), ExifShown::number, "ISO %u"},
    {40962, N_("Width (EXIF)"), ExifShown::number, "%u px"},
    {40963, N_("Height (EXIF)"), ExifShown::number, "%u px"},
    {41989, N_("35mm equivalent focal length"), ExifShown::number, "%u mm"},
    {36867, N_("Original capture date"), ExifShown::text, nullptr},
    {36868, N_("Digitization date"), ExifShown::text, nullptr},
    {42036, N_("Lens"), ExifShown::text, nullptr},
    {37383, N_("Metering mode"), ExifShown::metering, nullptr},
    {37385, "Flash", ExifShown::flash, nullptr, false},
};

static char *exif_value_text(const ExifReader *r, const ExifEntry *e, const ExifTagRow &row)
{
    guint32 v;
    switch (row.shown) {
    case ExifShown::exposure:
        return exif_exposure_text(r, e);
    case ExifShown::rational:
        return exif_rational_text(r, e, row.format);
    case ExifShown::number:
        return exif_uint_text(r, e, row.format);
    case ExifShown::text:
        return exif_ascii(r, e);
    case ExifShown::orientation:
        // An unreadable value gives null, not the text for an unknown one, so its row is left out.
        return exif_uint(r, e, &v) ? exif_orientation_text(v) : nullptr;
    case ExifShown::metering:
        return exif_uint(r, e, &v) ? exif_metering_text(v) : nullptr;
    case ExifShown::flash:
        // Bit 0 alone decides and the higher bits are ignored: 25 reads as fired, 16 as not fired.
        return exif_uint(r, e, &v) ? g_strdup((v & 1) ? _("Fired") : _("Not fired")) : nullptr;
    }
    return nullptr;
}

/* The row of a tag of a table (none when its value does not read); false for
 * the tags the table does not list. */
static bool exif_add_table_row(std::span<const ExifTagRow> rows, const ExifReader *r,
                               const ExifEntry *e, GPtrArray *labels, GPtrArray *values)
{
    for (const ExifTagRow &row : rows) {
        if (row.tag != e->tag)
            continue;
        exif_add_row(labels, values, row.translated ? _(row.label) : row.label,
                     exif_value_text(r, e, row));
        // True even when the value did not read, so that the caller does not add a generic row for
        // a tag the table knows.
        return true;
    }
    return false;
}

static void exif_walk_ifd0(const ExifReader *r, GArray *entries, ExifPointers *pointers,
                           GPtrArray *labels, GPtrArray *values)
{
    for (guint i = 0; i < entries->len; i++) {
        const ExifEntry *e = &g_array_index(entries, ExifEntry, i);
        if (exif_add_table_row(exif_ifd0_rows, r, e, labels, values))
            continue;
        guint32 v;
        switch (e->tag) {
        case 34665:
            // An entry of another type leaves the offset as it was; of several that read, the last
            // one wins.
            if (exif_uint(r, e, &v))
                pointers->exif_ifd = v;
            break;
        case 34853:
            if (exif_uint(r, e, &v))
                pointers->gps_ifd = v;
            break;
        default:
            exif_add_generic(r, e, _("IFD0 tag 0x%04X"), labels, values);
            break;
        }
    }
}

static void exif_walk_exif_ifd(const ExifReader *r, GArray *entries, GPtrArray *labels,
                               GPtrArray *values)
{
    for (guint i = 0; i < entries->len; i++) {
        const ExifEntry *e = &g_array_index(entries, ExifEntry, i);
        if (!exif_add_table_row(exif_ifd_rows, r, e, labels, values))
            exif_add_generic(r, e, _("EXIF tag 0x%04X"), labels, values);
    }
}

static void exif_walk_gps_ifd(const ExifReader *r, GArray *entries, GPtrArray *labels,
                              GPtrArray *values)
{
    g_autofree char *lat_ref = NULL;
    g_autofree char *lon_ref = NULL;
    double lat = 0, lon = 0;
    gboolean has_lat = FALSE, has_lon = FALSE;
    // References and coordinates may come in any order, so the loop only collects them and the
    // signs are applied afterwards.
    for (guint i = 0; i < entries->len; i++) {
        const ExifEntry *e = &g_array_index(entries, ExifEntry, i);
        switch (e->tag) {
        case 1:
            // Frees the text of an earlier entry with the same tag; the last one counts.
            g_free(lat_ref);
            lat_ref = exif_ascii(r, e);
            break;
        case 3:
            g_free(lon_ref);
            lon_ref = exif_ascii(r, e);
            break;
        case 2:
            has_lat = exif_gps_degrees(r, e, &lat);
            break;
        case 4:
            has_lon = exif_gps_degrees(r, e, &lon);
            break;
        case 6:
            exif_add_row(labels, values, _("GPS altitude"), exif_rational_text(r, e, "%.1f m"));
            break;
        default:
            exif_add_generic(r, e, _("GPS tag 0x%04X"), labels, values);
            break;
        }
    }
    // Without a readable reference the value stays positive. A latitude of 33.5 with the reference
    // S becomes -33.5.
    if (lat_ref && (lat_ref[0] == 'S' || lat_ref[0] == 's'))
        lat = -lat;
    if (lon_ref && (lon_ref[0] == 'W' || lon_ref[0] == 'w'))
        lon = -lon;
    if (has_lat && has_lon)
        exif_add_row(labels, values, _("GPS position"), g_strdup_printf("%.6f, %.6f", lat, lon));
}

static void exif_walk_ifd1(const ExifReader *r, GArray *entries, GPtrArray *labels,
                           GPtrArray *values)
{
    for (guint i = 0; i < entries->len; i++)
        exif_add_generic(r, &g_array_index(entries, ExifEntry, i), _("Thumbnail tag 0x%04X"),
                         labels, values);
}

/* The entries of a directory named by an offset, or NULL when the offset is
 * 0, outside the block or the directory does not read. */
static GArray *exif_read_linked_ifd(const ExifReader *reader, guint32 offset)
{
    // Reading a directory at offset 0 would take the byte order mark for an entry count: II would
    // give 18761.
    if (offset == 0 || offset >= reader->length)
        return NULL;
    return exif_read_ifd(reader, offset);
}

/* Finds the first segment of a marker whose data begins with id (of id_len
 * bytes): its offset and length field. FALSE when the walk ends, meets a
 * broken segment or reaches the start of scan first. */
static gboolean exif_find_segment(const guint8 *bytes, size_t length, guint8 wanted,
                                  const char *id, size_t id_len, size_t *segment,
                                  size_t *segment_length)
{
    // Starts behind the two bytes of the SOI marker, which the callers have checked with
    // exif_is_jpeg.
    size_t off = 2;
    while (off + 4 <= length) {
        if (bytes[off] != 0xFF) {
            off++;
            continue;
        }
        guint8 marker = bytes[off + 1];
        // A marker may be preceded by extra 0xFF fill bytes; moving on by one lets the last of
        // them pair with the marker code.
        if (marker == 0xFF) {
            off++;
            continue;
        }
        // These markers stand alone. Taking the two bytes after them for a length would throw the
        // walk off course.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            off += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker, so less than 2 is broken. A
        // segment at offset 2 with length 16 is followed by the next marker at 20.
        size_t len = (size_t)bytes[off + 2] << 8 | bytes[off + 3];
        if (len < 2 || off + 2 + len > length)
            return FALSE;
        if (marker == wanted && len >= 2 + id_len && memcmp(bytes + off + 4, id, id_len) == 0) {
            *segment = off;
            *segment_length = len;
            return TRUE;
        }
        // Compressed image data follows the start of scan and is not divided into segments with
        // lengths.
        if (marker == 0xDA)
            return FALSE;
        off += 2 + len;
    }
    return FALSE;
}

static gboolean exif_is_jpeg(const guint8 *bytes, size_t length)
{
    // Six bytes hold the SOI marker and one segment header, the least the marker walk can use.
    return bytes && length > 5 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

/* The TIFF block of the EXIF segment of a JPEG and the entries of its IFD0
 * (freed by the caller), or NULL when there is none that reads. */
static GArray *exif_open_block(const guint8 *bytes, size_t length, ExifReader *r,
                               guint32 *ifd0_offset)
{
    size_t segment = 0, segment_length = 0;
    // A length of 16 covers the length field (2), the id (6) and the TIFF header (8), so the
    // direct reads of the byte order mark below stay inside the block.
    if (!exif_is_jpeg(bytes, length)
        || !exif_find_segment(bytes, length, 0xE1, "Exif\0\0", 6, &segment, &segment_length)
        || segment_length < 16)
        return NULL;
    // Marker, length field and id take 2 + 2 + 6 = 10 bytes, but the length field leaves out the
    // marker, so only 8 come off it. Offsets in the EXIF data count from this point.
    r->data = bytes + segment + 10;
    r->length = segment_length - 8;
    if (r->data[0] == 'I' && r->data[1] == 'I')
        r->little_endian = TRUE;
    else if (r->data[0] == 'M' && r->data[1] == 'M')
        r->little_endian = FALSE;
    else
        return NULL;
    // Can only be tested once the byte order is set, and fails when the mark and the actual order
    // disagree.
    if (exif_u16(r, 2) != 42)
        return NULL;
    *ifd0_offset = exif_u32(r, 4);
    if (*ifd0_offset == 0)
        return NULL;
    return exif_read_ifd(r, *ifd0_offset);
}

/* A density in dots per unit as whole dots per inch (unit 2 inch, 3 cm), or 0
 * when it is not a usable positive value. */
static int exif_density_dpi(double density, guint32 unit)
{
    if (unit == 3)
        density *= 2.54;
    else if (unit != 2)
        return 0;
    // Negated so that NaN fails too. From 0.5 up the rounding gives at least 1, which leaves 0
    // free to mean unusable, and the upper bound keeps the cast within int. 118 per cm makes
    // 299.72, so 300.
    if (!(density >= 0.5 && density < 1e6))
        return 0;
    return (int)(density + 0.5);
}

gboolean exif_jpeg_resolution(const guint8 *bytes, size_t length, int *xres, int *yres)
{
    *xres = *yres = 0;
    ExifReader r;
    guint32 ifd0_offset = 0;
    GArray *ifd0 = exif_open_block(bytes, length, &r, &ifd0_offset);
    if (ifd0) {
        double x = 0, y = 0;
        guint32 unit = 2; /* inches unless the file says otherwise */
        // The unit may follow the densities, so they are converted after the loop. A density that
        // is missing or does not read stays 0 and counts as unusable.
        for (guint i = 0; i < ifd0->len; i++) {
            const ExifEntry *e = &g_array_index(ifd0, ExifEntry, i);
            if (e->tag == 282)
                exif_rational(&r, e, 0, &x);
            else if (e->tag == 283)
                exif_rational(&r, e, 0, &y);
            else if (e->tag == 296)
                exif_uint(&r, e, &unit);
        }
        g_array_free(ifd0, TRUE);
        *xres = exif_density_dpi(x, unit);
        *yres = exif_density_dpi(y, unit);
        // If either axis is unusable both are dropped and the JFIF header is tried, so a result
        // never mixes the two sources.
        if (*xres > 0 && *yres > 0)
            return TRUE;
        *xres = *yres = 0;
    }

    /* The JFIF header: units (1 dots per inch, 2 per cm), then the two
     * densities as big-endian 16-bit numbers. */
    size_t segment = 0, segment_length = 0;
    // 14 is the length field plus 12 bytes of data, up to jfif[11], the last byte read below.
    if (!exif_is_jpeg(bytes, length)
        || !exif_find_segment(bytes, length, 0xE0, "JFIF\0", 5, &segment, &segment_length)
        || segment_length < 14)
        return FALSE;
    const guint8 *jfif = bytes + segment + 4;
    // Translated to the unit codes exif_density_dpi expects; any other unit becomes 0 and makes
    // both densities unusable. The density bytes 01 2C read as 300.
    guint32 unit = jfif[7] == 1 ? 2 : jfif[7] == 2 ? 3 : 0;
    *xres = exif_density_dpi(jfif[8] << 8 | jfif[9], unit);
    *yres = exif_density_dpi(jfif[10] << 8 | jfif[11], unit);
    if (*xres > 0 && *yres > 0)
        return TRUE;
    *xres = *yres = 0;
    return FALSE;
}

guint32 exif_jpeg_orientation(const guint8 *bytes, size_t length)
{
    ExifReader r;
    guint32 ifd0_offset = 0;
    GArray *ifd0 = exif_open_block(bytes, length, &r, &ifd0_offset);
    guint32 orientation = 1;
    // Without a readable block the loop does not run and 1 stands. Of several entries the last
    // with a value in range counts; one out of range does not undo an earlier one.
    for (guint i = 0; ifd0 && i < ifd0->len; i++) {
        const ExifEntry *e = &g_array_index(ifd0, ExifEntry, i);
        guint32 value = 0;
        if (e->tag == 274 && exif_uint(&r, e, &value) && value >= 1 && value <= 8)
            orientation = value;
    }
    if (ifd0)
        g_array_free(ifd0, TRUE);
    return orientation;
}

gboolean exif_extract_jpeg(const guint8 *bytes, size_t length, GPtrArray *labels,
                           GPtrArray *values)
{
    ExifReader r;
    guint32 ifd0_offset = 0;
    GArray *ifd0 = exif_open_block(bytes, length, &r, &ifd0_offset);
    if (!ifd0)
        return FALSE;

    // The arrays may already hold rows, so the result is judged against their length at the start.
    guint before = labels->len;
    ExifPointers pointers = {0, 0};
    exif_walk_ifd0(&r, ifd0, &pointers, labels, values);
    // The offset of IFD1 follows the last entry of IFD0 and is read before ifd0 is freed, as the
    // entry count comes from it. IFD0 at 8 with 10 entries puts it at 8 + 2 + 120 = 130. If that
    // lies outside the block, exif_u32 gives 0, which means no directory.
    guint32 ifd1_offset = exif_u32(&r, (size_t)ifd0_offset + 2 + (size_t)ifd0->len * 12);
    g_array_free(ifd0, TRUE);

    // Each directory is optional: one that is missing or does not read is skipped without stopping
    // those after it.
    GArray *dir = exif_read_linked_ifd(&r, pointers.exif_ifd);
    if (dir) {
        exif_walk_exif_ifd(&r, dir, labels, values);
        g_array_free(dir, TRUE);
    }
    dir = exif_read_linked_ifd(&r, pointers.gps_ifd);
    if (dir) {
        exif_walk_gps_ifd(&r, dir, labels, values);
        g_array_free(dir, TRUE);
    }
    dir = exif_read_linked_ifd(&r, ifd1_offset);
    if (dir) {
        exif_walk_ifd1(&r, dir, labels, values);
        g_array_free(dir, TRUE);
    }
    return labels->len > before;
}
