// The text writer: what people read. Most lists need no heading or end; each item is whole on its lines.
// Zone names and abbreviations come from files and may hold any byte: they are shown printable. A line
// format replaces the answers it applies to with calx::format's lines, which are written as they come,
// as date(1) writes its format.
#include <optional>
#include <variant>

#include "answers.h"
#include "format.h"
#include "input.h"
#include "printable.h"

namespace calx_tool {
namespace {

class text_answers final : public answer_writer {
public:
    text_answers(std::ostream& out, const std::optional<std::string>& line_format)
        : out_(out), line_format_(line_format) {}

    // Several zones: one block each, a blank line between.
    void begin(const now_list&) override { blank_line_before_next_ = false; }
    void write(const now_answer& a) override {
        if (line_format_) return formatted_line(a.utc, a.zone);
        if (blank_line_before_next_) out_ << '\n';
        blank_line_before_next_ = true;
        out_ << "zone:     " << printable(a.zone->name()) << '\n'
             << "utc:      " << instant_text(a.utc) << '\n'
             << "local:    " << local_text(a.local) << '\n'
             << "offset:   " << offset_text(a.period.offset) << '\n'
             << "abbrev:   " << printable(a.period.abbrev) << '\n'
             << "daylight: " << (a.period.save != calx::minutes{0} ? "yes" : "no") << '\n'
             << "period:   from " << instant_text(a.period.begin) << " until " << instant_text(a.period.end) << '\n';
    }

    void write(const conversion& a) override {
        if (line_format_) {
            for (const zone_time& to : a.to) formatted_line(a.utc, to.zone);
            return;
        }
        out_ << "from: " << std::visit([](const auto& from) { return source_text(from); }, a.from) << '\n'
             << "utc:  " << instant_text(a.utc) << '\n';
        for (const zone_time& to : a.to) out_ << "to:   " << source_text(to) << '\n';
    }

    void write(const version_answer& a) override {
        out_ << "library:          " << a.library << '\n' << "data:             " << printable(a.data) << '\n';
    }

    void begin(const answer_list&) override {}
    void write(const info_answer& a) override {
        if (line_format_) return formatted_line(a.instant, a.zone);
        out_ << instant_text(a.instant) << " is " << local_text(a.local) << " in " << printable(a.zone->name()) << ": "
             << period_text(a.period) << '\n';
    }

    void write(const local_answer& a) override {
        out_ << local_text(a.local) << " in " << printable(a.zone->name());
        switch (a.info.result) {
            case calx::local_info::unique:
                out_ << " is unique: " << instant_text(a.utc[0]) << '\n'
                     << "  period:  " << period_text(a.info.first) << '\n';
                return;
            case calx::local_info::nonexistent:
                out_ << " is nonexistent: the clocks jump forward at " << instant_text(a.info.first.end) << '\n'
                     << "  before:  " << period_text(a.info.first) << '\n'
                     << "  after:   " << period_text(a.info.second) << '\n';
                return;
            case calx::local_info::ambiguous:
                out_ << " is ambiguous: " << instant_text(a.utc[0]) << " or " << instant_text(a.utc[1]) << '\n'
                     << "  earlier: " << period_text(a.info.first) << '\n'
                     << "  later:   " << period_text(a.info.second) << '\n';
                return;
        }
    }

    void begin(const change_list& heading) override { changing_zone_ = heading.zone; }
    void write(const change& a) override {
        if (line_format_) return formatted_line(a.instant, changing_zone_);
        out_ << instant_text(a.instant) << "  " << local_text(a.local_before) << ' ' << type_text(a.before) << " -> "
             << local_text(a.local_after) << ' ' << type_text(a.after) << '\n';
    }

    void begin(const zone_list&) override {}
    void write(const calx::time_zone& zone) override { out_ << printable(zone.name()) << '\n'; }

    void begin(const leap_list&) override {}
    void write(const calx::leap_second& leap) override { out_ << leap << '\n'; }

    // The whole database as the library prints it: its version, each zone followed by a blank line, a
    // blank line, the leap seconds.
    void begin(const dump_list& heading) override {
        dump_.emplace(heading);
        if (heading.whole_database) out_ << "Version: " << printable(heading.db.version) << "\n\n";
    }
    void write(const zone_dump& a) override { out_ << zone_dump_text(a.zone) << '\n'; }

    // As diff(1): nothing when the trees answer alike.
    void begin(const tree_comparison&) override {}
    void write(const zone_difference& a) override {
        switch (a.change) {
            case zone_difference::added:
                out_ << "added:   " << printable(a.zone) << '\n';
                return;
            case zone_difference::removed:
                out_ << "removed: " << printable(a.zone) << '\n';
                return;
            case zone_difference::changed:
                out_ << "changed: " << printable(a.zone) << " at " << instant_text(a.at) << '\n'
                     << "  old:   " << answer_text(a.old_answer) << '\n'
                     << "  new:   " << answer_text(a.new_answer) << '\n';
                return;
        }
    }

    void end_list() override {
        if (dump_ && dump_->whole_database) {
            out_ << '\n';
            for (const calx::leap_second& leap : dump_->db.leap_seconds) out_ << leap << '\n';
        }
        dump_.reset();
    }

private:
    static std::string source_text(const zone_time& t) {
        return local_text(t.local) + " " + type_text(t.period) + " " + printable(t.zone->name());
    }
    static std::string source_text(const offset_time& t) {
        return local_text(t.local) + " " + (t.written_z ? "Z" : written_offset_text(t.offset));
    }
    // 2024-03-31 03:00:00, from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST
    static std::string answer_text(const zone_time& t) { return local_text(t.local) + ", " + period_text(t.period); }

    void formatted_line(sys_micros tp, const calx::time_zone* zone) {
        out_ << formatted(*line_format_, tp, zone) << '\n';
    }

    std::ostream& out_;
    std::optional<std::string> line_format_;
    bool blank_line_before_next_ = false;             // in a list of now answers
    const calx::time_zone* changing_zone_ = nullptr;  // in a list of changes
    std::optional<dump_list> dump_;                   // while a dump is written
};

}  // namespace

std::unique_ptr<answer_writer> make_text_writer(std::ostream& out, const std::optional<std::string>& line_format) {
    if (line_format) {
        // A format fails alike for every instant: tried once, before anything is written.
        try {
            calx::format(*line_format, calx::sys_seconds{});
        } catch (const calx::format_error& e) {
            throw usage_error(std::string("--format: ") + e.what());
        }
    }
    return std::make_unique<text_answers>(out, line_format);
}

}  // namespace calx_tool
