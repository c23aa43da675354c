// The small files of the tree and of the system's configuration that are not zones, read with the care
// a zone file gets: without blocking, only when regular, and only as far as such a file can reach.
#include "database.h"

namespace calx::detail {
namespace {

// Up to `limit` + 1 bytes of the file, so that the caller sees whether there is more.
std::optional<data_file> read_up_to(const std::string& path, std::size_t limit) {
    if (before_open != nullptr) before_open(path);
    std::optional<small_file> file = read_small_file(path, limit);
    if (!file) return std::nullopt;
    return data_file{std::string(file->bytes.get(), file->size), file->status};
}

}  // namespace

void (*before_open)(const std::string& path) = nullptr;

std::optional<data_file> read_data_file(const std::string& path, std::size_t limit, const char* kind) {
    std::optional<data_file> file = read_up_to(path, limit);
    if (file && file->bytes.size() > limit)
        throw std::runtime_error(path + ": longer than " + std::to_string(limit) + " bytes, too long for " + kind);
    return file;
}

std::optional<data_file> read_data_file_head(const std::string& path, std::size_t limit) {
    std::optional<data_file> file = read_up_to(path, limit);
    if (file && file->bytes.size() > limit) file->bytes.resize(limit);
    return file;
}

}  // namespace calx::detail
