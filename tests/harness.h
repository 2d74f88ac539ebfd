// Plug-in test harness: host arrays for the inputs and calls of the built
// plug-in files, opened by name from the toolbox folder.
#ifndef KAFMEX_TESTS_HARNESS_H
#define KAFMEX_TESTS_HARNESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loader.h"
#include "process.h"

// A host array owned by the test; destroyed with the host's own call.
using mx_ref = std::shared_ptr<mxArray>;

mx_ref adopt(mxArray* a);

// Double arrays, column by column.
mx_ref mat(std::size_t rows, std::size_t cols, const std::vector<double>& values);
mx_ref row(const std::vector<double>& values);
mx_ref col(const std::vector<double>& values);
mx_ref scalar(double value);
mx_ref empty();

// Arrays of the other classes and kinds, each holding `count` elements of
// value 1 in a 1-by-count row, for the refusal tests.
mx_ref single_row(std::size_t count);
mx_ref int32_row(std::size_t count);
mx_ref logical_row(std::size_t count);
mx_ref complex_row(std::size_t count);
mx_ref sparse_row(std::size_t count);
mx_ref text(const char* s);

// Path of a built plug-in: <toolbox folder>/<name><extension>. The folder
// is the build's, or KAFMEX_TOOLBOX_DIR from the environment.
std::string plugin_path(const std::string& name);

// Whether the built file of a plug-in is present, so that table-driven
// tests can skip (and name) a plug-in that is not built.
bool plugin_built(const std::string& name);

// Opens a plug-in by file name once per process; aborts the test run with
// a message when the file cannot be loaded.
const loaded_plugin& plugin(const std::string& name);

// The worker settings of a test: KAFMEX_THREADS as given (null: unset) and
// KAFMEX_PARALLEL_MIN 0, so that the workers take calls of any size; the
// previous values come back when the object goes.
struct forced_workers {
    explicit forced_workers(const char* threads);
    ~forced_workers();
    forced_workers(const forced_workers&) = delete;
    forced_workers& operator=(const forced_workers&) = delete;
    std::string saved_threads, saved_min;
    bool had_threads, had_min;
};

// One call of a plug-in through the stand-in host. A test fails if the call
// leaves behind a host array that is neither destroyed nor an output.
call_outcome call(const std::string& name, const std::vector<mx_ref>& inputs,
                  int nlhs);

// One call of the training engine (private/kafmex_engine): its first
// argument the char row `call_name`, then `inputs`.
call_outcome call_engine(const char* call_name, const std::vector<mx_ref>& inputs, int nlhs);

// n inputs of value 1.0 each, for count tests.
std::vector<mx_ref> scalars(int n);

// Bit pattern of a double, for bit-for-bit comparisons.
std::uint64_t bits(double x);

// Distance in units in the last place between two doubles: 0 for equal
// bits (and for +0 against -0: 1), the count of representable doubles
// between them otherwise. Two NaNs are 0 apart; a NaN and a number are
// UINT64_MAX apart.
std::uint64_t ulp_distance(double a, double b);

// How far a result that passed through exp, sin or cos may lie from the
// same call on another target: the platforms' math libraries round some
// arguments differently (docs/targets.md has the measured figures). Within
// one build results are reproducible to the bit; counts, clamps, messages,
// empty sums and signs are exact on every target.
constexpr std::uint64_t math_library_ulps = 16;

// Elementwise snapshot of an input's data, to show it was not changed.
std::vector<double> snapshot(const mx_ref& a);

// Checks of the gateway's count rule for a plug-in with n_in inputs and
// n_out outputs: a wrong input count gives in_msg (also when the output
// count is wrong too), then a wrong output count (0 included) gives out_msg,
// with identifiers kafmex:<name>:nargin and kafmex:<name>:nargout.
void expect_count_messages(const std::string& name, int n_in, int n_out,
                           const std::string& in_msg, const std::string& out_msg);

// The call was refused through the host's error call with identifier `id`,
// with no foreign exception and no output left behind.
void expect_refused(const call_outcome& out, const std::string& id);

// The call succeeded with the arrays of `want`, bit for bit.
void expect_same_arrays(const call_outcome& got, const call_outcome& want, const std::string& label);

// The call returned `n` 1-by-1 real double outputs and nothing else.
void expect_outputs(const call_outcome& out, std::size_t n);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAFMEX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KAFMEX_SANITIZED 1
#endif
#endif

// The out-of-memory cases limit a child process's address space, which
// needs Linux's setrlimit and a runtime that reserves no large shadow
// memory.
#if defined(__linux__) && !defined(KAFMEX_SANITIZED)
#define KAFMEX_OOM_CASE 1

// Address space of this process in bytes, from /proc/self/statm.
unsigned long long address_space_bytes();

// Limits this process's address space to what it uses now plus `extra`
// bytes; ends the process with status 2 if the limit cannot be set.
void limit_address_space(unsigned long long extra);
#endif

#endif // KAFMEX_TESTS_HARNESS_H
