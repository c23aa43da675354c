// A zoneinfo fixture: a directory named "zoneinfo" (or a name of the test's choice) inside a fresh
// temporary directory, filled by the test and removed with the object. Every method takes paths
// relative to the tree and throws std::runtime_error on failure.
//
// Example:
//
//     calx::test::zone_tree tree;
//     tree.compile("Zone Test/Fixed 1:00 - TST\n");   // zic -d <tree> <source>
//     tree.copy_system("Europe/Berlin");                 // from /usr/share/zoneinfo
//     tree.symlink("Etc/UTC", "UTC");                    // UTC -> Etc/UTC
//     // tree.path() is the directory, for example /tmp/calx-zones-Ab12Cd/zoneinfo
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

namespace calx::test {

struct zic_options {
    std::string bloat{};     // "fat" or "slim"; empty for zic's default
    std::string leapfile{};  // leap second file for -L, relative to the tree or absolute; empty for none
};

class zone_tree {
    std::string base_;  // the temporary directory
    std::string path_;  // base_ + "/" + the tree's name
    pid_t owner_;       // only the creating process removes the tree, not a forked child

public:
    explicit zone_tree(std::string_view name = "zoneinfo");
    ~zone_tree();
    zone_tree(const zone_tree&) = delete;
    zone_tree& operator=(const zone_tree&) = delete;

    // The tree's directory, without a trailing "/".
    const std::string& path() const noexcept { return path_; }
    // The temporary directory that holds the tree, for files that belong beside it.
    const std::string& base() const noexcept { return base_; }
    // path() + "/" + rel.
    std::string at(std::string_view rel) const;

    void write(std::string_view rel, std::string_view content) const;
    void mkdir(std::string_view rel) const;
    // A symbolic link at `rel` whose text is `target`, as given (relative or absolute).
    void symlink(std::string_view target, std::string_view rel) const;
    void remove(std::string_view rel) const;
    // Copies /usr/share/zoneinfo/<name> to <name> in the tree.
    void copy_system(std::string_view name) const;
    // Compiles zic source text into the tree with `zic -d <tree> [-b ...] [-L ...] <source file>`.
    void compile(std::string_view source, const zic_options& options = {}) const;
};

}  // namespace calx::test
