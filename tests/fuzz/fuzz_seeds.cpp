// Writes the fuzzer's seed corpus into <folder>/<name>/ for each plug-in
// of the table and for the training engine, and all of them together into
// <folder>/all/:
//   - each plug-in's worked example encoded exactly, once as it stands and
//     once with the flag that keeps every shape, a large call of the
//     same form (large_centres centres), whose walks go to the pool, and
//     a pool call of cyclic arrays (fuzz_input.h): pool_centres centres of
//     pool_rows rows, pair_centres of pair_rows for the plug-ins of a pair
//     table, walks long enough (milliseconds) that the workers woken for
//     them join and compute chunks, also on a busy machine;
//   - the engine's calls: train_klms for every case of engine_cases (each
//     kind, form and option), quantized for each kind, and with a large
//     old dictionary; train_filter with the filter struct of each case (a
//     room that holds the call and one that grows); train_state for kernel
//     NLMS, kernel RLS and sliding-window kernel RLS, real and cx, from an
//     empty state to a team's size, and kernel RLS from a state of
//     large_state centres (a team of several members from the first
//     sample); into <folder>/engine_growth/, kernel NLMS and kernel RLS
//     past their state's first room (a call that grows it);
//   - train_budget and predict_budget for KRLS-T and FB-KRLS (a fresh
//     part, one of a few centres, one pruned past its budget), train_rls
//     and predict_rls for 'rls' and 'crls', and costs.
// The calls are made as host arrays by the tests' own builders
// (engine_filters.h, engine_settings.h) and encoded in the fuzzer's byte
// format (fuzz_input.h).
//
//   fuzz_seeds <folder>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "engine_filters.h"
#include "engine_inputs.h"
#include "engine_settings.h"
#include "fuzz_input.h"
#include "mex.h"
#include "plugin_table.h"

namespace {

constexpr std::size_t large_centres = 40;
constexpr std::size_t large_rows = 3;
constexpr std::size_t pool_centres = 8192;
constexpr std::size_t pool_rows = 8;
constexpr std::size_t pair_centres = 256;
constexpr std::size_t pair_rows = 16;
constexpr std::int32_t large_state = 28;
constexpr std::int32_t long_samples = 40;
constexpr std::int32_t growing_samples = 264;

using bytes = std::vector<std::uint8_t>;

[[noreturn]] void cannot_encode(const char* what)
{
    std::fprintf(stderr, "fuzz_seeds: cannot encode %s\n", what);
    std::exit(1);
}

// Appends the encoding of host array `a` (fuzz_input.h): full real and
// complex doubles, logicals, the char rows of names() and structs of
// their fields.
void put_array(bytes* out, const mxArray* a)
{
    using namespace fuzz_format;
    const std::size_t rows = mxGetM(a);
    const std::size_t cols = mxGetN(a);
    if (mxIsCell(a)) {
        if (rows > max_cell_rows || cols > max_cell_cols) {
            cannot_encode("a large cell array");
        }
        out->push_back(class_byte(class_cell));
        out->push_back(static_cast<std::uint8_t>(rows));
        out->push_back(static_cast<std::uint8_t>(cols));
        for (std::size_t k = 0; k < rows * cols; ++k) {
            put_array(out, mxGetCell(a, k));
        }
        return;
    }
    if (mxIsStruct(a)) {
        if (rows != 1 || cols != 1) {
            cannot_encode("a struct array");
        }
        out->push_back(class_byte(class_struct));
        out->push_back(0);  // 1-by-1
        const int fields = mxGetNumberOfFields(a);
        out->push_back(static_cast<std::uint8_t>(fields));
        for (int k = 0; k < fields; ++k) {
            const std::uint8_t b = name_byte(mxGetFieldNameByNumber(a, k));
            if (b == 0xff) {
                cannot_encode(mxGetFieldNameByNumber(a, k));
            }
            out->push_back(b);
        }
        for (int k = 0; k < fields; ++k) {
            put_array(out, mxGetFieldByNumber(a, 0, k));
        }
        return;
    }
    if (mxIsChar(a)) {
        char text[32];
        const std::uint8_t b = mxGetString(a, text, sizeof text) == 0 ? name_byte(text) : 0xff;
        if (rows != 1 || b == 0xff) {
            cannot_encode("a char array that is no name");
        }
        out->push_back(class_byte(class_word));
        out->push_back(b);
        return;
    }
    if (mxIsLogical(a)) {
        if (rows > max_rows || cols > max_cols) {
            cannot_encode("a large logical array");
        }
        out->push_back(class_byte(class_logical));
        out->push_back(static_cast<std::uint8_t>(rows));
        out->push_back(static_cast<std::uint8_t>(cols));
        const mxLogical* v = static_cast<const mxLogical*>(mxGetData(a));
        for (std::size_t k = 0; k < rows * cols; ++k) {
            put_value(out, v[k] ? 1.0 : 0.0);
        }
        return;
    }
    if (!mxIsDouble(a) || mxIsSparse(a) || mxIsComplex(a)) {
        cannot_encode("an array of another class");
    }
    const double* p = mxGetPr(a);
    put_double_array(out, rows, cols, std::vector<double>(p, p + rows * cols));
}

// A seed: the target's index (the engine after the plug-ins), the flags,
// the engine's call, then the inputs; nrhs from a byte when it differs
// from the call's own count.
bytes engine_seed(std::size_t engine_index, int call, const std::vector<mxArray*>& inputs,
                  int nrhs_byte = -1)
{
    bytes out;
    out.push_back(static_cast<std::uint8_t>(engine_index));
    out.push_back(nrhs_byte >= 0 ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(call));
    if (nrhs_byte >= 0) {
        out.push_back(static_cast<std::uint8_t>(nrhs_byte));
    }
    for (mxArray* a : inputs) {
        put_array(&out, a);
        mxDestroyArray(a);
    }
    return out;
}

// Values that the one-byte codes give exactly: multiples of 1/8 in
// [-2, 2), drawn from `rng`.
std::vector<double> eighths(std::mt19937_64& rng, std::size_t count)
{
    std::uniform_int_distribution<int> pick(-16, 15);
    std::vector<double> v(count);
    for (double& x : v) {
        x = pick(rng) / 8.0;
    }
    return v;
}

mxArray* matrix(std::size_t rows, std::size_t cols, const std::vector<double>& values)
{
    return real_array(rows, cols, values.empty() ? nullptr : values.data());
}

// A large call of plug-in `name`, one letter per input: n a row of
// large_centres values, m a column of large_rows, D a large_rows-by-
// large_centres dictionary, L and C the centre count, W the window
// 1..large_centres (first, then last), S the worked example's scalar. No
// entry: no large call.
std::string large_form(const std::string& name)
{
    static const char* const forms[][2] = {
        {"cgk_eval", "nnDDmmSS"},          {"cgk_eval_aug1", "nnnnDDmmSS"},
        {"cgk_eval_aug2", "nnnnDDmmSS"},   {"cgk_eval_aug3", "nnnnDDmmSS"},
        {"cgk_probe", "nnDDmmLSS"},        {"cgk_norm_step", "nnDDnnWWSSS"},
        {"pairk_eval", "nnDmS"},           {"pairk_probe", "nnDmLS"},
        {"pairk_norm", "nnDCS"},           {"pairk_norm_step", "nnDnnWWSS"},
        {"realk_probe", "nDmLS"},          {"realk_norm", "nDCS"},
        {"realk_norm_step", "nDnWWSS"},
    };
    for (const auto& f : forms) {
        if (name == f[0]) {
            return f[1];
        }
    }
    return "";
}

// A call of plug-in `row` of the form above with `centres` centres of
// `m_rows` rows; `cyclic`: the arrays (n, m, D) as cyclic doubles of a few
// values each (fuzz_input.h), otherwise every element from `rng`.
bytes large_plugin_call(std::size_t index, const plugin_row& row, const std::string& form,
                        std::mt19937_64& rng, std::size_t centres = large_centres,
                        std::size_t m_rows = large_rows, bool cyclic = false)
{
    bytes out;
    out.push_back(static_cast<std::uint8_t>(index));
    out.push_back(0);
    bool first_window = true;
    for (std::size_t k = 0; k < form.size(); ++k) {
        std::size_t rows = 1;
        std::size_t cols = 1;
        std::vector<double> v;
        switch (form[k]) {
        case 'n':
            cols = centres;
            break;
        case 'm':
            rows = m_rows;
            break;
        case 'D':
            rows = m_rows;
            cols = centres;
            break;
        case 'L':
        case 'C':
            v = {static_cast<double>(centres)};
            break;
        case 'W':
            v = {first_window ? 1.0 : static_cast<double>(centres)};
            first_window = false;
            break;
        default:
            v = row.example[k].values;
            rows = row.example[k].rows;
            cols = row.example[k].cols;
            break;
        }
        const bool array = form[k] == 'n' || form[k] == 'm' || form[k] == 'D';
        if (array && cyclic) {
            // A count of values prime to the others' (3, 5, 7), so that
            // the columns differ.
            const std::size_t count = form[k] == 'n' ? 5 : (form[k] == 'm' ? 3 : 7);
            fuzz_format::put_cyclic_array(&out, rows, cols, eighths(rng, count));
            continue;
        }
        if (array) {
            v = eighths(rng, rows * cols);
        }
        fuzz_format::put_double_array(&out, rows, cols, v);
    }
    return out;
}

// The arrays of an engine case with its data rounded to eighths (the
// settings, part 0, as they are): a large case in one-byte codes.
engine_arrays rounded(engine_arrays e)
{
    for (int k = 1; k < engine_inputs; ++k) {
        for (double& x : e.part[k]) {
            x = static_cast<double>(static_cast<long>(x * 8.0)) / 8.0;
        }
    }
    return e;
}

// train_klms of case c: its settings struct (quantize q when q > 0) and
// arrays.
std::vector<mxArray*> klms_call(const engine_arrays& e, double q)
{
    std::vector<double> settings = e.part[0];
    if (q > 0.0) {
        settings.push_back(q);
    }
    std::vector<mxArray*> inputs = {klms_settings_struct(settings)};
    for (int k = 1; k < engine_inputs; ++k) {
        const std::size_t rows = e.rows[k];
        inputs.push_back(matrix(rows, rows == 0 ? 0 : e.part[k].size() / rows, e.part[k]));
    }
    return inputs;
}

// train_state from a state of n centres (Kinv and P the identity, the
// coefficients and window targets from `rng`) with `count` samples of
// `rows` rows (cx: real parts over imaginary ones).
std::vector<mxArray*> state_call(const state_setting_values& v, std::int32_t rows, std::int32_t n,
                                 std::int32_t count, std::mt19937_64& rng)
{
    const std::size_t r = static_cast<std::size_t>(rows);
    const std::size_t m = static_cast<std::size_t>(n);
    const std::size_t c = static_cast<std::size_t>(count);
    std::vector<double> identity(m * m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        identity[k * m + k] = 1.0;
    }
    const bool kinv = v.kind != 1;
    const bool p = v.kind == 2;
    const bool targets = v.kind == 3;
    return {state_settings_struct(v),
            matrix(r, m, eighths(rng, r * m)),
            matrix(1, m, eighths(rng, m)),
            v.cx ? matrix(1, m, eighths(rng, m)) : matrix(0, 0, {}),
            kinv ? matrix(m, m, identity) : matrix(0, 0, {}),
            p ? matrix(m, m, identity) : matrix(0, 0, {}),
            targets ? matrix(1, m, eighths(rng, m)) : matrix(0, 0, {}),
            targets && v.cx ? matrix(1, m, eighths(rng, m)) : matrix(0, 0, {}),
            matrix(r, c, eighths(rng, r * c)),
            matrix(1, c, eighths(rng, c)),
            v.cx ? matrix(1, c, eighths(rng, c)) : matrix(0, 0, {})};
}

// A 1-by-1 struct of the named fields (each value the struct's).
mxArray* named_struct(const std::vector<std::pair<const char*, mxArray*>>& fields)
{
    std::vector<const char*> names;
    for (const auto& f : fields) {
        names.push_back(f.first);
    }
    mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    for (const auto& f : fields) {
        mxSetField(s, 0, f.first, f.second);
    }
    return s;
}

mxArray* scalar(double x)
{
    return matrix(1, 1, {x});
}

std::vector<double> identity_of(std::size_t n, double diagonal)
{
    std::vector<double> v(n * n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        v[k * n + k] = diagonal;
    }
    return v;
}

// The filter of a budget kind as kafmex_filter makes it, with the
// settings train_budget reads (width 0.5: nearly every sample of eighths
// is a new centre).
mxArray* budget_filter(const std::string& kind, double budget)
{
    std::vector<std::pair<const char*, mxArray*>> fields = {
        {"kind", mxCreateString(kind.c_str())}, {"width", scalar(0.5)}, {"budget", scalar(budget)}};
    if (kind == "krlst") {
        fields.push_back({"forgetting", scalar(0.999)});
        fields.push_back({"noise", scalar(1e-5)});
        fields.push_back({"jitter", scalar(1e-6)});
    } else {
        fields.push_back({"regularization", scalar(1e-4)});
    }
    fields.push_back({"dim", scalar(0)});
    fields.push_back({"version", scalar(4)});
    return named_struct(fields);
}

// A part of a budget kind of n centres of `rows` rows (the fresh part of
// kafmex_filter when n is 0: every array 0-by-0, nums and dens 0); its
// square matrices the identity, its vectors and centres from `rng`.
mxArray* budget_part(const std::string& kind, std::int32_t rows, std::int32_t n,
                     std::mt19937_64& rng)
{
    const std::size_t r = n == 0 ? 0 : static_cast<std::size_t>(rows);
    const std::size_t m = static_cast<std::size_t>(n);
    const std::size_t one = n == 0 ? 0 : 1;
    if (kind == "krlst") {
        return named_struct({{"centres", matrix(r, m, eighths(rng, r * m))},
                             {"q", matrix(m, m, identity_of(m, 1.0))},
                             {"sigma", matrix(m, m, identity_of(m, 1.0))},
                             {"kmat", matrix(m, m, identity_of(m, 1.0))},
                             {"mu", matrix(m, one, eighths(rng, m))},
                             {"nums", scalar(n == 0 ? 0.0 : 2.0)},
                             {"dens", scalar(n == 0 ? 0.0 : 1.0)}});
    }
    return named_struct({{"centres", matrix(r, m, eighths(rng, r * m))},
                         {"targets", matrix(m, one, eighths(rng, m))},
                         {"alpha", matrix(m, one, eighths(rng, m))},
                         {"kinv", matrix(m, m, identity_of(m, 1.0))}});
}

// The filter of 'rls' (cx: 'crls') of m weights: fresh as kafmex_train
// starts it (w = 0, P = I / c, c 1e-4, no forgetting), or weights of
// eighths with P = I and forgetting 0.99.
mxArray* rls_filter(bool cx, bool fresh, std::size_t m, std::mt19937_64& rng)
{
    const double p = fresh ? 1e4 : 1.0;
    auto weights = [&]() {
        return fresh ? matrix(m, 1, std::vector<double>(m, 0.0)) : matrix(m, 1, eighths(rng, m));
    };
    std::vector<std::pair<const char*, mxArray*>> fields = {
        {"kind", mxCreateString(cx ? "crls" : "rls")},
        {"forgetting", scalar(fresh ? 1.0 : 0.99)},
        {"regularization", scalar(1e-4)},
        {"weights_re", weights()},
        {"p_re", matrix(m, m, identity_of(m, p))}};
    if (cx) {
        fields.push_back({"weights_im", weights()});
        fields.push_back({"p_im", matrix(m, m, identity_of(m, p))});
    }
    fields.push_back({"dim", scalar(static_cast<double>(m))});
    fields.push_back({"version", scalar(4)});
    return named_struct(fields);
}

struct seed {
    std::string target;
    std::string name;
    bytes data;
};

bool write_file(const std::string& path, const bytes& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// The engine's seeds; `at` its index among the targets.
void engine_seeds(std::size_t at, std::vector<seed>* seeds)
{
    const plugin_row row = engine_row();
    const std::string engine = row.name;
    enum {
        call_klms = 0, call_state, call_filter, call_budget, call_predict_budget, call_rls,
        call_predict_rls, call_costs, call_bank
    };

    // The old seed forms: the row's example and its settings drawn from
    // the bytes (flag 8 of fuzz_plugins.cpp): kind 4, form 1, every
    // option, 3 old centres, then the nine values (code c is (c - 112) /
    // 8): limits 0.5, dist2 and err_min 0.125, widths 2, 2, 4, step 0.5,
    // norm 0.
    {
        bytes b = {static_cast<std::uint8_t>(at), 12, call_klms};
        for (std::uint8_t v : {3, 0, 31, 3, 116, 116, 113, 113, 128, 128, 144, 116, 112}) {
            b.push_back(v);
        }
        for (std::size_t k = 1; k < row.example.size(); ++k) {
            const example_input& in = row.example[k];
            fuzz_format::put_double_array(&b, in.rows, in.cols, in.values);
        }
        seeds->push_back({engine, "klms-settings-from-bytes", b});
    }

    // train_klms: every case, then quantized for each kind, then a large
    // old dictionary for each kind.
    const std::vector<engine_case> cases = engine_cases(12);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const engine_arrays e = make_engine_arrays(cases[k]);
        seeds->push_back({engine, "klms-case-" + std::to_string(k + 1),
                          engine_seed(at, call_klms, klms_call(e, 0.0))});
    }
    for (int kind = 1; kind <= 4; ++kind) {
        const engine_case c{kind, kind == 4 ? 1 : 0, false, false, true, false, false,
                            10, 16, static_cast<unsigned>(40 + kind)};
        seeds->push_back({engine, std::string("klms-quantized-") + engine_kind_name(kind),
                          engine_seed(at, call_klms, klms_call(rounded(make_engine_arrays(c)), 0.5))});
        const engine_case big{kind, kind == 4 ? 3 : 0, kind >= 3, false, true, true, false,
                              static_cast<std::int32_t>(large_centres), 24,
                              static_cast<unsigned>(50 + kind)};
        seeds->push_back({engine, std::string("klms-large-") + engine_kind_name(kind),
                          engine_seed(at, call_klms, klms_call(rounded(make_engine_arrays(big)), 0.0))});
    }

    // train_filter: the filter struct of every case, with a room that
    // holds the call's new centres, and with one that grows.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const engine_case& c = cases[k];
        const engine_arrays e = make_engine_arrays(c);
        for (bool grows : {false, true}) {
            const std::size_t room = static_cast<std::size_t>(c.m0) + (grows ? 0 : c.n);
            std::vector<mxArray*> inputs = {engine_filter(c, e, room)};
            for (mxArray* a : engine_filter_data(c, e)) {
                inputs.push_back(a);
            }
            // Five inputs (the split form) for the complex kinds.
            const int nrhs_byte = c.kind == 1 ? -1 : 5;
            seeds->push_back({engine,
                              "filter-case-" + std::to_string(k + 1) + (grows ? "-grows" : ""),
                              engine_seed(at, call_filter, inputs, nrhs_byte)});
        }
    }

    // train_state: each kind, real and cx, from an empty state to more
    // than 32 centres (a kernel RLS team of 4 members), and past its first
    // room (256 centres beyond those it has: seconds a call under the
    // sanitizers, so into a folder of their own, engine_growth, which a
    // campaign replays rather than mutates); kernel RLS also from a state
    // of large_state centres.
    std::mt19937_64 rng(2027);
    static const char* const state_kinds[] = {"", "knlms", "krls", "swkrls"};
    for (int kind = 1; kind <= 3; ++kind) {
        for (bool cx : {false, true}) {
            // width 0.5: nearly every sample of eighths becomes a centre.
            const state_setting_values v{kind, cx, true, 0.5, 0.5, 0.9999, 0.01, 1e-4, 40.0};
            const std::string tag = std::string(state_kinds[kind]) + (cx ? "-cx" : "-real");
            seeds->push_back({engine, "state-" + tag + "-long",
                              engine_seed(at, call_state,
                                          state_call(v, cx ? 4 : 3, 0, long_samples, rng))});
            if (kind != 3) {
                seeds->push_back({"engine_growth", "state-" + tag + "-grows",
                                  engine_seed(at, call_state,
                                              state_call(v, cx ? 4 : 3, 0, growing_samples, rng))});
            }
            seeds->push_back({engine, "state-" + tag + "-short",
                              engine_seed(at, call_state, state_call(v, cx ? 4 : 2, 5, 12, rng))});
            if (kind == 2) {
                seeds->push_back({engine, "state-" + tag + "-large",
                                  engine_seed(at, call_state,
                                              state_call(v, cx ? 4 : 3, large_state, 16, rng))});
            }
        }
    }

    // train_budget and predict_budget, KRLS-T and FB-KRLS: from a fresh
    // part, from one of 3 centres, past the budget (3 centres and 12
    // samples in a budget of 4: the call prunes) and a long run of a
    // fresh part into a budget of 24.
    for (const char* kind : {"krlst", "fbkrls"}) {
        const std::string tag = kind;
        struct budget_case {
            const char* name;
            double budget;
            std::int32_t rows;
            std::int32_t n;
            std::int32_t count;
        };
        static const budget_case budget_cases[] = {
            {"fresh", 16, 2, 0, 8},
            {"centres", 16, 2, 3, 6},
            {"past-budget", 4, 2, 3, 12},
            {"long", 24, 3, 0, long_samples},
        };
        for (const budget_case& b : budget_cases) {
            const std::size_t r = static_cast<std::size_t>(b.rows);
            const std::size_t c = static_cast<std::size_t>(b.count);
            seeds->push_back({engine, "budget-" + tag + "-" + b.name,
                              engine_seed(at, call_budget,
                                          {budget_filter(kind, b.budget),
                                           budget_part(kind, b.rows, b.n, rng),
                                           matrix(r, c, eighths(rng, r * c)),
                                           matrix(1, c, eighths(rng, c))})});
        }
        for (std::int32_t n : {0, 3}) {
            seeds->push_back({engine,
                              "predict-budget-" + tag + (n == 0 ? "-fresh" : "-centres"),
                              engine_seed(at, call_predict_budget,
                                          {budget_filter(kind, 16), budget_part(kind, 2, n, rng),
                                           matrix(2, 5, eighths(rng, 10))})});
        }
    }

    // train_rls and predict_rls: 'rls' (real; X_im and d_im empty) and
    // 'crls', from the fresh state (w = 0, P = I / c) and from weights of
    // eighths with forgetting below 1.
    for (bool cx : {false, true}) {
        const std::string tag = cx ? "crls" : "rls";
        const std::size_t m = 3;
        for (bool fresh : {true, false}) {
            const std::size_t c = fresh ? 10 : 6;
            seeds->push_back({engine, "rls-" + tag + (fresh ? "-fresh" : "-weights"),
                              engine_seed(at, call_rls,
                                          {rls_filter(cx, fresh, m, rng),
                                           matrix(m, c, eighths(rng, m * c)),
                                           cx ? matrix(m, c, eighths(rng, m * c)) : matrix(0, 0, {}),
                                           matrix(1, c, eighths(rng, c)),
                                           cx ? matrix(1, c, eighths(rng, c)) : matrix(0, 0, {})})});
        }
        seeds->push_back({engine, "predict-rls-" + tag,
                          engine_seed(at, call_predict_rls,
                                      {rls_filter(cx, false, m, rng),
                                       matrix(m, 4, eighths(rng, m * 4)),
                                       cx ? matrix(m, 4, eighths(rng, m * 4)) : matrix(0, 0, {})})});
    }

    // costs: no input after the name.
    seeds->push_back({engine, "costs", engine_seed(at, call_costs, {})});

    // train_bank: a cell row of calls, each a cell row {name, arguments}:
    // kernel LMS, kernel RLS (a short run from 5 centres), KRLS-T and
    // linear RLS together; one call alone; none; and a bank whose second
    // element is no call.
    {
        const state_setting_values v{2, false, true, 0.5, 0.5, 0.9999, 0.01, 1e-4, 40.0};
        const std::size_t m = 3;
        const auto call_row = [](const char* name, const std::vector<mxArray*>& args) {
            mxArray* row = mxCreateCellMatrix(1, args.size() + 1);
            mxSetCell(row, 0, mxCreateString(name));
            for (std::size_t k = 0; k < args.size(); ++k) {
                mxSetCell(row, k + 1, args[k]);
            }
            return row;
        };
        const auto bank_of = [](const std::vector<mxArray*>& calls) {
            mxArray* bank = mxCreateCellMatrix(1, calls.size());
            for (std::size_t k = 0; k < calls.size(); ++k) {
                mxSetCell(bank, k, calls[k]);
            }
            return bank;
        };
        const std::vector<mxArray*> mixed = {
            call_row("train_klms", klms_call(make_engine_arrays(cases[0]), 0.0)),
            call_row("train_state", state_call(v, 2, 5, 12, rng)),
            call_row("train_budget", {budget_filter("krlst", 4), budget_part("krlst", 2, 3, rng),
                                      matrix(2, 6, eighths(rng, 12)), matrix(1, 6, eighths(rng, 6))}),
            call_row("train_rls", {rls_filter(false, false, m, rng), matrix(m, 5, eighths(rng, m * 5)),
                                   matrix(0, 0, {}), matrix(1, 5, eighths(rng, 5)), matrix(0, 0, {})}),
        };
        seeds->push_back({engine, "bank-mixed", engine_seed(at, call_bank, {bank_of(mixed)})});
        seeds->push_back({engine, "bank-one",
                          engine_seed(at, call_bank,
                                      {bank_of({call_row("train_klms",
                                                         klms_call(make_engine_arrays(cases[1]), 0.5))})})});
        seeds->push_back({engine, "bank-empty", engine_seed(at, call_bank, {bank_of({})})});
        // A call with an argument short: a malformed call, not a wrong count.
        seeds->push_back({engine, "bank-short-call",
                          engine_seed(at, call_bank,
                                      {bank_of({call_row("train_rls", {rls_filter(false, true, m, rng)})})})});
        seeds->push_back({engine, "bank-no-call",
                          engine_seed(at, call_bank,
                                      {bank_of({call_row("train_rls",
                                                         {rls_filter(true, true, m, rng),
                                                          matrix(m, 2, eighths(rng, m * 2)),
                                                          matrix(m, 2, eighths(rng, m * 2)),
                                                          matrix(1, 2, eighths(rng, 2)),
                                                          matrix(1, 2, eighths(rng, 2))}),
                                                matrix(1, 1, {0.5})})})});
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    std::vector<seed> seeds;
    const std::vector<plugin_row>& table = plugin_table();
    std::mt19937_64 rng(31);
    std::mt19937_64 pool_rng(47);
    for (std::size_t p = 0; p < table.size(); ++p) {
        const plugin_row& row = table[p];
        // The example as it stands, and once more with the flag that keeps
        // every shape, so mutations start from both.
        for (std::uint8_t flags : {0, 4}) {
            bytes b = {static_cast<std::uint8_t>(p), flags};
            for (const example_input& in : row.example) {
                fuzz_format::put_double_array(&b, in.rows, in.cols, in.values);
            }
            seeds.push_back({row.name, flags == 0 ? "example" : "example-shapes", b});
        }
        const std::string form = large_form(row.name);
        if (form.size() == static_cast<std::size_t>(row.n_in)) {
            seeds.push_back({row.name, "large", large_plugin_call(p, row, form, rng)});
            // A walk long enough that the woken workers join it and take
            // chunks: pool_centres columns of pool_rows rows (the pair
            // tables of the norms pair_centres by pair_centres).
            const bool pairs = row.slots.find_first_of("CW") != std::string::npos;
            seeds.push_back({row.name, "pool",
                             large_plugin_call(p, row, form, pool_rng,
                                               pairs ? pair_centres : pool_centres,
                                               pairs ? pair_rows : pool_rows, true)});
        } else {
            std::printf("fuzz seeds: no large call of %s\n", row.name.c_str());
        }
    }
    engine_seeds(table.size(), &seeds);

    mkdir(root.c_str(), 0755);
    mkdir((root + "/all").c_str(), 0755);
    std::size_t largest = 0;
    for (const seed& s : seeds) {
        const std::string dir = root + "/" + s.target;
        mkdir(dir.c_str(), 0755);
        if (!write_file(dir + "/" + s.name, s.data) ||
            (s.target != "engine_growth" &&
             !write_file(root + "/all/" + s.target + "-" + s.name, s.data))) {
            return 1;
        }
        largest = s.data.size() > largest ? s.data.size() : largest;
    }
    std::printf("fuzz seeds: %zu seeds for %zu targets written to %s, the largest %zu bytes\n",
                seeds.size(), table.size() + 1, root.c_str(), largest);
    return 0;
}
