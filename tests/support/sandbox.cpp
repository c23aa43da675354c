/*
 * Forks a child for a test scenario and brings its outcome back to the calling gtest test.
 * in_sandbox and in_child both go through run_forked, and differ in the prepare step: the first
 * enters new namespaces with private mounts, the second does nothing. In the child, results become
 * length-prefixed records on a pipe; the parent reads the pipe to its end, waits for the child,
 * and raises the records again as its own failures or skips. A failure in prepare means that the
 * scenario cannot run here, while one in setup or body is a test failure.
 */
#include "support/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// Present when the child runs under the leak sanitizer: the child leaves by _exit, past the check
// that would otherwise run at exit.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace calx::test {
namespace {

// A child that runs longer than this is stopped, so that a hung scenario fails instead of hanging.
constexpr unsigned child_time_limit_seconds = 240;

// Record kinds on the pipe from the child.
constexpr char failure_record = 'F';
constexpr char skip_record = 'S';
// Sent when prepare throws; report turns it into a skip, or into a failure on CI.
constexpr char no_sandbox_record = 'N';

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// One record: "<kind> <line> <file length> <text length>\n<file><text>".
void send_record(int fd, char kind, std::string_view file, int line, std::string_view text) {
    std::string record = std::string(1, kind) + ' ' + std::to_string(line) + ' ' + std::to_string(file.size()) + ' ' +
                         std::to_string(text.size()) + '\n';
    record.append(file).append(text);
    const char* p = record.data();
    std::size_t left = record.size();
    // A write to the pipe may take only part of the record, so the loop goes on from where it
    // stopped. An error other than EINTR drops the rest of the record.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

struct record {
    char kind;
    int line;
    std::string file;
    std::string text;
};

// Reads records until the data ends or one is incomplete, as when the child dies in the middle of
// a write; the complete ones before it are kept.
std::vector<record> parse_records(const std::string& data) {
    std::vector<record> records;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) break;
        record r{};
        std::size_t file_size = 0;
        std::size_t text_size = 0;
        // %c does not skip white space, so pos must stand exactly on the kind byte, which is why
        // each step below advances by the exact lengths.
        if (std::sscanf(data.c_str() + pos, "%c %d %zu %zu", &r.kind, &r.line, &file_size, &text_size) != 4) break;
        pos = eol + 1;
        if (data.size() - pos < file_size + text_size) break;
        r.file = data.substr(pos, file_size);
        r.text = data.substr(pos + file_size, text_size);
        pos += file_size + text_size;
        records.push_back(std::move(r));
    }
    return records;
}

// Keeps the reports of different threads from mixing on the pipe: a record may take several
// writes, and bytes of another inside it would break the lengths.
std::mutex report_mutex;

// Sends the child's gtest results to the parent as they happen. The child holds two: one for its own
// thread, replacing whatever reporter was active when it was forked (an EXPECT_NONFATAL_FAILURE's
// too), and one for the threads it starts.
class child_reporter : public testing::ScopedFakeTestPartResultReporter {
    int fd_;

public:
    // The base class gets no result array, so the override below must not call the base's
    // ReportTestPartResult, which would append to it.
    child_reporter(InterceptMode mode, int fd) : ScopedFakeTestPartResultReporter(mode, nullptr), fd_(fd) {}

    void ReportTestPartResult(const testing::TestPartResult& result) override {
        if (result.type() == testing::TestPartResult::kSuccess) return;
        const char kind = result.type() == testing::TestPartResult::kSkip ? skip_record : failure_record;
        std::lock_guard<std::mutex> lock(report_mutex);
        // file_name() is null for a result without a location; the empty name sent instead makes
        // report leave the location out.
        send_record(fd_, kind, result.file_name() ? result.file_name() : "", result.line_number(), result.message());
    }
};

// Writes the text in a single call, as the kernel requires for the uid and gid maps; a short write
// counts as a failure.
void write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(errno_text(std::string("open ") + path));
    const ssize_t n = ::write(fd, text.data(), text.size());
    const int saved = errno;
    ::close(fd);
    // close may change errno, and the message below needs the value left by write.
    errno = saved;
    if (n != static_cast<ssize_t>(text.size())) throw std::runtime_error(errno_text(std::string("write ") + path));
}

// The inode number of this link's target identifies the namespace: two equal numbers mean the same
// mount namespace.
ino_t mount_namespace_id() {
    struct stat st {};
    if (::stat("/proc/self/ns/mnt", &st) != 0) throw std::runtime_error(errno_text("stat /proc/self/ns/mnt"));
    return st.st_ino;
}

void mount_tmpfs(const char* dir) {
    if (::mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        throw std::runtime_error(errno_text(std::string("mount tmpfs on ") + dir));
}

// Puts the entry `name` of the directory `old` (the /var hidden below the new tmpfs) back into /var.
void restore_var_entry(int old, const char* name) {
    struct stat st {};
    // An entry that cannot be examined, for example one removed since it was listed, is left out
    // without an error.
    if (::fstatat(old, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    // The path /var now leads to the new tmpfs, so the hidden entry is reached through the
    // descriptor opened before the mount.
    const std::string source = "/proc/self/fd/" + std::to_string(old) + "/" + name;
    const std::string target = std::string("/var/") + name;
    if (S_ISLNK(st.st_mode)) {
        // The extra byte reveals a link that grew after fstatat: "/run" gets 5 bytes, so a result
        // of 4 is complete and 5 may be cut short. readlinkat adds no terminating null, hence the
        // explicit length below.
        std::vector<char> text(static_cast<std::size_t>(st.st_size) + 1);
        const ssize_t n = ::readlinkat(old, name, text.data(), text.size());
        if (n < 0 || static_cast<std::size_t>(n) >= text.size())
            throw std::runtime_error(errno_text("readlink " + source));
        if (::symlink(std::string(text.data(), static_cast<std::size_t>(n)).c_str(), target.c_str()) != 0)
            throw std::runtime_error(errno_text("symlink " + target));
        return;
    }
    // A bind mount needs a target of the matching kind: a directory for a directory, and an empty
    // file for anything else.
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(target.c_str(), 0755) != 0) throw std::runtime_error(errno_text("mkdir " + target));
    } else {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error(errno_text("create " + target));
        ::close(fd);
    }
    // MS_REC brings along the file systems mounted below the entry.
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        throw std::runtime_error(errno_text("bind " + target));
}

// An empty /var/db. Where the machine has none, /var becomes a tmpfs holding the old entries, bound
// back, and a new db: nothing is created on the machine's own file system.
void make_var_db() {
    struct stat st {};
    if (::stat("/var/db", &st) == 0 && S_ISDIR(st.st_mode)) return mount_tmpfs("/var/db");
    // Must be opened before the tmpfs is mounted, while the path still leads to the machine's
    // /var.
    const int old = ::open("/var", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (old < 0) throw std::runtime_error(errno_text("open /var"));
    // From here on dir owns the descriptor, and closedir closes it; old stays usable for
    // restore_var_entry until then.
    DIR* dir = ::fdopendir(old);
    if (dir == nullptr) {
        ::close(old);
        throw std::runtime_error(errno_text("opendir /var"));
    }
    try {
        mount_tmpfs("/var");
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            restore_var_entry(old, entry->d_name);
        }
    } catch (...) {
        ::closedir(dir);
        throw;
    }
    ::closedir(dir);
    if (::mkdir("/var/db", 0755) != 0) throw std::runtime_error(errno_text("mkdir /var/db"));
}

// Moves this process into its own mount namespace (in a user namespace when one can be made) and
// gives it an empty /etc. Throws, before mounting anything, when the namespace is not a new one.
void enter_sandbox(const sandbox_options& options) {
    // Read before unshare, to be compared with the number afterwards.
    const ino_t machine_namespace = mount_namespace_id();
    // The ids are also read before unshare: in a new user namespace they are unmapped and would
    // read as the overflow id.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    bool user_namespace = true;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        const std::string reason = errno_text("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        // A mount namespace alone needs privilege, so the second attempt is made only for root.
        if (uid != 0 || ::unshare(CLONE_NEWNS) != 0)
            throw std::runtime_error(reason + "; " + errno_text("unshare(CLONE_NEWNS)"));
        user_namespace = false;
    }
    if (mount_namespace_id() == machine_namespace)
        throw std::runtime_error("unshare left the mount namespace as it was");
    // Private first: no mount below may reach the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw std::runtime_error(errno_text("making every mount private"));
    if (user_namespace) {
        // The kernel refuses an unprivileged write to gid_map until setgroups is denied, so this
        // comes first.
        write_text("/proc/self/setgroups", "deny");
        // The fields are the id inside, the id outside and the count: "0 1000 1" makes user 1000
        // appear as root in the child and maps no other id.
        write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    mount_tmpfs("/etc");
    if (options.var_db) make_var_db();
    // Covers the parent directory, so the zoneinfo directory itself disappears rather than being
    // empty; its siblings are hidden too.
    if (options.default_tree_hidden)
        mount_tmpfs(std::filesystem::path(CALX_ZONEINFO_DIR).parent_path().string().c_str());
}

// The child's side: prepare (which may say the scenario cannot run), then body; results go to fd.
[[noreturn]] void run_child(int fd, const std::function<void()>& prepare, const std::function<void()>& setup,
                            const std::function<void()>& body) {
    ::alarm(child_time_limit_seconds);
    child_reporter other_threads(child_reporter::INTERCEPT_ALL_THREADS, fd);
    // Needed besides other_threads: gtest asks a thread's own reporter before the global one, and
    // the forked thread inherits its own from the parent.
    child_reporter this_thread(child_reporter::INTERCEPT_ONLY_CURRENT_THREAD, fd);
    try {
        prepare();
    } catch (const std::exception& e) {
        // The exit status stays 0 so that the parent judges by this record alone and can skip the
        // test.
        send_record(fd, no_sandbox_record, "", 0, e.what());
        ::_exit(0);
    }
    try {
        setup();
    } catch (const std::exception& e) {
        // The body is not run after a failed setup, as its checks would rest on files that may not
        // be there.
        send_record(fd, failure_record, "", 0, std::string("scenario setup failed: ") + e.what());
        ::_exit(0);
    }
    try {
        body();
    } catch (const std::exception& e) {
        send_record(fd, failure_record, "", 0, std::string("uncaught exception: ") + e.what());
    } catch (...) {
        send_record(fd, failure_record, "", 0, "uncaught exception of unknown type");
    }
    // The weak symbol has a null address when no leak sanitizer is linked in. The check also runs
    // after an exception from body.
    if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0)
        send_record(fd, failure_record, "", 0, "the leak sanitizer found leaks (see its report)");
    // _exit flushes no stream buffers, so output still held in them would be lost.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(0);
}

// Returns at the end of the data or at a read error, with what has arrived so far. The end comes
// only when the last write end of the pipe is closed.
std::string read_all(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

bool on_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

void report(const std::vector<record>& records) {
    for (const record& r : records) {
        switch (r.kind) {
            case failure_record:
                if (r.file.empty()) {
                    ADD_FAILURE() << "in the sandbox child: " << r.text;
                } else {
                    // A fatal failure of the child arrives here as a nonfatal one too, so the loop
                    // goes on to the records after it.
                    GTEST_MESSAGE_AT_(r.file.c_str(), r.line, r.text.c_str(),
                                      testing::TestPartResult::kNonFatalFailure);
                }
                break;
            case skip_record:
                // GTEST_SKIP returns from this function, so control does not fall into the next
                // case.
                GTEST_SKIP() << r.text;
            case no_sandbox_record:
                if (on_ci()) {
                    ADD_FAILURE() << "cannot make the namespace sandbox: " << r.text;
                    return;
                }
                GTEST_SKIP() << "cannot make the namespace sandbox: " << r.text;
            default:
                ADD_FAILURE() << "garbled report from the sandbox child";
                return;
        }
    }
}

void run_forked(const std::function<void()>& prepare, const std::function<void()>& setup,
                const std::function<void()>& body) {
    int fds[2];
    // O_CLOEXEC keeps programs started by the child from holding the write end open, which would
    // delay the end of the data in read_all.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // The child gets a copy of memory, so callbacks may use what they captured by reference, but
    // their changes to it do not reach the parent. run_child does not return, so the code below is
    // the parent's.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        run_child(fds[1], prepare, setup, body);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        FAIL() << "fork: " << std::strerror(errno);
    }
    // Read to the end before waiting: a child with more output than the pipe holds would block in
    // write while the parent blocked in waitpid.
    const std::string data = read_all(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that overruns its time limit also ends here, killed by SIGALRM. WEXITSTATUS has a
    // meaning only when no signal ended the child.
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the sandbox child was killed by signal " << WTERMSIG(status) << " ("
                      << ::strsignal(WTERMSIG(status)) << ")";
    } else if (WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the sandbox child exited with status " << WEXITSTATUS(status);
    }
    // Records sent before a crash are still reported, in addition to the failure raised for the
    // status.
    report(parse_records(data));
}

}  // namespace

void in_sandbox(const std::function<void()>& setup, const std::function<void()>& body, const sandbox_options& options) {
    // Entering the sandbox is the prepare step, so its exceptions count as an unavailable sandbox
    // and not as a failed scenario.
    run_forked([&] { enter_sandbox(options); }, setup, body);
}

void in_child(const std::function<void()>& body) {
    run_forked([] {}, [] {}, body);
}

void write_file(const std::string& path, std::string_view content) {
    make_dirs(std::filesystem::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the check because buffered data may fail to be written only now; the check
    // also catches a failed open.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void make_symlink(const std::string& target, const std::string& path) {
    make_dirs(std::filesystem::path(path).parent_path().string());
    // The target is not looked up, so a dangling link can be made; an existing entry at path is an
    // error.
    if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error(errno_text("symlink " + path));
}

void make_dirs(const std::string& path) {
    // The parent path of a bare file name is empty, and there is nothing to create for it.
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error("cannot create " + path + ": " + ec.message());
}

}  // namespace calx::test
