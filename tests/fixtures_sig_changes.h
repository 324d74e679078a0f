/* PDFs with a prepared signature field and incremental updates after it,
 * written at test time into fixture_dir().
 *
 * Prepared field maker (reusable by any test that signs):
 *   fixture_sig_prepare writes a one-page PDF whose signature field holds a
 *   value dictionary with a /ByteRange [0 a b len-b] and a /Contents hex
 *   string of contents_capacity zero bytes, where a is the offset of the
 *   string's "<" and b the offset just after its ">". The ranges cover the
 *   whole file but the hex string, so the file as prepared is the "signed"
 *   revision (signed_length = its size). To sign it for real, compute the CMS
 *   over fixture_sig_signed_bytes() and write its DER with
 *   fixture_sig_set_contents() (same length, in place); the offsets do not
 *   move. Updates are then appended with fixture_sig_append_update (a hand-
 *   written incremental section), fixture_sig_engine_update (an incremental
 *   save by the engine) or fixture_sig_append_bytes.
 *
 * Object numbers of a prepared file (fixed): */
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

enum SigFixtureObject {
    SIGFIX_CATALOG = 1,    /* /AcroForm 6, /Pages 2, /Perms /DocMDP 8 with a DocMDP level */
    SIGFIX_PAGES = 2,      /* the page tree root, /Kids [3] */
    SIGFIX_PAGE = 3,       /* 300x300, /Contents 4, /Annots 12 */
    SIGFIX_CONTENT = 4,    /* the page's content stream */
    SIGFIX_FONT = 5,       /* Helvetica */
    SIGFIX_ACROFORM = 6,   /* /Fields [7 9] /SigFlags 3 */
    SIGFIX_SIG_FIELD = 7,  /* "Signature1": field and widget, /V 8 */
    SIGFIX_SIG_VALUE = 8,  /* the signature value dictionary */
    SIGFIX_TEXT_FIELD = 9, /* "Name": text field and widget */
    SIGFIX_INFO = 10,      /* the trailer's /Info */
    SIGFIX_ORPHAN = 11,    /* a dictionary referenced from nowhere */
    SIGFIX_ANNOTS = 12,    /* the page's /Annots array [7 9] */
    SIGFIX_OBJECT_COUNT = 13,
};

struct SigPrepareOptions {
    int docmdp = 0;          /* 0: no DocMDP reference; else its /P */
    std::string docmdp_p;    /* raw /P value (e.g. "7", "2.6"); overrides docmdp */
    /* Field lock: "" for none, else "All", "Include" or "Exclude" with lock_fields;
     * also written as a FieldMDP reference of the signature. */
    std::string lock_action;
    std::vector<std::string> lock_fields;
    size_t contents_capacity = 8192;
    std::string sub_filter = "adbe.pkcs7.detached";
    /* Bodies that replace the prepared objects of the same number or, numbered
     * on from SIGFIX_OBJECT_COUNT without gaps, add objects to the signed file. */
    std::vector<std::pair<int, std::string>> objects;
    /* More keys of the signed file's trailer, e.g. " /Extra 13 0 R". */
    std::string trailer_keys;
};

struct PreparedSig {
    std::string path;
    int64_t signed_length = 0;   /* end of the byte range: the prepared file's size */
    int64_t contents_offset = 0; /* offset of "<" */
    int64_t contents_end = 0;    /* offset just after ">" */
    size_t contents_capacity = 0;
};

PreparedSig fixture_sig_prepare(const std::string &name, const SigPrepareOptions &options = {});

/* The /ByteRange array of a signature value before its offsets are known. */
extern const char SIGFIX_BYTE_RANGE_PLACEHOLDER[];

/* Writes the offsets into the placeholder at range_at of file (the one of the
 * signature value whose /Contents string of contents_capacity bytes follows
 * it), writes file to path and returns where the contents lie. */
PreparedSig fixture_sig_fill_byte_range(std::string &file, size_t range_at,
                                        size_t contents_capacity, const std::string &path);

/* The bytes the byte range covers. */
std::string fixture_sig_signed_bytes(const PreparedSig &prepared);

/* Writes der as hex into the /Contents string of prepared.path (zero padded). */
void fixture_sig_set_contents(const PreparedSig &prepared, const std::string &der);

/* One object of a hand-written update: number and body (without "obj"); an
 * empty body frees the number. */
using SigUpdateObject = std::pair<int, std::string>;

/* Copies src to dst_name in fixture_dir() and appends an incremental section
 * with these objects; root > 0 sets a new /Root. Returns the new path. */
std::string fixture_sig_append_update(const std::string &src, const std::string &dst_name,
                                      const std::vector<SigUpdateObject> &objects, int root = 0);

/* Copies src to dst_name and appends raw bytes. */
std::string fixture_sig_append_bytes(const std::string &src, const std::string &dst_name,
                                     const std::string &bytes);

/* Copies src to dst_name, opens it with the engine, runs edit and saves the
 * changes as an incremental update. */
std::string fixture_sig_engine_update(const std::string &src, const std::string &dst_name,
                                      const std::function<void(fz_context *, pdf_document *)> &edit);

/* Overwrites the number after the last "startxref" of path with a wrong
 * offset, so the engine has to repair the file. */
void fixture_sig_break_xref(const std::string &path);

/* The body of the prepared file's objects, for updates that change one key. */
std::string fixture_sig_object(int num, const SigPrepareOptions &options = {});
