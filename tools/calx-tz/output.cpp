/*
 * Output gathers in a fixed buffer, which drain() passes to write_all() when it fills, is flushed
 * or the answer finishes. The first errno is kept, and later drains then refuse to write. finish()
 * closes the descriptor, so it comes after all output.
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>

namespace calx_tool {

int write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // No progress on a nonempty request could repeat forever, so it counts as an I/O error.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

standard_output::fd_buffer::fd_buffer(int fd) noexcept : fd_(fd) { setp(space_.data(), space_.data() + space_.size()); }

bool standard_output::fd_buffer::drain() noexcept {
    if (error_ != 0) return false;
    const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    error_ = write_all(fd_, held);
    // Part of the buffer may already be out; the kept error stops a later drain from sending those
    // bytes twice.
    if (error_ != 0) return false;
    written_ += held.size();
    setp(space_.data(), space_.data() + space_.size());
    return true;
}

standard_output::fd_buffer::int_type standard_output::fd_buffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int standard_output::fd_buffer::sync() { return drain() ? 0 : -1; }

standard_output::standard_output() : buffer_(STDOUT_FILENO), stream_(&buffer_) {
    // A failed overflow or sync only sets badbit; this mask makes the stream throw then.
    stream_.exceptions(std::ios_base::badbit);
}

void standard_output::finish() {
    stream_.flush();
    // EBADF: standard output was closed from the start and nothing was written to it.
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) {
        buffer_.fail(errno);
        throw std::ios_base::failure("cannot close standard output");
    }
}

}  // namespace calx_tool
