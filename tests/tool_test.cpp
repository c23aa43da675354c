// The calx-tz tool end to end: the built binary on this machine's zones, its exit statuses, its text and
// its JSON read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/sandbox.h"
#include "support/zone_tree.h"

extern char** environ;

namespace {

struct run_result {
    int status;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary file removed with the object.
struct temp_file {
    std::string path = "/tmp/calx-tool-test-XXXXXX";
    int fd;
    temp_file() : fd(::mkstemp(path.data())) {}
    ~temp_file() {
        ::close(fd);
        ::unlink(path.c_str());
    }
};

run_result run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(CALX_TZ_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    temp_file out;
    temp_file err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, CALX_TZ_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "", "cannot start " + std::string(CALX_TZ_TOOL)};
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, read_file(out.path), read_file(err.path)};
}

// ---- A small JSON reader, strict enough to reject what a script's parser would reject ----

struct json;
using json_object = std::vector<std::pair<std::string, json>>;
using json_array = std::vector<json>;

struct json {
    std::variant<std::nullptr_t, bool, std::int64_t, std::string, json_array, json_object> value;

    const json* find(const std::string& key) const {
        for (const auto& [name, member] : std::get<json_object>(value)) {
            if (name == key) return &member;
        }
        return nullptr;
    }
    const json& operator[](const std::string& key) const {
        const json* member = find(key);
        if (member == nullptr) throw std::runtime_error("JSON: no member " + key);
        return *member;
    }
    const json& operator[](std::size_t i) const { return std::get<json_array>(value).at(i); }
    bool has(const std::string& key) const { return find(key) != nullptr; }
    std::size_t size() const { return std::get<json_array>(value).size(); }
    const std::string& str() const { return std::get<std::string>(value); }
    std::int64_t num() const { return std::get<std::int64_t>(value); }
    bool boolean() const { return std::get<bool>(value); }
};

// The UTF-8 bytes of a code point below U+10000.
std::string utf8(unsigned long code) {
    if (code < 0x80) return std::string(1, static_cast<char>(code));
    if (code < 0x800) return {static_cast<char>(0xc0 | code >> 6), static_cast<char>(0x80 | (code & 0x3f))};
    return {static_cast<char>(0xe0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3f)),
            static_cast<char>(0x80 | (code & 0x3f))};
}

class json_reader {
    std::string_view text_;
    std::size_t pos_ = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(pos_));
    }
    void skip_space() {
        while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) ++pos_;
    }
    char peek() {
        skip_space();
        if (pos_ >= text_.size()) fail("unexpected end");
        return text_[pos_];
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected ") + c);
        ++pos_;
    }
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    std::string string() {
        expect('"');
        std::string s;
        while (true) {
            if (pos_ >= text_.size()) fail("unterminated string");
            const char c = text_[pos_++];
            if (c == '"') return s;
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
            if (c != '\\') {
                s += c;
                continue;
            }
            const char e = pos_ < text_.size() ? text_[pos_++] : '\0';
            switch (e) {
                case '"':
                    s += '"';
                    break;
                case '\\':
                    s += '\\';
                    break;
                case '/':
                    s += '/';
                    break;
                case 'n':
                    s += '\n';
                    break;
                case 't':
                    s += '\t';
                    break;
                case 'r':
                    s += '\r';
                    break;
                case 'b':
                    s += '\b';
                    break;
                case 'f':
                    s += '\f';
                    break;
                case 'u': {
                    const unsigned long code = std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16);
                    pos_ += 4;
                    if (code >= 0xd800 && code <= 0xdfff) fail("surrogate escape");  // none expected here
                    s += utf8(code);
                    break;
                }
                default:
                    fail("bad escape");
            }
        }
    }
    json value() {
        const char c = peek();
        if (c == '{') {
            ++pos_;
            json_object members;
            if (peek() == '}') return ++pos_, json{members};
            do {
                std::string key = string();
                expect(':');
                for (const auto& member : members) {
                    if (member.first == key) fail("duplicate key " + key);
                }
                json v = value();
                members.emplace_back(std::move(key), std::move(v));
            } while (peek() == ',' && ++pos_);
            expect('}');
            return json{members};
        }
        if (c == '[') {
            ++pos_;
            json_array items;
            if (peek() == ']') return ++pos_, json{items};
            do {
                items.push_back(value());
            } while (peek() == ',' && ++pos_);
            expect(']');
            return json{items};
        }
        if (c == '"') return json{string()};
        if (literal("true")) return json{true};
        if (literal("false")) return json{false};
        if (literal("null")) return json{nullptr};
        std::size_t end = pos_ + (text_[pos_] == '-' ? 1 : 0);
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
        if (end == pos_ || (end == pos_ + 1 && text_[pos_] == '-')) fail("unexpected character");
        const std::int64_t n = std::stoll(std::string(text_.substr(pos_, end - pos_)));
        pos_ = end;
        return json{n};
    }

public:
    explicit json_reader(std::string_view text) : text_(text) {}
    json document() {
        json v = value();
        skip_space();
        if (pos_ != text_.size()) fail("trailing text");
        return v;
    }
};

json parse(const std::string& text) { return json_reader(text).document(); }

// ---- The tests ----

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(CALX_TZ_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    }
};

// Runs the tool and expects success: an answer on standard output and nothing on standard error.
run_result answered(const std::vector<std::string>& args) {
    run_result r = run_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
}

TEST_F(Tool, LocalTimeInAGapAnOverlapAndPlainTime) {
    const run_result r =
        answered({"local", "Europe/Berlin", "2024-03-31T02:30:00", "2024-10-27T02:30:00", "2024-07-01T12:00:00"});
    EXPECT_EQ(r.out,
              "2024-03-31 02:30:00 in Europe/Berlin is nonexistent: the clocks jump forward at 2024-03-31 01:00:00Z\n"
              "  before:  from 2023-10-29 01:00:00Z until 2024-03-31 01:00:00Z: +01:00:00 standard CET\n"
              "  after:   from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST\n"
              "2024-10-27 02:30:00 in Europe/Berlin is ambiguous: 2024-10-27 00:30:00Z or 2024-10-27 01:30:00Z\n"
              "  earlier: from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST\n"
              "  later:   from 2024-10-27 01:00:00Z until 2025-03-30 01:00:00Z: +01:00:00 standard CET\n"
              "2024-07-01 12:00:00 in Europe/Berlin is unique: 2024-07-01 10:00:00Z\n"
              "  period:  from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST\n");
}

TEST_F(Tool, LocalAsJson) {
    const json doc = parse(answered({"local", "--json", "America/New_York", "2024-03-10T02:30:00",
                                     "2024-11-03T01:30:00", "2024-07-01T12:00:00"})
                               .out);
    EXPECT_EQ(doc["zone"].str(), "America/New_York");
    const json& gap = doc["answers"][0];
    EXPECT_EQ(gap["result"].str(), "nonexistent");
    EXPECT_EQ(gap["utc"].size(), 0u);
    EXPECT_EQ(gap["periods"][0]["end"].str(), "2024-03-10T07:00:00Z");
    EXPECT_EQ(gap["periods"][1]["abbrev"].str(), "EDT");
    EXPECT_TRUE(gap["periods"][1]["daylight"].boolean());
    const json& overlap = doc["answers"][1];
    EXPECT_EQ(overlap["result"].str(), "ambiguous");
    EXPECT_EQ(overlap["utc"][0].str(), "2024-11-03T05:30:00Z");
    EXPECT_EQ(overlap["utc"][1].str(), "2024-11-03T06:30:00Z");
    EXPECT_EQ(overlap["periods"][0]["offset_seconds"].num(), -4 * 3600);
    EXPECT_EQ(overlap["periods"][1]["offset"].str(), "-05:00:00");
    const json& plain = doc["answers"][2];
    EXPECT_EQ(plain["result"].str(), "unique");
    EXPECT_EQ(plain["utc"][0].str(), "2024-07-01T16:00:00Z");
    EXPECT_EQ(plain["periods"].size(), 1u);
}

TEST_F(Tool, InfoAcceptsEveryFormOfInstant) {
    struct case_ {
        const char* instant;
        std::int64_t seconds;
        const char* abbrev;
    };
    const case_ cases[] = {
        {"2024-03-31T01:00:00Z", 1711846800, "CEST"},
        {"2024-03-31T00:59:59Z", 1711846799, "CET"},
        {"2024-03-31T02:59:59+02:00", 1711846799, "CET"},
        {"2024-03-30T20:00-05:00", 1711846800, "CEST"},
        {"@1711846800", 1711846800, "CEST"},
        {"@-1", -1, "CET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instant);
        const json doc = parse(answered({"info", "Europe/Berlin", c.instant, "--json"}).out);
        EXPECT_EQ(doc["answers"][0]["instant_seconds"].num(), c.seconds);
        EXPECT_EQ(doc["answers"][0]["period"]["abbrev"].str(), c.abbrev);
    }
    EXPECT_EQ(answered({"info", "Europe/Berlin", "2024-03-31T01:00:00Z"}).out,
              "2024-03-31 01:00:00Z in Europe/Berlin: from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: "
              "+02:00:00 daylight CEST\n");
}

// Wall-clock times at the ends of the calendar name UTC instants just beyond it; negative years follow "--".
TEST_F(Tool, EndsOfTheCalendar) {
    const json doc =
        parse(answered({"local", "--json", "--", "Asia/Tokyo", "-32767-01-01T00:00:00", "32767-12-31T23:59:59"}).out);
    EXPECT_EQ(doc["answers"][0]["utc"][0].str(), "-32768-12-31T14:41:01Z");
    EXPECT_EQ(doc["answers"][0]["periods"][0]["begin_seconds"].num(), -1096193779200);
    EXPECT_EQ(doc["answers"][1]["utc"][0].str(), "32767-12-31T14:59:59Z");
    const json ny = parse(answered({"local", "--json", "America/New_York", "32767-12-31T23:00:00"}).out);
    EXPECT_EQ(ny["answers"][0]["utc"][0].str(), "32768-01-01T04:00:00Z");
    const json last = parse(answered({"info", "--json", "UTC", "@971890963199"}).out);
    EXPECT_EQ(last["answers"][0]["instant"].str(), "32767-12-31T23:59:59Z");
    EXPECT_EQ(last["answers"][0]["period"]["end"].str(), "32767-12-31T00:00:00Z");
}

TEST_F(Tool, BadInputIsOneLineOnStandardErrorAndNothingOnStandardOutput) {
    struct case_ {
        std::vector<std::string> args;
        int status;
        std::string message;  // the start of the line
    };
    const case_ cases[] = {
        {{"info", "Europe/Berln", "@0"}, 1, "calx-tz: unknown zone \"Europe/Berln\"; did you mean Europe/Berlin"},
        {{"now", "berlin"}, 1, "calx-tz: unknown zone \"berlin\"; did you mean Europe/Berlin"},
        {{"local", "Nowhere/Atlantis", "2024-01-01T00:00"}, 1, "calx-tz: unknown zone \"Nowhere/Atlantis\""},
        {{"info", "Europe/Berlin", "2024-13-01T00:00:00Z"}, 2, "calx-tz: malformed time \"2024-13-01T00:00:00Z\""},
        {{"info", "Europe/Berlin", "2024-02-30T00:00:00Z"}, 2, "calx-tz: malformed time \"2024-02-30T00:00:00Z\""},
        {{"info", "Europe/Berlin", "yesterday"}, 2, "calx-tz: malformed time \"yesterday\""},
        {{"info", "Europe/Berlin", "2024-03-31T01:00:00"}, 2, "calx-tz: instant \"2024-03-31T01:00:00\" needs Z"},
        {{"info", "Europe/Berlin", "@12x"}, 2, "calx-tz: malformed instant \"@12x\""},
        {{"info", "Europe/Berlin", "@99999999999999999999"}, 2, "calx-tz: malformed instant"},
        {{"info", "Europe/Berlin", "@971890963200"}, 2, "calx-tz: instant \"@971890963200\" lies outside"},
        {{"local", "Europe/Berlin", "2024-03-31T02:30:00Z"}, 2, "calx-tz: local time \"2024-03-31T02:30:00Z\""},
        {{"convert", "2024-03-31T02:30:00", "--to", "UTC"}, 2, "calx-tz: convert: \"2024-03-31T02:30:00\" has no"},
        {{"convert", "2024-03-31T02:30:00", "--from", "Europe/Berlin", "--to", "UTC"},
         1,
         "calx-tz: 2024-03-31 02:30:00 does not exist in Europe/Berlin"},
        {{"transitions", "Europe/Berlin", "--from", "2000", "--to", "1999"}, 2, "calx-tz: transitions: --from 2000"},
        {{"transitions", "Europe/Berlin", "--from", "40000"}, 2, "calx-tz: "},
        {{"info", "Europe/Berlin"}, 2, "calx-tz: "},
        {{"frobnicate"}, 2, "calx-tz: "},
        {{"dump", "Europe/Berlin", "Etc/Nowhere"}, 1, "calx-tz: unknown zone \"Etc/Nowhere\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const run_result r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST_F(Tool, ConvertBetweenZonesAndThroughAChoice) {
    EXPECT_EQ(answered({"convert", "2024-07-01T12:00:00", "--from", "Europe/Berlin", "--to", "America/New_York"}).out,
              "from: 2024-07-01 12:00:00 +02:00:00 daylight CEST Europe/Berlin\n"
              "utc:  2024-07-01 10:00:00Z\n"
              "to:   2024-07-01 06:00:00 -04:00:00 daylight EDT America/New_York\n");
    struct case_ {
        std::vector<std::string> args;
        const char* utc;
        const char* to_local;
    };
    const case_ cases[] = {
        {{"2024-10-27T02:30:00", "--from", "Europe/Berlin", "--choose", "earliest"},
         "2024-10-27T00:30:00Z",
         "2024-10-27T00:30:00"},
        {{"2024-10-27T02:30:00", "--from", "Europe/Berlin", "--choose", "latest"},
         "2024-10-27T01:30:00Z",
         "2024-10-27T01:30:00"},
        {{"2024-03-31T02:30:00", "--from", "Europe/Berlin", "--choose", "latest"},
         "2024-03-31T01:00:00Z",
         "2024-03-31T01:00:00"},
        {{"2024-07-01T12:00:00+02:00"}, "2024-07-01T10:00:00Z", "2024-07-01T10:00:00"},
        {{"2024-07-01T10:00:00Z", "--from", "Asia/Kolkata"}, "2024-07-01T10:00:00Z", "2024-07-01T10:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args{"convert", "--json", "--to", "UTC"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const json doc = parse(answered(args).out);
        EXPECT_EQ(doc["utc"].str(), c.utc);
        EXPECT_EQ(doc["to"]["local"].str(), c.to_local);
        EXPECT_EQ(doc["to"]["zone"].str(), "UTC");
    }
    const json kolkata =
        parse(answered({"convert", "--json", "2024-07-01T10:00:00Z", "--from", "Asia/Kolkata", "--to", "UTC"}).out);
    EXPECT_EQ(kolkata["from"]["local"].str(), "2024-07-01T15:30:00");
    EXPECT_EQ(kolkata["from"]["offset"].str(), "+05:30:00");
}

TEST_F(Tool, TransitionsInAYearRange) {
    EXPECT_EQ(answered({"transitions", "Europe/Berlin", "--from", "2024", "--to", "2025"}).out,
              "2024-03-31 01:00:00Z  +01:00:00 standard CET -> +02:00:00 daylight CEST\n"
              "2024-10-27 01:00:00Z  +02:00:00 daylight CEST -> +01:00:00 standard CET\n"
              "2025-03-30 01:00:00Z  +01:00:00 standard CET -> +02:00:00 daylight CEST\n"
              "2025-10-26 01:00:00Z  +02:00:00 daylight CEST -> +01:00:00 standard CET\n");
    // Far in the future the zone file's footer rule supplies the changes.
    const json doc =
        parse(answered({"transitions", "--json", "America/New_York", "--from", "2100", "--to", "2100"}).out);
    ASSERT_EQ(doc["transitions"].size(), 2u);
    EXPECT_EQ(doc["transitions"][0]["at"].str(), "2100-03-14T07:00:00Z");
    EXPECT_EQ(doc["transitions"][0]["after"]["abbrev"].str(), "EDT");
    EXPECT_EQ(doc["transitions"][1]["at"].str(), "2100-11-07T06:00:00Z");
    // A zone that never changes has none; the first change of Berlin leaves local mean time.
    EXPECT_EQ(answered({"transitions", "Etc/UTC"}).out, "");
    const json berlin = parse(answered({"transitions", "--json", "Europe/Berlin", "--to", "1893"}).out);
    ASSERT_EQ(berlin["transitions"].size(), 1u);
    EXPECT_EQ(berlin["transitions"][0]["before"]["offset"].str(), "+00:53:28");
    EXPECT_EQ(berlin["transitions"][0]["at"].str(), "1893-03-31T23:06:32Z");
}

TEST_F(Tool, NowNamesTheZoneAndAPeriodAroundTheCurrentInstant) {
    const json doc = parse(answered({"now", "--json", "Asia/Kolkata"}).out);
    EXPECT_EQ(doc["zone"].str(), "Asia/Kolkata");
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(doc["period"]["begin_seconds"].num(), now);
    EXPECT_GT(doc["period"]["end_seconds"].num(), now);
    EXPECT_EQ(doc["period"]["abbrev"].str(), "IST");
    const std::string text = answered({}).out;
    EXPECT_EQ(text.rfind("zone:     ", 0), 0u);
    EXPECT_NE(text.find("\nperiod:   from "), std::string::npos);
}

// The machine's zone comes from /etc/localtime.
TEST_F(Tool, NowWithoutAZoneUsesTheMachineZone) {
    calx::test::in_sandbox([] { calx::test::make_symlink("/usr/share/zoneinfo/America/New_York", "/etc/localtime"); },
                           [] {
                               const json doc = parse(answered({"--json"}).out);
                               EXPECT_EQ(doc["zone"].str(), "America/New_York");
                           });
}

TEST_F(Tool, ZonesDumpLeapsAndVersion) {
    const run_result zones = answered({"zones", "Europe/Ber"});
    EXPECT_EQ(zones.out, "Europe/Berlin\n");
    const json all = parse(answered({"zones", "--json"}).out);
    EXPECT_GT(all["zones"].size(), 300u);

    const std::string berlin = answered({"dump", "Europe/Berlin"}).out;
    EXPECT_EQ(berlin.rfind("Europe/Berlin\nInitially:           +00:53:28 standard LMT\n"
                           "1893-03-31 23:06:32Z +01:00:00 standard CET\n",
                           0),
              0u);
    EXPECT_EQ(berlin.substr(berlin.size() - 2), "\n\n");
    const json dump = parse(answered({"dump", "--json", "Europe/Berlin", "Etc/UTC"}).out);
    EXPECT_EQ(dump["zones"][0]["text"].str() + "\n", berlin);
    EXPECT_EQ(dump["zones"][1]["name"].str(), "Etc/UTC");

    const json leaps = parse(answered({"leaps", "--json"}).out);
    const std::string leap_text = answered({"leaps"}).out;
    if (leaps["leap_seconds"].size() > 0) {
        EXPECT_EQ(leaps["leap_seconds"][0]["date"].str(), "1972-07-01T00:00:00Z");
        EXPECT_EQ(leap_text.rfind("1972-07-01 00:00:00  +\n", 0), 0u);
    }

    const json version = parse(answered({"version", "--json"}).out);
    EXPECT_FALSE(version["library"].str().empty());
    EXPECT_FALSE(version["data"].str().empty());
    if (version["data"].str() == "unknown" && version.has("tzdata_zi")) {
        EXPECT_EQ(version["tzdata_zi"].str().size(), 5u);  // such as 2025b
    }
}

// Zone names are file names: any byte but "/" and NUL. The JSON stays valid UTF-8 whatever they hold.
TEST_F(Tool, JsonEscapesWhateverAZoneNameHolds) {
    calx::test::zone_tree tree;
    tree.copy_system("Etc/UTC");
    for (const char* name : {"Odd/caf\xc3\xa9", "Odd/latin\xe9", "Odd/quote\"back\\slash", "Odd/tab\there\x01"}) {
        tree.write(name, "");
    }
    calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                           [] {
                               const json doc = parse(answered({"zones", "--json", "Odd/"}).out);
                               ASSERT_EQ(doc["zones"].size(), 4u);
                               EXPECT_EQ(doc["zones"][0].str(), "Odd/caf\xc3\xa9");
                               EXPECT_EQ(doc["zones"][1].str(), "Odd/latin\xef\xbf\xbd");  // U+FFFD
                               EXPECT_EQ(doc["zones"][2].str(), "Odd/quote\"back\\slash");
                               EXPECT_EQ(doc["zones"][3].str(), "Odd/tab\there\x01");
                           });
}

TEST_F(Tool, HelpGoesToStandardOutput) {
    const run_result r = run_tool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("transitions"), std::string::npos);
}

}  // namespace
