// The text writer: what people read. Lists need no heading or end; each item is whole on its lines.
#include "answers.h"
#include "format.h"

namespace calx_tool {
namespace {

class text_answers final : public answer_writer {
public:
    explicit text_answers(std::ostream& out) : out_(out) {}

    void write(const now_answer& a) override {
        out_ << "zone:     " << a.zone << '\n'
             << "utc:      " << instant_text(a.utc) << '\n'
             << "local:    " << local_text(a.local) << '\n'
             << "offset:   " << offset_text(a.period.offset) << '\n'
             << "abbrev:   " << a.period.abbrev << '\n'
             << "daylight: " << (a.period.save != calx::minutes{0} ? "yes" : "no") << '\n'
             << "period:   from " << instant_text(a.period.begin) << " until " << instant_text(a.period.end) << '\n';
    }

    void write(const conversion& a) override {
        out_ << "from: " << zone_time_text(a.from) << '\n'
             << "utc:  " << instant_text(a.utc) << '\n'
             << "to:   " << zone_time_text(a.to) << '\n';
    }

    void write(const dump_answer& a) override {
        if (a.whole_database) {
            out_ << a.db;
            return;
        }
        for (const calx::time_zone* zone : a.zones) out_ << *zone << '\n';
    }

    void write(const version_answer& a) override {
        out_ << "library:          " << a.library << '\n' << "data:             " << a.data << '\n';
        if (a.tzdata_zi) out_ << "data (tzdata.zi): " << *a.tzdata_zi << '\n';
    }

    void begin(const answer_list&) override {}
    void write(const info_answer& a) override {
        out_ << instant_text(a.instant) << " in " << a.zone << ": " << period_text(a.period) << '\n';
    }

    void write(const local_answer& a) override {
        out_ << local_text(a.local) << " in " << a.zone;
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
        out_ << instant_text(a.after.begin) << "  " << type_text(a.before) << " -> " << type_text(a.after) << '\n';
    }

    void begin(const zone_list&) override {}
    void write(const calx::time_zone& zone) override { out_ << zone.name() << '\n'; }

    void begin(const leap_list&) override {}
    void write(const calx::leap_second& leap) override { out_ << leap << '\n'; }

    void end_list() override {}

private:
    static std::string zone_time_text(const zone_time& t) {
        return local_text(t.local) + " " + type_text(t.period) + " " + std::string(t.zone);
    }

    std::ostream& out_;
};

}  // namespace

std::unique_ptr<answer_writer> make_text_writer(std::ostream& out) { return std::make_unique<text_answers>(out); }

}  // namespace calx_tool
