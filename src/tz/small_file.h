// Reading a small file whole, as a library must read files it does not control: the open does not wait
// (a FIFO would wait for a writer for ever), anything but a regular file is refused, no more is read than
// such a file can hold, and a file rewritten while it is read is read again. The zone file reader and the
// database's data files both read this way.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace calx::detail {

struct small_file {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // at most the limit it was read with, plus one byte when the file is longer
    struct stat status {};
};

// Whether a failed call tells only that the process or the machine ran short (EMFILE, ENFILE, ENOMEM,
// EIO), rather than that a file is missing or closed to this process: what could not be read may well be
// there, so a database built past it would silently lack it.
bool is_resource_failure(int error) noexcept;

// The file at `path`, up to `limit` + 1 bytes, so that the caller sees whether it is longer. Nothing when
// it cannot be opened for another cause than a resource failure. A file whose size or modification time
// changed while it was read is read again, once. `after_read`, for tests, runs after each read.
// Throws std::runtime_error "<path>: not a regular file", std::system_error "<path>: cannot read" with
// the cause for a resource failure or a failed read, and std::ios_base::failure "<path>: the file changed
// while it was read, twice; ..." for a file that keeps changing.
std::optional<small_file> read_small_file(const std::string& path, std::size_t limit,
                                          const std::function<void()>& after_read = nullptr);

}  // namespace calx::detail
