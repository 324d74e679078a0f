/* The side files writes leave beside a document, across processes, instances
 * and users: those still in use (a save of another process writing them, a
 * document open in any instance of any user) are never named nor removed; a
 * backup of another user's file is its owner's to read, is named by an open
 * under any of the file's names for Put Back and never as a leftover; a
 * side file is never seen unlocked under its name, and a write whose backup
 * went stops; a write whose backup nothing could name is not made; a record
 * made for a file whose inode another file took names nothing; an
 * unfinished Save As is named by its source. */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <grp.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "common/app_folder.h"
#include "common/file_backups.h"
#include "common/file_write.h"
#include "common/open_docs.h"
#include "worker/own_file_writes.h"
#include "worker/pdf_probe.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

/* A save in a child process stops at one of its file steps: before its
 * copy call number copy_at (from 0), or before its write of the copy. It
 * then either waits, having said "p" down a pipe, until a byte comes back
 * (a live save in another process), or puts half of what it copies in place
 * and dies (a save killed). */
struct Stop {
    int copy_at = -1;
    bool at_write = false;
    bool die = false;
    bool without_tmpfile = false; /* side files made under a name first */
    int told = -1, go = -1; /* the pipe to say it stopped, the one to wait on */
    int copies = 0;
};
Stop stop;

void stopped(void)
{
    if (stop.die) {
        raise(SIGKILL);
        _exit(4);
    }
    if (write(stop.told, "p", 1) != 1)
        _exit(3);
    char c;
    if (read(stop.go, &c, 1) != 1)
        _exit(3);
}

int stopping_copy(int in, int out)
{
    if (stop.copies++ != stop.copy_at)
        return file_copy_fd(in, out);
    if (stop.die) {
        /* Half the content, on the disk, before the kill. */
        char buf[32 * 1024];
        ssize_t n = pread(in, buf, sizeof buf, 0);
        if (ftruncate(out, 0) != 0 || n <= 0 || pwrite(out, buf, (size_t)n, 0) != n)
            _exit(5);
        fsync(out);
    }
    stopped();
    return file_copy_fd(in, out);
}

void stopping_write(fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                    const pdf_write_options *opts)
{
    if (stop.at_write) {
        fz_write_string(ctx, out, "%PDF-1.7\n% cut short\n");
        fz_flush_output(ctx, out);
        stopped();
    }
    pdf_write_document(ctx, doc, out, opts);
}

constexpr WorkerFileSteps stopping_steps = {stopping_write, g_rename, g_unlink, stopping_copy,
                                            file_take_metadata};

/* In a child process of this one (run as root): becomes the user uid with
 * the groups given (its own group when none), unless uid is -1; false when
 * the system refuses. */
bool become_user(uid_t uid, const std::vector<gid_t> &groups)
{
    return uid == (uid_t)-1 ||
           (setgroups(groups.size(), groups.data()) == 0 &&
            setgid(groups.empty() ? uid : groups[0]) == 0 && setuid(uid) == 0);
}

/* A child process that runs a write of the document at path (a copy goes
 * to copy), stopped as given, as the user uid with the groups given when
 * uid is not -1 (this process is root). */
class Writer {
public:
    Writer(Write write, const std::string &path, const std::string &copy, Stop how,
           uid_t uid = (uid_t)-1, std::vector<gid_t> groups = {})
    {
        int told[2], go[2];
        EXPECT_EQ(pipe(told), 0);
        EXPECT_EQ(pipe(go), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(told[0]);
            close(go[1]);
            if (!become_user(uid, groups))
                _exit(7);
            stop = how;
            file_create_side_without_tmpfile(how.without_tmpfile);
            stop.told = told[1];
            stop.go = go[0];
            worker_set_file_steps(&stopping_steps);
            WorkerHarness worker;
            worker.push_open(1, path);
            push_write(worker, write, path, copy);
            worker.quit();
            for (const WorkerResult *r : worker.results())
                if (r->kind != WORKER_RESULT_OPEN && r->error)
                    _exit(6);
            _exit(0);
        }
        close(told[1]);
        close(go[0]);
        told_ = told[0];
        go_ = go[1];
    }
    ~Writer()
    {
        close(told_);
        close(go_);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    /* Waits until the save stopped; false when the child ended instead. */
    bool stopped()
    {
        char c;
        return read(told_, &c, 1) == 1;
    }
    /* Lets the save go on and answers its exit status. */
    int finish()
    {
        EXPECT_EQ(write(go_, "g", 1), 1);
        int status = -1;
        EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        waited_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int told_ = -1, go_ = -1;
    bool waited_ = false;
};

/* The paths an open of the document at path names as left (run in this
 * process). */
std::vector<std::string> named_by_open(const std::string &path)
{
    WorkerHarness worker;
    worker.push_open(1, path);
    worker.quit();
    std::vector<std::string> named;
    for (const WorkerResult *r : worker.results_of(WORKER_RESULT_OPEN))
        for (const std::string &side : worker_named_sides(r))
            named.push_back(side);
    return named;
}

/* The side files in dir, with their folder. */
std::vector<std::string> sides_in(const std::string &dir)
{
    std::vector<std::string> found;
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(d))
            if (file_is_side_name(name))
                found.push_back(dir + "/" + name);
        g_dir_close(d);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool has(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string joined(const std::vector<std::string> &list)
{
    std::string all;
    for (const std::string &s : list)
        all += (all.empty() ? "" : ", ") + s;
    return all;
}

/* The SHA-256 of bytes, in hexadecimal. */
std::string sha256_of(const std::string &bytes)
{
    g_autofree char *sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                                       (const guchar *)bytes.data(), bytes.size());
    return sum;
}

/* A side file left by a write that ended, holding content. */
std::string leftover(const std::string &beside, const char *kind, const std::string &content)
{
    char *path = nullptr;
    int fd = file_create_side(beside.c_str(), kind, &path);
    EXPECT_GE(fd, 0) << g_strerror(errno);
    EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
    close(fd);
    std::string made = path;
    g_free(path);
    return made;
}

} // namespace

/* Another instance's save in the same folder, stopped while it copies into
 * its linked file (its new content and the backup of the former one both
 * written), a leftover backup open as a document to rescue it, a link
 * planted at a side file's name and a real leftover: an open names only the
 * leftover, Remove takes only the leftover, and the other save then
 * completes. */
TEST(SideFiles, OnlyALeftoverNoSaveNorDocumentUsesIsNamedOrRemoved)
{
    Scratch scratch("in-use");
    std::string x = the_document(scratch.path("x.pdf"), false);
    std::string y = the_document(scratch.path("y.pdf"), false);
    std::string y_other = scratch.path("y-other-name.pdf");
    ASSERT_EQ(::link(y.c_str(), y_other.c_str()), 0);
    std::string y_before = fixture_read_file(y);

    Stop at_second_copy;
    at_second_copy.copy_at = 1;
    Writer other(Write::password_in_place, y, "", at_second_copy);
    ASSERT_TRUE(other.stopped()) << "the other save reached its copy into the file";
    std::vector<std::string> live = sides_in(scratch.dir());
    ASSERT_EQ(live.size(), 2u) << joined(live);

    std::string rescued = leftover(x, "bak", fixture_read_file(x));
    WorkerHarness rescue;
    rescue.push_open(1, rescued);
    rescue.start();
    ASSERT_NE(rescue.wait_for([](const WorkerResult *r) { return r->kind == WORKER_RESULT_OPEN; },
                              60),
              nullptr);
    std::string look_alike = scratch.path(".x.pdf.zuzodezur-tmp-Ab12Cd");
    ASSERT_EQ(symlink(x.c_str(), look_alike.c_str()), 0);
    std::string left = leftover(x, "tmp", "unfinished");

    struct Case {
        const char *name;
        std::string path;
        int removal; /* what file_remove_side answers */
    } cases[] = {
        {"the other save's first side file", live[0], EBUSY},
        {"the other save's second side file", live[1], EBUSY},
        {"a backup open as a document", rescued, EBUSY},
        {"a link at a side file's name", look_alike, EINVAL},
        {"a leftover", left, 0},
    };
    /* The open of x beside the rescued backup, in the same worker. */
    rescue.push_open(2, x);
    const WorkerResult *opened = rescue.wait_for(
        [](const WorkerResult *r) { return r->kind == WORKER_RESULT_OPEN && r->doc_id == 2; },
        60);
    ASSERT_NE(opened, nullptr);
    std::vector<std::string> named;
    for (char **side = opened->left_files; side && *side; side++)
        named.push_back(*side);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has(named, c.path), c.removal == 0) << joined(named);
        EXPECT_EQ(file_remove_side(c.path.c_str()), c.removal);
        GStatBuf st;
        EXPECT_EQ(g_lstat(c.path.c_str(), &st) == 0, c.removal != 0);
    }
    EXPECT_EQ(named.size(), 1u) << joined(named);

    rescue.quit();
    int status = other.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(fixture_read_file(y), y_before) << "the other save wrote its file";
    EXPECT_EQ(pdf_probe(y_other, "secret").pages, 40);
    EXPECT_EQ(sides_in(scratch.dir()), (std::vector<std::string>{rescued, look_alike}));
}

/* A document open in another process counts as open for this one while the
 * process lives, and no longer once it has died, whatever it left. */
TEST(SideFiles, ADocumentOpenInAnotherProcessCountsUntilThatProcessEnds)
{
    Scratch scratch("open-docs");
    std::string doc = scratch.path("open.pdf");
    std::string other_name = scratch.path("other-name.pdf");
    fixture_write_file(doc, "%PDF-1.4\n");
    ASSERT_EQ(::link(doc.c_str(), other_name.c_str()), 0);
    EXPECT_FALSE(open_docs_hold(doc.c_str()));

    int told[2];
    ASSERT_EQ(pipe(told), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(told[0]);
        int handle = open_docs_add(doc.c_str());
        if (write(told[1], handle >= 0 ? "y" : "n", 1) != 1)
            _exit(3);
        pause();
        _exit(0);
    }
    close(told[1]);
    char c = 0;
    ASSERT_EQ(read(told[0], &c, 1), 1);
    close(told[0]);
    ASSERT_EQ(c, 'y') << "the child holds its document";
    EXPECT_TRUE(open_docs_hold(doc.c_str()));
    EXPECT_TRUE(open_docs_hold(other_name.c_str())) << "the same file by another name";
    EXPECT_FALSE(open_docs_hold(scratch.path("not-open.pdf").c_str()));

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(open_docs_hold(doc.c_str())) << "the hold of a process that ended";

    int handle = open_docs_add(doc.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(open_docs_hold(other_name.c_str()));
    open_docs_remove(handle);
    EXPECT_FALSE(open_docs_hold(doc.c_str()));
}

/* Not a test of its own: the other instance the next test starts, a new
 * process of this program that opens the document its environment names,
 * says so on one descriptor and keeps it open until the other closes. */
TEST(SideFiles, DISABLED_AnotherInstanceHoldsADocumentOpen)
{
    const char *path = g_getenv("ZUZODEZUR_TEST_HOLD");
    const char *told = g_getenv("ZUZODEZUR_TEST_TOLD");
    const char *go = g_getenv("ZUZODEZUR_TEST_GO");
    if (!path || !told || !go)
        GTEST_SKIP() << "started by another test only";
    WorkerHarness worker;
    worker.push_open(1, path);
    worker.start();
    const WorkerResult *opened = worker.wait_for(
        [](const WorkerResult *r) { return r->kind == WORKER_RESULT_OPEN; }, 60);
    const char *said = opened && !opened->error ? "y" : "n";
    ASSERT_EQ(write(atoi(told), said, 1), 1);
    char c;
    while (read(atoi(go), &c, 1) > 0) {
    }
    worker.quit();
}

namespace {

/* Another instance of the program, started afresh as the user uid (this
 * process being root) or as this one, with a home and state folder of its
 * own and no runtime folder, holding the document at path open. */
class OtherInstance {
public:
    OtherInstance(const std::string &path, uid_t uid)
    {
        int told[2], go[2];
        EXPECT_EQ(pipe(told), 0);
        EXPECT_EQ(pipe(go), 0);
        g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
        g_autofree char *home = g_dir_make_tmp("zuzodezur-instance-XXXXXX", nullptr);
        home_ = home ? home : "";
        if (uid != (uid_t)-1) {
            EXPECT_EQ(chown(home_.c_str(), uid, uid), 0);
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(told[0]);
            close(go[1]);
            if (!become_user(uid, {}))
                _exit(7);
            g_unsetenv("XDG_RUNTIME_DIR");
            g_unsetenv("XDG_CACHE_HOME");
            g_setenv("HOME", home_.c_str(), TRUE);
            g_setenv("TMPDIR", home_.c_str(), TRUE);
            g_setenv("ZUZODEZUR_TEST_HOLD", path.c_str(), TRUE);
            g_setenv("ZUZODEZUR_TEST_TOLD", std::to_string(told[1]).c_str(), TRUE);
            g_setenv("ZUZODEZUR_TEST_GO", std::to_string(go[0]).c_str(), TRUE);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            execl(self, self, "--gtest_also_run_disabled_tests",
                  "--gtest_filter=SideFiles.DISABLED_AnotherInstanceHoldsADocumentOpen",
                  (char *)nullptr);
            _exit(8);
        }
        close(told[1]);
        close(go[0]);
        told_ = told[0];
        go_ = go[1];
    }
    ~OtherInstance()
    {
        close(told_);
        close(go_);
        waitpid(pid_, nullptr, 0);
        fixture_remove_tree(home_);
    }
    /* Whether the instance opened the document. */
    bool opened()
    {
        char c = 0;
        return read(told_, &c, 1) == 1 && c == 'y';
    }

private:
    pid_t pid_ = -1;
    int told_ = -1, go_ = -1;
    std::string home_;
};

} // namespace

/* A leftover backup open as a document to rescue it, in another instance
 * that has no runtime folder or runs as another user: this instance's open
 * of another document in the folder does not name it, and its removal is
 * refused, until that instance ends. */
TEST(SideFiles, ABackupOpenInAnyInstanceOfAnyUserIsKept)
{
    struct Case {
        const char *name;
        uid_t uid; /* -1: this user */
    } cases[] = {
        {"this user, an instance without a runtime folder", (uid_t)-1},
        {"another user", 2002},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.uid != (uid_t)-1 && geteuid() != 0)
            continue;
        g_autofree char *made = g_dir_make_tmp("zuzodezur-held-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        std::string dir = made;
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        std::string x = the_document(dir + "/x.pdf", false);
        std::string backup = leftover(dir + "/a.pdf", "bak", fixture_read_file(x));
        ASSERT_EQ(chmod(backup.c_str(), 0644), 0);
        {
            OtherInstance other(backup, c.uid);
            ASSERT_TRUE(other.opened());
            EXPECT_FALSE(has(named_by_open(x), backup)) << "not named while open";
            EXPECT_EQ(file_remove_side(backup.c_str()), EBUSY);
            EXPECT_TRUE(file_present(backup.c_str()));
        }
        EXPECT_TRUE(has(named_by_open(x), backup)) << "a leftover once no instance holds it";
        EXPECT_EQ(file_remove_side(backup.c_str()), 0);
        fixture_remove_tree(dir);
    }
}

namespace {

/* Runs fn in a child process as the user uid in its own group only, this
 * process being root. */
std::string as_user(uid_t uid, const std::function<std::string()> &fn)
{
    return answer_from_child(fn, uid, (gid_t)uid, {uid});
}

/* A folder other users can reach, removed with what it holds. */
struct OpenFolder {
    std::string dir;
    OpenFolder()
    {
        g_autofree char *made = g_dir_make_tmp("zuzodezur-sides-XXXXXX", nullptr);
        dir = made ? made : "";
        chmod(dir.c_str(), 0755);
    }
    ~OpenFolder() { fixture_remove_tree(dir); }
    std::string folder(const std::string &name, uid_t uid, gid_t gid, mode_t mode) const
    {
        std::string path = dir + "/" + name;
        EXPECT_EQ(g_mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
};

} // namespace

/* Another user who may write a file (through its group, or as root) is
 * killed while it copies new content into it: the backup it leaves can be
 * read by the file's owner and group and by no one else the file keeps out,
 * and the owner's open of the file under its other name, in another folder,
 * names the backup. */
TEST(SideFiles, ABackupOfAnotherUsersFileIsItsOwnersToReadAndNamedByAnyName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "files of other users are made as root";
    struct Case {
        const char *name;
        uid_t owner;
        gid_t group; /* the file's; the owner's own group is its uid */
        mode_t mode;
        uid_t writer; /* -1: root */
        std::vector<gid_t> writer_groups;
        uid_t backup_owner;
        mode_t backup_mode;
    } cases[] = {
        {"a member of the file's group", 2001, 3000, 0660, 2002, {2002, 3000}, 2002, 0640},
        {"root", 65534, 65534, 0640, (uid_t)-1, {}, 65534, 0640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenFolder top;
        ASSERT_FALSE(top.dir.empty());
        std::string dir = top.folder("shared", c.owner, c.group, 0775);
        std::string elsewhere = top.folder("elsewhere", c.owner, c.owner, 0755);
        std::string path = the_document(dir + "/doc.pdf", false);
        std::string other = elsewhere + "/other-name.pdf";
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string former = fixture_read_file(path);

        Stop killed;
        killed.copy_at = 1;
        killed.die = true;
        {
            Writer writer(Write::password_in_place, path, "", killed, c.writer, c.writer_groups);
            EXPECT_FALSE(writer.stopped()) << "the writer died";
        }
        std::vector<std::string> backups;
        for (const std::string &side : sides_in(dir))
            if (side.find("-bak-") != std::string::npos)
                backups.push_back(side);
        ASSERT_EQ(backups.size(), 1u) << joined(sides_in(dir));
        const std::string &backup = backups[0];
        EXPECT_TRUE(fixture_read_file(backup) == former) << "the backup holds the former file";
        EXPECT_FALSE(fixture_read_file(path) == former) << "killed half way into the copy";
        GStatBuf st;
        ASSERT_EQ(g_stat(backup.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.backup_owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, c.backup_mode);

        /* The owner, in none of the writer's groups, opens the file under
         * its other name. */
        std::string named = as_user(c.owner, [&] {
            std::string readable = fixture_read_file(backup) == former ? "read" : "unread";
            return readable + ": " + joined(named_by_open(other));
        });
        EXPECT_EQ(named, "read: " + backup);
        /* Another member of the group, opening another document in the
         * folder: the backup holds the only whole copy of what the file
         * held, and is not named as a leftover to remove. */
        std::string x = the_document(dir + "/x.pdf", false);
        std::string member = answer_from_child(
            [&] {
                return std::string(file_backup_needed(backup.c_str()) ? "needed" : "leftover") +
                       ": " + joined(named_by_open(x));
            },
            2003, 2003, {2003, c.group});
        EXPECT_EQ(member, "needed: ");
        /* The owner puts it back: the former content, byte for byte, and
         * the backup goes. */
        std::string put_back = as_user(c.owner, [&] {
            WorkerHarness worker;
            worker.push_open(1, other)->cut_back = 1;
            worker.quit();
            auto opens = worker.results_of(WORKER_RESULT_OPEN);
            return opens.empty() ? std::string("no answer")
                                 : std::string("said: ") +
                                       (opens[0]->warning ? opens[0]->warning : "") +
                                       joined(worker_named_sides(opens[0]));
        });
        EXPECT_EQ(put_back, "said: ");
        EXPECT_EQ(sha256_of(fixture_read_file(path)), sha256_of(former));
        EXPECT_FALSE(file_present(backup.c_str()));
        /* Others the file keeps out cannot read it. */
        std::string outsider = as_user(4004, [&] {
            int fd = open(backup.c_str(), O_RDONLY);
            if (fd >= 0)
                close(fd);
            return std::string(fd >= 0 ? "read" : "refused");
        });
        EXPECT_EQ(outsider, "refused");
    }
}

/* Where a side file cannot be made without a name: no other process that
 * removes side files as it finds them ever takes one of a write between its
 * name and its lock; and a write whose backup another program removed
 * before the new content goes into the file stops, the file as it was. */
TEST(SideFiles, WithoutUnnamedFilesNoSideFileIsTakenAndAWriteChecksItsBackup)
{
    Scratch scratch("named-first");
    std::string doc = the_document(scratch.path("doc.pdf"), false);
    std::string other_name = scratch.path("other-name.pdf");
    ASSERT_EQ(::link(doc.c_str(), other_name.c_str()), 0);
    const std::string former = fixture_read_file(doc);

    /* Another process removes every side file it finds, as fast as it can,
     * while this one makes side files. */
    pid_t remover = fork();
    ASSERT_GE(remover, 0);
    if (remover == 0) {
        for (;;)
            for (const std::string &side : sides_in(scratch.dir()))
                file_remove_side(side.c_str());
    }
    file_create_side_without_tmpfile(true);
    int taken = 0;
    for (int i = 0; i < 2000; i++) {
        char *path = nullptr;
        int fd = file_create_side(doc.c_str(), "bak", &path);
        ASSERT_GE(fd, 0) << g_strerror(errno);
        GStatBuf named;
        taken += g_lstat(path, &named) != 0;
        close(fd);
        g_unlink(path);
        g_free(path);
    }
    file_create_side_without_tmpfile(false);
    kill(remover, SIGKILL);
    waitpid(remover, nullptr, 0);
    EXPECT_EQ(taken, 0) << "side files taken between their name and their lock";

    /* The backup removed by another program while the write waits before
     * its copy into the file. */
    Stop before_the_copy;
    before_the_copy.copy_at = 0;
    before_the_copy.without_tmpfile = true;
    Writer writer(Write::password_in_place, doc, "", before_the_copy);
    ASSERT_TRUE(writer.stopped());
    std::vector<std::string> backups;
    for (const std::string &side : sides_in(scratch.dir()))
        if (side.find("-bak-") != std::string::npos)
            backups.push_back(side);
    ASSERT_EQ(backups.size(), 1u) << joined(sides_in(scratch.dir()));
    EXPECT_EQ(file_remove_side(backups[0].c_str()), EBUSY) << "locked by its write";
    ASSERT_EQ(g_unlink(backups[0].c_str()), 0);
    int status = writer.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << "the write failed: " << status;
    EXPECT_EQ(sha256_of(fixture_read_file(doc)), sha256_of(former)) << "the file as it was";
    EXPECT_EQ(sides_in(scratch.dir()), std::vector<std::string>());
}

namespace {

/* A file system without birth times nor user extended attributes, mounted
 * for the test (ramfs), removed with what it holds; empty when none could
 * be mounted. */
struct BareDisk {
    std::string dir;
    BareDisk()
    {
        g_autofree char *made = g_dir_make_tmp("zuzodezur-bare-XXXXXX", nullptr);
        if (made && mount("none", made, "ramfs", 0, "mode=0755") == 0)
            dir = made;
        else if (made)
            g_rmdir(made);
    }
    ~BareDisk()
    {
        if (dir.empty())
            return;
        umount2(dir.c_str(), MNT_DETACH);
        g_rmdir(dir.c_str());
    }
};

} // namespace

/* On a disk where nothing can name a backup for every open of its file (no
 * mark, no birth time to tell a record's file apart), a write into a linked
 * file, of its owner or of another user, is not made: the file stays as it
 * was and nothing is left beside it. */
TEST(SideFiles, AWriteInPlaceWhoseBackupNoOpenCouldNameIsNotMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the disk is mounted as root";
    BareDisk disk;
    if (disk.dir.empty())
        GTEST_SKIP() << "no ramfs could be mounted";
    struct Case {
        const char *name;
        uid_t writer;
        std::vector<gid_t> groups;
    } cases[] = {
        {"the owner", 2001, {2001}},
        {"a member of the file's group", 2002, {2002, 3000}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = disk.dir + "/" + std::to_string(n++);
        ASSERT_EQ(g_mkdir(dir.c_str(), 0775), 0);
        ASSERT_EQ(chown(dir.c_str(), 2001, 3000), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0775), 0);
        std::string path = the_document(dir + "/a.pdf", false);
        std::string other = dir + "/a-link.pdf";
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        ASSERT_EQ(chown(path.c_str(), 2001, 3000), 0);
        ASSERT_EQ(chmod(path.c_str(), 0660), 0);
        const std::string former = fixture_read_file(path);
        std::string said = answer_from_child(
            [&] {
                WorkerHarness worker;
                worker.push_open(1, path);
                push_write(worker, Write::password_in_place, path, "");
                worker.quit();
                for (const WorkerResult *r : worker.results())
                    if (r->kind == WORKER_RESULT_PASSWORD)
                        return std::string(r->error ? r->error : "saved");
                return std::string("no answer");
            },
            c.writer, c.groups[0], c.groups);
        EXPECT_NE(said.find("keeps no mark"), std::string::npos) << said;
        EXPECT_EQ(sha256_of(fixture_read_file(path)), sha256_of(former));
        EXPECT_EQ(sides_in(dir), std::vector<std::string>());
    }
}

/* A record made for a file names nothing for another file in the same
 * inode: one that took the inode after the file was deleted, or one that a
 * record or a mark was carried to. */
TEST(SideFiles, ARecordOfAFileWhoseInodeAnotherTookNamesNothing)
{
    std::string dir = fixture_path("reused-inode");
    fixture_remove_tree(dir);
    ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0755), 0);
    std::string file = dir + "/n112.pdf";
    fixture_write_file(file, "%PDF-1.4 the first file\n");
    std::string backup = leftover(file, "bak", "its former content");
    int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_NE(file_backup_record(fd, backup.c_str()), BackupNamed::none);
    close(fd);
    {
        g_autofree char *named = file_backup_recorded(file.c_str());
        ASSERT_STREQ(named, backup.c_str()) << "the file's own backup is named";
    }
    auto record_of = [](const std::string &path) {
        GStatBuf st;
        EXPECT_EQ(g_stat(path.c_str(), &st), 0);
        g_autofree char *name = g_strdup_printf("%" G_GUINT64_FORMAT "-%" G_GUINT64_FORMAT,
                                                (guint64)st.st_dev, (guint64)st.st_ino);
        g_autofree char *record = g_build_filename(g_get_user_state_dir(), APP_CONFIG_FOLDER,
                                                   "backups", name, nullptr);
        return std::string(record);
    };
    const std::string record = fixture_read_file(record_of(file));
    char mark[4096];
    ssize_t mark_len = getxattr(file.c_str(), "user.zuzodezur.backup", mark, sizeof mark);

    struct Case {
        const char *name;
        std::string record; /* put under the other file's device and inode; "" none */
        bool mark;          /* the file's mark is given to the other file */
    } cases[] = {
        {"the record, as written", record, false},
        {"the record without a birth time", std::string(backup) + "\nmarked\n", false},
        {"a record with nothing that tells its file", std::string(backup) + "\n", false},
        {"the mark", "", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string another = dir + "/another-" + std::to_string(n++) + ".pdf";
        fixture_write_file(another, "%PDF-1.4 another file\n");
        if (!c.record.empty())
            fixture_write_file(record_of(another), c.record);
        if (c.mark) {
            if (mark_len <= 0)
                continue; /* no extended attributes here: the record alone marks */
            ASSERT_EQ(setxattr(another.c_str(), "user.zuzodezur.backup", mark, (size_t)mark_len,
                               0),
                      0);
        }
        g_autofree char *named = file_backup_recorded(another.c_str());
        EXPECT_EQ(named, nullptr) << named;
        EXPECT_FALSE(g_file_test(record_of(another).c_str(), G_FILE_TEST_EXISTS))
            << "the record is dropped";
    }

    /* The file deleted, a new file takes its inode (where the file system
     * gives inodes again soon). */
    GStatBuf st;
    ASSERT_EQ(g_stat(file.c_str(), &st), 0);
    std::string record_path = record_of(file);
    ASSERT_EQ(g_unlink(file.c_str()), 0);
    std::string reused;
    for (int i = 0; i < 2000 && reused.empty(); i++) {
        std::string next = dir + "/new-" + std::to_string(i) + ".pdf";
        fixture_write_file(next, "%PDF-1.4 a new file\n");
        GStatBuf now;
        if (g_stat(next.c_str(), &now) == 0 && now.st_ino == st.st_ino)
            reused = next;
    }
    if (reused.empty()) {
        printf("no new file took the inode of the deleted one here\n");
    } else {
        ASSERT_TRUE(g_file_test(record_path.c_str(), G_FILE_TEST_EXISTS));
        g_autofree char *named = file_backup_recorded(reused.c_str());
        EXPECT_EQ(named, nullptr) << named;
        EXPECT_FALSE(g_file_test(record_path.c_str(), G_FILE_TEST_EXISTS));
    }
    fixture_remove_tree(dir);
}

/* A Save As to another folder, killed while it writes the copy: the next
 * open of its source names the unfinished copy, as an open in the target's
 * folder does; while the Save As still runs, neither names it; once removed,
 * or once a Save As completes, nothing is named. */
TEST(SideFiles, AnUnfinishedSaveAsIsNamedByTheOpenOfItsSource)
{
    Scratch scratch("save-as");
    std::string source = the_document(scratch, false);
    ASSERT_EQ(g_mkdir(scratch.path("target").c_str(), 0755), 0);
    std::string copy = scratch.path("target/copy.pdf");

    Stop paused;
    paused.at_write = true;
    {
        Writer live(Write::password_copy, source, copy, paused);
        ASSERT_TRUE(live.stopped());
        ASSERT_EQ(sides_in(scratch.path("target")).size(), 1u);
        EXPECT_EQ(named_by_open(source), std::vector<std::string>()) << "a live Save As";
        EXPECT_EQ(named_by_open(copy), std::vector<std::string>());
        int status = live.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(pdf_probe(copy, "secret").pages, 40);
    g_autofree char *none = file_copy_recorded(source.c_str());
    EXPECT_EQ(none, nullptr) << "a completed Save As leaves no record";

    Stop killed = paused;
    killed.die = true;
    {
        Writer dying(Write::password_copy, source, scratch.path("target/second.pdf"), killed);
        EXPECT_FALSE(dying.stopped());
    }
    std::vector<std::string> left = sides_in(scratch.path("target"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(named_by_open(source), left) << "the source names it";
    EXPECT_EQ(named_by_open(copy), left) << "so does its folder";
    ASSERT_EQ(file_remove_side(left[0].c_str()), 0);
    EXPECT_EQ(named_by_open(source), std::vector<std::string>());
}
