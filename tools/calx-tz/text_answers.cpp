// The text writer: what people read. Most lists need no heading or end; each item is whole on its lines.
// Zone names and abbreviations come from files and may hold any byte: they are shown printable.
#include <optional>
#include <variant>

#include "answers.h"
#include "format.h"
#include "printable.h"

namespace calx_tool {
namespace {

class text_answers final : public answer_writer {
public:
    explicit text_answers(std::ostream& out) : out_(out) {}

    // Several zones: one block each, a blank line between.
    void begin(const now_list&) override { blank_line_before_next_ = false; }
    void write(const now_answer& a) override {
        if (blank_line_before_next_) out_ << '\n';
        blank_line_before_next_ = true;
        out_ << "zone:     " << printable(a.zone) << '\n'
             << "utc:      " << instant_text(a.utc) << '\n'
             << "local:    " << local_text(a.local) << '\n'
             << "offset:   " << offset_text(a.period.offset) << '\n'
             << "abbrev:   " << printable(a.period.abbrev) << '\n'
             << "daylight: " << (a.period.save != calx::minutes{0} ? "yes" : "no") << '\n'
             << "period:   from " << instant_text(a.period.begin) << " until " << instant_text(a.period.end) << '\n';
    }

    void write(const conversion& a) override {
        out_ << "from: " << std::visit([](const auto& from) { return source_text(from); }, a.from) << '\n'
             << "utc:  " << instant_text(a.utc) << '\n';
        for (const zone_time& to : a.to) out_ << "to:   " << source_text(to) << '\n';
    }

    void write(const version_answer& a) override {
        out_ << "library:          " << a.library << '\n' << "data:             " << printable(a.data) << '\n';
    }

    void begin(const answer_list&) override {}
    void write(const info_answer& a) override {
        out_ << instant_text(a.instant) << " is " << local_text(a.local) << " in " << printable(a.zone) << ": "
             << period_text(a.period) << '\n';
    }

    void write(const local_answer& a) override {
        out_ << local_text(a.local) << " in " << printable(a.zone);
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

    void begin(const change_list&) override {}
    void write(const change& a) override {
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

    void end_list() override {
        if (dump_ && dump_->whole_database) {
            out_ << '\n';
            for (const calx::leap_second& leap : dump_->db.leap_seconds) out_ << leap << '\n';
        }
        dump_.reset();
    }

private:
    static std::string source_text(const zone_time& t) {
        return local_text(t.local) + " " + type_text(t.period) + " " + printable(t.zone);
    }
    static std::string source_text(const offset_time& t) {
        return local_text(t.local) + " " + (t.written_z ? "Z" : written_offset_text(t.offset));
    }

    std::ostream& out_;
    bool blank_line_before_next_ = false;  // in a list of now answers
    std::optional<dump_list> dump_;        // while a dump is written
};

}  // namespace

std::unique_ptr<answer_writer> make_text_writer(std::ostream& out) { return std::make_unique<text_answers>(out); }

}  // namespace calx_tool
