/*
 * Writes small PDFs by hand, so that object offsets and signature ranges are known exactly.
 * fixture_sig_prepare joins the object bodies, xref table and trailer, then
 * fixture_sig_fill_byte_range puts the real offsets over a placeholder of equal width and saves
 * the file. The PreparedSig it returns carries those offsets to the functions that read the signed
 * bytes and fill in the signature. Updates are appended after the signed bytes, which therefore
 * keep their place and content.
 */
#include "fixtures_sig_changes.h"

#include <glib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <stdexcept>

#include "fixtures.h"

namespace {

std::string now_pdf_date()
{
    // UTC, to match the Z suffix. The result includes the parentheses of a PDF string and is 19
    // characters long, so the time of a run changes bytes of the file but no offsets.
    time_t t = time(NULL);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "(D:%Y%m%d%H%M%SZ)", &tm);
    return buf;
}

std::string sig_references(const SigPrepareOptions &o)
{
    std::string refs;
    // The /Perms entry of the catalog in fixture_sig_object depends on the same condition, so
    // change both together. With docmdp 2 and docmdp_p "2.6" the text becomes /P 2.6.
    if (o.docmdp != 0 || !o.docmdp_p.empty()) {
        std::string p = o.docmdp_p.empty() ? std::to_string(o.docmdp) : o.docmdp_p;
        refs += "<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams"
                " /P " + p + " /V /1.2 >> >> ";
    }
    if (!o.lock_action.empty()) {
        std::string fields;
        for (const std::string &f : o.lock_fields)
            fields += fixture_pdf_literal(f) + " ";
        refs += "<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type /TransformParams"
                " /Action /" + o.lock_action + " /Fields [" + fields + "] /V /1.2 >> >> ";
    }
    return refs.empty() ? "" : " /Reference [" + refs + "]";
}

// Takes only the address of the array defined further down, a constant, so the order of static
// initialization does not matter.
const char *const PLACEHOLDER = SIGFIX_BYTE_RANGE_PLACEHOLDER;

int64_t last_startxref(const std::string &file)
{
    size_t at = file.rfind("startxref");
    if (at == std::string::npos)
        throw std::runtime_error("no startxref");
    // 9 is the length of the keyword, and g_ascii_strtoll skips the line break after it. Searching
    // from the end picks the newest section of an updated file.
    return g_ascii_strtoll(file.c_str() + at + 9, NULL, 10);
}

/* The integer after the last "key " in the file's last trailer. */
int last_trailer_int(const std::string &file, const char *key)
{
    // Without a trailer keyword both searches give npos and the result is 0, as for a missing key.
    // From /Root 1 0 R only the object number 1 is read.
    size_t trailer = file.rfind("trailer");
    size_t at = file.find(key, trailer);
    if (trailer == std::string::npos || at == std::string::npos)
        return 0;
    return (int)g_ascii_strtoll(file.c_str() + at + strlen(key), NULL, 10);
}

} // namespace

std::string fixture_sig_object(int num, const SigPrepareOptions &o)
{
    // References between objects are spelled out in these strings, so renumbering the enum means
    // editing them too. The obj and endobj lines are left to the callers.
    switch (num) {
    case SIGFIX_CATALOG:
        return std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R") +
               (o.docmdp != 0 || !o.docmdp_p.empty() ? " /Perms << /DocMDP 8 0 R >>" : "") + " >>";
    case SIGFIX_PAGES:
        return "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    case SIGFIX_PAGE:
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R"
               " /Resources << /Font << /F1 5 0 R >> >> /Annots 12 0 R >>";
    case SIGFIX_CONTENT: {
        std::string data = "BT /F1 12 Tf 20 250 Td (Signed page) Tj ET";
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    }
    case SIGFIX_FONT:
        return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    case SIGFIX_ACROFORM:
        return "<< /Fields [7 0 R 9 0 R] /SigFlags 3 /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>";
    case SIGFIX_SIG_FIELD: {
        std::string lock;
        if (!o.lock_action.empty()) {
            std::string fields;
            for (const std::string &f : o.lock_fields)
                fields += fixture_pdf_literal(f) + " ";
            lock = " /Lock << /Type /SigFieldLock /Action /" + o.lock_action + " /Fields [" + fields + "] >>";
        }
        return "<< /FT /Sig /T (Signature1) /V 8 0 R /Type /Annot /Subtype /Widget"
               " /Rect [20 20 120 60] /F 4 /P 3 0 R" + lock + " >>";
    }
    case SIGFIX_SIG_VALUE:
        // /ByteRange must precede /Contents, because fixture_sig_fill_byte_range searches forward
        // from it. A byte takes two hex digits, so a capacity of 8192 reserves 16384 zeros.
        return "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + o.sub_filter +
               " /ByteRange " + PLACEHOLDER + " /Contents <" + std::string(o.contents_capacity * 2, '0') +
               "> /M " + now_pdf_date() + sig_references(o) + " >>";
    case SIGFIX_TEXT_FIELD:
        return "<< /FT /Tx /T (Name) /Type /Annot /Subtype /Widget /Rect [20 100 200 130] /F 4"
               " /P 3 0 R /DA (/Helv 12 Tf 0 g) >>";
    case SIGFIX_INFO:
        return "<< /Producer (fixture writer) /Title (Signed fixture) >>";
    case SIGFIX_ORPHAN:
        return "<< /Note (referenced from nowhere) >>";
    // Kept apart from the page, so an update can add a widget by replacing this object alone.
    case SIGFIX_ANNOTS:
        return "[7 0 R 9 0 R]";
    default:
        throw std::runtime_error("no such fixture object");
    }
}

PreparedSig fixture_sig_prepare(const std::string &name, const SigPrepareOptions &o)
{
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    int count = SIGFIX_OBJECT_COUNT;
    // One past the highest number, as /Size requires: an added object 13 makes it 14. Adding 14
    // without 13 makes the loop below throw.
    for (const auto &[num, body] : o.objects)
        count = std::max(count, num + 1);
    std::vector<size_t> offsets;
    for (int num = 1; num < count; num++) {
        auto given = std::find_if(o.objects.begin(), o.objects.end(),
                                  [num](const auto &obj) { return obj.first == num; });
        if (given == o.objects.end() && num >= SIGFIX_OBJECT_COUNT)
            throw std::runtime_error("gap in the added fixture objects");
        offsets.push_back(out.size());
        out += std::to_string(num) + " 0 obj\n" +
               (given != o.objects.end() ? given->second : fixture_sig_object(num, o)) + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // An xref entry is exactly 20 bytes, which lets readers compute its position; the space
        // before the newline is part of that count.
        g_snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(count) +
           " /Root 1 0 R /Info 10 0 R" + o.trailer_keys + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    // The trailer has to be in place by now, since the file's full size sets the last range. If
    // replaced bodies left no placeholder, find gives npos and the call throws.
    return fixture_sig_fill_byte_range(out, out.find(PLACEHOLDER), o.contents_capacity,
                                       fixture_dir() + "/" + name);
}

const char SIGFIX_BYTE_RANGE_PLACEHOLDER[] = "[0 0000000000 0000000000 0000000000]";

PreparedSig fixture_sig_fill_byte_range(std::string &file, size_t range_at,
                                        size_t contents_capacity, const std::string &path)
{
    size_t contents_at = file.find("/Contents <", range_at);
    if (range_at == std::string::npos || contents_at == std::string::npos)
        throw std::runtime_error("no byte range placeholder");
    PreparedSig p;
    p.path = path;
    p.contents_capacity = contents_capacity;
    // 10 is the length of "/Contents " with its space. If "<" were at 1500 with a capacity of
    // 8192, contents_end would be 1500 + 2 + 16384 = 17886, the 2 being the angle brackets.
    p.contents_offset = (int64_t)(contents_at + 10);
    p.contents_end = p.contents_offset + 2 + (int64_t)contents_capacity * 2;
    p.signed_length = (int64_t)file.size();
    char range[64];
    g_snprintf(range, sizeof range, "[0 %010lld %010lld %010lld]", (long long)p.contents_offset,
               (long long)p.contents_end, (long long)(p.signed_length - p.contents_end));
    file.replace(range_at, strlen(SIGFIX_BYTE_RANGE_PLACEHOLDER), range);
    fixture_write_file(path, file);
    return p;
}

std::string fixture_sig_signed_bytes(const PreparedSig &p)
{
    // Read from disk again, so the result includes the filled-in byte range; signed_length keeps
    // out anything appended since.
    std::string file = fixture_read_file(p.path);
    return file.substr(0, (size_t)p.contents_offset) +
           file.substr((size_t)p.contents_end, (size_t)(p.signed_length - p.contents_end));
}

void fixture_sig_set_contents(const PreparedSig &p, const std::string &der)
{
    if (der.size() > p.contents_capacity)
        throw std::runtime_error("signature larger than the prepared /Contents");
    std::string file = fixture_read_file(p.path);
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < der.size(); i++) {
        unsigned char c = (unsigned char)der[i];
        // The 1 skips the "<". A first byte of 0x30 becomes the digits 3 and 0 at offsets 1 and 2
        // from it; digits beyond der stay as they were.
        file[(size_t)p.contents_offset + 1 + 2 * i] = hex[c >> 4];
        file[(size_t)p.contents_offset + 2 + 2 * i] = hex[c & 15];
    }
    fixture_write_file(p.path, file);
}

std::string fixture_sig_append_update(const std::string &src, const std::string &dst_name,
                                      const std::vector<SigUpdateObject> &objects, int root)
{
    std::string file = fixture_read_file(src);
    int64_t prev = last_startxref(file);
    int size = last_trailer_int(file, "/Size ");
    int old_root = last_trailer_int(file, "/Root ");
    int info = last_trailer_int(file, "/Info ");
    if (file.empty() || file.back() != '\n')
        file += "\n";
    std::vector<std::pair<int, size_t>> entries;
    for (const SigUpdateObject &obj : objects) {
        // Offset 0 marks a freed object for the xref loop. No written object can have it, since
        // the old file comes first.
        if (obj.second.empty()) {
            entries.emplace_back(obj.first, 0);
            continue;
        }
        entries.emplace_back(obj.first, file.size());
        file += std::to_string(obj.first) + " 0 obj\n" + obj.second + "\nendobj\n";
        if (obj.first + 1 > size)
            size = obj.first + 1;
    }
    size_t xref = file.size();
    file += "xref\n0 1\n0000000000 65535 f \n";
    // A subsection for each object lets the numbers come in any order and with gaps. A freed
    // number is given generation 1, for its next use.
    for (const auto &e : entries) {
        char line[48];
        if (e.second == 0)
            g_snprintf(line, sizeof line, "%d 1\n0000000000 00001 f \n", e.first);
        else
            g_snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", e.first, e.second);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(size) + " /Root " +
            std::to_string(root > 0 ? root : old_root) + " 0 R";
    if (info > 0)
        file += " /Info " + std::to_string(info) + " 0 R";
    file += " /Prev " + std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string dst = fixture_dir() + "/" + dst_name;
    fixture_write_file(dst, file);
    return dst;
}

std::string fixture_sig_append_bytes(const std::string &src, const std::string &dst_name,
                                     const std::string &bytes)
{
    std::string dst = fixture_dir() + "/" + dst_name;
    fixture_write_file(dst, fixture_read_file(src) + bytes);
    return dst;
}

std::string fixture_sig_engine_update(const std::string &src, const std::string &dst_name,
                                      const std::function<void(fz_context *, pdf_document *)> &edit)
{
    std::string dst = fixture_dir() + "/" + dst_name;
    // An incremental save appends to the file at its path, so the old bytes must be there first.
    fixture_write_file(dst, fixture_read_file(src));
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (!ctx)
        throw std::runtime_error("no engine context");
    pdf_document *volatile doc = NULL;
    volatile bool ok = true;
    const std::function<void(fz_context *, pdf_document *)> *edit_p = &edit;
    const char *path = dst.c_str();
    // edit has to report errors with fz_throw: a C++ exception would leave this frame without
    // restoring the engine's error stack. For the same reason the failure is only noted in ok and
    // thrown after the frame has closed.
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path);
        (*edit_p)(ctx, doc);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_incremental = 1;
        pdf_save_document(ctx, doc, path, &opts);
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        ok = false;
    fz_drop_context(ctx);
    if (!ok)
        throw std::runtime_error("engine update failed for " + dst);
    return dst;
}

void fixture_sig_break_xref(const std::string &path)
{
    std::string file = fixture_read_file(path);
    size_t at = file.rfind("startxref");
    size_t num = file.find_first_of("0123456789", at);
    size_t end = file.find_first_not_of("0123456789", num);
    // An offset of 1000 becomes 993, and small ones stop at 0. In a file without later updates
    // this number lies within the signed bytes.
    file.replace(num, end - num, std::to_string(std::max<int64_t>(0, last_startxref(file) - 7)));
    fixture_write_file(path, file);
}
