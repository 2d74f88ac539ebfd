// One row per plug-in of the list of compiled files (cmake/kafmex_files.txt):
// its name, argument counts, what each input slot is, and a worked example (inputs exactly as large as the example needs, and
// its outputs). The fuzzer, the concurrency test and the reliability
// checks all work from this table; a plug-in whose built file is absent is
// skipped by them, with a message naming it.
#ifndef KAFMEX_TESTS_PLUGIN_TABLE_H
#define KAFMEX_TESTS_PLUGIN_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

// Kind of an input slot, one letter per slot in plugin_row::slots:
//   'A'  array read up to a count that other inputs fix
//   'N'  array whose own size fixes a count (shortening it is a valid call)
//   'D'  dictionary matrix: its columns are read up to a count
//   'S'  plain scalar (width, selector, previous norm)
//   'L'  scalar prefix length, bounded by an array's column count
//   'C'  scalar number of centres, not bounded by any array size
//   'W'  scalar window bound (first or last column)
struct example_input {
    std::size_t rows;
    std::size_t cols;
    std::vector<double> values; // column by column, rows * cols of them
};

struct plugin_row {
    std::string name;
    int n_in;
    int n_out;
    std::string slots;                   // n_in letters, as above
    std::vector<example_input> example;  // n_in inputs
    std::vector<double> expected;        // n_out outputs of the example
    double tolerance;                    // absolute, for `expected`
};

const std::vector<plugin_row>& plugin_table();

// The row of a plug-in, or nullptr.
const plugin_row* find_plugin_row(const std::string& name);

#endif // KAFMEX_TESTS_PLUGIN_TABLE_H
