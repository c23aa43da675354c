// Standard output as calx-tz writes it: an answer goes out while it is made, through a buffer of a fixed
// size, so that a long answer needs no more memory than a short one. The first write that fails stops
// the answer: the stream throws, and the cause is kept for the error message.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace calx_tool {

// Writes all of `bytes` to the file descriptor, across short writes and interruptions. Returns 0, or
// the errno of the write that failed.
int write_all(int fd, std::string_view bytes) noexcept;

class standard_output {
public:
    standard_output();
    standard_output(const standard_output&) = delete;
    standard_output& operator=(const standard_output&) = delete;

    // Throws std::ios_base::failure once a write has failed.
    std::ostream& stream() noexcept { return stream_; }
    // Whether any byte has been given to the stream, written out or still in the buffer.
    bool started() const noexcept { return buffer_.started(); }
    // The errno of the write that failed, or 0.
    int write_error() const noexcept { return buffer_.error(); }

    // Writes out the buffer and closes standard output, which also reports a write that a file system
    // delays until then. Throws std::ios_base::failure when either fails.
    void finish();
    // Writes out what the buffer holds after the answer failed for another cause, as far as it goes.
    void flush_what_was_written() noexcept { buffer_.pubsync(); }

private:
    class fd_buffer final : public std::streambuf {
    public:
        explicit fd_buffer(int fd) noexcept;
        bool started() const noexcept { return written_ > 0 || pptr() > pbase(); }
        int error() const noexcept { return error_; }
        void fail(int error) noexcept { error_ = error; }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        // Writes out the buffer; false, with the cause kept, when that fails now or failed before.
        bool drain() noexcept;

        int fd_;
        std::uint64_t written_ = 0;
        int error_ = 0;
        std::array<char, 64 * 1024> space_;
    };

    fd_buffer buffer_;
    std::ostream stream_;
};

}  // namespace calx_tool
