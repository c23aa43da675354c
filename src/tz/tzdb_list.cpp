// The process-wide list of databases, its first build, its reloads, and the leap second record.
#include "database.h"

namespace calx {

namespace {

// Serialises the builds that put a database in front of the list: the first and every reload.
std::mutex& reload_mutex() {
    static std::mutex m;
    return m;
}

// The front database that the library put there last, and the fingerprint of the tree it was made from:
// what a reload compares the tree with. Guarded by reload_mutex.
struct front_record {
    const tzdb* db = nullptr;
    std::uint64_t fingerprint = 0;
};

front_record& front_made() {
    static front_record record;
    return record;
}

// A list holding one freshly built database. A build that throws leaves the empty list behind, which
// is destroyed with it.
tzdb_list create_tzdb() {
    detail::tree_fingerprint fingerprint;
    tzdb_list list;
    tzdb_list::undocumented_helper::push_front(list, detail::init_tzdb(&fingerprint).release());
    const std::lock_guard<std::mutex> lock(reload_mutex());
    front_made() = {&list.front(), fingerprint.digest()};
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

// A load and a store, not one exchange: two calls must not overlap. A reader that loads the head sees
// either database whole, since the store publishes everything written to db before it.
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

// The new database is complete before push_front publishes it, so threads that query, look up and print
// meanwhile see the old front or the new one, whole.
const tzdb& reload_tzdb() {
    tzdb_list& list = get_tzdb_list();
    const std::lock_guard<std::mutex> lock(reload_mutex());
    detail::tree_fingerprint fingerprint;
    std::unique_ptr<tzdb> db = detail::init_tzdb(&fingerprint);
    const tzdb& front = list.front();
    // A front database the program put there itself is not known to match the tree.
    if (&front == front_made().db && db->version == front.version && fingerprint.digest() == front_made().fingerprint)
        return front;
    tzdb_list::undocumented_helper::push_front(list, db.release());
    front_made() = {&list.front(), fingerprint.digest()};
    return list.front();
}

std::string remote_version() { return detail::get_version(detail::get_tz_dir()); }

}  // namespace calx
