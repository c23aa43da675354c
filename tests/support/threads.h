// Threads that start at once, for the tests of what may run beside what.
#pragma once

#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace calx::test {

// Runs body(i) for i from 0 to count - 1, each on a thread of its own; the threads wait for each other
// before they begin, so that their work overlaps. Returns when all have finished.
inline void run_together(int count, const std::function<void(int)>& body) {
    std::latch start(count);
    std::vector<std::jthread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
}

}  // namespace calx::test
