// The TZif reader and the loader behind a zone's first use: what a file yields, the leap-second
// correction, the removal of redundant transitions, and the refusal of broken and hostile files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "database.h"
#include "support/sandbox.h"
#include "support/text.h"
#include "support/thrown.h"
#include "support/tzif_writer.h"
#include "support/zone_tree.h"
#include "zones.h"

// The largest single allocation made while a probe runs: a hostile count must not become a reservation.
namespace {
// Allocations are measured only while this is set, so those of fixtures, of expected strings and
// of gtest itself do not count.
std::atomic<bool> probing{false};
// A high-water mark in bytes, not a sum: many small allocations leave it low, and one reservation
// sized from a count raises it. It is set back to 0 before each probe.
std::atomic<std::size_t> largest_allocation{0};
}  // namespace

// Replaces the global allocator for the whole test program, not only for this file. Memory comes
// from malloc, so both operator delete forms below must hand it to free.
void* operator new(std::size_t size) {
    if (probing.load(std::memory_order_relaxed)) {
        std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads `seen`, so the loop ends either when this size
        // is stored or when another thread has stored one at least as large. The mark therefore
        // never falls during a probe.
        while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which would be taken for exhausted memory here, while operator
    // new must return a non-null pointer even for size 0. One byte is asked for instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair a visible new with the free inside.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call this sized form in place of the plain one, so both are replaced and end in
// the same free.
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using calx::sys_seconds;
using calx::detail::zone_loader;
using calx::test::tzif_block;
using calx::test::tzif_file;
using calx::test::tzif_leap;
using calx::test::write_tzif;

constexpr std::int64_t min_s = -1096193779200;  // -32767-01-01 00:00:00
// Real zone files are read as samples of bytes; nothing here asks the process-wide database.
const std::string system_tree = "/usr/share/zoneinfo";
// The bytes in most tests come from a string stream, and this path serves as the label that opens
// each error message. The refusal cases spell it out, so a change here must be made there too.
const char* const zone_path = "/zones/Test/Zone";

// A copy of one loaded transition with its type's fields held by value. Comparison is thus by
// content, where the loader's own transition refers to its type through a pointer.
struct transition {
    std::int64_t at;
    std::int64_t offset;
    std::string abbrev;
    bool is_dst;
    bool operator==(const transition&) const = default;
};

std::ostream& operator<<(std::ostream& os, const transition& t) {
    return os << '{' << t.at << ", " << t.offset << ", " << t.abbrev << ", " << (t.is_dst ? "dst" : "std") << '}';
}

// Follows each transition's `info` pointer and copies what it finds, so the result stays usable
// after the zone is gone. The one-argument use of load below depends on that, since its zone is a
// local.
std::vector<transition> transitions_of(const calx::time_zone& zone) {
    std::vector<transition> out;
    for (const calx::detail::transition& t : zone_loader::transitions(zone))
        out.push_back({t.timepoint.time_since_epoch().count(), t.info->offset.count(), t.info->abbrev, t.info->is_dst});
    return out;
}

// Leap-counting files are corrected by `leaps`, or by their own records when it is empty.
void load(calx::time_zone& zone, const std::string& bytes, const std::vector<calx::leap_second>& leaps = {}) {
    std::istringstream in(bytes);
    zone_loader::load(zone, in, zone_path, leaps);
}

// Loads into a fresh zone and returns its transitions. Tests that look at the type records, or at
// a zone after a failed load, use the overload above with a zone of their own.
std::vector<transition> load(const std::string& bytes, const std::vector<calx::leap_second>& leaps = {}) {
    calx::time_zone zone("Test/Zone", calx::detail::undocumented{});
    load(zone, bytes, leaps);
    return transitions_of(zone);
}

// A block whose types are (offset, daylight saving, abbreviation), each abbreviation stored after the
// one before it with its own NUL.
tzif_block block(std::vector<std::int64_t> times, std::vector<std::uint8_t> indices,
                 const std::vector<std::tuple<std::int32_t, bool, std::string>>& types) {
    tzif_block b;
    b.times = std::move(times);
    b.indices = std::move(indices);
    for (const auto& [offset, is_dst, abbrev] : types) {
        // The index is the length of the characters so far, taken before this abbreviation is
        // appended: for CET and CEST the indices are 0 and 4. It is stored in one byte, so the
        // abbreviations before the last one must total at most 255 characters with their NULs.
        b.types.push_back({offset, is_dst, static_cast<std::uint8_t>(b.chars.size())});
        b.chars += abbrev;
        // The NULs count as characters: CET and CEST make 4 + 5 = 9, the number that the refusal
        // cases below write into their headers and expect in messages.
        b.chars.push_back('\0');
    }
    return b;
}

// Only the second block is filled. The first keeps its defaults and takes up no data, so a written
// file has two 44-byte headers in a row before the 64-bit data.
tzif_file v2(const tzif_block& b) { return {.v2 = b}; }

// The mirror image of v2: the data goes into the first block, and the NUL version byte marks a
// file that has no second one.
tzif_file v1(const tzif_block& b) { return {.version = '\0', .v1 = b}; }

tzif_file version(char v, const tzif_block& b) { return {.version = v, .v2 = b}; }

// Two types that differ, and a third equal in content to the second.
const std::vector<std::tuple<std::int32_t, bool, std::string>> std_dst{{3600, false, "CET"}, {7200, true, "CEST"}};
// Going from type 1 to type 2 here changes the index but nothing a user of the zone could see,
// which is what separates comparing by content from comparing by index.
const std::vector<std::tuple<std::int32_t, bool, std::string>> std_dst_dst{
    {3600, false, "CET"}, {7200, true, "CEST"}, {7200, true, "CEST"}};

// Both types share the five characters "CEST\0": type 1 starts at 0 and reads CEST, type 0 starts
// at 1 and reads EST. An index is thus an offset into the characters, not the number of an
// abbreviation.
tzif_block shared_chars() {
    tzif_block b;
    b.times = {1000};
    b.indices = {1};
    b.types = {{3600, false, 1}, {7200, true, 0}};
    // The explicit length keeps the NUL; built from the bare literal, the string would stop in
    // front of it.
    b.chars = std::string("CEST\0", 5);
    return b;
}

// The second abbreviation starts at 4 and runs to the last of the 8 characters with no NUL after
// it, so the reader has to stop at the end of the characters. The length 8 leaves out the
// literal's own terminator.
tzif_block unterminated_chars() {
    tzif_block b = shared_chars();
    b.types = {{3600, false, 0}, {7200, true, 4}};
    b.chars = std::string("CET\0CEST", 8);
    return b;
}

// A first block full of data that the second block contradicts: it must be skipped by size alone.
tzif_file decoy_first_block() {
    // Each kind of record is present, so each must enter the size that is skipped. With 32-bit
    // instants that is 8 (times) + 2 (indices) + 12 (types) + 9 (characters) + 16 (leap seconds) +
    // 2 + 2 (indicators) = 51 bytes. Leaving one out would make the reader look for the second
    // header in the wrong place.
    tzif_block first = block({-100, 50}, {1, 0}, {{-3600, false, "XXX"}, {-7200, true, "YYYY"}});
    first.leaps = {{78796800, 1}, {94694401, 2}};
    first.isstd = {1, 0};
    first.isut = {0, 1};
    return {.v1 = first, .v2 = block({1000}, {1}, std_dst)};
}

TEST(TzifReader, FilesYieldTheirTransitionsAndTypes) {
    const transition cet_min{min_s, 3600, "CET", false};
    const transition cest_1000{1000, 7200, "CEST", true};
    struct case_ {
        const char* name;
        std::string bytes;
        std::vector<transition> expected;
    };
    // The expected lists fix the order of the loader's steps. Instants are raised to min_s first,
    // so a file that already starts there gets nothing inserted. Redundant transitions go last:
    // with times 500 and 1000 and types 0 and 1, CET is inserted at min_s, and only then is the
    // CET at 500 a repeat that can go.
    const case_ cases[] = {
        {"no transitions: one at min_seconds in the first standard type",
         write_tzif(v2(block({}, {}, {{7200, true, "CEST"}, {3600, false, "CET"}}))),
         {cet_min}},
        {"a later first transition gets one inserted before it; indices apply one further on",
         write_tzif(v2(block({1000, 2000}, {1, 0}, std_dst))),
         {cet_min, cest_1000, {2000, 3600, "CET", false}}},
        {"all types daylight saving: the inserted transition takes the first",
         write_tzif(v2(block({1000}, {1}, {{7200, true, "A"}, {10800, true, "B"}}))),
         {{min_s, 7200, "A", true}, {1000, 10800, "B", true}}},
        {"instants before -32767 become min_seconds, in file order, and none is inserted",
         write_tzif(v2(block({-(std::int64_t{1} << 62), -(std::int64_t{1} << 61), 1000}, {1, 0, 1}, std_dst))),
         {{min_s, 7200, "CEST", true}, cet_min, cest_1000}},
        {"an abbreviation index inside another abbreviation yields its tail",
         write_tzif(v2(shared_chars())),
         {{min_s, 3600, "EST", false}, cest_1000}},
        {"an abbreviation without a final NUL ends with the characters",
         write_tzif(v2(unterminated_chars())),
         {cet_min, cest_1000}},
        {"version 1: 32-bit instants",
         write_tzif(v1(block({-2000000000, 2000000000}, {1, 0}, std_dst))),
         {cet_min, {-2000000000, 7200, "CEST", true}, {2000000000, 3600, "CET", false}}},
        {"version 3 reads as version 2", write_tzif(version('3', block({1000}, {1}, std_dst))), {cet_min, cest_1000}},
        {"version 4 reads as version 2", write_tzif(version('4', block({1000}, {1}, std_dst))), {cet_min, cest_1000}},
        {"a version 2 file is read from its second block", write_tzif(decoy_first_block()), {cet_min, cest_1000}},
        {"a first stored transition equal to the inserted one is removed",
         write_tzif(v2(block({500, 1000}, {0, 1}, std_dst))),
         {cet_min, cest_1000}},
        {"a transition to another type of equal content is removed; the one after it stays",
         write_tzif(v2(block({1000, 1500, 2000}, {1, 2, 0}, std_dst_dst))),
         {cet_min, cest_1000, {2000, 3600, "CET", false}}},
        {"a run of equal types keeps its first",
         write_tzif(v2(block({1000, 1500, 2000}, {1, 1, 1}, std_dst))),
         {cet_min, cest_1000}},
        {"a change of the daylight mark alone or of the abbreviation alone stays",
         write_tzif(v2(block({1000, 2000}, {1, 2}, {{3600, false, "A"}, {3600, true, "A"}, {3600, true, "B"}}))),
         {{min_s, 3600, "A", false}, {1000, 3600, "A", true}, {2000, 3600, "B", true}}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.bytes), c.expected);
    }
}

// Transitions point at the type records themselves, so records may be neither merged nor
// reordered, even when two are equal. The type called UNUSED is named by no stored transition, yet
// it is the first standard type, and so the inserted transition refers to it.
TEST(TzifReader, KeepsEveryTypeRecordInFileOrder) {
    calx::time_zone zone("Test/Zone", calx::detail::undocumented{});
    load(zone, write_tzif(v2(block({1000}, {2}, {{0, false, "UNUSED"}, {3600, false, "CET"}, {3600, false, "CET"}}))));
    const auto& types = zone_loader::ttinfos(zone);
    // Stops the test here on a wrong size, since the lines below index up to types[2].
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].abbrev, "UNUSED");
    EXPECT_EQ(&types[0], zone_loader::transitions(zone).front().info);
    // Compares addresses, not contents: types 1 and 2 are equal in every field, so only the
    // address shows that index 2 was followed.
    EXPECT_EQ(&types[2], zone_loader::transitions(zone).back().info);
}

// Changes the counts in one header and leaves the data as it was, so header and data disagree. The
// order is that of the TZif header: UT indicators, standard indicators, leap seconds, transitions,
// types, characters. The file is taken by value, so the caller's `good` stays intact.
tzif_file with_counts(tzif_file f, bool second_block, std::array<std::int32_t, 6> counts) {
    (second_block ? f.v2 : f.v1).counts = counts;
    return f;
}

tzif_file with_magic(std::string magic) {
    tzif_file f = v2(block({1000}, {1}, std_dst));
    f.magic = std::move(magic);
    return f;
}

// In the cases below, runtime_error stands for contents that contradict themselves or the format,
// and ios_failure for a file that ends before what its header announces.
enum class fails_with { runtime_error, ios_failure };

TEST(TzifReader, RefusesBrokenAndHostileFilesAndLeavesTheZoneUnloaded) {
    // The file all the cuts are measured against: 44 bytes for each header, then a data block of 8
    // + 1 + 2 * 6 + 9 = 30 bytes for one transition, two types and nine characters.
    const tzif_file good = v2(block({1000}, {1}, std_dst));
    // The largest value a signed 32-bit count can hold. Multiplied by a record size of 8 it gives
    // 17179869176, so the size of a block has to be summed in 64 bits to be compared with the
    // bytes that remain.
    constexpr std::int32_t huge = 0x7fffffff;
    struct case_ {
        const char* name;
        std::string bytes;
        fails_with kind;
        std::string message;  // the whole message, or a part of an ios_base::failure's
    };
    // A cut of 44 + 2 ends two bytes into the second header's magic, and 44 + 4 ends right before
    // its version byte. The cut of 44 + 44 + 4 leaves 4 of the 30 data bytes.
    const case_ cases[] = {
        {"first magic character", write_tzif(with_magic("tZif")), fails_with::runtime_error,
         "/zones/Test/Zone: load_header: tz:1997: check failed: t == 'T'"},
        {"second magic character", write_tzif(with_magic("TXif")), fails_with::runtime_error,
         "/zones/Test/Zone: load_header: tz:1998: check failed: z == 'Z'"},
        {"third magic character", write_tzif(with_magic("TZIf")), fails_with::runtime_error,
         "/zones/Test/Zone: load_header: tz:1999: check failed: i == 'i'"},
        {"fourth magic character", write_tzif(with_magic("TZiF")), fails_with::runtime_error,
         "/zones/Test/Zone: load_header: tz:2000: check failed: f == 'f'"},
        {"no version byte", "TZif", fails_with::ios_failure,
         "/zones/Test/Zone: the file ends early: 1 bytes for the version, 0 remain"},
        {"the file ends in the second header's magic", write_tzif(good).substr(0, 44 + 2), fails_with::ios_failure,
         "/zones/Test/Zone: the file ends early: 4 bytes for the magic, 2 remain"},
        {"no second version byte", write_tzif(good).substr(0, 44 + 4), fails_with::ios_failure,
         "/zones/Test/Zone: the file ends early: 1 bytes for the version, 0 remain"},
        {"the two headers' versions differ",
         write_tzif({.version = '2', .second_version = '3', .v2 = block({1000}, {1}, std_dst)}),
         fails_with::runtime_error, "/zones/Test/Zone: init_impl: tz:2255: check failed: v == v2"},
        {"a negative count in the first header", write_tzif(with_counts(good, false, {0, -1, 0, 0, 0, 0})),
         fails_with::runtime_error, "/zones/Test/Zone: tzh_ttisstdcnt is -1, but a count cannot be negative"},
        {"a negative count in the second header", write_tzif(with_counts(good, true, {0, 0, 0, 1, -2, 9})),
         fails_with::runtime_error, "/zones/Test/Zone: tzh_typecnt is -2, but a count cannot be negative"},
        {"a type index beyond the types", write_tzif(v2(block({1000, 2000}, {1, 2}, std_dst))),
         fails_with::runtime_error, "/zones/Test/Zone: transition 1 names type 2, but the file has 2 types"},
        {"an abbreviation index beyond the characters", write_tzif(v2([] {
             // The characters number 9, so valid indices run from 0 to 8 and 9 is the first one
             // outside.
             tzif_block b = block({1000}, {1}, std_dst);
             b.types[1].desigidx = 9;
             return b;
         }())),
         fails_with::runtime_error,
         "/zones/Test/Zone: local time type 1 names abbreviation index 9, but the file has 9 abbreviation "
         "characters"},
        {"no types where a first transition must be inserted", write_tzif(v2(tzif_block{})), fails_with::runtime_error,
         "/zones/Test/Zone: the file has no local time types, but a zone needs at least one"},
        {"the file ends in the magic", "TZ", fails_with::ios_failure,
         "/zones/Test/Zone: the file ends early: 4 bytes for the magic, 2 remain"},
        {"the file ends in the data block", write_tzif(good).substr(0, 44 + 44 + 4), fails_with::ios_failure,
         "/zones/Test/Zone: the file ends early: 30 bytes for the 64-bit data block, 4 remain"},
        {"the file ends in the indicators, which are never read",
         write_tzif([&] {
             tzif_file f = good;
             // Two indicators lengthen the data block from 30 to 32 bytes, and the cut keeps 31.
             // Everything a zone uses is then present and only the last indicator is missing, yet
             // the file is still refused.
             f.v2.isstd = {0, 0};
             return f;
         }())
             .substr(0, 44 + 44 + 31),
         fails_with::ios_failure, "/zones/Test/Zone: the file ends early: 32 bytes for the 64-bit data block"},
        {"a huge transition count", write_tzif(with_counts(good, true, {0, 0, 0, huge, 2, 9})), fails_with::ios_failure,
         "bytes for the 64-bit data block"},
        {"a huge type count", write_tzif(with_counts(good, true, {0, 0, 0, 1, huge, 9})), fails_with::ios_failure,
         "bytes for the 64-bit data block"},
        {"a huge character count", write_tzif(with_counts(good, true, {0, 0, 0, 1, 2, huge})), fails_with::ios_failure,
         "bytes for the 64-bit data block"},
        {"a huge leap-second count", write_tzif(with_counts(good, true, {0, 0, huge, 1, 2, 9})),
         fails_with::ios_failure, "bytes for the 64-bit data block"},
        {"huge counts in the first block", write_tzif(with_counts(good, false, {huge, huge, huge, huge, huge, huge})),
         fails_with::ios_failure, "bytes for the version 1 data block"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        calx::time_zone zone("Test/Zone", calx::detail::undocumented{});
        // The mark is cleared before probing starts and probing stops before the checks, so that
        // what is measured is the load with its exception and message, not gtest's own work.
        largest_allocation = 0;
        probing = true;
        const std::string message =
            c.kind == fails_with::runtime_error
                ? calx::test::thrown_message<std::runtime_error>([&] { load(zone, c.bytes); })
                : calx::test::thrown_message<std::ios_base::failure>([&] { load(zone, c.bytes); });
        probing = false;
        if (c.kind == fails_with::runtime_error) {
            EXPECT_EQ(message, c.message);
        } else {
            // Only a part is looked for because what() of an ios_base::failure may add the text of
            // its error code, which differs between standard libraries.
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
        // Refusals need only short buffers and messages, far below 64 KiB. Reserving for a count
        // of 0x7fffffff, even at one byte a record, would take 2 GiB and show at once.
        EXPECT_LT(largest_allocation.load(), 64 * 1024u) << "an allocation followed a count the file cannot hold";
        EXPECT_TRUE(zone_loader::transitions(zone).empty());
        EXPECT_TRUE(zone_loader::ttinfos(zone).empty());
        // The same zone is used again: a refused load must leave nothing behind that spoils a
        // later one. The two transitions are the inserted one and the one at 1000.
        load(zone, write_tzif(good));
        EXPECT_EQ(zone_loader::transitions(zone).size(), 2u);
    }
}

// The cut just before the footer too: a version 2+ file's footer may be empty, never absent.
TEST(TzifReader, EveryCutOfARealZoneFileIsRefusedAndTheZoneStaysUnloaded) {
    const std::string whole = calx::test::read_file(system_tree + "/Europe/Berlin");
    if (whole.empty()) GTEST_SKIP() << "this machine has no Europe/Berlin";
    calx::time_zone zone("Europe/Berlin", calx::detail::undocumented{});
    // One zone serves all the cuts, so anything left over from a failed load would show in the
    // next round or in the full load after the loop.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        // std::ios_base::failure is a std::runtime_error too.
        EXPECT_THROW(load(zone, whole.substr(0, n)), std::runtime_error);
        ASSERT_TRUE(zone_loader::transitions(zone).empty());
    }
    load(zone, whole);
    EXPECT_EQ(transitions_of(zone), load(whole));
    // Guards the comparison above, which two empty lists would pass as well.
    EXPECT_GT(transitions_of(zone).size(), 100u);
}

// A file rewritten in place while it is read (as rsync --inplace does) is read again; one that keeps
// changing fails as a torn file, and is loaded by a later use once it is still.
TEST(TzifReader, AFileThatChangesWhileItIsReadIsReadAgainOnce) {
    const calx::test::zone_tree tree;
    const std::string first = write_tzif(v2(block({1000}, {1}, std_dst)));
    const std::string second = write_tzif(v2(block({2000}, {1}, std_dst)));  // as long, other bytes
    // Equal lengths matter: were they different, the size alone would give the change away, and a
    // reader that checked nothing else would pass.
    ASSERT_EQ(first.size(), second.size());
    const std::string path = tree.at("Test/Zone");
    // Overwrites the file without truncating it, and makes sure its modification time moves.
    const auto rewrite = [&](const std::string& bytes) {
        // Opening with both in and out keeps the existing contents, where out alone would
        // truncate. The temporary stream is closed at the end of this statement, so the bytes are
        // in the file before its time is set below.
        std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << bytes;
        // The access time is left alone and the modification time is set to now.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    struct case_ {
        const char* name;
        int rewrites;           // during how many reads the file is rewritten
        std::int64_t expected;  // the second transition that loads, or 0 for a failure
    };
    const case_ cases[] = {
        {"left alone", 0, 1000},
        {"rewritten during the first read: the second read takes the new bytes", 1, 2000},
        {"rewritten during both reads", 2, 0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the first bytes back, since the case before may have left the file rewritten.
        tree.write("Test/Zone", first);
        int reads = 0;
        const auto during = [&] {
            // `reads` has already been raised when the bytes are chosen: it is 1 during the first
            // read, which writes `second`, and 2 during the second, which writes `first` again.
            // Each rewrite therefore changes the contents, and with one rewrite the second read
            // finds `second` undisturbed.
            if (reads++ < c.rewrites) rewrite(reads % 2 == 1 ? second : first);
        };
        // The failure comes from read_file itself, before there is any input to load, so this case
        // needs no zone.
        if (c.expected == 0) {
            EXPECT_NE(calx::test::thrown_message<std::ios_base::failure>([&] {
                          calx::detail::tzif_input::read_file(path, during);
                      }).find(path + ": the file changed while it was read, twice"),
                      std::string::npos);
            continue;
        }
        calx::time_zone zone("Test/Zone", calx::detail::undocumented{});
        zone_loader::load(zone, calx::detail::tzif_input::read_file(path, during));
        // Index 0 is the transition inserted at min_s; the stored one, which tells the two
        // versions of the file apart, comes after it.
        EXPECT_EQ(transitions_of(zone).at(1).at, c.expected);
    }
}

// An endless input, like a zone name that leads to /dev/zero.
class endless_zeros : public std::streambuf {
    char buffer_[4096] = {};

    // Offers the same 4096 zeros again whenever they are used up and never returns end of file. A
    // reader that waits for the end would not stop.
    int_type underflow() override {
        setg(buffer_, buffer_, buffer_ + sizeof buffer_);
        return traits_type::to_int_type(buffer_[0]);
    }
};

// Zeros have no valid magic either, but the message is about the length: the input is gathered up
// to the limit of 1048576 bytes, 256 fillings of the buffer above, before its header is judged.
TEST(TzifReader, GivesUpOnAnEndlessInput) {
    endless_zeros zeros;
    std::istream in(&zeros);
    calx::time_zone zone("Test/Zone", calx::detail::undocumented{});
    EXPECT_EQ(calx::test::thrown_message<std::runtime_error>([&] { zone_loader::load(zone, in, "/dev/zero"); }),
              "/dev/zero: longer than 1048576 bytes, too long for a zone file");
}

// Plain counts of seconds, so that lists from different sources can be compared and gtest can
// print them.
std::vector<std::int64_t> dates_of(const std::vector<calx::leap_second>& leaps) {
    std::vector<std::int64_t> out;
    for (const calx::leap_second& l : leaps) out.push_back(l.date().time_since_epoch().count());
    return out;
}

std::vector<std::int64_t> just_leaps(const std::string& bytes) {
    std::istringstream in(bytes);
    return dates_of(calx::detail::load_just_leaps(in, zone_path));
}

constexpr std::int64_t jul_1972 = 78796800;  // 1972-07-01 00:00:00 UTC
constexpr std::int64_t jan_1973 = 94694400;  // 1973-01-01 00:00:00 UTC

TEST(TzifLeaps, RecordsGiveTheInstantAfterEachLeapSecond) {
    tzif_block one_two;
    // Records are written in a count that includes the leap seconds before them. The second one
    // therefore stands at 94694401 with a total of 2, and taking off the 1 earlier leap second
    // gives 94694400, the date expected below.
    one_two.leaps = {{jul_1972, 1}, {jan_1973 + 1, 2}};
    tzif_block other;
    // Fills the first block of the version 2 case. If 1000 appears in the result, the wrong block
    // was read.
    other.leaps = {{1000, 1}};
    struct case_ {
        const char* name;
        std::string bytes;
        std::vector<std::int64_t> expected;
    };
    const case_ cases[] = {
        {"version 1: 8-byte records", write_tzif(v1(one_two)), {jul_1972, jan_1973}},
        {"version 2: the second block's 12-byte records",
         write_tzif({.v1 = other, .v2 = one_two}),
         {jul_1972, jan_1973}},
        {"no records", write_tzif(v2(block({1000}, {1}, std_dst))), {}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(just_leaps(c.bytes), c.expected);
    }
}

// Compares two separate descriptions of the same leap seconds, the binary records and the text
// file, so a mistake in either reader shows up as a difference.
TEST(TzifLeaps, TheSystemsRightUtcAgreesWithItsLeapSecondsFile) {
    const std::string right_utc = calx::test::read_file(system_tree + "/right/UTC");
    std::ifstream leapseconds(system_tree + "/leapseconds");
    if (right_utc.empty() || !leapseconds) GTEST_SKIP() << "this machine has no right/UTC or leapseconds";
    const std::vector<std::int64_t> leaps = just_leaps(right_utc);
    ASSERT_GE(leaps.size(), 2u);
    EXPECT_EQ(leaps[0], jul_1972);
    EXPECT_EQ(leaps[1], jan_1973);
    EXPECT_EQ(leaps, dates_of(calx::detail::read_leapseconds(leapseconds)));
}

TEST(TzifLeaps, RefusesBrokenRecords) {
    tzif_block overflowing;
    // The date is the instant less the leap seconds before it, here the smallest 64-bit value less
    // 1, which cannot be represented. The record has to be refused before that subtraction is
    // made.
    overflowing.leaps = {{std::numeric_limits<std::int64_t>::min(), 2}};
    tzif_block huge_count;
    // The header announces 0x7fffffff leap-second records and the block holds none.
    huge_count.counts = {0, 0, 0x7fffffff, 0, 0, 0};
    EXPECT_EQ(calx::test::thrown_message<std::runtime_error>([&] { just_leaps(write_tzif(v2(overflowing))); }),
              std::string(zone_path) +
                  ": leap-second record 0 (-9223372036854775808, 2) lies outside the range of "
                  "instants");
    EXPECT_NE(calx::test::thrown_message<std::ios_base::failure>([&] {
                  just_leaps(write_tzif(v2(huge_count)));
              }).find("bytes for the 64-bit data block"),
              std::string::npos);
}

TEST(TzifLeaps, EveryPrefixOfALeapFileFailsCleanly) {
    const std::string whole = calx::test::read_file(system_tree + "/right/UTC");
    if (whole.empty()) GTEST_SKIP() << "this machine has no right/UTC";
    const std::size_t footer = calx::test::tzif_footer_offset(whole);
    // The loop stops at the footer because the leap-second reader does not need one: cut exactly
    // there, the file yields the same list as the whole. Loading a zone differs in this and
    // refuses that cut.
    for (std::size_t n = 0; n < footer; ++n) {
        SCOPED_TRACE(n);
        // ios_base::failure is a runtime_error too: both are clean refusals.
        EXPECT_THROW(just_leaps(whole.substr(0, n)), std::runtime_error);
    }
    EXPECT_EQ(just_leaps(whole.substr(0, footer)), just_leaps(whole));
}

// The 27 leap seconds from 1972 to 2016, as this machine's right/UTC records them.
TEST(LeapCorrection, MovesTransitionsBackByTheLeapSecondsTheyHaveReached) {
    std::istringstream right_utc(calx::test::read_file(system_tree + "/right/UTC"));
    const std::vector<calx::leap_second> list = calx::detail::load_just_leaps(right_utc, "right/UTC");
    const std::vector<std::int64_t> leaps = dates_of(list);
    // The expectations below index up to leaps[26] and subtract 27, so any other number of leap
    // seconds ends the test here.
    ASSERT_EQ(leaps.size(), 27u);
    const std::int64_t sentinel = 971890876800;  // 32767-12-31 00:00:00
    // The second leap second's place in the file's own count, 94694401, one past its date because
    // the first leap second has been counted. There the correction grows from 1 to 2: 94694400
    // becomes 94694399, and so does 94694401.
    const std::int64_t second_position = leaps[1] + 1;
    // The types alternate so that no neighbours are equal. Corrected instants can coincide, and a
    // repeated type would be removed as redundant. The last instant lies beyond the year 32767 and
    // checks that the correction stays at 27 there.
    tzif_block b = block({leaps[0], leaps[0] + 1, second_position - 1, second_position, leaps[26] + 26,
                          std::int64_t{1} << 40, sentinel + 100},
                         {1, 0, 1, 0, 1, 0, 1}, std_dst);
    // One record is enough to mark the file as leap-counting. The corrections of up to 27 seconds
    // come from `list`, which takes precedence over the file's own records.
    b.leaps = {{leaps[0], 1}};
    const std::vector<transition> expected = {
        {min_s, 3600, "CET", false},
        {leaps[0], 7200, "CEST", true},  // exactly at the first date: kept
        {leaps[0], 3600, "CET", false},  // one second later: back by one
        {second_position - 2, 7200, "CEST", true},
        {second_position - 2, 3600, "CET", false},
        {leaps[26] - 1, 7200, "CEST", true},
        {(std::int64_t{1} << 40) - 27, 3600, "CET", false},
        {sentinel + 100 - 27, 7200, "CEST", true},
    };
    EXPECT_EQ(load(write_tzif(v2(b)), list), expected);
}

// The instant lies in 2017, after the leap seconds listed so far, so a correction applied by
// mistake would shift it visibly.
TEST(LeapCorrection, FilesWithoutLeapRecordsAreNotCorrected) {
    EXPECT_EQ(load(write_tzif(v2(block({1500000000}, {1}, std_dst)))).back().at, 1500000000);
}

// The reader and the loader ask no database: where none can be built (no /etc/localtime, no zoneinfo
// tree), a leap-counting file still loads, corrected by its own records.
TEST(LeapCorrection, NeedsNoZoneinfoTree) {
    // The transition lies after both records, so both leap seconds are taken off: 100000000
    // becomes 99999998.
    tzif_block b = block({100000000}, {1}, std_dst);
    b.leaps = {{78796800, 1}, {94694401, 2}};
    const std::string bytes = write_tzif(v2(b));
    calx::test::in_sandbox([] {},
                           [&] {
                               // Shows first that no database can be built here; without that, the
                               // successful load below would prove nothing.
                               EXPECT_THROW(calx::get_tzdb(), std::runtime_error);
                               EXPECT_EQ(load(bytes), (std::vector<transition>{{min_s, 3600, "CET", false},
                                                                               {100000000 - 2, 7200, "CEST", true}}));
                           },
                           {.default_tree_hidden = true});
}

// A right/ zone's transitions stop where its leap second table expires; up to there, corrected, they
// are its plain twin's.
TEST(LeapCorrection, EveryRightZoneMatchesItsPlainTwin) {
    int compared = 0;
    if (!std::filesystem::is_directory(system_tree + "/right")) GTEST_SKIP() << "this machine has no right/ zones";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(system_tree + "/right")) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(system_tree + "/right").string();
        SCOPED_TRACE(name);
        const std::vector<transition> corrected = load(calx::test::read_file(entry.path()));
        std::vector<transition> plain = load(calx::test::read_file(system_tree + "/" + name));
        // Must hold before the resize below, which is meant only to cut the plain list down. A
        // longer corrected list would make it grow by empty entries instead.
        ASSERT_LE(corrected.size(), plain.size());
        plain.resize(corrected.size());
        EXPECT_EQ(corrected, plain);
        ++compared;
    }
    // Keeps the test from passing on a tree that is nearly empty, where the loop would compare
    // little or nothing.
    EXPECT_GT(compared, 300);
}

}  // namespace
