// A harness that compares contenders doing the same work on a shared, noisy machine. No absolute time is a
// result: each figure is the ratio of two contenders timed in the same process (or in fresh processes
// started one after the other), interleaved, over several repetitions. The harness knows nothing of what
// is measured: a program hands it its workloads, the rows of its table and its fresh-process tasks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace bench {

// Results flow here so that the compiler cannot drop the work that produced them.
extern volatile std::int64_t sink;

struct options {
    bool quick = false;  // a smoke run of a few seconds: small inputs, few repetitions
    int reps = 11;
};

// ---- Timing in one process ----------------------------------------------------------------------------

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t0);

struct contender {
    std::string name;
    std::function<std::int64_t(std::size_t chunk)> run;  // one chunk of the work; returns a checksum of the results
};

// The times (or memory figures) of one contender.
struct samples {
    std::vector<double> per_rep;  // seconds, or bytes, of each repetition
    double best = 0;              // the least each chunk took, summed over the chunks
};

struct contender_samples {
    std::string contender;
    samples figures;
};

// The work is cut into chunks of a millisecond or less, and every contender runs each chunk right after
// the others, the order rotated, so that a burst of load on the shared machine falls on all of them alike.
// A chunk's least time over the repetitions is its time without interference.
std::vector<contender_samples> time_interleaved(const std::vector<contender>& contenders, std::size_t chunks, int reps);

// ---- Fresh processes ----------------------------------------------------------------------------------

// The one line a fresh process reports: up to two figures, and a count that shows the work was done.
struct child_result {
    double first;   // the time taken, in seconds, or a memory figure in bytes
    double second;  // a second memory figure, or 0
    double count;
};

// A measurement made in a fresh process: the program run as `PROGRAM --child NAME`.
struct child_task {
    const char* name;
    child_result (*run)();
};

// A contender measured by a child task.
struct fresh_contender {
    std::string name;
    const char* task;
};

struct contender_runs {
    std::string contender;
    std::vector<child_result> runs;  // one per repetition
};

// One fresh process per contender and repetition, the order rotated.
std::vector<contender_runs> spawn_interleaved(const std::vector<fresh_contender>& contenders, int reps);

// One figure of every contender's runs; the least stands for the run without interference.
std::vector<contender_samples> pick(const std::vector<contender_runs>& results, double child_result::*figure);

// ---- The table ----------------------------------------------------------------------------------------

// One row of the table: the ratio of two contenders of one measurement, and its target.
struct row {
    const char* measurement;  // the name a workload reports its samples under
    const char* title;
    const char* a;  // the contender over ...
    const char* b;  // ... this one
    const char* target;
    double limit;  // the target is met when the median ratio is below it; 0: no target
};

// The samples of one measurement, the figures scaled to a unit per operation (or per process).
struct measurement {
    std::string name;
    std::vector<contender_samples> contenders;
    double scale;
    std::string unit;
};

// What the workloads measured; the table is made of it and the rows.
class report {
public:
    explicit report(std::span<const row> rows) : rows_(rows) {}

    // Throws std::runtime_error when no row names the measurement.
    void add(std::string name, std::vector<contender_samples> contenders, double scale, std::string unit);

    // Every row whose measurement was made, in the order of the rows, as a markdown table.
    void print_table() const;

private:
    std::span<const row> rows_;
    std::vector<measurement> measured_;
};

// ---- The program --------------------------------------------------------------------------------------

struct workload {
    const char* id;
    const char* what;
    std::size_t size;        // how much work, in units of `size_unit`
    std::size_t quick_size;  // the same in a smoke run
    const char* size_unit;
    void (*run)(std::size_t size, const options&, report&);
};

struct suite {
    void (*introduce)(const options&);  // prints what the run compares, before the first workload
    std::span<const workload> workloads;
    std::span<const row> rows;
    std::span<const child_task> child_tasks;
};

//   PROGRAM [--quick] [--reps N]   every workload in order, then the table
//   PROGRAM --list                 the workloads and the rows with their targets
//   PROGRAM --child TASK           one fresh-process measurement
int run(int argc, char** argv, const suite& s);

}  // namespace bench
