// The namespace sandbox itself: scenarios stay inside their child, and results come back.
#include "support/sandbox.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/zone_tree.h"

namespace {

// A path that is missing or is not a link gives an empty string, since the error_code overload
// reports failure through ec and does not throw; a machine without /etc/localtime thus compares
// equal before and after.
std::string read_link(const std::string& path) {
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
}

TEST(Sandbox, EtcIsEmptyAndPrivateToTheChild) {
    const std::string machine_localtime = read_link("/etc/localtime");
    calx::test::in_sandbox(
        [] {
            calx::test::make_symlink("/nowhere/zoneinfo/Mars/Olympus", "/etc/localtime");
            calx::test::write_file("/etc/timezone", "Mars/Olympus\n");
        },
        [] {
            EXPECT_EQ(read_link("/etc/localtime"), "/nowhere/zoneinfo/Mars/Olympus");
            EXPECT_FALSE(std::filesystem::exists("/etc/passwd"));
        });
    EXPECT_EQ(read_link("/etc/localtime"), machine_localtime);
    // Back in the parent: if the machine has no such file, getline leaves line empty and the check
    // below still holds.
    std::ifstream timezone("/etc/timezone");
    std::string line;
    std::getline(timezone, line);
    EXPECT_NE(line, "Mars/Olympus");
}

TEST(Sandbox, VarDbIsAnEmptyDirectoryAndVarKeepsItsEntries) {
    const bool machine_has_var_db = std::filesystem::exists("/var/db");
    calx::test::in_sandbox([] { calx::test::write_file("/var/db/zoneinfo", "Europe/Berlin\n"); },
                           [] {
                               EXPECT_TRUE(std::filesystem::exists("/var/db/zoneinfo"));
                               // When /var/db has to be made, /var itself is replaced by a tmpfs,
                               // and this entry is there only if it was bound back.
                               EXPECT_TRUE(std::filesystem::exists("/var/lib"));
                           },
                           {.var_db = true});
    EXPECT_FALSE(std::filesystem::exists("/var/db/zoneinfo"));
    EXPECT_EQ(std::filesystem::exists("/var/db"), machine_has_var_db);
}

TEST(Sandbox, ChildFailuresReachTheParent) {
    // The child's reporter sends marker-1 through the pipe and the parent raises it again, which
    // is what the macro catches here.
    EXPECT_NONFATAL_FAILURE(calx::test::in_sandbox([] {}, [] { ADD_FAILURE() << "marker-1"; }), "marker-1");
    EXPECT_NONFATAL_FAILURE(calx::test::in_child([] { EXPECT_EQ(1, 2) << "marker-2"; }), "marker-2");
    EXPECT_NONFATAL_FAILURE(calx::test::in_child([] { throw std::runtime_error("marker-3"); }), "marker-3");
    // This child sends no record; the parent learns of the failure from the wait status alone.
    EXPECT_NONFATAL_FAILURE(calx::test::in_child([] { ::_exit(3); }), "exited with status 3");
    EXPECT_NONFATAL_FAILURE(calx::test::in_sandbox([] { throw std::runtime_error("marker-4"); }, [] {}),
                            "scenario setup failed: marker-4");
}

TEST(ZoneTree, CompilesCopiesLinksAndRemovesItself) {
    std::string base;
    {
        calx::test::zone_tree tree;
        // Copied out because the tree is gone when its path is checked after the block.
        base = tree.base();
        EXPECT_EQ(tree.path(), base + "/zoneinfo");
        tree.compile("Zone Test/Fixed 1:00 - TST\n", {.bloat = "slim"});
        tree.copy_system("Etc/UTC");
        tree.symlink("Etc/UTC", "UTC");
        EXPECT_TRUE(std::filesystem::is_regular_file(tree.at("Test/Fixed")));
        // is_regular_file follows links, so this also shows that UTC resolves to a file.
        EXPECT_TRUE(std::filesystem::is_regular_file(tree.at("UTC")));
        EXPECT_THROW(tree.compile("Zone Broken\n"), std::runtime_error);
    }
    EXPECT_FALSE(std::filesystem::exists(base));
}

}  // namespace
