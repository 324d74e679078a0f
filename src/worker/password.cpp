/* SET_PASSWORD: a copy of a PDF protected with a new password, or without
 * one, written to a file the user chose; and the rule that keeps a
 * restricted PDF's protection for those who hold its owner password. */
#include <string.h>

#include "common/file_identity.h"
#include "common/file_write.h"
#include "common/password_prep.h"
#include "common/text.h"
#include "worker/engine_call.h"
#include "worker/worker_private.h"

namespace {

/* Bits of the engine's authentication result. */
constexpr int AUTH_OWNER = 4;

/* The permissions a PDF may withhold. The accessibility bit is left out: a
 * reader grants it whatever the file says. */
constexpr int ALL_PERMISSIONS = PDF_PERM_PRINT | PDF_PERM_MODIFY | PDF_PERM_COPY |
                                PDF_PERM_ANNOTATE | PDF_PERM_FORM | PDF_PERM_ASSEMBLE |
                                PDF_PERM_PRINT_HQ;

/* Whether password gives owner rights to the PDF at path. It is tried on an
 * instance of its own: a refused password leaves the engine's keys of the
 * document it was tried on unusable. */
bool owner_password_matches(const char *path, const char *password)
{
    if (!password || !*password)
        return false;
    fz_context *ctx = worker_ctx();
    char *prepared = nullptr;
    pwprep_prepare(password, &prepared);
    pdf_document *volatile check = nullptr;
    volatile int rights = 0;
    fz_try(ctx)
    {
        check = pdf_open_document(ctx, path);
        rights = worker_authenticate(ctx, &check->super, password, prepared);
    }
    fz_always(ctx) pdf_drop_document(ctx, check);
    fz_catch(ctx) fz_report_error(ctx);
    text_secret_free(prepared);
    return (rights & AUTH_OWNER) != 0;
}

} // namespace

void worker_handle_check_owner_password(const WorkerRequest *request, fz_document *)
{
    const WorkerDoc *entry = worker_doc_entry(request->doc_id);
    WorkerResult *r = worker_result_new(WORKER_RESULT_OWNER_PASSWORD, request->doc_id);
    r->owner_matched = entry && owner_password_matches(entry->path, request->password);
    worker_post_result(r);
}

namespace {

/* The write options of a copy: AES-256 with the new password (prepared) as
 * both owner and user password, every permission granted; or, without a
 * password, no encryption. */
void protection_options(pdf_write_options *opts, const char *new_password)
{
    *opts = pdf_default_write_options;
    if (!new_password || !*new_password) {
        opts->do_encrypt = PDF_ENCRYPT_NONE;
        return;
    }
    opts->do_encrypt = PDF_ENCRYPT_AES_256;
    opts->permissions = -1;
    g_strlcpy(opts->opwd_utf8, new_password, sizeof opts->opwd_utf8);
    g_strlcpy(opts->upwd_utf8, new_password, sizeof opts->upwd_utf8);
}

/* The trailer entries a write with new protection changes in the document
 * itself: the engine puts the new /Encrypt dictionary (or takes the old one
 * away) and a new /ID into the open document's trailer. Kept here and put
 * back after the write, so that later writes of the open document (in place
 * or to other copies) keep its own protection. */
struct TrailerKeys {
    pdf_obj *encrypt;
    pdf_obj *id;
};

TrailerKeys trailer_keys_take(fz_context *ctx, pdf_document *pdf)
{
    TrailerKeys keys = {};
    fz_try(ctx)
    {
        pdf_obj *trailer = pdf_trailer(ctx, pdf);
        keys.encrypt = pdf_keep_obj(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)));
        /* The engine writes a new second half into the array itself. */
        keys.id = pdf_deep_copy_obj(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(ID)));
    }
    fz_catch(ctx) fz_report_error(ctx);
    return keys;
}

void trailer_keys_restore(fz_context *ctx, pdf_document *pdf, TrailerKeys *keys)
{
    fz_try(ctx)
    {
        pdf_obj *trailer = pdf_trailer(ctx, pdf);
        if (keys->encrypt)
            pdf_dict_put(ctx, trailer, PDF_NAME(Encrypt), keys->encrypt);
        else
            pdf_dict_del(ctx, trailer, PDF_NAME(Encrypt));
        if (keys->id)
            pdf_dict_put(ctx, trailer, PDF_NAME(ID), keys->id);
        else
            pdf_dict_del(ctx, trailer, PDF_NAME(ID));
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, keys->encrypt);
        pdf_drop_obj(ctx, keys->id);
    }
    fz_catch(ctx) fz_report_error(ctx);
}

/* Writes the copy into the open file fd (at path), leaving the open
 * document as it was; why it failed (owned, naming target, the file the user
 * knows), else null. */
char *write_copy(pdf_document *pdf, int fd, const char *path, const char *target,
                 const pdf_write_options *opts)
{
    fz_context *ctx = worker_ctx();
    TrailerKeys keys = trailer_keys_take(ctx, pdf);
    g_autofree char *failure = worker_write_pdf(ctx, pdf, fd, path, opts);
    trailer_keys_restore(ctx, pdf, &keys);
    return failure ? worker_write_failure(target, failure, path) : nullptr;
}

/* The copy goes to the document's own file through a replacement, so that
 * the engine never reads a file that changes under it; the document is
 * opened again from the new file. */
void write_over_own_file(const WorkerRequest *request, fz_document *doc, pdf_document *pdf,
                         const char *path, const pdf_write_options *opts, WorkerResult *r)
{
    WorkerRewrite rw;
    if (!worker_rewrite_begin(request->doc_id, path, &rw, r))
        return;
    r->error = write_copy(pdf, rw.temp.fd, rw.temp.path, rw.file, opts);
    if (r->error) {
        r->offer_save_as = 1;
        worker_rewrite_abandon(&rw, nullptr, r);
    } else {
        worker_rewrite_commit(&rw, doc, pdf, r);
    }
}

} // namespace

bool worker_doc_prepares_passwords(fz_context *ctx, fz_document *doc)
{
    /* Revision 5 is the draft of AES-256 that revision 6 replaced; both take
     * UTF-8 passwords. */
    constexpr int FIRST_UTF8_REVISION = 5;
    pdf_document *pdf = pdf_specifics(ctx, doc);
    return pdf && pdf_crypt_revision(ctx, pdf->crypt) >= FIRST_UTF8_REVISION;
}

int worker_authenticate(fz_context *ctx, fz_document *doc, const char *typed,
                        const char *prepared)
{
    if (!worker_doc_prepares_passwords(ctx, doc))
        return fz_authenticate_password(ctx, doc, typed);
    int rights = prepared ? fz_authenticate_password(ctx, doc, prepared) : 0;
    /* A later success leaves the engine's keys as that password gives them. */
    if (!rights && (!prepared || strncmp(prepared, typed, PWPREP_MAX_BYTES) != 0))
        rights = fz_authenticate_password(ctx, doc, typed);
    return rights;
}

int32_t worker_doc_restricted(fz_context *ctx, fz_document *doc, int rights)
{
    pdf_document *pdf = pdf_specifics(ctx, doc);
    if (!pdf || (rights & AUTH_OWNER))
        return 0;
    return (pdf_document_permissions(ctx, pdf) & ALL_PERMISSIONS) != ALL_PERMISSIONS;
}

void worker_password_result_fill(WorkerResult *result, const WorkerRequest *request)
{
    result->removed = !request->new_password || !*request->new_password;
    g_free(result->target_path);
    result->target_path = g_strdup(request->target_path);
}

void worker_handle_set_password(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *r = worker_result_new(WORKER_RESULT_PASSWORD, request->doc_id);
    worker_password_result_fill(r, request);

    const WorkerDoc *entry = worker_doc_entry(request->doc_id);
    pdf_document *pdf = doc ? pdf_specifics(ctx, doc) : nullptr;
    const char *target = request->target_path;
    char *prepared = nullptr; /* the new password as the copy takes it */
    PasswordPrep prep =
        r->removed ? PasswordPrep::OK : pwprep_prepare(request->new_password, &prepared);
    if (!entry || !doc) {
        r->error = g_strdup(_("document no longer open"));
    } else if (!pdf) {
        r->error = g_strdup(_("this format does not support password protection"));
    } else if (entry->restricted && !owner_password_matches(entry->path, request->password)) {
        r->error = g_strdup(
            _("the owner password is needed to change or remove this document's protection"));
    } else if (!target || !*target) {
        r->error = g_strdup(_("no file was chosen for the copy"));
    } else if (prep != PasswordPrep::OK) {
        r->error = g_strdup(_(pwprep_refusal_text(prep)));
    } else {
        pdf_write_options opts;
        protection_options(&opts, prepared);
        if (file_same(target, entry->path)) {
            g_autofree char *path = g_strdup(entry->path); /* the entry goes with the reopen */
            write_over_own_file(request, doc, pdf, path, &opts, r);
        } else if (worker_own_file_readable(request->doc_id, r)) {
            r->error = worker_write_beside(target, entry->path,
                                           [&](int fd, const char *temp, const char *to) {
                                               return write_copy(pdf, fd, temp, to, &opts);
                                           });
        }
        /* Passwords stay in memory no longer than needed. */
        explicit_bzero(opts.opwd_utf8, sizeof opts.opwd_utf8);
        explicit_bzero(opts.upwd_utf8, sizeof opts.upwd_utf8);
    }
    text_secret_free(prepared);
    worker_post_result(r);
}
