/*
 * Builds a zoneinfo directory inside a fresh temporary one and deletes both in the destructor.
 * Files, links and system zones go straight into the tree, while compile runs zic as a child
 * process on a source file kept beside it.
 */
#include "support/zone_tree.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace calx::test {
namespace {

// Runs a program with arguments (no shell) and throws unless it exits with status 0.
void run(const std::vector<std::string>& argv) {
    // The argument array is complete before the fork, so the child has nothing to allocate and
    // goes straight to execvp, which needs the closing null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, and the child must still be reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program that could not be started arrives here too, as status 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
        throw std::runtime_error("command failed: " + command);
    }
}

// zic lives in /usr/sbin, which a plain user's PATH may lack.
std::string zic_program() { return ::access("/usr/sbin/zic", X_OK) == 0 ? "/usr/sbin/zic" : "zic"; }

}  // namespace

zone_tree::zone_tree(std::string_view name) : owner_(::getpid()) {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real directory name.
    std::string pattern = (fs::temp_directory_path() / "calx-zones-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    base_ = pattern;
    path_ = base_ + "/" + std::string(name);
    make_dirs(path_);
}

zone_tree::~zone_tree() {
    if (::getpid() != owner_) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(base_, ec);
}

std::string zone_tree::at(std::string_view rel) const { return path_ + "/" + std::string(rel); }

void zone_tree::write(std::string_view rel, std::string_view content) const { write_file(at(rel), content); }

void zone_tree::mkdir(std::string_view rel) const { make_dirs(at(rel)); }

void zone_tree::symlink(std::string_view target, std::string_view rel) const {
    make_symlink(std::string(target), at(rel));
}

void zone_tree::remove(std::string_view rel) const {
    std::error_code ec;
    // A path that does not exist counts as removed and raises no error.
    fs::remove_all(at(rel), ec);
    if (ec) throw std::runtime_error("cannot remove " + at(rel) + ": " + ec.message());
}

void zone_tree::copy_system(std::string_view name) const {
    const std::string target = at(name);
    // A name such as "Europe/Berlin" needs its "Europe" directory before the copy.
    make_dirs(fs::path(target).parent_path().string());
    std::error_code ec;
    fs::copy_file("/usr/share/zoneinfo/" + std::string(name), target, fs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy zone " + std::string(name) + ": " + ec.message());
}

void zone_tree::compile(std::string_view source, const zic_options& options) const {
    // Kept in base_, so that the tree holds only what zic writes. If zic fails, the source stays
    // there until the destructor runs.
    const std::string source_file = base_ + "/zic-source";
    write_file(source_file, source);
    std::vector<std::string> argv{zic_program(), "-d", path_};
    if (!options.bloat.empty()) argv.insert(argv.end(), {"-b", options.bloat});
    if (!options.leapfile.empty()) {
        // zic would resolve a relative name against the working directory, so it is made a path in
        // the tree first.
        const std::string leapfile = options.leapfile.front() == '/' ? options.leapfile : at(options.leapfile);
        argv.insert(argv.end(), {"-L", leapfile});
    }
    argv.push_back(source_file);
    run(argv);
    fs::remove(source_file);
}

}  // namespace calx::test
