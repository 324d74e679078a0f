/*
 * Sets up and judges writes to a document's own file: a folder whose disk can fill up or turn
 * read-only, a test PDF, queued worker requests, and checks run in other processes. Scratch learns
 * in its constructor whether a tmpfs could be mounted, and its later methods branch on that:
 * without one, fill_leaving only records the room, and impose_limit turns it into a file size
 * limit that holds until lift_limit. push_write fills a request from a Write value; for source
 * edits it reads the catalog of the file at path, so the document has to be there first.
 */
#include "worker/own_file_writes.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <string.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "fixtures_optimize.h"
#include "fixtures_sig_changes.h"

Scratch::Scratch(const std::string &name) : dir_(fixture_path("scratch-" + name))
{
    fixture_remove_tree(dir_);
    g_mkdir_with_parents(dir_.c_str(), 0755);
    mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16m,mode=0755") == 0;
}

Scratch::~Scratch()
{
    // The file size limit belongs to the whole process and would outlive this object, so it is
    // lifted here too.
    lift_limit();
    if (mounted_)
        umount2(dir_.c_str(), MNT_DETACH);
    chmod(dir_.c_str(), 0755);
}

void Scratch::fill_leaving(int64_t free)
{
    if (!mounted_) {
        limit_ = free;
        return;
    }
    std::string filler = path("filler");
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    static const char block[64 * 1024] = {};
    int64_t written = 0;
    for (ssize_t n; (n = write(fd, block, sizeof block)) > 0;)
        written += n;
    while (write(fd, block, 4096) > 0)
        written += 4096;
    // The full disk gets its room back from the filler's end: 16000000 bytes written and 8192
    // wanted cut it to 15991808.
    ASSERT_EQ(ftruncate(fd, written > free ? written - free : 0), 0);
    close(fd);
}

void Scratch::make_read_only()
{
    if (mounted_) {
        ASSERT_EQ(mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << g_strerror(errno);
        return;
    }
    if (GDir *d = g_dir_open(dir_.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(d))
            chmod(path(name).c_str(), 0444);
        g_dir_close(d);
    }
    // The folder's mode stops files being created, renamed or removed in it, the files' own modes
    // stop writes into them; root is bound by neither.
    chmod(dir_.c_str(), 0555);
}

void Scratch::impose_limit(int64_t largest)
{
    if (limit_ < 0)
        return;
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write fails
    // with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit lim = saved_;
    // Only the soft limit changes, so lift_limit may raise it again without privileges. With
    // largest 20000 and limit_ 4096 no file can grow beyond 24096 bytes.
    lim.rlim_cur = (rlim_t)(largest + limit_);
    setrlimit(RLIMIT_FSIZE, &lim);
    limited_ = true;
}

void Scratch::lift_limit()
{
    if (limited_)
        setrlimit(RLIMIT_FSIZE, &saved_);
    limited_ = false;
}

namespace {

/* The objects of a source edit: the catalog with one key more. */
SourceEdit catalog_edit(const std::string &path)
{
    SourceEdit edit = {};
    SourceEdit *out = &edit;
    fixture_with_engine("reading " + path, [&path, out](fz_context *ctx) {
        pdf_document *doc = pdf_open_document(ctx, path.c_str());
        pdf_obj *copy = nullptr;
        fz_try(ctx)
        {
            pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            // The number comes from the reference, the text from the dictionary behind it; the
            // copy takes the new key, so the opened document is not changed.
            out->objnum = pdf_to_num(ctx, root);
            copy = pdf_deep_copy_obj(ctx, pdf_resolve_indirect(ctx, root));
            pdf_dict_put_text_string(ctx, copy, PDF_NAME(Lang), "it");
            size_t len = 0;
            char *text = pdf_sprint_obj(ctx, nullptr, 0, &len, copy, 0, 1);
            out->text = g_strndup(text, len);
            fz_free(ctx, text);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, copy);
            pdf_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return edit;
}

} // namespace

// Strings and arrays are allocated with GLib and left to the request. source and repaired_rewrite
// fill the same request; whether the file needs repair depends on the document found at path.
void push_write(WorkerHarness &worker, Write write, const std::string &path,
                const std::string &copy)
{
    switch (write) {
    case Write::source:
    case Write::repaired_rewrite: {
        WorkerRequest *r = worker.push(SAVE_SOURCE, 1);
        r->path = g_strdup(path.c_str());
        r->allow_rewrite = 1;
        r->source_edit_count = 1;
        r->source_edits = g_new0(SourceEdit, 1);
        r->source_edits[0] = catalog_edit(path);
        break;
    }
    case Write::annotation:
    case Write::annotation_copy:
    case Write::watermark: {
        WorkerRequest *r = worker.push(SAVE_ANNOTATIONS, 1);
        r->save_as = write == Write::annotation_copy;
        r->path = g_strdup(r->save_as ? copy.c_str() : path.c_str());
        r->allow_rewrite = 1;
        if (write == Write::watermark) {
            r->watermark = g_new0(WatermarkSpec, 1);
            r->watermark->text = g_strdup("DRAFT");
            r->watermark->size = 40;
            r->watermark->opacity = 0.5;
            g_strlcpy(r->watermark->font_code, "Helv", sizeof r->watermark->font_code);
        } else {
            r->inks = g_new0(InkItem, 1);
            r->ink_count = 1;
            InkItem &ink = r->inks[0];
            ink.r = 1;
            ink.width = 3;
            ink.point_count = ink.point_capacity = 2;
            ink.points = g_new(double, 4);
            double points[] = {50, 50, 200, 120};
            memcpy(ink.points, points, sizeof points);
        }
        break;
    }
    case Write::password_in_place:
    case Write::password_copy: {
        WorkerRequest *r = worker.push(SET_PASSWORD, 1);
        r->target_path = g_strdup(write == Write::password_copy ? copy.c_str() : path.c_str());
        r->new_password = g_strdup("secret");
        break;
    }
    case Write::optimize_in_place:
    case Write::optimize_copy: {
        WorkerRequest *r = worker.push(OPTIMIZE, 1);
        r->path = g_strdup(path.c_str());
        r->optimize.garbage = r->optimize.compress = r->optimize.object_streams = 1;
        r->output_path = write == Write::optimize_copy ? g_strdup(copy.c_str()) : nullptr;
        break;
    }
    }
}

std::string the_document(const Scratch &scratch, bool repaired)
{
    return the_document(scratch.path("doc.pdf"), repaired);
}

std::string the_document(const std::string &path, bool repaired)
{
    std::string pdf = fixture_read_file(fixture_opt_text_pdf());
    /* A comment before the last startxref fills the file's last page of
     * memory, so that a full disk has no room left even for a short append. */
    size_t at = pdf.rfind("startxref");
    // The '%' and the line break add 2 bytes to the pad: 10000 bytes give 10002 % 4096 = 1810, a
    // pad of 2286 and a file of 12288, three full pages. The last % turns a pad of 4096 into 0.
    size_t pad = (4096 - (pdf.size() + 2) % 4096) % 4096;
    pdf.insert(at, "%" + std::string(pad, ' ') + "\n");
    fixture_write_file(path, pdf);
    if (repaired)
        fixture_sig_break_xref(path);
    return path;
}

std::optional<std::string> qpdf_check(const std::string &path, const char *password)
{
    g_autofree char *qpdf = g_find_program_in_path("qpdf");
    if (!qpdf)
        return std::nullopt;
    g_autofree char *given = g_strdup_printf("--password=%s", password ? password : "");
    const char *argv[] = {qpdf, "--check", given, path.c_str(), nullptr};
    g_autofree char *out = nullptr;
    g_autofree char *err = nullptr;
    int status = 0;
    g_spawn_sync(nullptr, (char **)argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                 &status, nullptr);
    /* Exit 0: sound; 3: warnings only. */
    bool sound = g_spawn_check_wait_status(status, nullptr);
    return sound ? std::string() : std::string(out ? out : "") + (err ? err : "");
}

std::string answer_from_child(const std::function<std::string()> &fn, uid_t uid, gid_t gid,
                              const std::vector<gid_t> &groups)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return std::string("!no pipe: ") + g_strerror(errno);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        std::string out;
        try {
            // setuid comes last, since a process that has given up root may no longer change its
            // groups.
            if (uid != (uid_t)-1 && (setgroups(groups.size(), groups.data()) != 0 ||
                                     setgid(gid) != 0 || setuid(uid) != 0))
                out = std::string("!could not become the user: ") + g_strerror(errno);
            else
                out = fn();
        } catch (const std::exception &e) {
            out = std::string("!") + e.what();
        }
        for (size_t done = 0; done < out.size();) {
            ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        close(pipe_fds[1]);
        // _exit runs neither exit handlers nor static destructors, and leaves stdio buffers
        // inherited by the fork unflushed.
        _exit(0);
    }
    // The parent's copy of the write end has to go, or the read below would never see the end of
    // the child's text.
    close(pipe_fds[1]);
    std::string got;
    char buf[4096];
    // Read to the end before waitpid: a child with more text than the pipe holds blocks until
    // someone reads it.
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, (size_t)n);
    close(pipe_fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "!the child did not finish (status " + std::to_string(status) + ")";
    // fn must answer some text, since an empty answer counts as a failure.
    return got.empty() ? "!the child said nothing" : got;
}
