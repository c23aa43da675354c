// The measurements of the cold-start workloads, each made in a fresh process (`compare_bench --child
// TASK`) and reported as one child_result.
#pragma once

#include "harness.h"

namespace bench {

// The first get_tzdb(), in seconds; the count is the zones listed.
child_result time_first_tzdb();
// The floor of that: the same walk of the tree, the same stat calls and the same skip rules.
child_result time_tree_walk();

// The first query of every zone of the database, in seconds; the count is the zones that failed.
child_result time_calx_load_all();
// cctz loading every zone of the tree, and its first query; the count is the zones that failed.
child_result time_absl_load_all();
// The floor of loading every zone: opening each file and reading it whole; the count is the bytes read.
child_result time_read_all_files();

// The heap and the resident size that loading every zone adds, in bytes; the count is the zones that failed.
child_result memory_calx_load_all();
child_result memory_absl_load_all();

}  // namespace bench
