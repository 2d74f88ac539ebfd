// Benchmarks of the built plug-ins against their floor.
//
// Each plug-in is loaded from its built file by name and called through the
// stand-in host, over N centres and M components (the norms over n window
// centres, n^2 kernel values per call). The data are realistic: centres and
// inputs drawn from one distribution (every component standard normal),
// widths that put exponents and phases of order 1, and a pool of fresh
// inputs (evaluators) or dictionaries (norms) cycled through, so that the
// branches inside the library's sin and cos cannot be learnt.
//
// The floor of a plug-in is measured in the same binary: the same library
// calls (exp, and sincos for the complex kernel, or cos alone where only
// the real part is used) on the same arguments,
// precomputed, plus one pass over the data the call reads. Every plug-in is
// reported as ns per kernel value and as a ratio to its floor, from the
// fastest of several rounds (on a shared machine a busy spell only ever
// slows a run down; the fastest one is the code's own speed). A round runs
// the plug-in, its floor and the pass once each, one after the other, so
// that a spell of the machine falls on all three alike rather than on all
// repetitions of one of them.
//
//   kafmex_bench [--table=FILE] [--rounds=R] [--threads=LIST [--scaling=FILE]]
//                [google benchmark flags]
//
// --table writes the summary as tab-separated lines; --rounds sets the
// number of rounds (7). --threads=1,2,4,8 also times every plug-in call
// with KAFMEX_THREADS set to each count, in the same rounds, beside the
// default (KAFMEX_THREADS unset), and prints the scaling table (written
// tab-separated to the --scaling file). Plug-ins whose file is not built are skipped, with
// a message.

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#define KAFMEX_KERNELS_ONLY
#include "mex/kafmex.h"
#include "loader.h"

namespace {

// ---------------------------------------------------------------- the table

enum class kernel_form { complex2, complex1, real2, real_sqw };
enum class loop_shape { expansion, pairs };

// How a row's arguments are laid out; see make_args.
enum class layout {
    cgk_eval,
    cgk_eval_aug,
    cgk_probe,
    cgk_norm_step,
    pairk_eval,
    pairk_probe,
    pairk_norm,
    pairk_norm_step,
    realk_probe,
    realk_norm,
    realk_norm_step,
};

struct bench_row {
    const char* name;
    layout args;
    int n_out;
    loop_shape shape;
    kernel_form form;
    int evals;    // kernel evaluations per centre or pair
    bool re_only; // only the kernel's real part is used: no sine is called
};

// Every plug-in. A row whose file is not built is skipped at run time.
const bench_row rows[] = {
    {"cgk_eval", layout::cgk_eval, 2, loop_shape::expansion, kernel_form::complex2, 1, false},
    {"cgk_eval_aug1", layout::cgk_eval_aug, 2, loop_shape::expansion, kernel_form::complex2, 2, false},
    {"cgk_eval_aug2", layout::cgk_eval_aug, 2, loop_shape::expansion, kernel_form::complex2, 1, false},
    {"cgk_eval_aug3", layout::cgk_eval_aug, 2, loop_shape::expansion, kernel_form::complex1, 1, false},
    {"cgk_probe", layout::cgk_probe, 2, loop_shape::expansion, kernel_form::complex2, 1, true},
    {"pairk_eval", layout::pairk_eval, 2, loop_shape::expansion, kernel_form::real_sqw, 1, false},
    {"pairk_probe", layout::pairk_probe, 2, loop_shape::expansion, kernel_form::real2, 1, false},
    {"realk_probe", layout::realk_probe, 1, loop_shape::expansion, kernel_form::real2, 1, false},
    {"cgk_norm_step", layout::cgk_norm_step, 1, loop_shape::pairs, kernel_form::complex2, 1, true},
    {"pairk_norm", layout::pairk_norm, 1, loop_shape::pairs, kernel_form::real2, 1, false},
    {"pairk_norm_step", layout::pairk_norm_step, 1, loop_shape::pairs, kernel_form::real2, 1, false},
    {"realk_norm", layout::realk_norm, 1, loop_shape::pairs, kernel_form::real2, 1, false},
    {"realk_norm_step", layout::realk_norm_step, 1, loop_shape::pairs, kernel_form::real2, 1, false},
};

const std::int32_t expansion_ns[] = {10, 100, 1000, 10000, 100000};
const std::int32_t pair_ns[] = {100, 300, 1000, 3000};
const std::int32_t ms[] = {1, 5, 10, 50, 200};

bool is_complex(kernel_form f)
{
    return f == kernel_form::complex2 || f == kernel_form::complex1;
}

// Widths of the order of the data's spread: with standard normal
// components, (R + iI)/w^2 has spread about 1 for w = 2 M^(1/4), and S/w^2
// is about 1 for w = sqrt(2M).
double width_for(kernel_form f, std::int32_t m)
{
    return is_complex(f) ? 2.0 * std::sqrt(std::sqrt(static_cast<double>(m)))
                         : std::sqrt(2.0 * m);
}

// ----------------------------------------------------------------- the data

struct host_array_deleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using host_array = std::unique_ptr<mxArray, host_array_deleter>;

host_array matrix(std::int32_t rows_, std::int32_t cols, std::mt19937_64& rng, double scale = 1.0)
{
    host_array a(mxCreateDoubleMatrix(static_cast<mwSize>(rows_), static_cast<mwSize>(cols), mxREAL));
    std::normal_distribution<double> normal(0.0, scale);
    double* p = mxGetPr(a.get());
    const std::size_t count = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols);
    for (std::size_t k = 0; k < count; ++k) {
        p[k] = normal(rng);
    }
    return a;
}

host_array number(double v)
{
    return host_array(mxCreateDoubleScalar(v));
}

// One problem set: `dicts` split complex dictionaries of M x N, `inputs`
// split input vectors, coefficient and cross vectors of N. Real plug-ins
// use the real parts. Kept for consecutive benchmarks of the same size.
struct dataset {
    std::int32_t n = 0;
    std::int32_t m = 0;
    std::vector<host_array> c_re, c_im, x_re, x_im;
    host_array a, b, p, q, u, v;
};

std::unique_ptr<dataset> cached;

const dataset& data_for(loop_shape shape, std::int32_t n, std::int32_t m)
{
    if (cached && cached->n == n && cached->m == m) {
        return *cached;
    }
    cached.reset();
    auto d = std::make_unique<dataset>();
    d->n = n;
    d->m = m;
    std::mt19937_64 rng(static_cast<std::uint64_t>(n) * 1000003u + static_cast<std::uint64_t>(m));
    // Enough distinct kernel values per cycle of the pool that no branch
    // history repeats within reach of the predictor.
    const double values = shape == loop_shape::pairs ? double(n) * n : double(n);
    const int pool = static_cast<int>(std::min(std::max(std::ceil(2e5 / values), 1.0), 512.0));
    const int dicts = shape == loop_shape::pairs ? pool : 1;
    const int inputs = shape == loop_shape::pairs ? 1 : pool;
    for (int k = 0; k < dicts; ++k) {
        d->c_re.push_back(matrix(m, n, rng));
        d->c_im.push_back(matrix(m, n, rng));
    }
    for (int k = 0; k < inputs; ++k) {
        d->x_re.push_back(matrix(m, 1, rng));
        d->x_im.push_back(matrix(m, 1, rng));
    }
    d->a = matrix(1, n, rng);
    d->b = matrix(1, n, rng);
    d->p = matrix(1, n, rng);
    d->q = matrix(1, n, rng);
    d->u = matrix(1, n, rng);
    d->v = matrix(1, n, rng);
    cached = std::move(d);
    return *cached;
}

int pool_size(const dataset& d)
{
    return static_cast<int>(std::max(d.c_re.size(), d.x_re.size()));
}

// The inputs of one call with dictionary / input vector `k` of the pool.
// `scalars` keeps the scalar inputs alive.
std::vector<const mxArray*> make_args(const bench_row& r, const dataset& d, int k,
                                      std::vector<host_array>* scalars)
{
    const int di = static_cast<int>(k % d.c_re.size());
    const int xi = static_cast<int>(k % d.x_re.size());
    const mxArray* c_re = d.c_re[di].get();
    const mxArray* c_im = d.c_im[di].get();
    const mxArray* x_re = d.x_re[xi].get();
    const mxArray* x_im = d.x_im[xi].get();
    auto s = [&](double v) {
        scalars->push_back(number(v));
        return static_cast<const mxArray*>(scalars->back().get());
    };
    const double w = width_for(r.form, d.m);
    const double n = d.n;
    switch (r.args) {
    case layout::cgk_eval:
        return {d.a.get(), d.b.get(), c_re, c_im, x_re, x_im, s(w), s(0.0)};
    case layout::cgk_eval_aug:
        return {d.a.get(), d.b.get(), d.p.get(), d.q.get(), c_re, c_im, x_re, x_im, s(w), s(0.0)};
    case layout::cgk_probe:
        return {d.a.get(), d.b.get(), c_re, c_im, x_re, x_im, s(n), s(w), s(0.0)};
    case layout::cgk_norm_step:
        return {d.a.get(), d.b.get(), c_re, c_im, d.u.get(), d.v.get(), s(1.0), s(n), s(3.0), s(0.0), s(w)};
    case layout::pairk_eval:
        return {d.a.get(), d.b.get(), c_re, x_re, s(w)};
    case layout::pairk_probe:
        return {d.a.get(), d.b.get(), c_re, x_re, s(n), s(w)};
    case layout::pairk_norm:
        return {d.a.get(), d.b.get(), c_re, s(n), s(w)};
    case layout::pairk_norm_step:
        return {d.a.get(), d.b.get(), c_re, d.u.get(), d.v.get(), s(1.0), s(n), s(3.0), s(w)};
    case layout::realk_probe:
        return {d.a.get(), c_re, x_re, s(n), s(w)};
    case layout::realk_norm:
        return {d.a.get(), c_re, s(n), s(w)};
    case layout::realk_norm_step:
        return {d.a.get(), c_re, d.u.get(), s(1.0), s(n), s(3.0), s(w)};
    }
    return {};
}

// ---------------------------------------------------------------- plug-ins

std::map<std::string, loaded_plugin> opened;
std::map<std::string, bool> missing;

const loaded_plugin* open_row(const std::string& name)
{
    auto found = opened.find(name);
    if (found != opened.end()) {
        return &found->second;
    }
    if (missing.count(name) != 0) {
        return nullptr;
    }
    const char* dir = std::getenv("KAFMEX_TOOLBOX_DIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : KAFMEX_BENCH_TOOLBOX_DIR;
    const std::string path = folder + "/" + name + KAFMEX_BENCH_MEX_EXT;
    loaded_plugin p;
    std::string error;
    if (!open_plugin(path, &p, &error)) {
        std::fprintf(stderr, "skipping %s: %s\n", name.c_str(), error.c_str());
        missing[name] = true;
        return nullptr;
    }
    return &opened.emplace(name, p).first->second;
}

std::ptrdiff_t column_offset(std::int32_t col, std::int32_t rows_)
{
    return static_cast<std::ptrdiff_t>(col) * rows_;
}

double values_per_call(const bench_row& r, std::int32_t n)
{
    return r.shape == loop_shape::pairs ? double(n) * n : double(n);
}

// KAFMEX_THREADS for the plug-in benchmarks being run: a count, or unset
// (the plug-ins' default) for an empty string.
void use_threads(const std::string& threads)
{
    if (threads.empty()) {
        unsetenv("KAFMEX_THREADS");
    } else {
        setenv("KAFMEX_THREADS", threads.c_str(), 1);
    }
}

void run_plugin(benchmark::State& state, const bench_row* r, const loaded_plugin* plugin,
                std::int32_t n, std::int32_t m)
{
    const dataset& d = data_for(r->shape, n, m);
    const int pool = pool_size(d);
    std::vector<std::vector<host_array>> scalars(static_cast<std::size_t>(pool));
    std::vector<std::vector<const mxArray*>> args;
    for (int k = 0; k < pool; ++k) {
        args.push_back(make_args(*r, d, k, &scalars[static_cast<std::size_t>(k)]));
    }
    // One checked call first: a refused call would time nothing.
    const call_outcome first = call_plugin(*plugin, r->n_out, args[0]);
    if (first.failed) {
        state.SkipWithError((std::string("call refused: ") + first.message).c_str());
        return;
    }
    mxArray* plhs[4] = {nullptr, nullptr, nullptr, nullptr};
    kafmex_call_result result;
    int k = 0;
    for (auto _ : state) {
        const std::vector<const mxArray*>& in = args[static_cast<std::size_t>(k)];
        kafmex_host_call(plugin->gateway, r->n_out, plhs, static_cast<int>(in.size()),
                         const_cast<const mxArray**>(in.data()), &result);
        benchmark::DoNotOptimize(mxGetPr(plhs[0])[0]);
        for (mxArray*& out : plhs) {
            mxDestroyArray(out);
            out = nullptr;
        }
        k = k + 1 == pool ? 0 : k + 1;
    }
    state.counters["ns_per_value"] = benchmark::Counter(
        values_per_call(*r, n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}

// ------------------------------------------------------------------- floors

// The library calls of one kernel value: exponent e, and phase a for the
// complex kernel.
struct libm_args {
    std::vector<double> e;
    std::vector<double> a;
};

void add_values(const bench_row& r, const double* u_re, const double* u_im, const double* v_re,
                const double* v_im, std::int32_t m, double w, libm_args* out)
{
    if (is_complex(r.form)) {
        double re;
        double im;
        cgauss_sums(u_re, u_im, v_re, v_im, m, false, &re, &im);
        if (r.form == kernel_form::complex2) {
            out->e.push_back(-((re / w) / w));
            out->a.push_back(cgauss_phase(im, w));
        } else {
            out->e.push_back(-(re / w));
            out->a.push_back(cgauss_phase_1div(im, w));
        }
        if (r.evals == 2) {
            // The second kernel of the widely linear form, on conjugated
            // centre and input.
            std::vector<double> nu(static_cast<std::size_t>(m));
            std::vector<double> nv(static_cast<std::size_t>(m));
            for (std::int32_t k = 0; k < m; ++k) {
                nu[static_cast<std::size_t>(k)] = -u_im[k];
                nv[static_cast<std::size_t>(k)] = -v_im[k];
            }
            cgauss_sums(u_re, nu.data(), v_re, nv.data(), m, false, &re, &im);
            out->e.push_back(-((re / w) / w));
            out->a.push_back(cgauss_phase(im, w));
        }
    } else {
        const double s = sq_distance(u_re, v_re, m);
        out->e.push_back(r.form == kernel_form::real2 ? -((s / w) / w) : -(s / (w * w)));
    }
}

// One pass over `count` doubles, the fastest way the machine reads them.
KAFMEX_ISA_DISPATCH
double read_pass(const double* p, std::size_t count)
{
    double acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        for (int j = 0; j < 8; ++j) {
            acc[j] += p[k + static_cast<std::size_t>(j)];
        }
    }
    for (; k < count; ++k) {
        acc[0] += p[k];
    }
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

void run_floor(benchmark::State& state, const bench_row* r, std::int32_t n, std::int32_t m)
{
    const dataset& d = data_for(r->shape, n, m);
    const int pool = pool_size(d);
    const double w = width_for(r->form, m);
    const bool cplx = is_complex(r->form);
    std::vector<libm_args> args(static_cast<std::size_t>(pool));
    for (int k = 0; k < pool; ++k) {
        const int di = static_cast<int>(k % d.c_re.size());
        const int xi = static_cast<int>(k % d.x_re.size());
        const double* c_re = mxGetPr(d.c_re[di].get());
        const double* c_im = mxGetPr(d.c_im[di].get());
        libm_args& out = args[static_cast<std::size_t>(k)];
        if (r->shape == loop_shape::expansion) {
            for (std::int32_t i = 0; i < n; ++i) {
                const std::ptrdiff_t off = column_offset(i, m);
                add_values(*r, c_re + off, c_im + off, mxGetPr(d.x_re[xi].get()),
                           mxGetPr(d.x_im[xi].get()), m, w, &out);
            }
        } else {
            for (std::int32_t i = 0; i < n; ++i) {
                for (std::int32_t j = 0; j < n; ++j) {
                    add_values(*r, c_re + column_offset(i, m), c_im + column_offset(i, m),
                               c_re + column_offset(j, m), c_im + column_offset(j, m), m, w,
                               &out);
                }
            }
        }
    }
    // The data a call reads: the dictionary's first N columns (both parts
    // for the complex kernel) once per call for an expansion, once per
    // outer centre for a pair loop.
    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    const int passes = r->shape == loop_shape::pairs ? n : 1;
    int k = 0;
    double sink = 0.0;
    for (auto _ : state) {
        const int di = static_cast<int>(k % d.c_re.size());
        for (int pass = 0; pass < passes; ++pass) {
            sink += read_pass(mxGetPr(d.c_re[di].get()), cells);
            if (cplx) {
                sink += read_pass(mxGetPr(d.c_im[di].get()), cells);
            }
        }
        const libm_args& la = args[static_cast<std::size_t>(k)];
        const std::size_t count = la.e.size();
        if (cplx && r->re_only) {
            for (std::size_t t = 0; t < count; ++t) {
                sink += std::cos(la.a[t]) * std::exp(la.e[t]);
            }
        } else if (cplx) {
            for (std::size_t t = 0; t < count; ++t) {
                double s;
                double c;
                ::sincos(la.a[t], &s, &c);
                const double g = std::exp(la.e[t]);
                sink += c * g + s * g;
            }
        } else {
            for (std::size_t t = 0; t < count; ++t) {
                sink += std::exp(la.e[t]);
            }
        }
        benchmark::DoNotOptimize(sink);
        k = k + 1 == pool ? 0 : k + 1;
    }
    state.counters["ns_per_value"] = benchmark::Counter(
        values_per_call(*r, n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}

// The pass alone: the memory side of the floor.
void run_pass(benchmark::State& state, const bench_row* r, std::int32_t n, std::int32_t m)
{
    const dataset& d = data_for(r->shape, n, m);
    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    const int passes = r->shape == loop_shape::pairs ? n : 1;
    double sink = 0.0;
    for (auto _ : state) {
        for (int pass = 0; pass < passes; ++pass) {
            sink += read_pass(mxGetPr(d.c_re[0].get()), cells);
            if (is_complex(r->form)) {
                sink += read_pass(mxGetPr(d.c_im[0].get()), cells);
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ns_per_value"] = benchmark::Counter(
        values_per_call(*r, n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                            benchmark::Counter::kInvert);
}

// ----------------------------------------------------------------- summary

// Collects the fastest ns per value of every benchmark over its rounds
// while the console shows the usual line of each run (without colours, so
// that logs stay plain text).
class summary_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> fastest_ns;

    summary_reporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            auto c = run.counters.find("ns_per_value");
            if (c == run.counters.end()) {
                continue;
            }
            auto seen = fastest_ns.emplace(run.run_name.function_name, c->second.value);
            if (!seen.second) {
                seen.first->second = std::min(seen.first->second, c->second.value);
            }
        }
    }
};

std::string bench_name(const char* kind, const bench_row& r, std::int32_t n, std::int32_t m)
{
    return std::string(kind) + "/" + r.name + "/" + std::to_string(n) + "/" + std::to_string(m);
}

struct summary_line {
    const bench_row* r;
    std::int32_t n;
    std::int32_t m;
};

} // namespace

int main(int argc, char** argv)
{
    std::string table_path;
    std::string scaling_path;
    std::vector<std::string> thread_counts;
    int rounds = 7;
    std::vector<char*> args;
    for (int k = 0; k < argc; ++k) {
        if (std::strncmp(argv[k], "--table=", 8) == 0) {
            table_path = argv[k] + 8;
        } else if (std::strncmp(argv[k], "--threads=", 10) == 0) {
            std::string list = argv[k] + 10;
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                if (comma > at) {
                    thread_counts.push_back(list.substr(at, comma - at));
                }
                at = comma + 1;
            }
        } else if (std::strncmp(argv[k], "--scaling=", 10) == 0) {
            scaling_path = argv[k] + 10;
        } else if (std::strncmp(argv[k], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[k] + 9));
        } else {
            args.push_back(argv[k]);
        }
    }
    const char* defaults[] = {"--benchmark_min_time=0.05"};
    for (const char* flag : defaults) {
        const std::size_t key = std::strchr(flag, '=') - flag;
        bool given = false;
        for (char* a : args) {
            given = given || std::strncmp(a, flag, key) == 0;
        }
        if (!given) {
            args.push_back(const_cast<char*>(flag));
        }
    }
    int bench_argc = static_cast<int>(args.size());

    std::vector<summary_line> lines;
    // Sizes outermost, so consecutive benchmarks share one data set.
    for (loop_shape shape : {loop_shape::expansion, loop_shape::pairs}) {
        const std::vector<std::int32_t> ns = shape == loop_shape::pairs
                                                 ? std::vector<std::int32_t>(std::begin(pair_ns), std::end(pair_ns))
                                                 : std::vector<std::int32_t>(std::begin(expansion_ns), std::end(expansion_ns));
        for (std::int32_t n : ns) {
            for (std::int32_t m : ms) {
                for (const bench_row& r : rows) {
                    if (r.shape != shape) {
                        continue;
                    }
                    const loaded_plugin* p = open_row(r.name);
                    if (p == nullptr) {
                        continue;
                    }
                    for (int round = 0; round < rounds; ++round) {
                        if (thread_counts.empty()) {
                            benchmark::RegisterBenchmark(bench_name("plugin", r, n, m).c_str(), run_plugin, &r, p, n, m)
                                ->UseRealTime()->Repetitions(1);
                        } else {
                            benchmark::RegisterBenchmark(
                                bench_name("plugin", r, n, m).c_str(),
                                [&r, p, n, m](benchmark::State& st) {
                                    use_threads("");
                                    run_plugin(st, &r, p, n, m);
                                })
                                ->UseRealTime()->Repetitions(1);
                        }
                        for (const std::string& t : thread_counts) {
                            benchmark::RegisterBenchmark(
                                bench_name(("threads" + t).c_str(), r, n, m).c_str(),
                                [&r, p, n, m, t](benchmark::State& st) {
                                    use_threads(t);
                                    run_plugin(st, &r, p, n, m);
                                    use_threads("");
                                })
                                ->UseRealTime()->Repetitions(1);
                        }
                        benchmark::RegisterBenchmark(bench_name("floor", r, n, m).c_str(), run_floor, &r, n, m)
                            ->UseRealTime()->Repetitions(1);
                        benchmark::RegisterBenchmark(bench_name("pass", r, n, m).c_str(), run_pass, &r, n, m)
                            ->UseRealTime()->Repetitions(1);
                    }
                    lines.push_back({&r, n, m});
                }
            }
        }
    }

    benchmark::Initialize(&bench_argc, args.data());
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    cached.reset();

    std::FILE* table = table_path.empty() ? nullptr : std::fopen(table_path.c_str(), "w");
    if (table != nullptr) {
        std::fprintf(table, "plugin\tN\tM\tns_plugin\tns_floor\tns_pass\tratio_floor\tratio_pass\n");
    }
    std::printf("\n%-16s %7s %4s %12s %12s %12s %8s %8s\n", "plug-in", "N", "M", "ns/value",
                "floor ns", "pass ns", "/floor", "/pass");
    for (const summary_line& l : lines) {
        auto get = [&](const char* kind) {
            auto f = reporter.fastest_ns.find(bench_name(kind, *l.r, l.n, l.m));
            return f == reporter.fastest_ns.end() ? -1.0 : f->second;
        };
        const double plug = get("plugin");
        const double floor = get("floor");
        const double pass = get("pass");
        if (plug < 0.0) {
            continue;
        }
        const double ratio = floor > 0.0 ? plug / floor : 0.0;
        const double ratio_pass = pass > 0.0 ? plug / pass : 0.0;
        std::printf("%-16s %7d %4d %12.2f %12.2f %12.3f %8.3f %8.1f\n", l.r->name, l.n, l.m, plug,
                    floor, pass, ratio, ratio_pass);
        if (table != nullptr) {
            std::fprintf(table, "%s\t%d\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\n", l.r->name, l.n, l.m,
                         plug, floor, pass, ratio, ratio_pass);
        }
    }
    if (table != nullptr) {
        std::fclose(table);
    }

    // Thread scaling: ns per value at each count and the default, and the
    // speed-up of each over one thread (time at 1 / time at T).
    if (!thread_counts.empty()) {
        std::FILE* scaling = scaling_path.empty() ? nullptr : std::fopen(scaling_path.c_str(), "w");
        std::printf("\nthread scaling (ns per value; x = speed-up over KAFMEX_THREADS=1)\n");
        std::printf("%-16s %7s %4s", "plug-in", "N", "M");
        if (scaling != nullptr) {
            std::fprintf(scaling, "plugin\tN\tM");
        }
        for (const std::string& t : thread_counts) {
            std::printf(" %10s %6s", ("T=" + t).c_str(), "x");
            if (scaling != nullptr) {
                std::fprintf(scaling, "\tns_%s\tx_%s", t.c_str(), t.c_str());
            }
        }
        std::printf(" %10s %6s\n", "default", "x");
        if (scaling != nullptr) {
            std::fprintf(scaling, "\tns_default\tx_default\n");
        }
        for (const summary_line& l : lines) {
            auto get = [&](const std::string& kind) {
                auto f = reporter.fastest_ns.find(bench_name(kind.c_str(), *l.r, l.n, l.m));
                return f == reporter.fastest_ns.end() ? -1.0 : f->second;
            };
            const double one = get("threads1");
            if (get("plugin") < 0.0) {
                continue;
            }
            std::printf("%-16s %7d %4d", l.r->name, l.n, l.m);
            if (scaling != nullptr) {
                std::fprintf(scaling, "%s\t%d\t%d", l.r->name, l.n, l.m);
            }
            std::vector<std::string> kinds;
            for (const std::string& t : thread_counts) {
                kinds.push_back("threads" + t);
            }
            kinds.push_back("plugin");
            for (const std::string& kind : kinds) {
                const double ns = get(kind);
                const double x = ns > 0.0 && one > 0.0 ? one / ns : 0.0;
                std::printf(" %10.2f %6.2f", ns, x);
                if (scaling != nullptr) {
                    std::fprintf(scaling, "\t%.4f\t%.3f", ns, x);
                }
            }
            std::printf("\n");
            if (scaling != nullptr) {
                std::fprintf(scaling, "\n");
            }
        }
        if (scaling != nullptr) {
            std::fclose(scaling);
        }
    }
    for (auto& entry : opened) {
        close_plugin(&entry.second);
    }
    benchmark::Shutdown();
    return 0;
}
