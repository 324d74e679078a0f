/* The EXIF reader on JPEG byte arrays built here, byte by byte. */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "worker/exif.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::pair<std::string, std::string>>;

/* One IFD entry: its values are given as bytes already in the file's order.
 * When `at` is set, the value field holds that offset instead of the values
 * (which are then not written), to point outside the block. */
struct Entry {
    // The fields stand in the order they have in the file, where an entry takes 12 bytes: tag,
    // type, count and a 4-byte value field. Nothing ties count to the size of values, so a case
    // can claim more than it holds.
    uint16_t tag, type;
    uint32_t count;
    Bytes values;
    // Wider than the 32-bit field it fills, so that -1 can mean "not set" while offsets up to
    // 0xFFFFFFFF, such as 0xFFFFFFFE, can still be given.
    int64_t at = -1;
};

/* Builds TIFF blocks in one byte order. */
struct Tiff {
    // True for little-endian. The entry makers use it as well as the block writer, so an entry
    // must be made by a Tiff of the same order as the one that writes it.
    bool le;

    // Appends the low byte first in little-endian order: tag 274 (0x0112) becomes 12 01, and 01 12
    // in big-endian order.
    void put16(Bytes &b, uint16_t v) const
    {
        if (le)
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    }
    void put32(Bytes &b, uint32_t v) const
    {
        if (le)
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        else
            b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }

    // The count includes the closing NUL, as TIFF wants it: "T-1" counts 4 and still fits the
    // value field, while "TestCam" counts 8 and goes to the data area.
    Entry ascii(uint16_t tag, const std::string &s) const
    {
        Bytes v(s.begin(), s.end());
        v.push_back(0);
        return {tag, EXIF_ASCII, (uint32_t)v.size(), v};
    }
    // The type can be changed to store the same bits as signed values: 0xFFFB written as
    // EXIF_SSHORT is expected back as -5.
    Entry shorts(uint16_t tag, std::vector<uint16_t> vs, uint16_t type = EXIF_SHORT) const
    {
        Bytes v;
        for (uint16_t x : vs)
            put16(v, x);
        return {tag, type, (uint32_t)vs.size(), v};
    }
    Entry longs(uint16_t tag, std::vector<uint32_t> vs, uint16_t type = EXIF_LONG) const
    {
        Bytes v;
        for (uint32_t x : vs)
            put32(v, x);
        return {tag, type, (uint32_t)vs.size(), v};
    }
    // The count is the number of fractions, not of 32-bit words. One fraction takes 8 bytes, so it
    // goes to the data area, never into the value field.
    Entry rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> vs,
                    uint16_t type = EXIF_RATIONAL) const
    {
        Bytes v;
        for (auto [n, d] : vs) {
            put32(v, n);
            put32(v, d);
        }
        return {tag, type, (uint32_t)vs.size(), v};
    }

    /* Appends an IFD at the end of b (its data area right after it). */
    void write_ifd(Bytes &b, const std::vector<Entry> &entries, uint32_t next) const
    {
        // Where the data area will start: after the 2-byte entry count, the entries and the 4-byte
        // offset of the next directory. Offsets count from the start of the TIFF block, so b must
        // hold the block from its first byte. A directory of one entry at offset 8 has its data at
        // 8 + 2 + 12 + 4 = 26.
        size_t data_at = b.size() + 2 + 12 * entries.size() + 4;
        Bytes data;
        put16(b, (uint16_t)entries.size());
        for (const Entry &e : entries) {
            put16(b, e.tag);
            put16(b, e.type);
            put32(b, e.count);
            if (e.at >= 0) {
                // The offset goes in as given and no data is added for it, which lets a case point
                // anywhere.
                put32(b, (uint32_t)e.at);
            } else if (e.values.size() <= 4) {
                // Values of up to 4 bytes stand in the field itself, at its start, with zeros
                // after them: a big-endian SHORT of 6 becomes 00 06 00 00.
                Bytes field = e.values;
                field.resize(4, 0);
                b.insert(b.end(), field.begin(), field.end());
            } else {
                // Taken before the values are appended, so it points at their first byte. Values
                // follow one another without padding, and an offset may therefore be odd.
                put32(b, (uint32_t)(data_at + data.size()));
                data.insert(data.end(), e.values.begin(), e.values.end());
            }
        }
        // The offset of the next directory, 0 at the end of the chain.
        put32(b, next);
        b.insert(b.end(), data.begin(), data.end());
    }

    // The bytes write_ifd will append for these entries. block() lays out the directories from
    // this before writing them, so the two must agree on what goes to the data area. One entry
    // holding "TestCam" gives 2 + 12 + 4 + 8 = 26.
    static size_t ifd_size(const std::vector<Entry> &entries)
    {
        size_t n = 2 + 12 * entries.size() + 4;
        for (const Entry &e : entries)
            if (e.at < 0 && e.values.size() > 4)
                n += e.values.size();
        return n;
    }

    /* Header, IFD0 and the Exif, GPS and IFD1 directories that are not empty;
     * the pointers to the Exif and GPS directories are added to IFD0. */
    Bytes block(std::vector<Entry> ifd0, const std::vector<Entry> &exif = {},
                const std::vector<Entry> &gps = {}, const std::vector<Entry> &ifd1 = {}) const
    {
        // The pointers are added with a value of 0 first, because IFD0's size must include their
        // entries before the offsets that follow from that size are known.
        if (!exif.empty())
            ifd0.push_back(longs(34665, {0}));
        if (!gps.empty())
            ifd0.push_back(longs(34853, {0}));
        // The header takes 8 bytes and IFD0 follows it. The other directories come after in the
        // order Exif, GPS, IFD1, and an empty one takes no room.
        size_t at = 8 + ifd_size(ifd0);
        size_t exif_at = at;
        at += exif.empty() ? 0 : ifd_size(exif);
        size_t gps_at = at;
        at += gps.empty() ? 0 : ifd_size(gps);
        size_t ifd1_at = ifd1.empty() ? 0 : at;
        // Fills in the real offsets. A LONG stays in its value field, so no size changes. When
        // exif or gps is empty, an entry with that tag came from the caller and is kept as it is;
        // the out-of-range case relies on this for its own pointers.
        for (Entry &e : ifd0) {
            if (e.tag == 34665 && !exif.empty())
                e = longs(34665, {(uint32_t)exif_at});
            if (e.tag == 34853 && !gps.empty())
                e = longs(34853, {(uint32_t)gps_at});
        }
        // The header: "II" or "MM" for the byte order, the number 42 in that order, and the offset
        // of IFD0.
        Bytes b = {uint8_t(le ? 'I' : 'M'), uint8_t(le ? 'I' : 'M')};
        put16(b, 42);
        put32(b, 8);
        // IFD1 is reached through IFD0's next offset, not through a tag. The writes from here on
        // must keep the order in which the offsets were worked out.
        write_ifd(b, ifd0, (uint32_t)ifd1_at);
        if (!exif.empty())
            write_ifd(b, exif, 0);
        if (!gps.empty())
            write_ifd(b, gps, 0);
        if (!ifd1.empty())
            write_ifd(b, ifd1, 0);
        return b;
    }
};

// The length counts its own two bytes but not the marker, and is big-endian whatever the order of
// the TIFF block inside. A payload of 14 bytes gives a length of 16 and a segment of 18. The
// length has 16 bits, so a payload may have at most 65533 bytes.
Bytes segment(uint8_t marker, const Bytes &payload)
{
    size_t len = payload.size() + 2;
    Bytes s = {0xFF, marker, uint8_t(len >> 8), uint8_t(len)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes exif_app1(const Bytes &tiff)
{
    // With the 4 bytes of marker and length, this 6-byte identifier puts the TIFF block 10 bytes
    // into the segment.
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return segment(0xE1, payload);
}

/* SOI, the parts in order, a start of scan with a few bytes, EOI. */
Bytes jpeg(std::initializer_list<Bytes> parts)
{
    Bytes out = {0xFF, 0xD8};
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    // Metadata has to come before this segment. Cases that want a segment too late insert it
    // behind the scan.
    Bytes sos = segment(0xDA, {1, 1, 0, 0, 63, 0});
    out.insert(out.end(), sos.begin(), sos.end());
    // FF 00 is a data byte of FF as JPEG writes it inside a scan, not a marker. The last two bytes
    // are EOI, which is why the late segments are inserted at end() - 2.
    out.insert(out.end(), {0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD9});
    return out;
}

// XMP shares the marker 0xE1 with EXIF, so the identifier alone tells them apart. The Make element
// would show up as a wrong row if the packet were taken for EXIF.
Bytes xmp_app1(void)
{
    std::string ns = "http://ns.adobe.com/xap/1.0/";
    Bytes payload(ns.begin(), ns.end());
    payload.push_back(0);
    std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><Make>XmpCam</Make></x:xmpmeta>";
    payload.insert(payload.end(), packet.begin(), packet.end());
    return segment(0xE1, payload);
}

/* A camera file using every directory, in one byte order. */
Bytes camera_jpeg(bool le)
{
    Tiff t{le};
    // Thirty bytes, more than the 24 that a row of raw bytes shows, so the expected text ends with
    // "… (30 bytes total)".
    Bytes comment(30);
    for (size_t i = 0; i < comment.size(); i++)
        comment[i] = (uint8_t)i;
    // The entries are not sorted by tag, and the expected rows keep the order given here. The
    // spaces and the tab at the end of the software name must be gone from its row. The same
    // entries serve both byte orders, which must give equal rows.
    Bytes tiff = t.block(
        {
            t.ascii(271, "TestCam"),
            t.ascii(272, "T-1"),
            t.shorts(274, {6}),
            t.ascii(305, "Soft 1.0  \t"),
            t.rationals(282, {{300, 1}}),
            t.ascii(306, "2024:05:06 07:08:09"),
        },
        {
            t.rationals(33434, {{1, 250}}),
            t.rationals(33437, {{28, 10}}),
            t.shorts(34855, {200}),
            t.ascii(36867, "2024:05:06 07:08:09"),
            t.shorts(37383, {5}),
            t.shorts(37385, {0x19}),
            t.rationals(37386, {{50, 1}}),
            t.longs(40962, {4000}),
            t.shorts(41989, {75}),
            t.ascii(42036, "Zoom 24-70"),
            {37510, EXIF_UNDEFINED, 30, comment},
        },
        {
            t.ascii(1, "S"),
            t.rationals(2, {{33, 1}, {52, 1}, {30, 1}}),
            t.ascii(3, "W"),
            t.rationals(4, {{151, 1}, {12, 1}, {36, 1}}),
            {5, EXIF_BYTE, 1, {0}},
            t.rationals(6, {{125, 10}}),
        },
        {t.shorts(259, {6})});
    Bytes fill = {0xFF, 0xFF, 0xFF, 0xD0}; /* fill bytes and a restart marker before APP1 */
    return jpeg({segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}), fill,
                 exif_app1(tiff)});
}

// Rows come in the order IFD0, Exif, GPS, IFD1. A tag without a name shows its directory and
// number, so 282 is "IFD0 tag 0x011A". The four GPS tags for latitude and longitude become one row
// after the directory's others: 33 + 52/60 + 30/3600 = 33.875, negative for "S", and 151 + 12/60 +
// 36/3600 = 151.21, negative for "W".
const Rows camera_rows = {
    {"Camera manufacturer", "TestCam"},
    {"Camera model", "T-1"},
    {"Orientation", "Rotated 90° (clockwise)"},
    {"Software", "Soft 1.0"},
    {"IFD0 tag 0x011A", "300"},
    {"Date and time", "2024:05:06 07:08:09"},
    {"Exposure time", "1/250 s"},
    {"Aperture (f-number)", "f/2.8"},
    {"ISO sensitivity", "ISO 200"},
    {"Original capture date", "2024:05:06 07:08:09"},
    {"Metering mode", "Multi-zone"},
    {"Flash", "Fired"},
    {"Focal length", "50.0 mm"},
    {"Width (EXIF)", "4000 px"},
    {"35mm equivalent focal length", "75 mm"},
    {"Lens", "Zoom 24-70"},
    {"EXIF tag 0x9286",
     "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 … (30 bytes total)"},
    {"GPS tag 0x0005", "0"},
    {"GPS altitude", "12.5 m"},
    {"GPS position", "-33.875000, -151.210000"},
    {"Thumbnail tag 0x0103", "6"},
};

/* A file with only IFD0 holding the given entries. */
Bytes ifd0_jpeg(bool le, const std::vector<Entry> &entries)
{
    // The entries must be made in the byte order that le names, since their values are already
    // bytes.
    return jpeg({exif_app1(Tiff{le}.block(entries))});
}

/* The same bytes with one byte changed. */
Bytes patched(Bytes b, size_t at, uint8_t value)
{
    // b is a copy, so the caller's file stays whole for the next case; at must lie inside it.
    b[at] = value;
    return b;
}

// One file and what the reader must make of it. Where found is false, rows is empty: nothing may
// be added for a file that is turned down.
struct ExifCase {
    const char *name;
    Bytes bytes;
    bool found;
    Rows rows;
};

std::vector<ExifCase> exif_cases(void)
{
    Tiff le{true}, be{false};
    Bytes camera = camera_jpeg(true);
    /* The TIFF block of camera_jpeg starts after SOI, the APP0 segment (18),
     * the fill (4) and the APP1 header (10). */
    size_t tiff_at = 2 + 18 + 4 + 10;
    Bytes tiff_only = le.block({le.ascii(271, "TestCam")});

    Bytes short_ifd = le.block({le.ascii(271, "TestCam"), le.ascii(272, "T-1")});
    // Byte 8 is the low byte of IFD0's little-endian entry count. Five entries would end at 10 +
    // 60 = 70, past the 46 bytes of the block, and the two good entries must not be reported
    // either.
    short_ifd[8] = 5; /* five entries claimed, two present */

    Bytes long_segment = exif_app1(tiff_only);
    // Byte 3 is the low byte of the segment's length, which goes from 42 to 82 without a carry.
    // Just 17 bytes follow the segment in the file, so the claim runs past its end.
    long_segment[3] += 40; /* the segment claims bytes past the end of the file */

    // More than the 16 values a row lists, so that the row ends with the total.
    std::vector<uint16_t> twenty;
    for (uint16_t i = 0; i < 20; i++)
        twenty.push_back(i);

    // In the out-of-range case an unreadable value drops the row of a named tag, while a tag
    // without a name keeps its row as "(empty)". Exposure times turn to a fraction below one
    // second: 5/2 gives "2.5 s" and 4/1000 gives "1/250 s", while 0/1 and an aperture of 1/0 give
    // no row. Positions need degrees, minutes and seconds on both axes: 20 + 15/60 + 36/3600 gives
    // 20.26, and a latitude without seconds leaves no position at all.
    return {
        {"little endian, every directory", camera, true, camera_rows},
        {"big endian, every directory", camera_jpeg(false), true, camera_rows},
        {"bad byte order mark", patched(camera, tiff_at, 'X'), false, {}},
        {"bad magic number", patched(camera, tiff_at + 2, 43), false, {}},
        {"IFD0 at offset 0", patched(camera, tiff_at + 4, 0), false, {}},
        {"not a JPEG", patched(camera, 1, 0xD9), false, {}},
        {"too short", {0xFF, 0xD8, 0xFF, 0xE1, 0}, false, {}},
        {"start of scan before APP1",
         [&] {
             Bytes b = jpeg({});
             Bytes app1 = exif_app1(tiff_only);
             // Puts a valid EXIF segment between the scan data and EOI, where the reader must no
             // longer look.
             b.insert(b.end() - 2, app1.begin(), app1.end());
             return b;
         }(),
         false,
         {}},
        {"XMP packet only", jpeg({xmp_app1()}), false, {}},
        {"XMP packet skipped before EXIF", jpeg({xmp_app1(), exif_app1(tiff_only)}), true,
         {{"Camera manufacturer", "TestCam"}}},
        {"segment past the end", jpeg({long_segment}), false, {}},
        {"segment too short for a TIFF header", jpeg({segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'})}),
         false, {}},
        {"IFD entries truncated", jpeg({exif_app1(short_ifd)}), false, {}},
        {"values and directories out of range",
         ifd0_jpeg(false,
                   {
                       {271, EXIF_ASCII, 20, {}, 60000},
                       {272, EXIF_ASCII, 0xFFFFFFFF, {}, 8},
                       be.ascii(305, "ok"),
                       {282, EXIF_RATIONAL, 1, {}, 0xFFFFFFF8},
                       {274, EXIF_SHORT, 3, {}, 0xFFFFFFFE},
                       {34665, EXIF_LONG, 1, {0, 0, 0xEA, 0x60}},
                       {34853, EXIF_LONG, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
                       {700, 11, 1, {1, 2, 3, 4}},
                   }),
         true,
         {{"Software", "ok"}, {"IFD0 tag 0x011A", "(empty)"}, {"IFD0 tag 0x02BC", "(empty)"}}},
        {"description, artist and copyright by name",
         ifd0_jpeg(true, {le.ascii(270, "A harbour at dawn"), le.ascii(315, "R. Rossi"),
                          le.ascii(33432, "(c) 2024 R. Rossi")}),
         true,
         {{"Description", "A harbour at dawn"},
          {"Artist", "R. Rossi"},
          {"Copyright", "(c) 2024 R. Rossi"}}},
        {"ASCII that is not UTF-8",
         ifd0_jpeg(true, {le.ascii(271, "Cam\xff\xfe"), le.ascii(272, "\xc3"), le.ascii(306, "   ")}),
         true,
         {{"Camera manufacturer", "Cam\uFFFD\uFFFD"}, {"Camera model", "\uFFFD"}}},
        {"GPS without references stays positive",
         jpeg({exif_app1(le.block({}, {}, {le.rationals(2, {{10, 1}, {30, 1}, {0, 1}}),
                                           le.rationals(4, {{20, 1}, {15, 1}, {36, 1}})}))}),
         true,
         {{"GPS position", "10.500000, 20.260000"}}},
        {"GPS with lower-case references",
         jpeg({exif_app1(le.block({}, {}, {le.ascii(1, "s"), le.rationals(2, {{10, 1}, {30, 1}, {0, 1}}),
                                           le.ascii(3, "w"), le.rationals(4, {{20, 1}, {0, 1}, {0, 1}})}))}),
         true,
         {{"GPS position", "-10.500000, -20.000000"}}},
        {"GPS coordinate without its seconds",
         jpeg({exif_app1(le.block({}, {}, {le.ascii(1, "N"), le.rationals(2, {{10, 1}, {30, 1}}),
                                           le.rationals(4, {{20, 1}, {0, 1}, {0, 1}})}))}),
         false,
         {}},
        {"exposure forms",
         jpeg({exif_app1(be.block({}, {be.rationals(33434, {{5, 2}}), be.rationals(33434, {{0, 1}}),
                                       be.rationals(33434, {{4, 1000}}), be.rationals(33437, {{1, 0}})}))}),
         true,
         {{"Exposure time", "2.5 s"}, {"Exposure time", "1/250 s"}}},
        {"named values out of their tables",
         ifd0_jpeg(true, {le.shorts(274, {9}), le.ascii(274, "x")}), true,
         {{"Orientation", "Unknown (9)"}}},
        {"metering and flash variants",
         jpeg({exif_app1(le.block({}, {le.shorts(37383, {255}), le.longs(37383, {0}),
                                       le.shorts(37385, {0x10}), le.ascii(37385, "1")}))}),
         true,
         {{"Metering mode", "Other"}, {"Metering mode", "Unknown"}, {"Flash", "Not fired"}}},
        {"generic values of every type",
         ifd0_jpeg(false,
                   {
                       be.shorts(700, twenty),
                       be.shorts(701, {0xFFFB, 7}, EXIF_SSHORT),
                       be.longs(702, {0xFFFFFFFF}, EXIF_SLONG),
                       be.longs(703, {0xFFFFFFFF}),
                       {704, EXIF_SBYTE, 2, {0x80, 0x7F}},
                       {705, EXIF_BYTE, 2, {0x80, 0x7F}},
                       be.rationals(706, {{1, 0}, {3, 2}}),
                       be.rationals(707, {{0xFFFFFFFF, 2}}, EXIF_SRATIONAL),
                       {708, EXIF_UNDEFINED, 2, {0xAB, 0x01}},
                       {709, EXIF_ASCII, 1, {0}},
                   }),
         true,
         {
             {"IFD0 tag 0x02BC", "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, … (20 values total)"},
             {"IFD0 tag 0x02BD", "-5, 7"},
             {"IFD0 tag 0x02BE", "-1"},
             {"IFD0 tag 0x02BF", "4294967295"},
             {"IFD0 tag 0x02C0", "-128, 127"},
             {"IFD0 tag 0x02C1", "128, 127"},
             {"IFD0 tag 0x02C2", "?, 1.5"},
             {"IFD0 tag 0x02C3", "-0.5"},
             {"IFD0 tag 0x02C4", "AB 01 "},
             {"IFD0 tag 0x02C5", "(empty)"},
         }},
    };
}

TEST(ExifReader, RowsOfSyntheticFiles)
{
    for (const ExifCase &c : exif_cases()) {
        SCOPED_TRACE(c.name);
        // The arrays own their strings through g_free, so dropping them at the end of the round
        // frees the text; rows holds copies.
        GPtrArray *labels = g_ptr_array_new_with_free_func(g_free);
        GPtrArray *values = g_ptr_array_new_with_free_func(g_free);
        gboolean found = exif_extract_jpeg(c.bytes.data(), c.bytes.size(), labels, values);
        // Labels and values are parallel arrays. Unequal lengths stop the test here, before the
        // loop reads values by the index of labels.
        ASSERT_EQ(labels->len, values->len);
        Rows rows;
        for (guint i = 0; i < labels->len; i++) {
            const char *value = (const char *)values->pdata[i];
            // Holds for raw camera text too: the bytes FF FE after "Cam" must come back as two
            // replacement characters.
            EXPECT_TRUE(g_utf8_validate(value, -1, NULL)) << value;
            rows.emplace_back((const char *)labels->pdata[i], value);
        }
        EXPECT_EQ(found, c.found);
        // Compares the order of the rows as well as their text, and keeps duplicates, which the
        // cases with a repeated tag need.
        EXPECT_EQ(rows, c.rows);
        g_ptr_array_unref(labels);
        g_ptr_array_unref(values);
    }
}

/* Every prefix of a valid file is read without leaving its bytes (the
 * sanitizer build checks the reads), and never finds more than the whole. */
TEST(ExifReader, EveryTruncationStaysInBounds)
{
    Bytes camera = camera_jpeg(false);
    // Runs from the empty prefix to the whole file, both included, so a cut falls inside each
    // header, entry and value once.
    for (size_t n = 0; n <= camera.size(); n++) {
        Bytes prefix(camera.begin(), camera.begin() + n); /* a copy of exactly n bytes */
        GPtrArray *labels = g_ptr_array_new_with_free_func(g_free);
        GPtrArray *values = g_ptr_array_new_with_free_func(g_free);
        exif_extract_jpeg(prefix.data(), prefix.size(), labels, values);
        EXPECT_LE(labels->len, camera_rows.size());
        g_ptr_array_unref(labels);
        g_ptr_array_unref(values);
    }
    // A null pointer must be turned down even with a length beside it, and before the null arrays
    // are used.
    EXPECT_FALSE(exif_extract_jpeg(NULL, 100, NULL, NULL));
}

} // namespace

namespace {

// A 14-byte JFIF payload, its densities big-endian. Units of 1 mean dots per inch, 2 dots per
// centimetre, and 0 that x and y are just an aspect ratio.
Bytes jfif(uint8_t units, uint16_t x, uint16_t y)
{
    return segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, units, uint8_t(x >> 8), uint8_t(x),
                          uint8_t(y >> 8), uint8_t(y), 0, 0});
}

// EXIF goes first and JFIF is the fallback, taken for both axes together: with one EXIF axis
// missing, 100 dots per centimetre from JFIF give 254 on both. Tag 296 is the EXIF unit, where 3
// means centimetres, 1 means none, and a missing tag means inches. Results are rounded: 11811/100
// * 2.54 is just under 300 and gives 300, and 40 * 2.54 = 101.6 gives 102. A zero denominator or a
// density of 4000000000 counts as no resolution.
TEST(ExifReader, DeclaredResolution)
{
    Tiff le{true}, be{false};
    struct {
        const char *name;
        Bytes bytes;
        int xres, yres;
    } cases[] = {
        {"EXIF in inches by default",
         jpeg({jfif(1, 72, 72), exif_app1(le.block({le.rationals(282, {{300, 1}}), le.rationals(283, {{600, 2}})}))}),
         300, 300},
        {"EXIF in centimetres",
         jpeg({exif_app1(be.block({be.rationals(282, {{11811, 100}}), be.rationals(283, {{40, 1}}),
                                   be.shorts(296, {3})}))}),
         300, 102},
        {"EXIF without a unit falls back to JFIF",
         jpeg({jfif(1, 72, 150), exif_app1(le.block({le.rationals(282, {{300, 1}}), le.rationals(283, {{300, 1}}),
                                                     le.shorts(296, {1})}))}),
         72, 150},
        {"EXIF with one axis only falls back to JFIF",
         jpeg({jfif(2, 100, 100), exif_app1(le.block({le.rationals(282, {{300, 1}})}))}), 254, 254},
        {"EXIF values that are not sizes", 
         jpeg({exif_app1(le.block({le.rationals(282, {{300, 0}}), le.rationals(283, {{4000000000u, 1}})}))}), 0, 0},
        {"JFIF aspect ratio only", jpeg({jfif(0, 1, 1)}), 0, 0},
        {"JFIF density zero", jpeg({jfif(1, 0, 72)}), 0, 0},
        {"nothing declared", jpeg({}), 0, 0},
        {"JFIF after the start of scan", [] {
             Bytes b = jpeg({});
             Bytes app0 = jfif(1, 72, 72);
             // Placed behind the scan, as in the late EXIF case, so its 72 dots per inch must not
             // be found.
             b.insert(b.end() - 2, app0.begin(), app0.end());
             return b;
         }(), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Neither -1 nor a leftover can pass for a result: where nothing is declared the reader
        // itself must set both to 0.
        int x = -1, y = -1;
        // The expected return value follows from the sizes, since the cases without a resolution
        // have 0 in both.
        EXPECT_EQ(exif_jpeg_resolution(c.bytes.data(), c.bytes.size(), &x, &y), c.xres > 0);
        EXPECT_EQ(x, c.xres);
        EXPECT_EQ(y, c.yres);
    }
}

} // namespace

namespace {

// Whatever is missing, unreadable or outside 1 to 8 must come back as 1, the upright orientation,
// so a caller needs no check of its own. This differs from the rows, where a 9 is shown as
// "Unknown (9)". A LONG is accepted beside the usual SHORT.
TEST(ExifReader, Orientation)
{
    Tiff le{true}, be{false};
    struct {
        const char *name;
        Bytes bytes;
        guint32 orientation;
    } cases[] = {
        {"a quarter turn, little-endian", jpeg({exif_app1(le.block({le.shorts(274, {6})}))}), 6},
        {"a mirror, big-endian", jpeg({exif_app1(be.block({be.shorts(274, {2})}))}), 2},
        {"as a LONG", jpeg({exif_app1(le.block({le.longs(274, {8})}))}), 8},
        {"a value past 8", jpeg({exif_app1(le.block({le.shorts(274, {9})}))}), 1},
        {"zero", jpeg({exif_app1(le.block({le.shorts(274, {0})}))}), 1},
        {"no orientation tag", jpeg({exif_app1(le.block({le.shorts(296, {2})}))}), 1},
        {"no EXIF", jpeg({}), 1},
        {"not a JPEG", Bytes{'P', 'N', 'G', 0, 0, 0, 0}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exif_jpeg_orientation(c.bytes.data(), c.bytes.size()), c.orientation) << c.name;
}

} // namespace
