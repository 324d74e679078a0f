/* What the tests of writes to a document's own file share: a folder on a
 * file system of its own, the document they write, the write requests as
 * the worker receives them, and qpdf's verdict on a file. */
#pragma once

#include <sys/resource.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "worker/worker_harness.h"

/* A folder on a file system of its own: a tmpfs when the process may mount
 * one, so that the disk can be filled or made read-only; else a plain folder,
 * where a full disk is a file size limit and a read-only one a folder and
 * file without write permission. */
class Scratch {
public:
    explicit Scratch(const std::string &name);
    ~Scratch();
    const std::string &dir() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    /* Leaves about free bytes of room on the disk. */
    void fill_leaving(int64_t free);
    /* Makes the disk (or the folder and its files) unwritable. */
    void make_read_only();
    /* Around the worker's run: the file size limit that stands for a full
     * disk when nothing could be mounted (every file in the folder is
     * smaller than the limit before). */
    void impose_limit(int64_t largest);
    void lift_limit();
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
    int64_t limit_ = -1;
    bool limited_ = false;
    struct rlimit saved_ = {};
};

/* The write paths, each as the worker receives it. */
enum class Write {
    source,
    annotation,
    annotation_copy, /* Save As with an edit */
    watermark,
    password_in_place,
    password_copy,
    optimize_in_place,
    optimize_copy,
    repaired_rewrite,
};

/* Queues the write on document 1 at path; a copy goes to copy. */
void push_write(WorkerHarness &worker, Write write, const std::string &path,
                const std::string &copy);

/* A compressible document (uncompressed text streams): every write of it,
 * optimized or not, makes a file of a few kilobytes at least. */
std::string the_document(const Scratch &scratch, bool repaired);
/* The same document at path. */
std::string the_document(const std::string &path, bool repaired);

/* Runs fn in a child process forked from this one, as the user uid with
 * the group gid and the supplementary groups given when uid is not -1 (this
 * process being root), and answers the text fn answered; "!" and why when
 * the child could not become the user, fn threw, or the child did not end
 * well. The child leaves by _exit. */
std::string answer_from_child(const std::function<std::string()> &fn, uid_t uid = (uid_t)-1,
                              gid_t gid = (gid_t)-1, const std::vector<gid_t> &groups = {});

/* qpdf's verdict on a file, opened with password (none when null): "" when it
 * finds it sound, else what it said; null when qpdf is not installed. */
std::optional<std::string> qpdf_check(const std::string &path, const char *password = nullptr);
