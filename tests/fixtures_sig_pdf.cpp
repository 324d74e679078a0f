/*
 * Signs prepared PDFs and builds on them with further signature fields, a /DSS dictionary, altered
 * byte ranges and flipped bytes. Signing reads the covered bytes from disk, gets a CMS or
 * timestamp token for them and writes it into the reserved /Contents without moving anything. To
 * extend a file, the engine first reports its size, fields and annotations, then an update is
 * appended that continues the numbering. A new field's byte range covers all that came before, so
 * earlier signatures must be in place first.
 */
#include "fixtures_sig_pdf.h"

#include <glib.h>
#include <string.h>

#include <stdexcept>

#include "fixtures.h"

namespace {

Der to_der(const std::string &s)
{
    return Der(s.begin(), s.end());
}

std::string from_der(const Der &d)
{
    return std::string(d.begin(), d.end());
}

const char *const PLACEHOLDER = SIGFIX_BYTE_RANGE_PLACEHOLDER;

/* What an update needs to know of the file it extends. */
struct DocShape {
    // One past the highest object number, hence the first free one.
    int size = 0;
    std::vector<int> fields;
    std::vector<int> annots; /* of the page, object 3 */
};

/* Plain numbers read inside the engine's error frame through a pointer. */
struct RawShape {
    int size;
    int fields[256], annots[256];
    int nf, na;
};

// nf and na must be 0 on entry, which raw{} in doc_shape ensures; at most 256 numbers go into each
// list. Plain arrays are used because a longjmp out of fz_try skips destructors.
bool read_shape(fz_context *ctx, const char *path, RawShape *raw)
{
    pdf_document *volatile doc = NULL;
    volatile bool ok = true;
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path);
        raw->size = pdf_xref_len(ctx, doc);
        pdf_obj *f = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        for (int i = 0; i < pdf_array_len(ctx, f) && raw->nf < 256; i++)
            raw->fields[raw->nf++] = pdf_to_num(ctx, pdf_array_get(ctx, f, i));
        // pdf_load_object hands over a reference, while the dictionary and array getters only lend
        // theirs, so page alone is dropped.
        pdf_obj *page = pdf_load_object(ctx, doc, SIGFIX_PAGE);
        pdf_obj *a = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        for (int i = 0; i < pdf_array_len(ctx, a) && raw->na < 256; i++)
            raw->annots[raw->na++] = pdf_to_num(ctx, pdf_array_get(ctx, a, i));
        pdf_drop_obj(ctx, page);
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        ok = false;
    return ok;
}

DocShape doc_shape(const std::string &path)
{
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (!ctx)
        throw std::runtime_error("no engine context");
    RawShape raw{};
    bool ok = read_shape(ctx, path.c_str(), &raw);
    // Dropped before ok is tested, so the throw leaves no context behind.
    fz_drop_context(ctx);
    if (!ok)
        throw std::runtime_error("cannot read " + path);
    DocShape shape;
    shape.size = raw.size;
    shape.fields.assign(raw.fields, raw.fields + raw.nf);
    shape.annots.assign(raw.annots, raw.annots + raw.na);
    return shape;
}

std::string refs(const std::vector<int> &nums)
{
    std::string out = "[";
    for (size_t i = 0; i < nums.size(); i++)
        out += (i ? " " : "") + std::to_string(nums[i]) + " 0 R";
    return out + "]";
}

std::string stream_object(const std::string &data)
{
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

/* Offset of the /ByteRange array of the prepared field. */
size_t byte_range_at(const std::string &file, const PreparedSig &p)
{
    // Searching back from this field's own /Contents finds its array even when the file holds
    // several signatures. 11 steps over "/ByteRange " to the bracket.
    size_t at = file.rfind("/ByteRange [", (size_t)p.contents_offset);
    if (at == std::string::npos)
        throw std::runtime_error("no /ByteRange");
    return at + 11;
}

} // namespace

void sigpdf_sign(const PreparedSig &p, const PkiCert &signer, const SignOptions &options)
{
    // The byte range text is itself among the signed bytes, so it must be final before this call.
    // The result lands in the gap between the ranges.
    Der cms = pki_sign_detached(signer, to_der(fixture_sig_signed_bytes(p)), options);
    fixture_sig_set_contents(p, from_der(cms));
}

void sigpdf_timestamp(const PreparedSig &p, const PkiCert &tsa, int64_t gen_offset)
{
    // The token takes the place of a CMS signature; sigpdf_add_field with doc_timestamp set writes
    // a value dictionary to match.
    Der token = pki_timestamp_token(tsa, to_der(fixture_sig_signed_bytes(p)), nullptr, gen_offset);
    fixture_sig_set_contents(p, from_der(token));
}

PreparedSig sigpdf_prepare_signed(const std::string &name, const PkiCert &signer,
                                  const SignOptions &options, const SigPrepareOptions &prepare)
{
    PreparedSig p = fixture_sig_prepare(name, prepare);
    sigpdf_sign(p, signer, options);
    return p;
}

PreparedSig sigpdf_add_field(const std::string &src, const std::string &dst_name,
                             const SigFieldSpec &spec)
{
    DocShape shape = doc_shape(src);
    // A freshly prepared file has size 13, so the field becomes object 13 and its value 14.
    int field = shape.size, value = shape.size + 1;
    std::vector<int> fields = shape.fields, annots = shape.annots;
    fields.push_back(field);
    annots.push_back(field);
    char rect[96];
    g_snprintf(rect, sizeof rect, "[%g %g %g %g]", spec.rect[0], spec.rect[1], spec.rect[2],
               spec.rect[3]);
    // Objects 6 and 12 are replaced whole, so the other AcroForm keys repeat those in
    // fixture_sig_object and must follow changes there. The page stays as it is, since its /Annots
    // refers to object 12.
    std::vector<SigUpdateObject> objects = {
        {SIGFIX_ACROFORM, "<< /Fields " + refs(fields) +
                              " /SigFlags 3 /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>"},
        {SIGFIX_ANNOTS, refs(annots)},
        {field, "<< /FT /Sig /T (" + spec.name + ") /V " + std::to_string(value) +
                    " 0 R /Type /Annot /Subtype /Widget /Rect " + rect + " /F 4 /P 3 0 R >>"},
        {value, std::string("<< /Type /") + (spec.doc_timestamp ? "DocTimeStamp" : "Sig") +
                    " /Filter /Adobe.PPKLite /SubFilter /" +
                    (spec.doc_timestamp ? std::string("ETSI.RFC3161") : spec.sub_filter) +
                    " /ByteRange " + PLACEHOLDER + " /Contents <" +
                    std::string(spec.contents_capacity * 2, '0') + "> >>"},
    };
    std::string path = fixture_sig_append_update(src, dst_name, objects);

    std::string file = fixture_read_file(path);
    // The last placeholder belongs to the new value. Its range takes in all of src, earlier
    // signatures included.
    return fixture_sig_fill_byte_range(file, file.rfind(PLACEHOLDER), spec.contents_capacity, path);
}

std::string sigpdf_add_dss(const std::string &src, const std::string &dst_name,
                           const std::vector<Der> &certs, const std::vector<Der> &ocsps,
                           const std::vector<Der> &crls, const SigPrepareOptions &prepare)
{
    DocShape shape = doc_shape(src);
    int next = shape.size;
    // The dictionary takes its number before its streams: with size 13, one certificate and one
    // OCSP response, it is 13 and they are 14 and 15.
    int dss = next++;
    std::vector<SigUpdateObject> objects;
    std::string dict = "<<";
    const std::vector<Der> *lists[] = {&certs, &ocsps, &crls};
    const char *keys[] = {"Certs", "OCSPs", "CRLs"};
    for (int k = 0; k < 3; k++) {
        if (lists[k]->empty())
            continue;
        std::vector<int> nums;
        for (const Der &d : *lists[k]) {
            nums.push_back(next);
            objects.emplace_back(next++, stream_object(from_der(d)));
        }
        dict += std::string(" /") + keys[k] + " " + refs(nums);
    }
    dict += " >>";
    objects.emplace_back(dss, dict);
    // prepare must be the options src was made with, or the new catalog would lose or gain its
    // /Perms entry. The insertion point is just before the closing brackets.
    std::string catalog = fixture_sig_object(SIGFIX_CATALOG, prepare);
    catalog.insert(catalog.size() - 2, " /DSS " + std::to_string(dss) + " 0 R");
    objects.emplace_back(SIGFIX_CATALOG, catalog);
    return fixture_sig_append_update(src, dst_name, objects);
}

void sigpdf_set_byte_range(const PreparedSig &p, int64_t a, int64_t b, int64_t c, int64_t d)
{
    sigpdf_set_byte_ranges(p, {a, b, c, d});
}

void sigpdf_set_byte_ranges(const PreparedSig &p, const std::vector<int64_t> &ranges)
{
    std::string file = fixture_read_file(p.path);
    size_t at = byte_range_at(file, p);
    size_t end = file.find(']', at);
    size_t width = end + 1 - at;
    std::string text;
    // Tries the widest zero padding first and narrows it until the array fits. Six numbers of up
    // to 5 digits, the first being 0, fit 36 characters at pad 5: 2 + 5 * 6 + 1 = 33.
    for (int pad = 10; pad >= 0; pad--) {
        std::string candidate = "[";
        for (size_t i = 0; i < ranges.size(); i++) {
            char buf[32];
            g_snprintf(buf, sizeof buf, "%s%0*lld", i ? " " : "", i ? pad : 0,
                       (long long)ranges[i]);
            candidate += buf;
        }
        candidate += "]";
        if (candidate.size() <= width) {
            text = candidate;
            break;
        }
    }
    if (text.empty())
        throw std::runtime_error("byte range does not fit");
    // Spaces before the bracket make up the rest, 3 in that example, so no offset in the file
    // moves.
    text.insert(text.size() - 1, width - text.size(), ' ');
    file.replace(at, width, text);
    fixture_write_file(p.path, file);
}

std::string sigpdf_range_bytes(const std::string &path, const std::vector<int64_t> &ranges)
{
    std::string file = fixture_read_file(path);
    std::string out;
    // Pairs of start and length. An unpaired last number is ignored, a length past the end is cut
    // short, and a start past the end makes substr throw.
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
        out += file.substr((size_t)ranges[i], (size_t)ranges[i + 1]);
    return out;
}

void sigpdf_sign_ranges(const PreparedSig &p, const std::vector<int64_t> &ranges,
                        const PkiCert &signer, const SignOptions &options)
{
    // The ranges only choose the bytes and are not stored. To make the file agree, call
    // sigpdf_set_byte_ranges before this, as the array may be among the signed bytes.
    Der cms = pki_sign_detached(signer, to_der(sigpdf_range_bytes(p.path, ranges)), options);
    fixture_sig_set_contents(p, from_der(cms));
}

void sigpdf_flip_byte(const std::string &path, int64_t offset)
{
    std::string file = fixture_read_file(path);
    // Inverts the lowest bit, so a second call restores the byte. offset must lie inside the file.
    file[(size_t)offset] ^= 0x01;
    fixture_write_file(path, file);
}

int64_t sigpdf_find(const std::string &path, const std::string &text)
{
    size_t at = fixture_read_file(path).find(text);
    return at == std::string::npos ? -1 : (int64_t)at;
}

std::string sigpdf_three_signatures_with_dss(const std::string &name)
{
    const TestPki &pki = test_pki();
    PreparedSig first = sigpdf_prepare_signed(name + "-1.pdf", pki.signer);
    SigFieldSpec second_spec;
    second_spec.name = "Signature2";
    // Added only once the first signature is written: filling that in later would change bytes
    // this field's range covers.
    PreparedSig second = sigpdf_add_field(first.path, name + "-2.pdf", second_spec);
    sigpdf_sign(second, pki.signer);
    SigFieldSpec third_spec;
    third_spec.name = "Signature3";
    third_spec.rect[1] = 200;
    third_spec.rect[3] = 240;
    PreparedSig third = sigpdf_add_field(second.path, name + "-3.pdf", third_spec);
    sigpdf_sign(third, pki.signer);
    Der ocsp = pki_ocsp_response(pki.responder, {{pki.signer.x509(), pki.intermediate.x509()}});
    Der crl = pki_crl(pki.root, {});
    // Appended last, outside all three byte ranges. The second and third fields used objects 13 to
    // 16, so the DSS is 17 and its streams 18 to 20.
    return sigpdf_add_dss(third.path, name + ".pdf", {pki_cert_der(pki.intermediate.x509())},
                          {ocsp}, {crl});
}
