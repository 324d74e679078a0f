#include "worker/sig_validation/change_analysis.h"

#include "worker/engine_call.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "common/text.h"

/* Engine errors: the functions that load, read or open something catch their
 * errors where they occur and answer null or false. Everything else runs
 * under the one error frame of mdp_analyze_changes; the few engine calls that
 * raise on malformed data (inherited lookups over a cycle of parents) are
 * wrapped so that the error comes back as a result, never as a jump through
 * frames that hold C++ objects. */

namespace {

const char *name_of(fz_context *ctx, pdf_obj *obj, pdf_obj *key)
{
    pdf_obj *v = pdf_dict_get(ctx, obj, key);
    return pdf_is_name(ctx, v) ? pdf_to_name(ctx, v) : "";
}

bool xref_in_use(fz_context *ctx, pdf_document *doc, int num)
{
    if (num <= 0 || num >= pdf_xref_len(ctx, doc))
        return false;
    pdf_xref_entry *e = pdf_get_xref_entry_no_null(ctx, doc, num);
    return e && (e->type == 'n' || e->type == 'o');
}

/* The field type with inheritance; false when the engine raised an error. */
bool inherited_field_type(fz_context *ctx, pdf_obj *field, std::string *out)
{
    const char *volatile type = NULL;
    fz_try(ctx)
    {
        pdf_obj *ft = pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT));
        type = pdf_is_name(ctx, ft) ? pdf_to_name(ctx, ft) : "";
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        return false;
    }
    out->assign(type);
    return true;
}

bool is_stream_number(fz_context *ctx, pdf_document *doc, int num)
{
    volatile int is = 0;
    fz_try(ctx)
        is = pdf_obj_num_is_stream(ctx, doc, num);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        is = 0;
    }
    return is != 0;
}

bool buffers_equal(fz_context *ctx, fz_buffer *a, fz_buffer *b)
{
    unsigned char *da = NULL, *db = NULL;
    size_t la = fz_buffer_storage(ctx, a, &da);
    size_t lb = fz_buffer_storage(ctx, b, &db);
    return la == lb && (la == 0 || memcmp(da, db, la) == 0);
}

/* Calls visit(elem) for every element of a with no equal element in b, then
 * of b against a; stops and answers false as soon as visit does. */
template <typename Visit>
bool for_each_unmatched(fz_context *ctx, pdf_obj *a, pdf_obj *b, Visit visit)
{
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
                matched = pdf_objcmp(ctx, elem, pdf_array_get(ctx, other, k)) == 0;
            if (!matched && !visit(elem))
                return false;
        }
    }
    return true;
}

/* Unmatched elements of a against b, then of b against a. */
bool collect_unmatched(fz_context *ctx, pdf_obj *a, pdf_obj *b, std::vector<UnmatchedElement> *out)
{
    return for_each_unmatched(ctx, a, b, [&](pdf_obj *elem) {
        UnmatchedElement u;
        u.doc_timestamp = mdp_is_doc_timestamp(ctx, elem);
        u.widget = pdf_name_eq(ctx, pdf_dict_get(ctx, elem, PDF_NAME(Subtype)), PDF_NAME(Widget));
        std::string ft;
        if (!inherited_field_type(ctx, elem, &ft))
            return false;
        u.signature_field = ft == "Sig";
        out->push_back(u);
        return true;
    });
}

RoleMarks roles_of(const RevisionInventory &inv, int num)
{
    RoleMarks r;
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
    return r;
}

/* Gathers the facts of one changed object from its two versions (either may
 * be null). False when an engine error leaves them incomplete. */
bool gather_facts(fz_context *ctx, int num, pdf_obj *oldv, pdf_obj *newv,
                  const RevisionInventory &old_inv, const RevisionInventory &new_inv,
                  int sig_value_num, const FieldLock &lock, ChangeFacts *f)
{
    f->object = num;
    f->has_old = oldv != NULL;
    f->has_new = newv != NULL;
    f->is_signature_value = sig_value_num > 0 && num == sig_value_num;
    f->old_roles = roles_of(old_inv, num);
    f->new_roles = roles_of(new_inv, num);
    f->lock = &lock;
    pdf_obj *obj = newv ? newv : oldv;
    if (pdf_is_dict(ctx, obj)) {
        f->type = name_of(ctx, obj, PDF_NAME(Type));
        f->subtype = name_of(ctx, obj, PDF_NAME(Subtype));
    }
    f->changed_keys = mdp_changed_keys(ctx, oldv, newv);

    const RoleMarks &o = f->old_roles, &n = f->new_roles;
    if (o.catalog || n.catalog)
        f->names_changed_keys = mdp_changed_keys(ctx, pdf_dict_get(ctx, oldv, PDF_NAME(Names)),
                                                 pdf_dict_get(ctx, newv, PDF_NAME(Names)));
    if ((o.pages || n.pages) && oldv && newv) {
        f->page_annots_kind = mdp_classify_array_change(ctx, pdf_dict_get(ctx, oldv, PDF_NAME(Annots)),
                                                        pdf_dict_get(ctx, newv, PDF_NAME(Annots)));
        if (f->page_annots_kind < 0)
            return false;
    }
    if (o.annots_arrays || n.annots_arrays) {
        f->array_kind = mdp_classify_array_change(ctx, oldv, newv);
        if (f->array_kind < 0)
            return false;
    }
    if ((o.acroform || n.acroform) && oldv && newv)
        f->fields_only_doc_timestamps = mdp_arrays_differ_only_by_doc_timestamps(
            ctx, pdf_dict_get(ctx, oldv, PDF_NAME(Fields)), pdf_dict_get(ctx, newv, PDF_NAME(Fields)));
    if (o.form || n.form) {
        if (!inherited_field_type(ctx, obj, &f->field_type))
            return false;
        f->field_name = mdp_field_name(ctx, obj);
        f->own_value_doc_timestamp = mdp_is_doc_timestamp(ctx, obj);
    }
    return true;
}

/* A loaded version that is the null object (a free entry) counts as missing. */
pdf_obj *load_version(fz_context *ctx, pdf_document *doc, int num)
{
    if (num <= 0 || num >= pdf_xref_len(ctx, doc))
        return NULL;
    pdf_obj *obj = mdp_load_object(ctx, doc, num);
    if (obj && pdf_is_null(ctx, obj)) {
        pdf_drop_obj(ctx, obj);
        return NULL;
    }
    return obj;
}

/* Whether object num, in use in both documents, has the same content. */
bool same_content(fz_context *ctx, pdf_document *rev, pdf_document *cur, int num)
{
    pdf_obj *a = mdp_load_object(ctx, rev, num);
    pdf_obj *b = mdp_load_object(ctx, cur, num);
    bool same = a && b && pdf_objcmp(ctx, a, b) == 0;
    pdf_drop_obj(ctx, a);
    pdf_drop_obj(ctx, b);
    if (!same)
        return false;
    bool sa = is_stream_number(ctx, rev, num);
    bool sb = is_stream_number(ctx, cur, num);
    if (sa != sb)
        return false;
    if (!sa)
        return true;
    fz_buffer *ba = mdp_load_stream(ctx, rev, num);
    fz_buffer *bb = mdp_load_stream(ctx, cur, num);
    same = ba && bb && buffers_equal(ctx, ba, bb);
    fz_drop_buffer(ctx, ba);
    fz_drop_buffer(ctx, bb);
    return same;
}

/* An object in use now that nothing references: object and cross-reference
 * streams are bookkeeping of the file, not content. */
bool is_unreachable_bookkeeping(fz_context *ctx, pdf_document *cur, int num,
                                const RevisionInventory &old_inv, const RevisionInventory &new_inv)
{
    if (mdp_marked(old_inv.reachable, num) || mdp_marked(new_inv.reachable, num))
        return false;
    pdf_obj *obj = mdp_load_object(ctx, cur, num);
    pdf_obj *type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    bool skip = pdf_name_eq(ctx, type, PDF_NAME(ObjStm)) || pdf_name_eq(ctx, type, PDF_NAME(XRef));
    pdf_drop_obj(ctx, obj);
    return skip;
}

bool tail_is_white(fz_context *ctx, pdf_document *doc, int64_t offset, int64_t length)
{
    fz_buffer *buf = mdp_read_file_range(ctx, doc, offset, length);
    if (!buf)
        return false;
    unsigned char *data = NULL;
    size_t len = fz_buffer_storage(ctx, buf, &data);
    bool white = (int64_t)len == length;
    for (size_t i = 0; white && i < len; i++)
        white = data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n';
    fz_drop_buffer(ctx, buf);
    return white;
}

bool was_repaired(fz_context *ctx, pdf_document *doc)
{
    volatile int repaired = 0;
    fz_try(ctx)
        repaired = pdf_was_repaired(ctx, doc);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        repaired = 1;
    }
    return repaired != 0;
}

/* State of one analysis; it lives outside the engine error frame. */
struct MdpRun {
    ChangeAnalysis *out = nullptr;
    pdf_document *revision = nullptr;
    RevisionInventory old_inv;
    RevisionInventory new_inv;
    FieldLock lock;
    int sig_value_num = 0;
    bool failed = false; /* an object could not be judged */
};

void analyze_body(fz_context *ctx, pdf_document *doc, pdf_obj *field, int64_t signed_length,
                  MdpRun *run)
{
    ChangeAnalysis &out = *run->out;
    pdf_obj *sig_value = pdf_dict_get(ctx, field, PDF_NAME(V));
    out.docmdp_level = mdp_docmdp_level(ctx, sig_value);

    int64_t file_size = doc->file_size;
    int64_t tail = file_size - signed_length;
    if (tail <= 0) {
        out.done = true;
        return;
    }
    if (tail <= MDP_TAIL_LIMIT && tail_is_white(ctx, doc, signed_length, tail)) {
        out.done = true;
        return;
    }
    out.data_appended = true;

    if (was_repaired(ctx, doc)) {
        out.message = MDP_MESSAGE_REPAIRED;
        return;
    }
    run->revision = mdp_open_signed_revision(ctx, doc, signed_length);
    if (!run->revision || was_repaired(ctx, run->revision) || mdp_count_pages(ctx, run->revision) < 0) {
        out.message = MDP_MESSAGE_REVISION;
        return;
    }
    pdf_document *rev = run->revision;
    run->old_inv = mdp_build_inventory(ctx, rev);
    run->new_inv = mdp_build_inventory(ctx, doc);

    if (run->old_inv.catalog_num != run->new_inv.catalog_num) {
        ChangeEntry e;
        e.object = run->new_inv.catalog_num;
        e.kind = CHANGE_NOT_ALLOWED;
        e.text = "il catalogo del documento e' stato sostituito";
        out.entries.push_back(e);
    }
    run->lock = mdp_field_lock(ctx, field);
    run->sig_value_num = pdf_to_num(ctx, sig_value);

    int n = std::max(pdf_xref_len(ctx, rev), pdf_xref_len(ctx, doc));
    for (int j = 1; j < n; j++) {
        if (mdp_xref_entries_equal(ctx, rev, doc, j))
            continue;
        if (xref_in_use(ctx, doc, j)) {
            if (xref_in_use(ctx, rev, j) && same_content(ctx, rev, doc, j))
                continue;
            if (is_unreachable_bookkeeping(ctx, doc, j, run->old_inv, run->new_inv))
                continue;
        }
        ChangeEntry e;
        if (!mdp_classify_object(ctx, j, rev, doc, run->old_inv, run->new_inv, run->sig_value_num,
                                 run->lock, &e)) {
            run->failed = true;
            return;
        }
        out.entries.push_back(std::move(e));
    }
    pdf_drop_document(ctx, run->revision);
    run->revision = nullptr;
    out.done = true;
    for (const ChangeEntry &e : out.entries) {
        if (!mdp_change_allowed(e.kind, out.docmdp_level)) {
            out.all_allowed = false;
            break;
        }
    }
}

} // namespace

bool mdp_marked(const MdpByteMap &map, int num)
{
    return num >= 0 && (size_t)num < map.size() && map[num] != 0;
}

void mdp_mark(MdpByteMap &map, int num)
{
    if (num < 0)
        return;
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
    MdpRun run;
    run.out = &result;
    MdpRun *volatile runp = &run;
    volatile bool raised = false;
    fz_try(ctx)
        analyze_body(ctx, doc, field, signed_length, runp);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        raised = true;
    }
    if (run.revision)
        pdf_drop_document(ctx, run.revision);
    run.revision = nullptr;
    if (raised || run.failed) {
        /* A file the engine cannot read through leaves this signature's
         * changes unverifiable; what was found so far does not count. */
        result.done = false;
        result.entries.clear();
        result.all_allowed = true;
        result.message = MDP_MESSAGE_REVISION;
    }
    return result;
}

void mdp_copy_to_result(const ChangeAnalysis &a, SignatureResult *r)
{
    r->changes_analyzed = a.done ? 1 : 0;
    r->disallowed_changes = (a.done && !a.all_allowed) ? 1 : 0;
    r->change_count = (int32_t)a.entries.size();
    r->data_appended = a.data_appended ? 1 : 0;
    r->docmdp_level = (DocMdpLevel)a.docmdp_level;
    int32_t annotations = 0;
    const char *text = "";
    bool found = false;
    for (const ChangeEntry &e : a.entries) {
        if (e.kind == CHANGE_ANNOTATION)
            annotations++;
        if (!found && e.kind == CHANGE_NOT_ALLOWED) {
            text = e.text.c_str();
            found = true;
        }
    }
    r->annotation_changes = annotations;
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
        long level = -1;
        if (pdf_is_int(ctx, p))
            level = pdf_to_int(ctx, p);
        else if (pdf_is_real(ctx, p)) {
            double v = pdf_to_real(ctx, p);
            if (isfinite(v) && fabs(v) < 1e9)
                level = lround(v);
        }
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
    const char *action = name_of(ctx, dict, PDF_NAME(Action));
    if (!strcmp(action, "All"))
        lock.action = LOCK_ALL;
    else if (!strcmp(action, "Include"))
        lock.action = LOCK_INCLUDE;
    else if (!strcmp(action, "Exclude"))
        lock.action = LOCK_EXCLUDE;
    pdf_obj *fields = pdf_dict_get(ctx, dict, PDF_NAME(Fields));
    int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n; i++)
        lock.fields.emplace_back(pdf_to_text_string(ctx, pdf_array_get(ctx, fields, i)));
    return lock;
}

fz_buffer *mdp_read_file_range(fz_context *ctx, pdf_document *doc, int64_t offset, int64_t length)
{
    if (!doc || !doc->file || offset < 0 || length < 0)
        return nullptr;
    fz_buffer *volatile buf = nullptr;
    fz_buffer *volatile read = nullptr;
    fz_try(ctx)
    {
        buf = fz_new_buffer(ctx, length > 0 ? (size_t)length : 1);
        fz_seek(ctx, doc->file, offset, SEEK_SET);
        size_t got = fz_read(ctx, doc->file, buf->data, (size_t)length);
        buf->len = got;
        read = buf;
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
        return NULL;
    fz_buffer *buf = mdp_read_file_range(ctx, doc, 0, length);
    if (!buf)
        return NULL;
    if ((int64_t)buf->len != length) {
        fz_drop_buffer(ctx, buf);
        return NULL;
    }
    fz_stream *volatile stm = NULL;
    pdf_document *volatile rev = NULL;
    fz_try(ctx)
    {
        stm = fz_open_buffer(ctx, buf);
        rev = pdf_open_document_with_stream(ctx, stm);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        return NULL;
    }
    return rev;
}

int mdp_count_pages(fz_context *ctx, pdf_document *doc)
{
    return engine_call_or(ctx, -1, [&] { return pdf_count_pages(ctx, doc); });
}

pdf_obj *mdp_load_object(fz_context *ctx, pdf_document *doc, int num)
{
    return engine_call_or(ctx, static_cast<pdf_obj *>(NULL),
                          [&] { return pdf_load_object(ctx, doc, num); });
}

fz_buffer *mdp_load_stream(fz_context *ctx, pdf_document *doc, int num)
{
    return engine_call_or(ctx, static_cast<fz_buffer *>(NULL),
                          [&] { return pdf_load_raw_stream_number(ctx, doc, num); });
}

bool mdp_is_doc_timestamp(fz_context *ctx, pdf_obj *field)
{
    pdf_obj *v = pdf_dict_get(ctx, field, PDF_NAME(V));
    if (!pdf_is_dict(ctx, v))
        return false;
    pdf_obj *type = pdf_dict_get(ctx, v, PDF_NAME(Type));
    return pdf_is_name(ctx, type) && !strcmp(pdf_to_name(ctx, type), "DocTimeStamp");
}

bool mdp_xref_entries_equal(fz_context *ctx, pdf_document *revision, pdf_document *current, int num,
                            int depth)
{
    for (;;) {
        bool in_rev = num > 0 && num < pdf_xref_len(ctx, revision);
        bool in_cur = num > 0 && num < pdf_xref_len(ctx, current);
        if (!in_rev && !in_cur)
            return true;
        pdf_xref_entry *a = in_rev ? pdf_get_xref_entry_no_null(ctx, revision, num) : NULL;
        pdf_xref_entry *b = in_cur ? pdf_get_xref_entry_no_null(ctx, current, num) : NULL;
        if (!a || !b) {
            pdf_xref_entry *only = a ? a : b;
            return only == NULL || only->type == 0 || only->type == 'f';
        }
        if (a->type == 0 || b->type == 0) {
            pdf_xref_entry *other = a->type == 0 ? b : a;
            return other->type == 0 || other->type == 'f';
        }
        if (a->type != b->type)
            return false;
        if (a->type == 'f')
            return true;
        if (a->ofs != b->ofs || a->gen != b->gen)
            return false;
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
            obj = pdf_resolve_indirect(ctx, obj);
        }
        if (pdf_is_dict(ctx, obj)) {
            int n = pdf_dict_len(ctx, obj);
            for (int i = 0; i < n; i++) {
                pdf_obj *key = pdf_dict_get_key(ctx, obj, i);
                bool skipped = false;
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
        if (num <= 0 || mdp_marked(visited, num))
            continue;
        mdp_mark(visited, num);
        pdf_obj *node = pdf_resolve_indirect(ctx, ref);
        pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        if (pdf_is_array(ctx, kids)) {
            mdp_mark(inv.tree_nodes, num);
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

    const std::vector<pdf_obj *> page_skip = {PDF_NAME(Annots), PDF_NAME(Parent), PDF_NAME(B)};
    const std::vector<pdf_obj *> none;
    const std::vector<pdf_obj *> form_skip = {PDF_NAME(P), PDF_NAME(Data)};
    const std::vector<pdf_obj *> annot_skip = {PDF_NAME(P), PDF_NAME(Parent), PDF_NAME(Data)};

    for (int32_t page : inv.page_list) {
        pdf_obj *ref = pdf_new_indirect(ctx, doc, page, 0);
        mdp_mark_reachable(ctx, ref, inv.page_content, page_skip);
        pdf_drop_obj(ctx, ref);
    }
    for (size_t num = 0; num < inv.tree_nodes.size(); num++) {
        if (!inv.tree_nodes[num])
            continue;
        pdf_obj *node = mdp_load_object(ctx, doc, (int)num);
        mdp_mark_reachable(ctx, pdf_dict_get(ctx, node, PDF_NAME(Resources)), inv.page_content, none);
        pdf_drop_obj(ctx, node);
    }
    mdp_mark_reachable(ctx, pdf_dict_gets(ctx, root, "DSS"), inv.dss, none);
    pdf_obj *names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    inv.names_num = pdf_to_num(ctx, names);
    mdp_mark_reachable(ctx, pdf_dict_get(ctx, names, PDF_NAME(AP)), inv.names_ap, none);
    mdp_mark_reachable(ctx, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)), inv.form, form_skip);
    for (int32_t page : inv.page_list) {
        pdf_obj *page_obj = mdp_load_object(ctx, doc, page);
        pdf_obj *annots = pdf_dict_get(ctx, page_obj, PDF_NAME(Annots));
        int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n; i++) {
            pdf_obj *annot = pdf_array_get(ctx, annots, i);
            bool widget = pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget));
            mdp_mark_reachable(ctx, annot, widget ? inv.form : inv.other_annots, annot_skip);
        }
        pdf_drop_obj(ctx, page_obj);
    }
    mdp_mark_reachable(ctx, trailer, inv.reachable, {PDF_NAME(Prev), PDF_NAME(XRefStm)});
    return inv;
}

std::vector<std::string> mdp_changed_keys(fz_context *ctx, pdf_obj *a, pdf_obj *b)
{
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
            if (pdf_objcmp(ctx, pdf_dict_get(ctx, a, key), pdf_dict_get(ctx, b, key)) != 0)
                keys.push_back(name);
        }
    }
    return keys;
}

int32_t mdp_classify_array_change(fz_context *ctx, pdf_obj *a, pdf_obj *b)
{
    std::vector<UnmatchedElement> unmatched;
    if (!collect_unmatched(ctx, a, b, &unmatched))
        return -1;
    return mdp_array_kind(unmatched);
}

std::string mdp_field_name(fz_context *ctx, pdf_obj *field)
{
    char *volatile name = NULL;
    fz_try(ctx)
        name = pdf_load_field_name(ctx, field);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        name = NULL;
    }
    std::string out = name ? name : "";
    fz_free(ctx, name);
    return out;
}

bool mdp_classify_object(fz_context *ctx, int num, pdf_document *revision, pdf_document *current,
                         const RevisionInventory &old_inv, const RevisionInventory &new_inv,
                         int sig_value_num, const FieldLock &lock, ChangeEntry *entry)
{
    pdf_obj *oldv = load_version(ctx, revision, num);
    pdf_obj *newv = load_version(ctx, current, num);
    ChangeFacts facts;
    bool ok = gather_facts(ctx, num, oldv, newv, old_inv, new_inv, sig_value_num, lock, &facts);
    pdf_drop_obj(ctx, oldv);
    pdf_drop_obj(ctx, newv);
    if (!ok)
        return false;
    *entry = mdp_classify_facts(facts);
    return true;
}
