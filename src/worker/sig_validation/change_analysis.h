/* What changed in a PDF after one of its signatures: the signed revision (the
 * file's first signed-length bytes) is opened as a document of its own, the
 * roles of the objects of both revisions are inventoried, every object number
 * is compared, each changed object is classified (change_rules.h) and the list
 * is judged under the signature's DocMDP level.
 *
 * Engine glue: every function runs on the worker thread with the document's
 * engine context. Engine calls that can raise run in frames of their own
 * (engine_call.h): the functions below that answer null or -1 on an error
 * catch it there, the others throw EngineError. mdp_analyze_changes catches
 * it, so a malformed file ends that one analysis unfinished and never reaches
 * the caller as an error. */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "worker/records.h"
#include "worker/sig_validation/change_rules.h"

/* The two texts of an analysis that did not run to its end. */
constexpr const char *MDP_MESSAGE_REPAIRED =
    "il documento e' danneggiato ed e' stato ricostruito in apertura";
constexpr const char *MDP_MESSAGE_REVISION =
    "la revisione firmata non si apre come PDF a se'";

/* Bytes after the signed range that may be white space without counting as
 * appended data. */
constexpr int MDP_TAIL_LIMIT = 4096;

struct ChangeAnalysis {
    bool done = false;       /* the analysis ran to its end */
    std::string message;     /* why it stopped early; empty otherwise */
    int32_t docmdp_level = DOCMDP_NONE;
    std::vector<ChangeEntry> entries;
    bool all_allowed = true;
    bool data_appended = false;
};

/* Byte maps are indexed by object number; a number beyond the end is unmarked. */
using MdpByteMap = std::vector<uint8_t>;

struct RevisionInventory {
    int32_t catalog_num = 0;
    int32_t info_num = 0;
    int32_t metadata_num = 0;
    int32_t acroform_num = 0;
    int32_t names_num = 0;
    MdpByteMap tree_nodes;
    MdpByteMap pages;
    MdpByteMap annots_arrays;
    std::vector<int32_t> page_list;
    MdpByteMap names_ap;
    MdpByteMap page_content;
    MdpByteMap dss;
    MdpByteMap form;
    MdpByteMap other_annots;
    MdpByteMap reachable;
    /* Reached from the trailer without passing through the form: neither the
     * catalog's AcroForm nor the pages' Annots nor back links to fields. */
    MdpByteMap outside_form;
    /* Reached from the catalog's Extensions; reached without passing through it. */
    MdpByteMap extensions;
    MdpByteMap outside_extensions;
};

bool mdp_marked(const MdpByteMap &map, int num);
void mdp_mark(MdpByteMap &map, int num);

/* The change analysis of one signature field whose signed bytes end at
 * signed_length. Never raises an engine error. */
ChangeAnalysis mdp_analyze_changes(fz_context *ctx, pdf_document *doc, pdf_obj *field,
                                   int64_t signed_length);

/* Copies the facts of an analysis into a signature record: changes_analyzed,
 * disallowed_changes, change_count, annotation_changes, data_appended,
 * docmdp_level and change_text (the first change the DocMDP level does not
 * allow when done, else the message), cut at a character boundary. */
void mdp_copy_to_result(const ChangeAnalysis &analysis, SignatureResult *result);

/* The DocMDP level of a signature value dictionary (its Reference array). */
int32_t mdp_docmdp_level(fz_context *ctx, pdf_obj *sig_value);

/* The /Lock dictionary of a signature field. */
FieldLock mdp_field_lock(fz_context *ctx, pdf_obj *field);

/* Bytes [offset, offset + length) of the document's file; the buffer's length
 * is what could be read. Null on an engine error. */
fz_buffer *mdp_read_file_range(fz_context *ctx, pdf_document *doc, int64_t offset, int64_t length);

/* The first length bytes of the document's file opened as a PDF of their own,
 * or null. */
pdf_document *mdp_open_signed_revision(fz_context *ctx, pdf_document *doc, int64_t length);

/* pdf_count_pages, -1 on error. */
int mdp_count_pages(fz_context *ctx, pdf_document *doc);

/* The object (the caller drops it), null on error. */
pdf_obj *mdp_load_object(fz_context *ctx, pdf_document *doc, int num);
/* The raw stream bytes of an object (the caller drops them), null on error. */
fz_buffer *mdp_load_stream(fz_context *ctx, pdf_document *doc, int num);

/* Whether the field's own V is a dictionary of Type DocTimeStamp. */
bool mdp_is_doc_timestamp(fz_context *ctx, pdf_obj *field);

/* Whether object number num has equal cross-reference entries in the signed
 * revision and the current document. */
bool mdp_xref_entries_equal(fz_context *ctx, pdf_document *revision, pdf_document *current,
                            int num, int depth = 0);

bool mdp_arrays_differ_only_by_doc_timestamps(fz_context *ctx, pdf_obj *a, pdf_obj *b);

/* Marks every object reachable from start (itself included when it is a
 * reference), not following the values of the keys in skip. */
void mdp_mark_reachable(fz_context *ctx, pdf_obj *start, MdpByteMap &map,
                        const std::vector<pdf_obj *> &skip);

RevisionInventory mdp_build_inventory(fz_context *ctx, pdf_document *doc);

/* Keys of a, then of b, each once, whose values differ between a and b. */
std::vector<std::string> mdp_changed_keys(fz_context *ctx, pdf_obj *a, pdf_obj *b);

/* Classifies object number num, judged for the signature whose field and
 * value are objects sig_field_num and sig_value_num; an engine error (for
 * example a cycle of field parents) throws EngineError. */
ChangeEntry mdp_classify_object(fz_context *ctx, int num, pdf_document *revision,
                                pdf_document *current, const RevisionInventory &old_inv,
                                const RevisionInventory &new_inv, int sig_field_num,
                                int sig_value_num, const FieldLock &lock);

/* The kind of a change between two annotation arrays; an engine error throws
 * EngineError. */
int32_t mdp_classify_array_change(fz_context *ctx, pdf_obj *a, pdf_obj *b);

/* The field's fully qualified name; empty on error or when it has none. */
std::string mdp_field_name(fz_context *ctx, pdf_obj *field);
