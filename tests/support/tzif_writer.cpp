/*
 * Serialises a tzif_file as given: a header and a 32-bit block, then, unless the version is '\0',
 * a second header, a 64-bit block and the footer. One template writes both blocks, with the
 * integer type of the instants as its parameter. tzif_footer_offset works the other way and finds
 * the footer from the counts stored in the headers. The writer does not compare explicit counts
 * with the data, so inconsistent files come out as asked.
 */
#include "support/tzif_writer.h"

#include <stdexcept>

namespace calx::test {
namespace {

template <class T>
void put_big_endian(std::string& out, T value) {
    // For a 32-bit value the shifts are 24, 16, 8 and 0. Widening a negative value to 64 bits
    // leaves its low bytes unchanged.
    for (int shift = 8 * static_cast<int>(sizeof(T)) - 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> shift));
}

std::array<std::int32_t, 6> counts_of(const tzif_block& b) {
    if (b.counts) return *b.counts;
    const auto n = [](std::size_t size) { return static_cast<std::int32_t>(size); };
    return {n(b.isut.size()),  n(b.isstd.size()), n(b.leaps.size()),
            n(b.times.size()), n(b.types.size()), n(b.chars.size())};
}

void put_header(std::string& out, const std::string& magic, char version, const tzif_block& b) {
    out += magic;
    out.push_back(version);
    out.append(15, '\0');
    for (const std::int32_t count : counts_of(b)) put_big_endian(out, count);
}

template <class Time>
void put_block(std::string& out, const tzif_block& b) {
    for (const std::int64_t t : b.times) put_big_endian(out, static_cast<Time>(t));
    for (const std::uint8_t i : b.indices) out.push_back(static_cast<char>(i));
    for (const tzif_type& t : b.types) {
        put_big_endian(out, t.utoff);
        out.push_back(t.is_dst ? 1 : 0);
        out.push_back(static_cast<char>(t.desigidx));
    }
    out += b.chars;
    for (const tzif_leap& l : b.leaps) {
        put_big_endian(out, static_cast<Time>(l.occurrence));
        put_big_endian(out, l.correction);
    }
    for (const std::uint8_t i : b.isstd) out.push_back(static_cast<char>(i));
    for (const std::uint8_t i : b.isut) out.push_back(static_cast<char>(i));
}

std::int32_t count_at(std::string_view bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) throw std::invalid_argument("TZif header cut short");
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[offset + k]);
    return static_cast<std::int32_t>(v);
}

// Size of a data block whose header starts at `header`, with `width`-byte instants.
std::size_t block_size(std::string_view bytes, std::size_t header, std::size_t width) {
    // The counts follow 4 magic bytes, 1 version byte and 15 zeros, hence the 20.
    const auto c = [&](int k) { return static_cast<std::size_t>(count_at(bytes, header + 20 + 4 * k)); };
    // Each instant also has a one-byte index. With 8-byte instants, 1 time, 2 types and 9
    // characters take 9 + 12 + 9 = 30 bytes.
    return c(3) * (width + 1) + c(4) * 6 + c(5) + c(2) * (width + 4) + c(1) + c(0);
}

}  // namespace

std::string write_tzif(const tzif_file& file) {
    std::string out;
    put_header(out, file.magic, file.version, file.v1);
    put_block<std::int32_t>(out, file.v1);
    if (file.version == '\0') return out;
    put_header(out, file.magic, file.second_version.value_or(file.version), file.v2);
    put_block<std::int64_t>(out, file.v2);
    return out + file.footer;
}

std::size_t tzif_footer_offset(std::string_view bytes) {
    const std::size_t second_header = 44 + block_size(bytes, 0, 4);
    return second_header + 44 + block_size(bytes, second_header, 8);
}

}  // namespace calx::test
