// The engine's call 'train_budget': one real filter of a budget kind
// (KRLS-T, fixed-budget kernel RLS; filters/krlst.h, filters/fbkrls.h)
// trained on a block of samples, from its state and back.
//
//   out = kafmex_engine('train_budget', f, part, X, d)
//
// f, the filter of kafmex_filter, gives the settings by name: kind
// ('krlst', 'cxkrlst', 'fbkrls' or 'cxfbkrls'), width, budget, and
// forgetting, noise and jitter (KRLS-T) or regularization (FB-KRLS).
// part, a 1-by-1 struct, is the state of one real filter, n centres:
//   KRLS-T   centres (M-by-n), q, sigma, kmat (n-by-n), mu (n-by-1),
//            nums, dens (scalars)
//   FB-KRLS  centres (M-by-n), targets, alpha (n-by-1), kinv (n-by-n)
// (every array 0-by-0 with n = 0). X is M-by-count, real, d its count
// real targets. out, a 1-by-1 struct: y (1-by-count, the a priori
// outputs), v (1-by-count, KRLS-T's a priori variances; 1-by-0 for
// FB-KRLS), part (the state after the block, the same fields), small
// (the number of samples whose gamma2 was below jitter / 10) and
// small_first (the first of them, 1-based in the block, or 0).
//
// Every field is checked before any work; the state's memory is taken
// after the checks and released on every path.

#ifndef KAFMEX_ENGINE_TRAIN_BUDGET_H
#define KAFMEX_ENGINE_TRAIN_BUDGET_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filters/fbkrls.h"
#include "mex/gateway.h"
#include "filters/krlst.h"
#include "filters/budget/budget_team.h"
#include "filters/rows/panels.h"

enum budget_kind : int { budget_krlst = 1, budget_fbkrls = 2 };

// The settings of a budget filter, read from the filter by name.
struct budget_settings {
    int kind;
    krlst_params krlst;
    fbkrls_params fbkrls;
};

// Field `name` of the 1-by-1 struct in `slot`, or refused.
inline const mxArray* engine_field(const gateway_call& call, int slot, const char* name)
{
    const mxArray* s = call.prhs[slot];
    if (!mxIsStruct(s) || host_size(mxGetNumberOfElements(s)) != 1) {
        refuse_arg(call, slot, "badFilter", "must be a 1-by-1 struct.");
    }
    const mxArray* v = mxGetField(s, 0, name);
    if (v == nullptr) {
        refuse_arg(call, slot, "badFilter", "has no field '%s'.", name);
    }
    return v;
}

// A real double scalar field in (lo, hi], [lo, hi] or the like: lo_open
// and hi_open exclude the bound.
inline double engine_number(const gateway_call& call, int slot, const char* name, double lo,
                            bool lo_open, double hi, bool hi_open)
{
    const mxArray* v = engine_field(call, slot, name);
    if (!mxIsDouble(v) || mxIsSparse(v) || mxIsComplex(v) ||
        host_size(mxGetNumberOfElements(v)) != 1) {
        refuse_arg(call, slot, "badFilter", "field '%s' must be a real double scalar.", name);
    }
    const double x = *mxGetPr(v);
    const bool above = lo_open ? x > lo : x >= lo;
    const bool below = hi_open ? x < hi : x <= hi;
    if (!(above && below)) {
        refuse_arg(call, slot, "badFilter", "field '%s' is out of range.", name);
    }
    return x;
}

// A real, full double matrix field of exactly rows-by-cols (0-by-0 also
// passes when either is 0); its data, or null when empty.
inline const double* engine_matrix(const gateway_call& call, int slot, const char* name,
                                   std::int32_t rows, std::int32_t cols)
{
    const mxArray* v = engine_field(call, slot, name);
    if (!mxIsDouble(v) || mxIsSparse(v) || mxIsComplex(v) || mxGetNumberOfDimensions(v) != 2) {
        refuse_arg(call, slot, "badFilter", "field '%s' must be a real, full double matrix.",
                   name);
    }
    const unsigned long long m = host_size(mxGetM(v));
    const unsigned long long n = host_size(mxGetN(v));
    const bool empty_ok = (rows == 0 || cols == 0) && m * n == 0;
    if (!empty_ok && (m != static_cast<unsigned long long>(rows) ||
                      n != static_cast<unsigned long long>(cols))) {
        refuse_arg(call, slot, "badFilter", "field '%s' must be %d-by-%d; it is %llu-by-%llu.",
                   name, static_cast<int>(rows), static_cast<int>(cols), m, n);
    }
    return m * n == 0 ? nullptr : mxGetPr(v);
}

// The kind's text: one of the four budget kinds, or refused.
inline int engine_budget_kind(const gateway_call& call, int slot)
{
    const mxArray* v = engine_field(call, slot, "kind");
    char text[16];
    if (!mxIsChar(v) || host_size(mxGetM(v)) != 1 || host_size(mxGetN(v)) >= sizeof text ||
        mxGetString(v, text, sizeof text) != 0) {
        refuse_arg(call, slot, "badFilter", "field 'kind' must be a budget filter's kind.");
    }
    if (std::strcmp(text, "krlst") == 0 || std::strcmp(text, "cxkrlst") == 0) {
        return budget_krlst;
    }
    if (std::strcmp(text, "fbkrls") == 0 || std::strcmp(text, "cxfbkrls") == 0) {
        return budget_fbkrls;
    }
    refuse_arg(call, slot, "badFilter", "field 'kind' must be a budget filter's kind.");
    return 0;
}

inline budget_settings read_budget_settings(const gateway_call& call, int slot)
{
    budget_settings set{};
    set.kind = engine_budget_kind(call, slot);
    const double width = engine_number(call, slot, "width", 0.0, true, HUGE_VAL, true);
    const double budget = engine_number(call, slot, "budget", 1.0, false, 2147483646.0, false);
    if (budget != std::floor(budget)) {
        refuse_arg(call, slot, "badFilter", "field 'budget' must be a whole number.");
    }
    const std::int32_t m = static_cast<std::int32_t>(budget);
    if (set.kind == budget_krlst) {
        set.krlst.width = width;
        set.krlst.budget = m;
        set.krlst.lambda = engine_number(call, slot, "forgetting", 0.0, true, 1.0, false);
        set.krlst.sn2 = engine_number(call, slot, "noise", 0.0, true, HUGE_VAL, true);
        set.krlst.jitter = engine_number(call, slot, "jitter", 0.0, false, HUGE_VAL, true);
    } else {
        set.fbkrls.width = width;
        set.fbkrls.budget = m;
        set.fbkrls.regularization =
            engine_number(call, slot, "regularization", 0.0, true, HUGE_VAL, true);
    }
    return set;
}

// A part's state as it comes from M: its arrays (null when empty).
struct budget_part_in {
    std::int32_t n;
    const double* centres;
    const double* q;
    const double* sigma;
    const double* kmat;
    const double* mu;
    double nums;
    double dens;
    const double* targets;
    const double* alpha;
    const double* kinv;
};

// The part in `slot`, checked against the settings and the rows of the
// data (rows >= 1).
inline budget_part_in read_budget_part(const gateway_call& call, int slot,
                                       const budget_settings& set, std::int32_t rows)
{
    budget_part_in p{};
    const mxArray* c = engine_field(call, slot, "centres");
    if (!mxIsDouble(c) || mxIsSparse(c) || mxIsComplex(c) || mxGetNumberOfDimensions(c) != 2) {
        refuse_arg(call, slot, "badFilter", "field 'centres' must be a real, full double matrix.");
    }
    const unsigned long long cols = host_size(mxGetN(c));
    const unsigned long long crows = host_size(mxGetM(c));
    const std::int32_t budget = set.kind == budget_krlst ? set.krlst.budget : set.fbkrls.budget;
    if (crows * cols == 0) {
        p.n = 0;
    } else if (crows != static_cast<unsigned long long>(rows) ||
               cols > static_cast<unsigned long long>(budget)) {
        refuse_arg(call, slot, "badFilter",
                   "field 'centres' must have the %d rows of the data and at most the budget "
                   "of %d columns.",
                   static_cast<int>(rows), static_cast<int>(budget));
    } else {
        p.n = static_cast<std::int32_t>(cols);
    }
    const std::int32_t n = p.n;
    p.centres = engine_matrix(call, slot, "centres", rows, n);
    if (set.kind == budget_krlst) {
        p.q = engine_matrix(call, slot, "q", n, n);
        p.sigma = engine_matrix(call, slot, "sigma", n, n);
        p.kmat = engine_matrix(call, slot, "kmat", n, n);
        p.mu = engine_matrix(call, slot, "mu", n, 1);
        p.nums = engine_number(call, slot, "nums", 0.0, false, HUGE_VAL, true);
        p.dens = engine_number(call, slot, "dens", 0.0, false, HUGE_VAL, true);
        if (n > 0 && !(p.dens > 0.0)) {
            refuse_arg(call, slot, "badFilter", "field 'dens' must be positive once trained.");
        }
    } else {
        p.targets = engine_matrix(call, slot, "targets", n, 1);
        p.alpha = engine_matrix(call, slot, "alpha", n, 1);
        p.kinv = engine_matrix(call, slot, "kinv", n, n);
    }
    return p;
}

// The memory of a part's state of `room` and its binding.
struct budget_memory {
    double* block;
    krlst_state krlst;
    fbkrls_state fbkrls;
};

// An n-by-n column-major matrix into the state's panels of `room`.
inline void copy_square(const double* from, std::int32_t n, double* to, std::int32_t room)
{
    budget_to_panels(from, n, n, to, room);
}

inline void copy_values(double* to, const double* from, std::ptrdiff_t n)
{
    if (n > 0) {
        std::memcpy(to, from, sizeof(double) * static_cast<std::size_t>(n));
    }
}

// Takes the memory of a state of `room` and loads the part into it; false
// (nothing held) when the memory cannot be had.
inline bool budget_load(const budget_settings& set, const budget_part_in& p, std::int32_t rows,
                        std::int32_t least_room, budget_memory* mem)
{
    *mem = budget_memory{};
    // The room a whole number of panels and the matrices first, on a
    // 64-byte boundary: a panel's column is one cache line, and the
    // threads of a team on different panels never write one line.
    if (least_room > INT32_MAX - panel_rows) {
        return false;
    }
    const std::int32_t room = train_room(least_room);
    const std::size_t doubles = set.kind == budget_krlst ? krlst_state_doubles(rows, room)
                                                         : fbkrls_state_doubles(rows, room);
    if (doubles == 0 || doubles > SIZE_MAX / sizeof(double) - panel_rows) {
        return false;
    }
    double* block = static_cast<double*>(std::calloc(doubles + panel_rows, sizeof(double)));
    if (block == nullptr) {
        return false;
    }
    mem->block = block;
    const std::ptrdiff_t r = room;
    const std::ptrdiff_t square = r * r;
    const std::uintptr_t line = panel_rows * sizeof(double);
    const std::uintptr_t skew = reinterpret_cast<std::uintptr_t>(block) % line;
    double* at = block + (skew == 0 ? 0 : (line - skew) / sizeof(double));
    const std::int32_t n = p.n;
    if (set.kind == budget_krlst) {
        krlst_state& s = mem->krlst;
        s.rows = rows;
        s.room = room;
        s.n = n;
        s.q = at;
        at += square;
        s.sigma = at;
        at += square;
        s.kmat = at;
        at += square;
        s.spare = at;
        at += square;
        s.centres = at;
        at += r * rows;
        s.mu = at;
        at += r;
        s.work = at;
        copy_values(s.centres, p.centres, static_cast<std::ptrdiff_t>(n) * rows);
        copy_square(p.q, n, s.q, room);
        copy_square(p.sigma, n, s.sigma, room);
        copy_square(p.kmat, n, s.kmat, room);
        copy_values(s.mu, p.mu, n);
        s.nums = p.nums;
        s.dens = p.dens;
    } else {
        fbkrls_state& s = mem->fbkrls;
        s.rows = rows;
        s.room = room;
        s.n = n;
        s.kinv = at;
        at += square;
        s.spare = at;
        at += square;
        s.centres = at;
        at += r * rows;
        s.targets = at;
        at += r;
        s.alpha = at;
        at += r;
        s.work = at;
        copy_values(s.centres, p.centres, static_cast<std::ptrdiff_t>(n) * rows);
        copy_square(p.kinv, n, s.kinv, room);
        copy_values(s.targets, p.targets, n);
        copy_values(s.alpha, p.alpha, n);
    }
    return true;
}

// A double matrix output, or null.
inline mxArray* budget_array(std::int32_t rows, std::int32_t cols, const double* from,
                             std::int32_t ld)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
    if (a != nullptr && from != nullptr && rows > 0 && cols > 0) {
        double* to = mxGetPr(a);
        for (std::int32_t j = 0; j < cols; ++j) {
            std::memcpy(to + static_cast<std::ptrdiff_t>(j) * rows,
                        from + static_cast<std::ptrdiff_t>(j) * ld,
                        sizeof(double) * static_cast<std::size_t>(rows));
        }
    }
    return a;
}

// The n-by-n matrix in panels of `room` as a double matrix output, or null.
inline mxArray* budget_square(std::int32_t n, const double* from, std::int32_t room)
{
    mxArray* a = mxCreateDoubleMatrix(static_cast<mwSize>(n), static_cast<mwSize>(n), mxREAL);
    if (a != nullptr && n > 0) {
        budget_from_panels(from, room, n, mxGetPr(a), n);
    }
    return a;
}

// Sets field `name` of the struct s to value; false when value is null.
inline bool budget_set(mxArray* s, const char* name, mxArray* value)
{
    if (s == nullptr || value == nullptr) {
        return false;
    }
    mxSetField(s, 0, name, value);
    return true;
}

// The state in the memory as a part struct, or null when the host runs
// out of memory.
inline mxArray* budget_part_out(const budget_settings& set, const budget_memory& mem)
{
    if (set.kind == budget_krlst) {
        static const char* names[] = {"centres", "q", "sigma", "kmat", "mu", "nums", "dens"};
        const krlst_state& s = mem.krlst;
        const std::int32_t n = s.n;
        mxArray* part = mxCreateStructMatrix(1, 1, 7, names);
        mxArray* nums = mxCreateDoubleScalar(s.nums);
        mxArray* dens = mxCreateDoubleScalar(s.dens);
        const bool ok = budget_set(part, "centres", budget_array(s.rows, n, s.centres, s.rows)) &&
                        budget_set(part, "q", budget_square(n, s.q, s.room)) &&
                        budget_set(part, "sigma", budget_square(n, s.sigma, s.room)) &&
                        budget_set(part, "kmat", budget_square(n, s.kmat, s.room)) &&
                        budget_set(part, "mu", budget_array(n, 1, s.mu, s.room)) &&
                        budget_set(part, "nums", nums) && budget_set(part, "dens", dens);
        return ok ? part : nullptr;
    }
    static const char* names[] = {"centres", "targets", "alpha", "kinv"};
    const fbkrls_state& s = mem.fbkrls;
    const std::int32_t n = s.n;
    mxArray* part = mxCreateStructMatrix(1, 1, 4, names);
    const bool ok = budget_set(part, "centres", budget_array(s.rows, n, s.centres, s.rows)) &&
                    budget_set(part, "targets", budget_array(n, 1, s.targets, s.room)) &&
                    budget_set(part, "alpha", budget_array(n, 1, s.alpha, s.room)) &&
                    budget_set(part, "kinv", budget_square(n, s.kinv, s.room));
    return ok ? part : nullptr;
}

// The data: X real, full, double, at least one row; d its targets.
inline void read_budget_data(const gateway_call& call, int x_slot, std::int32_t* rows,
                             std::int32_t* count)
{
    require_double_array(call, x_slot);
    if (mxGetNumberOfDimensions(call.prhs[x_slot]) != 2) {
        refuse_arg(call, x_slot, "badData", "must be a matrix, one input per column.");
    }
    *rows = array_rows(call, x_slot);
    *count = array_cols(call, x_slot);
    if (*rows < 1) {
        refuse_arg(call, x_slot, "badData", "must have at least one row.");
    }
}

// The call in steps: read (host: every check), outputs (host: those of
// every sample), run (host-free: the state's memory, the samples), finish (host:
// the state after the block as the part output, the memory freed). A bank
// of filters reads every call, runs them as tasks of the pool, then
// finishes them.
struct budget_job {
    budget_settings set;
    budget_part_in part;
    std::int32_t rows;
    std::int32_t count;
    std::int32_t room;
    const double* x;
    const double* d;
    double* y;
    double* v;
    budget_memory mem;
    bool no_memory;
    double small;
    double small_first;
    mxArray* out;
    mxArray* y_out;
    mxArray* v_out;
};

enum { BUDGET_FILTER = 0, BUDGET_PART, BUDGET_X, BUDGET_D, BUDGET_COUNT };

// The estimated nanoseconds of one core for the job's run: per sample the
// passes over the matrices of the most centres it holds and their kernel
// values (runtime/costs.h), as kafmex_train sizes its blocks.
inline double budget_job_work(const budget_job& job)
{
    const double m = job.room;
    const double per_element =
        job.set.kind == budget_krlst ? krlst_ns_per_element : fbkrls_ns_per_element;
    return job.count *
           (per_element * m * m + (budget_value_ns + budget_value_ns_per_row * job.rows) * m);
}

inline void read_train_budget(const gateway_call& call, budget_job* job)
{
    const mxArray* const* prhs = call.prhs;
    const budget_settings set = read_budget_settings(call, BUDGET_FILTER);
    std::int32_t rows = 0;
    std::int32_t count = 0;
    read_budget_data(call, BUDGET_X, &rows, &count);
    const budget_part_in part = read_budget_part(call, BUDGET_PART, set, rows);
    require_double_array(call, BUDGET_D);
    if (host_size(mxGetNumberOfElements(prhs[BUDGET_D])) !=
        static_cast<unsigned long long>(count)) {
        refuse_arg(call, BUDGET_D, "sizeMismatch", "must have %d elements, one per column of X.",
                   static_cast<int>(count));
    }
    const std::int32_t budget = set.kind == budget_krlst ? set.krlst.budget : set.fbkrls.budget;
    const std::int64_t most = static_cast<std::int64_t>(part.n) + count;

    *job = budget_job{};
    job->set = set;
    job->part = part;
    job->rows = rows;
    job->count = count;
    job->room = static_cast<std::int32_t>((most < budget ? most : budget) + 1);
    job->x = count > 0 ? mxGetPr(prhs[BUDGET_X]) : nullptr;
    job->d = count > 0 ? mxGetPr(prhs[BUDGET_D]) : nullptr;
}

// Host: the out struct and the outputs of every sample.
inline void make_train_budget_outputs(const gateway_call& call, budget_job* job)
{
    const budget_settings& set = job->set;
    const std::int32_t count = job->count;
    static const char* names[] = {"y", "v", "part", "small", "small_first"};
    job->out = mxCreateStructMatrix(1, 1, 5, names);
    job->y_out = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxREAL);
    job->v_out = mxCreateDoubleMatrix(
        1, set.kind == budget_krlst ? static_cast<mwSize>(count) : 0, mxREAL);
    if (job->out == nullptr || job->y_out == nullptr || job->v_out == nullptr) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    job->y = count > 0 ? mxGetPr(job->y_out) : nullptr;
    job->v = count > 0 && set.kind == budget_krlst ? mxGetPr(job->v_out) : nullptr;
}

// Host-free: the samples on the state, which the job then holds
// (job->mem), or job->no_memory set and nothing held.
inline void run_train_budget(budget_job* job)
{
    const budget_settings& set = job->set;
    if (!budget_load(set, job->part, job->rows, job->room, &job->mem)) {
        job->no_memory = true;
        return;
    }
    // The samples in order, each step's passes through the splitter the
    // block gives it (this thread alone, or a team of the pool).
    budget_memory& mem = job->mem;
    const auto sample_ns = [&]() {
        return set.kind == budget_krlst ? krlst_sample_ns(mem.krlst) : fbkrls_sample_ns(mem.fbkrls);
    };
    const auto pass_rows = [&]() {
        return (set.kind == budget_krlst ? mem.krlst.n : mem.fbkrls.n) + 1;
    };
    budget_train_block(job->count, sample_ns, pass_rows, [&](std::int32_t k, const auto& split) {
        const double* xk = job->x + static_cast<std::ptrdiff_t>(k) * job->rows;
        if (set.kind == budget_krlst) {
            if (krlst_step(&mem.krlst, set.krlst, xk, job->d[k], job->y + k, job->v + k, split)) {
                job->small = job->small + 1.0;
                if (job->small_first == 0.0) {
                    job->small_first = k + 1.0;
                }
            }
        } else {
            job->y[k] = fbkrls_step(&mem.fbkrls, set.fbkrls, xk, job->d[k], split);
        }
    });
}

// Host: the out struct into plhs[0], the state's memory freed.
inline void finish_train_budget(const gateway_call& call, budget_job* job, mxArray* plhs[])
{
    if (job->no_memory) {
        refuse(call, "noMemory", "Out of memory for the state of %d centres.",
               static_cast<int>(job->room));
    }
    mxArray* state = budget_part_out(job->set, job->mem);
    std::free(job->mem.block);
    job->mem.block = nullptr;
    if (state == nullptr) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    mxArray* s1 = mxCreateDoubleScalar(job->small);
    mxArray* s2 = mxCreateDoubleScalar(job->small_first);
    mxArray* out = job->out;
    if (!(budget_set(out, "y", job->y_out) && budget_set(out, "v", job->v_out) &&
          budget_set(out, "part", state) && budget_set(out, "small", s1) &&
          budget_set(out, "small_first", s2))) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    plhs[0] = out;
}

inline void train_budget_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    static const char* const params[BUDGET_COUNT] = {"f", "part", "X", "d"};
    const gateway_call call{"kafmex_engine", prhs, params};
    check_arg_counts(call, nlhs, nrhs, BUDGET_COUNT, 1);
    budget_job job;
    read_train_budget(call, &job);
    make_train_budget_outputs(call, &job);
    run_train_budget(&job);
    finish_train_budget(call, &job, plhs);
}

#endif // KAFMEX_ENGINE_TRAIN_BUDGET_H
