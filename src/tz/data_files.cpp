// The small files of the tree and of the system's configuration that are not zones, read with the care
// a zone file gets: without blocking, only when regular, and only as far as such a file can reach.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "database.h"

namespace calx::detail {
namespace {

// Closes a file descriptor when it goes out of scope.
struct file_descriptor {
    int fd;
    ~file_descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void throw_resource_failure(int error, const std::string& path) {
    throw std::system_error(error, std::system_category(), path + ": cannot read");
}

// Opens `path` for reading without waiting for a writer. Nothing when it is missing or closed to this
// process; a resource failure throws.
std::optional<int> open_without_blocking(const std::string& path) {
    if (before_open != nullptr) before_open(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) return fd;
    const int error = errno;
    if (is_resource_failure(error)) throw_resource_failure(error, path);
    // A socket cannot be opened, but it is named for what it is, as a FIFO is.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw std::runtime_error(path + ": not a regular file");
    return std::nullopt;
}

// Up to `limit` + 1 bytes of the file, so that the caller sees whether there is more. The buffer starts at
// the size fstat gives and grows only for a file that grew meanwhile.
std::optional<data_file> read_up_to(const std::string& path, std::size_t limit) {
    const std::optional<int> opened = open_without_blocking(path);
    if (!opened) return std::nullopt;
    const file_descriptor file{*opened};
    data_file result{};
    if (::fstat(file.fd, &result.status) != 0) throw_resource_failure(errno, path);
    if (!S_ISREG(result.status.st_mode)) throw std::runtime_error(path + ": not a regular file");
    result.bytes.resize(std::min(static_cast<std::size_t>(result.status.st_size), limit) + 1);
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd, result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_resource_failure(errno, path);
        got += static_cast<std::size_t>(n);
        if (n == 0 || got > limit) break;
        if (got == result.bytes.size()) result.bytes.resize(std::min(2 * got, limit + 1));
    }
    result.bytes.resize(got);
    return result;
}

}  // namespace

void (*before_open)(const std::string& path) = nullptr;

bool is_resource_failure(int error) noexcept {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO;
}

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
