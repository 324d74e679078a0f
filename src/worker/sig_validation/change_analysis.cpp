/*
 * Judges what was changed in a PDF after a signature was made. The signed bytes are opened again
 * as a document of their own, and an inventory of each revision records which roles every object
 * number plays in it. The two cross-reference tables are then walked number by number; an object
 * that differs has its facts gathered and classified, and the resulting changes are held against
 * the signature's DocMDP level. An outcome counts only when done is set, otherwise the message
 * says why. mdp_analyze_changes runs all this, and mdp_copy_to_result flattens the outcome into
 * the signature's result record.
 */
#include "worker/sig_validation/change_analysis.h"

#include "worker/engine_call.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>

#include <glib.h>

#include "common/text.h"

/* Engine errors: no C++ object lives across an engine try frame. Loading an
 * object or a stream, reading the file and opening the revision catch their
 * errors where they occur and answer null. Every other engine call that can
 * raise runs through engine_call_or_throw, which turns the error into an
 * EngineError; mdp_analyze_changes catches it and ends that analysis
 * unverifiable. Plain accessors (pdf_dict_get, pdf_array_get, pdf_to_name …)
 * resolve references without raising and are called directly. */

namespace {

// Answers an empty string, not null, for a value that is absent or no name, so callers can compare
// without a check. The text belongs to the name object and must be used or copied while that
// object lives.
const char *name_of(fz_context *ctx, pdf_obj *obj, pdf_obj *key)
{
    pdf_obj *v = pdf_dict_get(ctx, obj, key);
    return pdf_is_name(ctx, v) ? pdf_to_name(ctx, v) : "";
}

/* The cross-reference entry of an object number within the table. */
pdf_xref_entry *xref_entry(fz_context *ctx, pdf_document *doc, int num)
{
    return engine_call_or_throw(ctx, [&] { return pdf_get_xref_entry_no_null(ctx, doc, num); });
}

bool xref_in_use(fz_context *ctx, pdf_document *doc, int num)
{
    // Number 0 heads the list of free entries and is never a real object. The range is tested
    // before the entry is fetched, since the two documents' tables differ in length.
    if (num <= 0 || num >= pdf_xref_len(ctx, doc))
        return false;
    pdf_xref_entry *e = xref_entry(ctx, doc, num);
    // Type 'n' is an object stored directly in the file and 'o' one stored in an object stream.
    // Free ('f') and unset (0) entries are not in use.
    return e && (e->type == 'n' || e->type == 'o');
}

/* pdf_objcmp; compared objects may be loaded on the way. */
bool objects_differ(fz_context *ctx, pdf_obj *a, pdf_obj *b)
{
    return engine_call_or_throw(ctx, [&] { return pdf_objcmp(ctx, a, b); }) != 0;
}

// The answer is borrowed from the document, so callers do not drop it.
pdf_obj *resolve(fz_context *ctx, pdf_obj *obj)
{
    return engine_call_or_throw(ctx, [&] { return pdf_resolve_indirect(ctx, obj); });
}

/* The field type with inheritance; a cycle of parents raises. */
std::string inherited_field_type(fz_context *ctx, pdf_obj *field)
{
    // The lambda hands out a plain pointer and the string is built only after it returns: an
    // engine error leaves by longjmp, which would skip the destructor of a C++ object created
    // inside.
    const char *type = engine_call_or_throw(ctx, [&] {
        pdf_obj *ft = pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT));
        return pdf_is_name(ctx, ft) ? pdf_to_name(ctx, ft) : "";
    });
    return type;
}

bool is_stream_number(fz_context *ctx, pdf_document *doc, int num)
{
    return engine_call_or(ctx, 0, [&] { return pdf_obj_num_is_stream(ctx, doc, num); }) != 0;
}

bool buffers_equal(fz_context *ctx, fz_buffer *a, fz_buffer *b)
{
    unsigned char *da = nullptr, *db = nullptr;
    size_t la = fz_buffer_storage(ctx, a, &da);
    size_t lb = fz_buffer_storage(ctx, b, &db);
    // Two empty buffers are equal without a call to memcmp, whose pointers might be null then.
    return la == lb && (la == 0 || memcmp(da, db, la) == 0);
}

/* Calls visit(elem) for every element of a with no equal element in b, then
 * of b against a; stops and answers false as soon as visit does. */
template <typename Visit>
bool for_each_unmatched(fz_context *ctx, pdf_obj *a, pdf_obj *b, Visit visit)
{
    // The arrays are compared as sets, without regard to order or repeats: [1 2] against [2 1 1]
    // visits nothing, and [1 2] against [2 3] visits 1, then 3. A null array has length 0, so
    // every element of the other is visited. The work grows with the product of the two lengths.
    pdf_obj *arrays[2] = {a, b};
    for (int side = 0; side < 2; side++) {
        pdf_obj *mine = arrays[side];
        pdf_obj *other = arrays[1 - side];
        int n = pdf_array_len(ctx, mine);
        int m = pdf_array_len(ctx, other);
        for (int i = 0; i < n; i++) {
            pdf_obj *elem = pdf_array_get(ctx, mine, i);
            bool matched = false;
            for (int k = 0; k < m && !matched; k++)
                matched = !objects_differ(ctx, elem, pdf_array_get(ctx, other, k));
            if (!matched && !visit(elem))
                return false;
        }
    }
    return true;
}

/* Unmatched elements of a against b, then of b against a. */
std::vector<UnmatchedElement> collect_unmatched(fz_context *ctx, pdf_obj *a, pdf_obj *b)
{
    std::vector<UnmatchedElement> out;
    for_each_unmatched(ctx, a, b, [&](pdf_obj *elem) {
        UnmatchedElement u;
        u.doc_timestamp = mdp_is_doc_timestamp(ctx, elem);
        u.widget = pdf_name_eq(ctx, pdf_dict_get(ctx, elem, PDF_NAME(Subtype)), PDF_NAME(Widget));
        u.signature_field = inherited_field_type(ctx, elem) == "Sig";
        out.push_back(u);
        // Going on every time makes the walk cover both sides in full, where the timestamp test
        // stops at its first counterexample.
        return true;
    });
    return out;
}

RoleMarks roles_of(const RevisionInventory &inv, int num)
{
    RoleMarks r;
    // The inventory holds 0 for an object that is absent or not stored under a number of its own.
    // Callers pass numbers from 1 up, so such a 0 matches nothing.
    r.catalog = inv.catalog_num == num;
    r.names = inv.names_num == num;
    r.acroform = inv.acroform_num == num;
    r.info_or_metadata = inv.info_num == num || inv.metadata_num == num;
    r.pages = mdp_marked(inv.pages, num);
    r.tree_nodes = mdp_marked(inv.tree_nodes, num);
    r.page_content = mdp_marked(inv.page_content, num);
    r.annots_arrays = mdp_marked(inv.annots_arrays, num);
    r.dss = mdp_marked(inv.dss, num);
    r.form = mdp_marked(inv.form, num);
    r.names_ap = mdp_marked(inv.names_ap, num);
    r.other_annots = mdp_marked(inv.other_annots, num);
    r.reachable = mdp_marked(inv.reachable, num);
    // The walk that fills outside_form does not follow Annots, so annotations other than widgets
    // are added here. An object shared between a field and such an annotation thus counts as
    // outside the form.
    r.outside_form = mdp_marked(inv.outside_form, num) || r.other_annots;
    r.extensions = mdp_marked(inv.extensions, num);
    r.outside_extensions = mdp_marked(inv.outside_extensions, num);
    return r;
}

/* Whether F and Ff, where they are among the changed keys, only gained their
 * lock bit: Locked (128) in the annotation flags, ReadOnly (1) in the field
 * flags. True when neither changed. */
bool lock_flags_only_gained(fz_context *ctx, pdf_obj *oldv, pdf_obj *newv,
                            const std::vector<std::string> &changed_keys)
{
    for (const std::string &key : changed_keys) {
        if (key != "F" && key != "Ff")
            continue;
        int bit = key == "F" ? (int)PDF_ANNOT_IS_LOCKED : (int)PDF_FIELD_IS_READ_ONLY;
        pdf_obj *name = key == "F" ? PDF_NAME(F) : PDF_NAME(Ff);
        pdf_obj *now = pdf_dict_get(ctx, newv, name);
        // The new value must be the old one with just this bit added: Ff 2 may become 3, but not 1
        // or 7. An absent old flag reads as 0, so F may appear as 128. A flag that was removed is
        // no integer now and fails.
        if (!pdf_is_int(ctx, now) || pdf_to_int(ctx, now) != (pdf_dict_get_int(ctx, oldv, name) | bit))
            return false;
    }
    return true;
}

/* Whether the changed keys are F and Ff only, each gaining its lock bit. */
bool only_lock_flags_set(fz_context *ctx, pdf_obj *oldv, pdf_obj *newv,
                         const std::vector<std::string> &changed_keys)
{
    static const std::vector<std::string> flag_keys = {"F", "Ff"};
    // An empty list is refused here although lock_flags_only_gained accepts it: without a changed
    // flag nothing was locked.
    return oldv && newv && !changed_keys.empty() && mdp_all_names_in(changed_keys, flag_keys) &&
           lock_flags_only_gained(ctx, oldv, newv, changed_keys);
}

/* The field value (V, inherited) when it is a signature: a dictionary whose
 * Type is absent or Sig. A cycle of parents raises. */
pdf_obj *signature_value_of(fz_context *ctx, pdf_obj *obj)
{
    // Looked up through the parents because a widget can be a separate object below the field that
    // holds the signature.
    pdf_obj *v = engine_call_or_throw(
        ctx, [&] { return pdf_dict_get_inheritable(ctx, obj, PDF_NAME(V)); });
    if (!pdf_is_dict(ctx, v))
        return nullptr;
    pdf_obj *type = pdf_dict_get(ctx, v, PDF_NAME(Type));
    // A document timestamp names DocTimeStamp as its Type and is turned away here.
    return !type || pdf_name_eq(ctx, type, PDF_NAME(Sig)) ? v : nullptr;
}

/* The end of the bytes a signature value's /ByteRange covers; 0 when the
 * array is not pairs of non-negative integers. */
int64_t byte_range_end(fz_context *ctx, pdf_obj *sig_value)
{
    pdf_obj *ranges = pdf_dict_get(ctx, sig_value, PDF_NAME(ByteRange));
    int n = pdf_array_len(ctx, ranges);
    if (n < 2 || n % 2 != 0)
        return 0;
    int64_t end = 0;
    for (int i = 0; i < n; i += 2) {
        pdf_obj *offset = pdf_array_get(ctx, ranges, i);
        pdf_obj *length = pdf_array_get(ctx, ranges, i + 1);
        if (!pdf_is_int(ctx, offset) || !pdf_is_int(ctx, length))
            return 0;
        int64_t o = pdf_to_int64(ctx, offset), l = pdf_to_int64(ctx, length);
        // Compared this way round because o + l could itself overflow.
        if (o < 0 || l < 0 || o > INT64_MAX - l)
            return 0;
        // The largest end wins, so the order of the pairs does not matter: [0 100 150 50] covers 0
        // to 100 and 150 to 200 and gives 200. The gap between them, which holds the signature
        // itself, is not told apart.
        end = std::max(end, o + l);
    }
    return end;
}

/* Where the current version of object num lies in the file: its own offset,
 * or that of the object stream that holds it; -1 when it has none. */
int64_t object_file_offset(fz_context *ctx, pdf_document *doc, int num)
{
    if (num <= 0 || num >= pdf_xref_len(ctx, doc))
        return -1;
    pdf_xref_entry *e = xref_entry(ctx, doc, num);
    // For an object in an object stream, ofs is the number of that stream and not a file position.
    // It is checked against the table before it is narrowed to int, then the stream's own entry
    // gives the position.
    if (e && e->type == 'o') {
        if (e->ofs <= 0 || e->ofs >= pdf_xref_len(ctx, doc))
            return -1;
        e = xref_entry(ctx, doc, (int)e->ofs);
    }
    // A container that is not stored directly in the file gives no position, so the answer is -1
    // for it too.
    return e && e->type == 'n' ? e->ofs : -1;
}

/* Whether object num, a field or widget that holds a signature now and none
 * in the signed revision, was written by the revision that signs it: a
 * signature covers its own revision, so that version lies within its bytes. */
bool signed_in_its_revision(fz_context *ctx, pdf_document *cur, int num, pdf_obj *oldv,
                            pdf_obj *newv)
{
    if (!oldv || !newv || signature_value_of(ctx, oldv))
        return false;
    pdf_obj *value = signature_value_of(ctx, newv);
    int64_t at = value ? object_file_offset(ctx, cur, num) : -1;
    // With a ByteRange that ends at 9000, a version written at 5000 is covered by the signature,
    // and one written by a later update at 12000 is not. A malformed ByteRange ends at 0, so
    // nothing lies before it.
    return at >= 0 && at < byte_range_end(ctx, value);
}

/* The object numbers of an appearance dictionary (AP): the dictionary when it
 * is a reference, its entries (N, R, D), and the streams of entries that are
 * dictionaries of appearance states. */
std::vector<int> appearance_numbers(fz_context *ctx, pdf_obj *ap)
{
    std::vector<int> nums;
    // Numbers are noted before resolving, because the resolved object no longer tells which
    // reference led to it. An N entry with the states On at object 12 and Off at object 13 gives
    // 12 and 13.
    auto note = [&](pdf_obj *obj) {
        if (pdf_is_indirect(ctx, obj) && pdf_to_num(ctx, obj) > 0)
            nums.push_back(pdf_to_num(ctx, obj));
    };
    note(ap);
    pdf_obj *dict = resolve(ctx, ap);
    int n = pdf_dict_len(ctx, dict);
    for (int i = 0; i < n; i++) {
        pdf_obj *entry = pdf_dict_get_val(ctx, dict, i);
        note(entry);
        pdf_obj *states = resolve(ctx, entry);
        // The engine answers yes to pdf_is_dict for a stream as well. Without the second test the
        // keys of an appearance stream, such as Resources, would be taken for appearance states.
        if (!pdf_is_dict(ctx, states) || pdf_is_stream(ctx, states))
            continue;
        int m = pdf_dict_len(ctx, states);
        for (int k = 0; k < m; k++)
            note(pdf_dict_get_val(ctx, states, k));
    }
    return nums;
}

/* Whether the old version's AP named an appearance that the new version's AP
 * no longer names and that either revision reaches from outside the form. */
bool shared_appearance_replaced(fz_context *ctx, pdf_obj *oldv, pdf_obj *newv,
                                const RevisionInventory &old_inv,
                                const RevisionInventory &new_inv)
{
    std::vector<int> before = appearance_numbers(ctx, pdf_dict_get(ctx, oldv, PDF_NAME(AP)));
    std::vector<int> after = appearance_numbers(ctx, pdf_dict_get(ctx, newv, PDF_NAME(AP)));
    for (int num : before) {
        // Only appearances that were dropped matter: going from 12 and 13 to 13 and 20 leaves 12
        // to be looked at.
        if (std::find(after.begin(), after.end(), num) != after.end())
            continue;
        if (roles_of(old_inv, num).outside_form || roles_of(new_inv, num).outside_form)
            return true;
    }
    return false;
}

/* A catalog's /Version times ten (/1.7 gives 17), or fallback when it has none. */
int catalog_version(fz_context *ctx, pdf_obj *catalog, int fallback)
{
    const char *version = name_of(ctx, catalog, PDF_NAME(Version));
    if (!*version)
        return fallback;
    // g_ascii_strtod reads a decimal point in every locale. The product is rounded, not cut off,
    // because a decimal such as 1.7 has no exact binary form.
    return (int)lround(g_ascii_strtod(version, nullptr) * 10);
}

/* Gathers the facts of one changed object from its two versions (either may
 * be null). */
void gather_facts(fz_context *ctx, int num, pdf_obj *oldv, pdf_obj *newv,
                  const RevisionInventory &old_inv, const RevisionInventory &new_inv,
                  int sig_value_num, const FieldLock &lock, int header_version, ChangeFacts *f)
{
    f->object = num;
    f->has_old = oldv != nullptr;
    f->has_new = newv != nullptr;
    f->is_signature_value = sig_value_num > 0 && num == sig_value_num;
    f->old_roles = roles_of(old_inv, num);
    f->new_roles = roles_of(new_inv, num);
    // Only borrowed, so the facts must not outlive the caller's lock.
    f->lock = &lock;
    // The current version speaks for the object; the signed one stands in when the object was
    // deleted.
    pdf_obj *obj = newv ? newv : oldv;
    if (pdf_is_dict(ctx, obj)) {
        f->type = name_of(ctx, obj, PDF_NAME(Type));
        f->subtype = name_of(ctx, obj, PDF_NAME(Subtype));
    }
    f->changed_keys = mdp_changed_keys(ctx, oldv, newv);

    const RoleMarks &o = f->old_roles, &n = f->new_roles;
    if (o.catalog || n.catalog) {
        f->names_changed_keys = mdp_changed_keys(ctx, pdf_dict_get(ctx, oldv, PDF_NAME(Names)),
                                                 pdf_dict_get(ctx, newv, PDF_NAME(Names)));
        // The signed catalog falls back to the file's header version: a 1.7 file whose catalog
        // gains /Version /2.0 goes from 17 to 20, which is a rise. A new catalog that names no
        // version gives 0 and so never counts as raised.
        f->version_raised_with_extensions =
            pdf_dict_gets(ctx, newv, "Extensions") != nullptr &&
            catalog_version(ctx, newv, 0) > catalog_version(ctx, oldv, header_version);
    }
    if ((o.pages || n.pages) && oldv && newv) {
        f->page_annots_kind = mdp_classify_array_change(ctx, pdf_dict_get(ctx, oldv, PDF_NAME(Annots)),
                                                        pdf_dict_get(ctx, newv, PDF_NAME(Annots)));
    }
    if (o.annots_arrays || n.annots_arrays)
        f->array_kind = mdp_classify_array_change(ctx, oldv, newv);
    if ((o.acroform || n.acroform) && oldv && newv)
        f->fields_only_doc_timestamps = mdp_arrays_differ_only_by_doc_timestamps(
            ctx, pdf_dict_get(ctx, oldv, PDF_NAME(Fields)), pdf_dict_get(ctx, newv, PDF_NAME(Fields)));
    // Type and full name are worked out for form objects only, since both lookups climb the chain
    // of parents.
    if (o.form || n.form) {
        f->field_type = inherited_field_type(ctx, obj);
        f->field_name = mdp_field_name(ctx, obj);
        f->own_value_doc_timestamp = mdp_is_doc_timestamp(ctx, obj);
    }
}

/* A loaded version that is the null object (a free entry) counts as missing. */
EngineObjPtr load_version(fz_context *ctx, pdf_document *doc, int num)
{
    // A number past the end of one table is normal here: the comparison runs to the end of the
    // longer table, so an object added after signing is beyond the signed revision's.
    if (num <= 0 || num >= pdf_xref_len(ctx, doc))
        return engine_own_obj(ctx, nullptr);
    EngineObjPtr obj = engine_own_obj(ctx, mdp_load_object(ctx, doc, num));
    if (obj && pdf_is_null(ctx, obj.get()))
        obj.reset();
    return obj;
}

/* Whether object num, in use in both documents, has the same content. */
bool same_content(fz_context *ctx, pdf_document *rev, pdf_document *cur, int num)
{
    {
        // The inner block drops both objects before any stream is loaded. An object that fails to
        // load in either document counts as different.
        EngineObjPtr a = engine_own_obj(ctx, mdp_load_object(ctx, rev, num));
        EngineObjPtr b = engine_own_obj(ctx, mdp_load_object(ctx, cur, num));
        if (!a || !b || objects_differ(ctx, a.get(), b.get()))
            return false;
    }
    bool sa = is_stream_number(ctx, rev, num);
    bool sb = is_stream_number(ctx, cur, num);
    // An object that became a stream, or stopped being one, has changed even when the dictionaries
    // match.
    if (sa != sb)
        return false;
    if (!sa)
        return true;
    // Streams are compared before their filters are undone, so the same data compressed anew
    // counts as different, as does a stream that cannot be loaded.
    EngineBufferPtr ba = engine_own_buffer(ctx, mdp_load_stream(ctx, rev, num));
    EngineBufferPtr bb = engine_own_buffer(ctx, mdp_load_stream(ctx, cur, num));
    return ba && bb && buffers_equal(ctx, ba.get(), bb.get());
}

/* An object in use now that nothing references: object and cross-reference
 * streams are bookkeeping of the file, not content. */
bool is_unreachable_bookkeeping(fz_context *ctx, pdf_document *cur, int num,
                                const RevisionInventory &old_inv, const RevisionInventory &new_inv)
{
    // A stream that either revision can reach is treated as content, whatever its Type claims.
    // Only one that nothing refers to can pass as bookkeeping.
    if (mdp_marked(old_inv.reachable, num) || mdp_marked(new_inv.reachable, num))
        return false;
    EngineObjPtr obj = engine_own_obj(ctx, mdp_load_object(ctx, cur, num));
    pdf_obj *type = pdf_dict_get(ctx, obj.get(), PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(ObjStm)) || pdf_name_eq(ctx, type, PDF_NAME(XRef));
}

bool tail_is_white(fz_context *ctx, pdf_document *doc, int64_t offset, int64_t length)
{
    EngineBufferPtr buf = engine_own_buffer(ctx, mdp_read_file_range(ctx, doc, offset, length));
    if (!buf)
        return false;
    unsigned char *data = nullptr;
    size_t len = fz_buffer_storage(ctx, buf.get(), &data);
    // A short read proves nothing about the bytes that did not arrive, so the answer is already
    // no.
    bool white = (int64_t)len == length;
    for (size_t i = 0; white && i < len; i++)
        white = data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n';
    return white;
}

bool was_repaired(fz_context *ctx, pdf_document *doc)
{
    // When the question itself fails the document counts as repaired, which makes analyze_body
    // stop without a verdict.
    return engine_call_or(ctx, 1, [&] { return pdf_was_repaired(ctx, doc); }) != 0;
}

/* The analysis proper; an engine error on the way throws EngineError. */
void analyze_body(fz_context *ctx, pdf_document *doc, pdf_obj *field, int64_t signed_length,
                  ChangeAnalysis &out)
{
    pdf_obj *sig_value = pdf_dict_get(ctx, field, PDF_NAME(V));
    out.docmdp_level = mdp_docmdp_level(ctx, sig_value);

    int64_t file_size = doc->file_size;
    int64_t tail = file_size - signed_length;
    // A 5000-byte file signed up to byte 5000 has a tail of 0: nothing was added after the
    // signature, and the analysis is complete without any comparison.
    if (tail <= 0) {
        out.done = true;
        return;
    }
    // The limit is tested first, so a large tail is not read into memory just to look for white
    // space. A blank tail within the limit does not count as appended data; a longer one goes
    // through the full comparison.
    if (tail <= MDP_TAIL_LIMIT && tail_is_white(ctx, doc, signed_length, tail)) {
        out.done = true;
        return;
    }
    out.data_appended = true;

    // A repair rebuilds the cross-reference table by scanning the file, so its entries no longer
    // show what each revision wrote. Returning with only a message leaves the changes unverified.
    if (was_repaired(ctx, doc)) {
        out.message = MDP_MESSAGE_REPAIRED;
        return;
    }
    EngineDocPtr revision = engine_own_doc(ctx, mdp_open_signed_revision(ctx, doc, signed_length));
    pdf_document *rev = revision.get();
    // Opening a document does not prove that its page tree can be read, and the inventory depends
    // on that tree. Counting the pages finds out before any comparison starts.
    if (!rev || was_repaired(ctx, rev) || mdp_count_pages(ctx, rev) < 0) {
        out.message = MDP_MESSAGE_REVISION;
        return;
    }
    // Both inventories are built once, ahead of the loop, which looks up the roles of each changed
    // number in them.
    const RevisionInventory old_inv = mdp_build_inventory(ctx, rev);
    const RevisionInventory new_inv = mdp_build_inventory(ctx, doc);

    // Roles are matched by object number, so a root moved from object 1 to object 40 would look
    // like an unrelated new object. It is reported here for object 40, beside whatever the loop
    // finds.
    if (old_inv.catalog_num != new_inv.catalog_num) {
        ChangeEntry e;
        e.object = new_inv.catalog_num;
        e.kind = CHANGE_NOT_ALLOWED;
        e.text = _("the document catalog was replaced");
        out.entries.push_back(e);
    }
    const FieldLock lock = mdp_field_lock(ctx, field);
    // Both numbers are 0 when the field or its value is not a reference. The classification
    // demands positive numbers, so 0 matches nothing.
    const int sig_field_num = pdf_to_num(ctx, field);
    const int sig_value_num = pdf_to_num(ctx, sig_value);

    // The longer table sets the bound, so objects added after signing are visited as well as those
    // the current table has lost. With lengths 50 and 58 the loop covers 1 to 57.
    int n = std::max(pdf_xref_len(ctx, rev), pdf_xref_len(ctx, doc));
    for (int j = 1; j < n; j++) {
        // The cheap test comes first: equal entries place the object at the same spot in the file,
        // so neither version has to be loaded.
        if (mdp_xref_entries_equal(ctx, rev, doc, j))
            continue;
        if (xref_in_use(ctx, doc, j)) {
            // An update may write an object again without altering it, which moves its entry. Only
            // different content counts as a change. An object that is free now skips this block
            // and is classified as deleted.
            if (xref_in_use(ctx, rev, j) && same_content(ctx, rev, doc, j))
                continue;
            if (is_unreachable_bookkeeping(ctx, doc, j, old_inv, new_inv))
                continue;
        }
        out.entries.push_back(
            mdp_classify_object(ctx, j, rev, doc, old_inv, new_inv, sig_field_num, sig_value_num,
                                lock));
    }
    // The entries carry numbers and text of their own, so the signed revision can be closed before
    // they are judged.
    revision.reset();
    out.done = true;
    for (const ChangeEntry &e : out.entries) {
        // One refused change settles the verdict, though all entries stay in the list for
        // mdp_copy_to_result to count.
        if (!mdp_change_allowed(e.kind, out.docmdp_level)) {
            out.all_allowed = false;
            break;
        }
    }
}

/* A file the engine cannot read through leaves this signature's changes
 * unverifiable; what was found so far does not count. */
void end_unverifiable(ChangeAnalysis &out)
{
    // Only the outcome of the comparison is taken back; data_appended and docmdp_level keep
    // whatever was set before the error.
    out.done = false;
    out.entries.clear();
    out.all_allowed = true;
    out.message = MDP_MESSAGE_REVISION;
}

} // namespace

bool mdp_marked(const MdpByteMap &map, int num)
{
    // A number past the end of the map reads as unmarked, so maps of different lengths can be
    // asked about the same number.
    return num >= 0 && (size_t)num < map.size() && map[num] != 0;
}

void mdp_mark(MdpByteMap &map, int num)
{
    if (num < 0)
        return;
    // The map grows as needed: marking 12 in an empty map makes it 13 bytes long, with 0 to 11
    // unmarked.
    if ((size_t)num >= map.size())
        map.resize((size_t)num + 1, 0);
    map[num] = 1;
}

ChangeAnalysis mdp_analyze_changes(fz_context *ctx, pdf_document *doc, pdf_obj *field,
                                   int64_t signed_length)
{
    ChangeAnalysis result;
    if (!ctx || !doc || signed_length <= 0) {
        result.message = MDP_MESSAGE_REVISION;
        return result;
    }
    try {
        // The result is filled in place, so findings made before a throw are still in it. That is
        // why both handlers clear it again.
        analyze_body(ctx, doc, field, signed_length, result);
    } catch (const EngineError &) {
        end_unverifiable(result);
    } catch (const std::bad_alloc &) {
        end_unverifiable(result);
    }
    return result;
}

void mdp_copy_to_result(const ChangeAnalysis &a, SignatureResult *r)
{
    r->changes_analyzed = a.done ? 1 : 0;
    // An unfinished analysis gives 0 here too, so a reader has to check changes_analyzed before
    // taking 0 as "nothing disallowed".
    r->disallowed_changes = (a.done && !a.all_allowed) ? 1 : 0;
    // Counts allowed changes as well as refused ones.
    r->change_count = (int32_t)a.entries.size();
    r->data_appended = a.data_appended ? 1 : 0;
    r->docmdp_level = (DocMdpLevel)a.docmdp_level;
    int32_t annotations = 0;
    const char *text = "";
    bool found = false;
    for (const ChangeEntry &e : a.entries) {
        if (e.kind == CHANGE_ANNOTATION)
            annotations++;
        /* Under a strict DocMDP level an annotation or a filled form is
         * disallowed too: the text names the first change the level refuses. */
        if (!found && !mdp_change_allowed(e.kind, a.docmdp_level)) {
            text = e.text.c_str();
            found = true;
        }
    }
    r->annotation_changes = annotations;
    // A finished analysis gives the first refused change, or an empty text when there is none; an
    // unfinished one gives the reason. Until this copy, text only points into an entry of a.
    text_copy_capped(r->change_text, sizeof r->change_text, a.done ? text : a.message.c_str());
}

int32_t mdp_docmdp_level(fz_context *ctx, pdf_obj *sig_value)
{
    pdf_obj *refs = pdf_dict_get(ctx, sig_value, PDF_NAME(Reference));
    int n = pdf_array_len(ctx, refs);
    for (int i = 0; i < n; i++) {
        pdf_obj *r = pdf_array_get(ctx, refs, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, r, PDF_NAME(TransformMethod)), PDF_NAME(DocMDP)))
            continue;
        pdf_obj *p = pdf_dict_get(ctx, pdf_dict_get(ctx, r, PDF_NAME(TransformParams)), PDF_NAME(P));
        // Starts outside the valid range, so a P that is absent or no number ends in the fallback
        // below.
        long level = -1;
        if (pdf_is_int(ctx, p))
            level = pdf_to_int(ctx, p);
        else if (pdf_is_real(ctx, p)) {
            double v = pdf_to_real(ctx, p);
            // The result of lround is unspecified for values it cannot represent, so infinities,
            // NaN and huge numbers leave the level at -1. A real 2.0 is taken as 2.
            if (isfinite(v) && fabs(v) < 1e9)
                level = lround(v);
        }
        // The first DocMDP reference decides and later ones are not read. Without a valid level it
        // still counts as certifying and allows form filling, whereas a signature with no such
        // reference gives DOCMDP_NONE.
        if (level >= DOCMDP_NO_CHANGES && level <= DOCMDP_ANNOTATE)
            return (int32_t)level;
        return DOCMDP_FORM_FILL;
    }
    return DOCMDP_NONE;
}

FieldLock mdp_field_lock(fz_context *ctx, pdf_obj *field)
{
    FieldLock lock;
    pdf_obj *dict = pdf_dict_get(ctx, field, PDF_NAME(Lock));
    if (!pdf_is_dict(ctx, dict))
        return lock;
    // An action other than these three words leaves the default in place, yet the field names are
    // still gathered.
    const char *action = name_of(ctx, dict, PDF_NAME(Action));
    if (!strcmp(action, "All"))
        lock.action = LOCK_ALL;
    else if (!strcmp(action, "Include"))
        lock.action = LOCK_INCLUDE;
    else if (!strcmp(action, "Exclude"))
        lock.action = LOCK_EXCLUDE;
    pdf_obj *fields = pdf_dict_get(ctx, dict, PDF_NAME(Fields));
    int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n; i++) {
        pdf_obj *name = pdf_array_get(ctx, fields, i);
        // The engine's text is copied into the list only after the engine call has returned,
        // outside its try frame.
        lock.fields.emplace_back(
            engine_call_or_throw(ctx, [&] { return pdf_to_text_string(ctx, name); }));
    }
    return lock;
}

fz_buffer *mdp_read_file_range(fz_context *ctx, pdf_document *doc, int64_t offset, int64_t length)
{
    if (!doc || !doc->file || offset < 0 || length < 0)
        return nullptr;
    // Both pointers change inside fz_try and are read after it. Without volatile, a longjmp could
    // bring back an old value from a register.
    fz_buffer *volatile buf = nullptr;
    fz_buffer *volatile read = nullptr;
    fz_try(ctx)
    {
        // At least one byte is allocated, so a length of 0 gives an empty buffer and not null,
        // which stands for failure.
        buf = fz_new_buffer(ctx, length > 0 ? (size_t)length : 1);
        fz_seek(ctx, doc->file, offset, SEEK_SET);
        size_t got = fz_read(ctx, doc->file, buf->data, (size_t)length);
        // At the end of the file fewer bytes may arrive than were asked for. That is no error
        // here; callers compare the length themselves.
        buf->len = got;
        read = buf;
        // Ownership has moved to read, so the drop in fz_always finds null on success and frees
        // the buffer only after an error.
        buf = nullptr;
    }
    fz_always(ctx) fz_drop_buffer(ctx, buf);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        return nullptr;
    }
    return read;
}

pdf_document *mdp_open_signed_revision(fz_context *ctx, pdf_document *doc, int64_t length)
{
    if (!doc || length <= 0 || length > doc->file_size)
        return nullptr;
    // Incremental updates are appended, so the first length bytes are the complete file as it was
    // signed and open as a document of their own. They are held in memory for as long as that
    // document is open.
    fz_buffer *buf = mdp_read_file_range(ctx, doc, 0, length);
    if (!buf)
        return nullptr;
    if ((int64_t)buf->len != length) {
        fz_drop_buffer(ctx, buf);
        return nullptr;
    }
    fz_stream *volatile stm = nullptr;
    pdf_document *volatile rev = nullptr;
    fz_try(ctx)
    {
        stm = fz_open_buffer(ctx, buf);
        rev = pdf_open_document_with_stream(ctx, stm);
    }
    fz_always(ctx)
    {
        // The opened document holds its own reference to the stream, and the stream one to the
        // buffer. The local references are therefore dropped on success as well as on failure.
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        return nullptr;
    }
    return rev;
}

int mdp_count_pages(fz_context *ctx, pdf_document *doc)
{
    return engine_call_or(ctx, -1, [&] { return pdf_count_pages(ctx, doc); });
}

// The caller owns the returned object and has to drop it, for which the callers here wrap it in an
// EngineObjPtr.
pdf_obj *mdp_load_object(fz_context *ctx, pdf_document *doc, int num)
{
    return engine_call_or(ctx, static_cast<pdf_obj *>(nullptr),
                          [&] { return pdf_load_object(ctx, doc, num); });
}

fz_buffer *mdp_load_stream(fz_context *ctx, pdf_document *doc, int num)
{
    return engine_call_or(ctx, static_cast<fz_buffer *>(nullptr),
                          [&] { return pdf_load_raw_stream_number(ctx, doc, num); });
}

bool mdp_is_doc_timestamp(fz_context *ctx, pdf_obj *field)
{
    // Only the field's own V is read, not one inherited from a parent.
    pdf_obj *v = pdf_dict_get(ctx, field, PDF_NAME(V));
    if (!pdf_is_dict(ctx, v))
        return false;
    pdf_obj *type = pdf_dict_get(ctx, v, PDF_NAME(Type));
    return pdf_is_name(ctx, type) && !strcmp(pdf_to_name(ctx, type), "DocTimeStamp");
}

// Compares where the two tables place an object, not what it holds. True lets the caller skip the
// object; false only means that the contents have to be compared.
bool mdp_xref_entries_equal(fz_context *ctx, pdf_document *revision, pdf_document *current, int num,
                            int depth)
{
    for (;;) {
        bool in_rev = num > 0 && num < pdf_xref_len(ctx, revision);
        bool in_cur = num > 0 && num < pdf_xref_len(ctx, current);
        if (!in_rev && !in_cur)
            return true;
        pdf_xref_entry *a = in_rev ? xref_entry(ctx, revision, num) : nullptr;
        pdf_xref_entry *b = in_cur ? xref_entry(ctx, current, num) : nullptr;
        // An object known to one table only is unchanged if that entry is unset or free, as it
        // exists in neither document then.
        if (!a || !b) {
            pdf_xref_entry *only = a ? a : b;
            return only == nullptr || only->type == 0 || only->type == 'f';
        }
        // An unset entry and a free one mean the same: there is no object.
        if (a->type == 0 || b->type == 0) {
            pdf_xref_entry *other = a->type == 0 ? b : a;
            return other->type == 0 || other->type == 'f';
        }
        if (a->type != b->type)
            return false;
        // Free entries hold no content, so differences in their ofs and gen do not matter.
        if (a->type == 'f')
            return true;
        if (a->ofs != b->ofs || a->gen != b->gen)
            return false;
        // A direct entry at the same offset settles the matter. A compressed one goes on with its
        // container, at most twice from a depth of 0, so tables whose streams name each other
        // cannot keep the loop running.
        if (a->type != 'o')
            return true;
        /* Same object stream and index: the stream itself must be the same. */
        if (++depth >= 3)
            return false;
        if (a->ofs > INT32_MAX)
            return false;
        num = (int)a->ofs;
    }
}

bool mdp_arrays_differ_only_by_doc_timestamps(fz_context *ctx, pdf_obj *a, pdf_obj *b)
{
    // Tells arrays that differ only by timestamps from arrays that do not differ at all; the
    // latter answer false.
    bool any = false;
    bool only = for_each_unmatched(ctx, a, b, [&](pdf_obj *elem) {
        any = true;
        return mdp_is_doc_timestamp(ctx, elem);
    });
    return only && any;
}

void mdp_mark_reachable(fz_context *ctx, pdf_obj *start, MdpByteMap &map,
                        const std::vector<pdf_obj *> &skip)
{
    // An explicit stack keeps deep nesting off the call stack. The map doubles as the list of
    // visited objects, which ends cycles. Walks into one map therefore add up, but a later walk
    // stops at objects marked earlier, even if its own skip list is shorter.
    std::vector<pdf_obj *> stack;
    if (start)
        stack.push_back(start);
    while (!stack.empty()) {
        pdf_obj *obj = stack.back();
        stack.pop_back();
        if (pdf_is_indirect(ctx, obj)) {
            int num = pdf_to_num(ctx, obj);
            if (num > 0) {
                if (mdp_marked(map, num))
                    continue;
                mdp_mark(map, num);
            }
            obj = resolve(ctx, obj);
        }
        if (pdf_is_dict(ctx, obj)) {
            int n = pdf_dict_len(ctx, obj);
            for (int i = 0; i < n; i++) {
                pdf_obj *key = pdf_dict_get_key(ctx, obj, i);
                bool skipped = false;
                // Skipping a key cuts only this path. The object behind it is still marked when
                // another path leads there.
                for (pdf_obj *s : skip)
                    skipped = skipped || pdf_name_eq(ctx, key, s);
                if (!skipped)
                    stack.push_back(pdf_dict_get_val(ctx, obj, i));
            }
        } else if (pdf_is_array(ctx, obj)) {
            int n = pdf_array_len(ctx, obj);
            for (int i = 0; i < n; i++)
                stack.push_back(pdf_array_get(ctx, obj, i));
        }
    }
}

RevisionInventory mdp_build_inventory(fz_context *ctx, pdf_document *doc)
{
    RevisionInventory inv;
    pdf_obj *trailer = pdf_trailer(ctx, doc);
    pdf_obj *root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
    inv.catalog_num = pdf_to_num(ctx, root);
    inv.info_num = pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Info)));
    inv.metadata_num = pdf_to_num(ctx, pdf_dict_get(ctx, root, PDF_NAME(Metadata)));
    inv.acroform_num = pdf_to_num(ctx, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)));

    /* Page tree: only references are walked, each once. */
    MdpByteMap visited;
    std::vector<pdf_obj *> stack;
    pdf_obj *pages_root = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    if (pdf_is_indirect(ctx, pages_root))
        stack.push_back(pages_root);
    while (!stack.empty()) {
        pdf_obj *ref = stack.back();
        stack.pop_back();
        int num = pdf_to_num(ctx, ref);
        // The visited map ends cycles in a damaged tree and keeps a page that is listed twice from
        // entering page_list twice.
        if (num <= 0 || mdp_marked(visited, num))
            continue;
        mdp_mark(visited, num);
        pdf_obj *node = resolve(ctx, ref);
        pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        // A Kids array is what makes a node an inner one; the Type entry is not consulted.
        if (pdf_is_array(ctx, kids)) {
            mdp_mark(inv.tree_nodes, num);
            // A Kids array stored as an object of its own changes when pages are added or removed,
            // so it is marked as part of the tree too.
            if (pdf_is_indirect(ctx, kids))
                mdp_mark(inv.tree_nodes, pdf_to_num(ctx, kids));
            /* Pushed last to first, so pages come off the stack in order. */
            for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; i--) {
                pdf_obj *kid = pdf_array_get(ctx, kids, i);
                if (pdf_is_indirect(ctx, kid))
                    stack.push_back(kid);
            }
        } else {
            mdp_mark(inv.pages, num);
            inv.page_list.push_back(num);
            pdf_obj *annots = pdf_dict_get(ctx, node, PDF_NAME(Annots));
            if (pdf_is_indirect(ctx, annots))
                mdp_mark(inv.annots_arrays, pdf_to_num(ctx, annots));
        }
    }

    // Parent would lead from one page up to the whole tree and so to all the other pages. Annots
    // would count annotations as page content, and they are sorted by kind further down.
    const std::vector<pdf_obj *> page_skip = {PDF_NAME(Annots), PDF_NAME(Parent), PDF_NAME(B)};
    const std::vector<pdf_obj *> none;
    const std::vector<pdf_obj *> form_skip = {PDF_NAME(P), PDF_NAME(Data)};
    const std::vector<pdf_obj *> annot_skip = {PDF_NAME(P), PDF_NAME(Parent), PDF_NAME(Data)};

    // The walk starts from a new reference and not from the loaded page, because only a reference
    // carries the number that marks the page itself.
    for (int32_t page : inv.page_list) {
        EngineObjPtr ref = engine_own_obj(
            ctx, engine_call_or_throw(ctx, [&] { return pdf_new_indirect(ctx, doc, page, 0); }));
        mdp_mark_reachable(ctx, ref.get(), inv.page_content, page_skip);
    }
    // Pages can inherit Resources from the nodes above them. The page walk skips Parent and does
    // not see those, so they are added from each node here.
    for (size_t num = 0; num < inv.tree_nodes.size(); num++) {
        if (!inv.tree_nodes[num])
            continue;
        EngineObjPtr node = engine_own_obj(ctx, mdp_load_object(ctx, doc, (int)num));
        mdp_mark_reachable(ctx, pdf_dict_get(ctx, node.get(), PDF_NAME(Resources)), inv.page_content,
                           none);
    }
    mdp_mark_reachable(ctx, pdf_dict_gets(ctx, root, "DSS"), inv.dss, none);
    pdf_obj *names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    inv.names_num = pdf_to_num(ctx, names);
    mdp_mark_reachable(ctx, pdf_dict_get(ctx, names, PDF_NAME(AP)), inv.names_ap, none);
    mdp_mark_reachable(ctx, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)), inv.form, form_skip);
    for (int32_t page : inv.page_list) {
        EngineObjPtr page_obj = engine_own_obj(ctx, mdp_load_object(ctx, doc, page));
        pdf_obj *annots = pdf_dict_get(ctx, page_obj.get(), PDF_NAME(Annots));
        int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n; i++) {
            pdf_obj *annot = pdf_array_get(ctx, annots, i);
            bool widget = pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget));
            // A widget belongs to the form even when the AcroForm does not lead to it. One that
            // the walk above has already marked stops at once.
            mdp_mark_reachable(ctx, annot, widget ? inv.form : inv.other_annots, annot_skip);
        }
    }
    // This map answers whether anything refers to an object at all, which
    // is_unreachable_bookkeeping depends on.
    mdp_mark_reachable(ctx, trailer, inv.reachable, {PDF_NAME(Prev), PDF_NAME(XRefStm)});
    /* The structure tree links to annotations, widgets included, and draws
     * nothing of its own. */
    mdp_mark_reachable(ctx, trailer, inv.outside_form,
                       {PDF_NAME(Prev), PDF_NAME(XRefStm), PDF_NAME(AcroForm), PDF_NAME(Annots),
                        PDF_NAME(P), PDF_NAME(Parent), PDF_NAME(StructTreeRoot)});
    // The key is made as an object because skip lists hold objects. It has to live until the last
    // walk that uses it.
    EngineObjPtr extensions = engine_own_obj(
        ctx, engine_call_or_throw(ctx, [&] { return pdf_new_name(ctx, "Extensions"); }));
    mdp_mark_reachable(ctx, pdf_dict_get(ctx, root, extensions.get()), inv.extensions, none);
    // An object marked both here and in extensions is shared with other parts of the document.
    mdp_mark_reachable(ctx, trailer, inv.outside_extensions,
                       {PDF_NAME(Prev), PDF_NAME(XRefStm), extensions.get()});
    return inv;
}

std::vector<std::string> mdp_changed_keys(fz_context *ctx, pdf_obj *a, pdf_obj *b)
{
    // An empty list does not prove the versions equal, since only dictionaries have keys and a
    // changed array gives none. {F 4, T x} against {F 132, T x, V y} gives F and V. With one
    // version null, the keys of the other are listed.
    std::vector<std::string> keys;
    pdf_obj *dicts[2] = {a, b};
    for (pdf_obj *d : dicts) {
        int n = pdf_dict_len(ctx, d);
        for (int i = 0; i < n; i++) {
            pdf_obj *key = pdf_dict_get_key(ctx, d, i);
            if (!pdf_is_name(ctx, key))
                continue;
            std::string name = pdf_to_name(ctx, key);
            if (std::find(keys.begin(), keys.end(), name) != keys.end())
                continue;
            if (objects_differ(ctx, pdf_dict_get(ctx, a, key), pdf_dict_get(ctx, b, key)))
                keys.push_back(name);
        }
    }
    return keys;
}

int32_t mdp_classify_array_change(fz_context *ctx, pdf_obj *a, pdf_obj *b)
{
    return mdp_array_kind(collect_unmatched(ctx, a, b));
}

std::string mdp_field_name(fz_context *ctx, pdf_obj *field)
{
    // The engine allocates the name, so it must go back through fz_free, which needs the context;
    // the deleter captures it. When the name cannot be built the result is an empty string.
    auto free_name = [ctx](char *p) { fz_free(ctx, p); };
    std::unique_ptr<char, decltype(free_name)> name(
        engine_call_or(ctx, static_cast<char *>(nullptr),
                       [&] { return pdf_load_field_name(ctx, field); }),
        free_name);
    return name ? std::string(name.get()) : std::string();
}

ChangeEntry mdp_classify_object(fz_context *ctx, int num, pdf_document *revision,
                                pdf_document *current, const RevisionInventory &old_inv,
                                const RevisionInventory &new_inv, int sig_field_num,
                                int sig_value_num, const FieldLock &lock)
{
    EngineObjPtr oldv = load_version(ctx, revision, num);
    EngineObjPtr newv = load_version(ctx, current, num);
    ChangeFacts facts;
    gather_facts(ctx, num, oldv.get(), newv.get(), old_inv, new_inv, sig_value_num, lock,
                 pdf_version(ctx, revision), &facts);
    // Covers the signed field and the widgets directly below it. The test for a positive number
    // matters because an object without a Parent reads as parent 0, which would otherwise match a
    // field that has no number of its own.
    facts.signed_field_locked =
        (num == sig_field_num ||
         pdf_to_num(ctx, pdf_dict_get(ctx, newv.get(), PDF_NAME(Parent))) == sig_field_num) &&
        sig_field_num > 0 && only_lock_flags_set(ctx, oldv.get(), newv.get(), facts.changed_keys);
    // These comparisons need both versions, so they are left out for added and deleted objects.
    if ((facts.old_roles.form || facts.new_roles.form) && oldv && newv) {
        facts.signed_in_its_revision =
            signed_in_its_revision(ctx, current, num, oldv.get(), newv.get());
        facts.flags_only_gained_lock =
            lock_flags_only_gained(ctx, oldv.get(), newv.get(), facts.changed_keys);
        // Looked at only when the AP entry itself changed. An appearance rewritten under its old
        // number leaves this entry alone and is found as a changed object of its own.
        if (std::find(facts.changed_keys.begin(), facts.changed_keys.end(), "AP") !=
            facts.changed_keys.end())
            facts.shared_appearance_replaced =
                shared_appearance_replaced(ctx, oldv.get(), newv.get(), old_inv, new_inv);
    }
    return mdp_classify_facts(facts);
}
