// The process-wide list of databases, its first build, and the leap second record.
#include "database.h"

namespace calx {

namespace {

// A list holding one freshly built database. A build that throws leaves the empty list behind, which
// is destroyed with it.
tzdb_list create_tzdb() {
    tzdb_list list;
    tzdb_list::undocumented_helper::push_front(list, detail::init_tzdb().release());
    return list;
}

}  // namespace

leap_second::leap_second(const sys_seconds& s, detail::undocumented) : date_(s) {}

sys_seconds leap_second::date() const { return date_; }

tzdb_list::const_iterator& tzdb_list::const_iterator::operator++() noexcept {
    p_ = p_->next;
    return *this;
}

void tzdb_list::undocumented_helper::push_front(tzdb_list& list, tzdb* db) noexcept { list.push_front(db); }

// A load and a store, not one exchange: callers keep push_front apart from every other use.
void tzdb_list::push_front(tzdb* db) noexcept {
    db->next = head_.load();
    head_.store(db);
}

tzdb_list::tzdb_list(tzdb_list&& other) noexcept : head_(other.head_.exchange(nullptr)) {}

tzdb_list::~tzdb_list() {
    tzdb* p = head_.load();
    head_.store(nullptr);
    while (p != nullptr) {
        tzdb* next = p->next;
        delete p;
        p = next;
    }
}

const tzdb& tzdb_list::front() const noexcept { return *head_.load(); }

tzdb_list::const_iterator tzdb_list::erase_after(const_iterator p) noexcept {
    // The list owns its databases, so a position on it may change the database it names.
    tzdb* before = const_cast<tzdb*>(&*p);
    tzdb* erased = before->next;
    before->next = erased->next;
    delete erased;
    return ++p;
}

tzdb_list::const_iterator tzdb_list::begin() const noexcept { return const_iterator{head_.load()}; }

tzdb_list& get_tzdb_list() {
    static tzdb_list tz_db = create_tzdb();
    return tz_db;
}

const tzdb& get_tzdb() { return get_tzdb_list().front(); }

}  // namespace calx
