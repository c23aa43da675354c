// Reading a small file whole, without blocking, only when regular, bounded, and consistent.
#include "small_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace calx::detail {
namespace {

// Closes a file descriptor when it goes out of scope.
struct file_descriptor {
    int fd;
    ~file_descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void throw_cannot_read(int error, const std::string& path) {
    throw std::system_error(error, std::system_category(), path + ": cannot read");
}

bool same_size_and_time(const struct stat& x, const struct stat& y) noexcept {
    return x.st_size == y.st_size && x.st_mtim.tv_sec == y.st_mtim.tv_sec && x.st_mtim.tv_nsec == y.st_mtim.tv_nsec;
}

// Up to limit + 1 bytes from the start of the open file. The buffer starts at the size fstat gave, and a
// byte more: a read that returns less than asked has met the end of a regular file, so one read takes it;
// the buffer grows only for a file that grew meanwhile.
void read_from_start(int fd, const std::string& path, std::size_t limit, small_file& file) {
    std::size_t capacity = std::min(static_cast<std::size_t>(file.status.st_size), limit) + 1;
    file.bytes.reset(new char[capacity]);
    file.size = 0;
    for (;;) {
        const ssize_t n =
            ::pread(fd, file.bytes.get() + file.size, capacity - file.size, static_cast<off_t>(file.size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_cannot_read(errno, path);
        file.size += static_cast<std::size_t>(n);
        if (n == 0 || file.size < capacity || file.size > limit) return;
        const std::size_t larger = std::min(2 * capacity, limit + 1);
        std::unique_ptr<char[]> grown(new char[larger]);
        std::memcpy(grown.get(), file.bytes.get(), file.size);
        file.bytes = std::move(grown);
        capacity = larger;
    }
}

}  // namespace

bool is_resource_failure(int error) noexcept {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO;
}

std::optional<small_file> read_small_file(const std::string& path, std::size_t limit,
                                          const std::function<void()>& after_read) {
    const file_descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    small_file result;
    if (file.fd < 0) {
        const int error = errno;
        if (is_resource_failure(error)) throw_cannot_read(error, path);
        // A socket cannot be opened, but it is named for what it is, as a FIFO is.
        if (::stat(path.c_str(), &result.status) == 0 && !S_ISREG(result.status.st_mode))
            throw std::runtime_error(path + ": not a regular file");
        return std::nullopt;
    }
    for (int attempt = 1;; ++attempt) {
        if (::fstat(file.fd, &result.status) != 0) throw_cannot_read(errno, path);
        if (!S_ISREG(result.status.st_mode)) throw std::runtime_error(path + ": not a regular file");
        read_from_start(file.fd, path, limit, result);
        if (after_read) after_read();
        struct stat after {};
        if (::fstat(file.fd, &after) != 0) throw_cannot_read(errno, path);
        if (same_size_and_time(result.status, after)) return result;
        if (attempt == 2)
            throw std::ios_base::failure(path + ": the file changed while it was read, twice; it is being rewritten");
    }
}

}  // namespace calx::detail
