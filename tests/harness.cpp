/*
 * Builds host arrays for plug-in tests, calls the plug-in files with them and checks the outcomes
 * with GoogleTest macros. Input builders pass each new array through adopt, which gives it shared
 * ownership. A call looks up the plug-in by name, opening it on first use, hands over borrowed
 * pointers and returns a call_outcome that the expect functions examine. Opened plug-ins are
 * shared through one mutex-guarded map, and worker settings through the process environment. On
 * some Linux builds, helpers also cap the process's address space.
 */
#include "harness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#if defined(KAFMEX_OOM_CASE)
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

// Takes ownership of a; the last copy of the returned reference to go destroys the array. Null
// throws here, so the builders can use the array without checking it.
mx_ref adopt(mxArray* a)
{
    if (a == nullptr) {
        throw std::runtime_error("host array could not be created");
    }
    return mx_ref(a, mxDestroyArray);
}

// Values are in column order: for a 2-by-3 array, values[1] is row 2, column 1 and values[2] is
// row 1, column 2. A length other than rows * cols throws before any array is created.
mx_ref mat(std::size_t rows, std::size_t cols, const std::vector<double>& values)
{
    if (values.size() != rows * cols) {
        throw std::invalid_argument("mat: values do not match the shape");
    }
    mx_ref a = adopt(mxCreateDoubleMatrix(rows, cols, mxREAL));
    // data() may be null for an empty vector, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!values.empty()) {
        std::memcpy(mxGetPr(a.get()), values.data(), values.size() * sizeof(double));
    }
    return a;
}

mx_ref row(const std::vector<double>& values)
{
    return mat(1, values.size(), values);
}

mx_ref col(const std::vector<double>& values)
{
    return mat(values.size(), 1, values);
}

mx_ref scalar(double value)
{
    return adopt(mxCreateDoubleScalar(value));
}

mx_ref empty()
{
    return adopt(mxCreateDoubleMatrix(0, 0, mxREAL));
}

mx_ref single_row(std::size_t count)
{
    mx_ref a = adopt(mxCreateNumericMatrix(1, count, mxSINGLE_CLASS, mxREAL));
    float* f = static_cast<float*>(mxGetData(a.get()));
    for (std::size_t k = 0; k < count; ++k) {
        f[k] = 1.0f;
    }
    return a;
}

mx_ref int32_row(std::size_t count)
{
    mx_ref a = adopt(mxCreateNumericMatrix(1, count, mxINT32_CLASS, mxREAL));
    std::int32_t* v = static_cast<std::int32_t*>(mxGetData(a.get()));
    for (std::size_t k = 0; k < count; ++k) {
        v[k] = 1;
    }
    return a;
}

mx_ref logical_row(std::size_t count)
{
    mx_ref a = adopt(mxCreateLogicalMatrix(1, count));
    mxLogical* v = static_cast<mxLogical*>(mxGetData(a.get()));
    for (std::size_t k = 0; k < count; ++k) {
        v[k] = 1;
    }
    return a;
}

mx_ref complex_row(std::size_t count)
{
    mx_ref a = adopt(mxCreateDoubleMatrix(1, count, mxCOMPLEX));
    for (std::size_t k = 0; k < count; ++k) {
        mxGetPr(a.get())[k] = 1.0;
        mxGetPi(a.get())[k] = 1.0;
    }
    return a;
}

mx_ref sparse_row(std::size_t count)
{
    // Every element stored, so only the kind of array differs.
    mx_ref a = adopt(mxCreateSparse(1, count, count, mxREAL));
    // jc[k + 1] is the number of elements stored up to and including column k, so count 3 gives jc
    // = 0, 1, 2, 3 and row indices 0, 0, 0. jc[0] is not written here and relies on mxCreateSparse
    // having zeroed it.
    mwIndex* jc = mxGetJc(a.get());
    for (std::size_t k = 0; k < count; ++k) {
        mxGetPr(a.get())[k] = 1.0;
        mxGetIr(a.get())[k] = 0;
        jc[k + 1] = k + 1;
    }
    return a;
}

mx_ref text(const char* s)
{
    return adopt(mxCreateString(s));
}

std::string plugin_path(const std::string& name)
{
    const char* dir = std::getenv("KAFMEX_TOOLBOX_DIR");
    // An empty variable counts as unset and selects the build's folder.
    std::string folder = dir != nullptr && *dir != '\0' ? dir : KAFMEX_TEST_TOOLBOX_DIR;
    return folder + "/" + name + KAFMEX_TEST_MEX_EXT;
}

namespace {

bool read_env(const char* name, std::string* value)
{
    const char* v = std::getenv(name);
    if (v == nullptr) {
        return false;
    }
    *value = v;
    return true;
}

} // namespace

forced_workers::forced_workers(const char* threads)
{
    // Both old values must be read before either variable is set, or the destructor would restore
    // the test's own settings.
    had_threads = read_env("KAFMEX_THREADS", &saved_threads);
    had_min = read_env("KAFMEX_PARALLEL_MIN", &saved_min);
    set_env("KAFMEX_THREADS", threads);
    set_env("KAFMEX_PARALLEL_MIN", "0");
}

forced_workers::~forced_workers()
{
    // The had_ flags tell a variable that was absent, which is unset again, from one that was
    // present but empty.
    set_env("KAFMEX_THREADS", had_threads ? saved_threads.c_str() : nullptr);
    set_env("KAFMEX_PARALLEL_MIN", had_min ? saved_min.c_str() : nullptr);
}

bool plugin_built(const std::string& name)
{
    std::FILE* f = std::fopen(plugin_path(name).c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

const loaded_plugin& plugin(const std::string& name)
{
    // The lock is held through the open as well, so two threads asking for the same name cannot
    // both load it.
    static std::mutex lock;
    static std::map<std::string, loaded_plugin> opened;
    std::lock_guard<std::mutex> guard(lock);
    auto found = opened.find(name);
    if (found != opened.end()) {
        return found->second;
    }
    loaded_plugin p;
    std::string error;
    if (!open_plugin(plugin_path(name), &p, &error)) {
        std::fprintf(stderr, "cannot open plug-in %s: %s\n", name.c_str(), error.c_str());
        std::abort();
    }
    // References to std::map elements survive later insertions, so the returned reference stays
    // valid as more plug-ins are opened.
    return opened.emplace(name, p).first->second;
}

call_outcome call(const std::string& name, const std::vector<mx_ref>& inputs, int nlhs)
{
    // These pointers are borrowed: inputs keeps the arrays alive for the whole call.
    std::vector<const mxArray*> raw;
    raw.reserve(inputs.size());
    for (const mx_ref& a : inputs) {
        raw.push_back(a.get());
    }
    const call_outcome out = call_plugin(plugin(name), nlhs, raw);
    // Every call of every plug-in test: the host arrays a call made (its
    // scratch memory) are destroyed or returned, on every path.
    EXPECT_EQ(out.left_behind, 0) << name << " left host arrays behind (" << out.id << ")";
    return out;
}

call_outcome call_engine(const char* call_name, const std::vector<mx_ref>& inputs, int nlhs)
{
    // The call name takes the first position, so the engine sees inputs.size() + 1 arguments.
    std::vector<mx_ref> named{text(call_name)};
    named.insert(named.end(), inputs.begin(), inputs.end());
    return call("private/kafmex_engine", named, nlhs);
}

std::vector<mx_ref> scalars(int n)
{
    std::vector<mx_ref> v;
    for (int k = 0; k < n; ++k) {
        v.push_back(scalar(1.0));
    }
    return v;
}

std::uint64_t bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

std::uint64_t ulp_distance(double a, double b)
{
    // NaN is settled first because its bit pattern would otherwise yield an ordinary distance.
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
    }
    // Map the bits onto integers that order like the values.
    const auto ordered = [](double x) {
        const std::uint64_t u = bits(x);
        // Negative values become the negated magnitude bits: the smallest negative double maps to
        // -1, both zeros to 0 and the smallest positive to 1.
        return (u >> 63) != 0 ? -static_cast<std::int64_t>(u & 0x7fffffffffffffffULL)
                              : static_cast<std::int64_t>(u);
    };
    const std::int64_t ia = ordered(a);
    const std::int64_t ib = ordered(b);
    // Subtracting as unsigned avoids signed overflow: values of opposite sign near the ends of the
    // range lie further apart than int64_t can hold.
    return ia > ib ? static_cast<std::uint64_t>(ia) - static_cast<std::uint64_t>(ib)
                   : static_cast<std::uint64_t>(ib) - static_cast<std::uint64_t>(ia);
}

std::vector<double> snapshot(const mx_ref& a)
{
    const std::size_t count = mxGetNumberOfElements(a.get());
    const double* p = mxGetPr(a.get());
    // An empty result also stands for an array that is not full double. For a complex array only
    // the real parts are copied.
    if (!mxIsDouble(a.get()) || mxIsSparse(a.get()) || p == nullptr) {
        return {};
    }
    return std::vector<double>(p, p + count);
}

void expect_count_messages(const std::string& name, int n_in, int n_out,
                           const std::string& in_msg, const std::string& out_msg)
{
    // Needs n_in of at least 1, since 0 is used as a wrong count. With n_in 2 and n_out 1, the
    // input counts are 0, 1 and 3, each tried with 1, 0 and 2 outputs; the input message must win
    // every time.
    for (int nrhs : {0, n_in - 1, n_in + 1}) {
        for (int nlhs : {n_out, 0, n_out + 1}) {
            const call_outcome out = call(name, scalars(nrhs), nlhs);
            EXPECT_TRUE(out.failed) << name << " nrhs=" << nrhs << " nlhs=" << nlhs;
            EXPECT_EQ(out.message, in_msg) << name << " nrhs=" << nrhs << " nlhs=" << nlhs;
            EXPECT_EQ(out.id, "kafmex:" + name + ":nargin") << name << " nrhs=" << nrhs;
            EXPECT_EQ(out.stray_outputs, 0) << name;
        }
    }
    for (int nlhs : {0, n_out - 1, n_out + 1}) {
        // Drops the values that are not wrong counts: n_out 0 leaves only 1, while n_out 2 runs 0,
        // 1 and 3.
        if (nlhs < 0 || nlhs == n_out) {
            continue;
        }
        const call_outcome out = call(name, scalars(n_in), nlhs);
        EXPECT_TRUE(out.failed) << name << " nlhs=" << nlhs;
        EXPECT_EQ(out.message, out_msg) << name << " nlhs=" << nlhs;
        EXPECT_EQ(out.id, "kafmex:" + name + ":nargout") << name << " nlhs=" << nlhs;
        EXPECT_EQ(out.stray_outputs, 0) << name;
    }
}

void expect_same_arrays(const call_outcome& got, const call_outcome& want, const std::string& label)
{
    // A failed ASSERT leaves only this function, so the calling test carries on. The size checks
    // come first to keep the indexing below within bounds.
    ASSERT_FALSE(got.failed) << label << ": " << got.message;
    ASSERT_EQ(got.arrays.size(), want.arrays.size()) << label;
    for (std::size_t k = 0; k < want.arrays.size(); ++k) {
        ASSERT_EQ(got.arrays[k].size(), want.arrays[k].size()) << label << ", output " << k + 1;
        for (std::size_t i = 0; i < want.arrays[k].size(); ++i) {
            // Comparing bits tells +0 from -0 and lets NaNs with identical bits match, which ==
            // would not.
            ASSERT_EQ(bits(got.arrays[k][i]), bits(want.arrays[k][i]))
                << label << ", output " << k + 1 << " element " << i + 1;
        }
    }
}

void expect_refused(const call_outcome& out, const std::string& id)
{
    EXPECT_TRUE(out.failed) << "expected refusal " << id;
    EXPECT_FALSE(out.uncaught) << out.message;
    EXPECT_EQ(out.id, id) << out.message;
    EXPECT_FALSE(out.message.empty());
    EXPECT_EQ(out.stray_outputs, 0);
}

void expect_outputs(const call_outcome& out, std::size_t n)
{
    EXPECT_FALSE(out.failed) << out.id << ": " << out.message;
    // Stops here on a wrong count, before the loop indexes the per-output flags.
    ASSERT_EQ(out.outputs.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_TRUE(out.output_1x1[k]) << "output " << k + 1;
    }
    EXPECT_EQ(out.stray_outputs, 0);
}

#if defined(KAFMEX_OOM_CASE)
unsigned long long address_space_bytes()
{
    unsigned long long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(f);
    }
    // The first statm field counts pages, taken as 4096 bytes each: 1000 pages give 4096000. A
    // failed read gives 0.
    return pages * 4096ull;
}

void limit_address_space(unsigned long long extra)
{
    const rlim_t limit = address_space_bytes() + extra;
    // Lowering the hard limit too means an unprivileged process cannot raise it again, so the cap
    // lasts for the rest of the process.
    const struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) {
        std::fprintf(stderr, "setrlimit failed\n");
        std::_Exit(2);
    }
}
#endif
