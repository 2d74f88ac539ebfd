// Valid calls of the training engine (toolbox/private/kafmex_engine) for
// the stand-in host tests, the battery and the fuzzer's seeds: seeded
// random data of every kind, an old dictionary of m0 centres and n samples.
#ifndef KAFMEX_TESTS_ENGINE_INPUTS_H
#define KAFMEX_TESTS_ENGINE_INPUTS_H

#include <cstdint>
#include <random>
#include <vector>

// The engine's path below the toolbox folder, for plugin_path.
constexpr const char* engine_name = "private/kafmex_engine";
// The engine's calls, named by its first argument.
constexpr const char* engine_klms_call = "train_klms";
constexpr const char* engine_state_call = "train_state";
constexpr const char* engine_filter_call = "train_filter";
constexpr int engine_inputs = 9;
constexpr int engine_outputs = 7;

// One engine call's settings (the 17 values of its first argument).
struct engine_case {
    int kind; // 1 klms, 2 cxklms, 3 cklms, 4 wlklms
    int form;
    bool conj;
    bool normalize;
    bool track;
    bool limit;
    bool novelty;
    std::int32_t m0;
    std::int32_t n;
    unsigned seed;
};

// The engine's inputs as plain arrays, column by column: settings, C,
// C_im, a, b, X, X_im, d, d_im, with the rows of each (columns follow).
struct engine_arrays {
    std::vector<double> part[engine_inputs];
    std::size_t rows[engine_inputs];
};

inline engine_arrays make_engine_arrays(const engine_case& c)
{
    std::mt19937_64 rng(c.seed);
    std::normal_distribution<double> normal(0.0, 0.6);
    const std::size_t m = 3;
    const std::size_t rows = c.kind == 2 ? 2 * m : m;
    const bool complex_kernel = c.kind >= 3;
    const bool has_im = c.kind >= 2;
    const std::size_t m0 = static_cast<std::size_t>(c.m0);
    const std::size_t n = static_cast<std::size_t>(c.n);
    auto values = [&](std::size_t count) {
        std::vector<double> v(count);
        for (double& x : v) {
            x = normal(rng);
        }
        return v;
    };
    const double w = c.kind >= 3 ? 2.0 : 1.5;
    engine_arrays e;
    e.part[0] = {static_cast<double>(c.kind), static_cast<double>(c.form),
                 c.conj ? 1.0 : 0.0, c.normalize ? 1.0 : 0.0, c.track ? 1.0 : 0.0,
                 c.limit ? 1.0 : 0.0, 0.4, 0.3, c.novelty ? 1.0 : 0.0, 0.3 * 0.3, 0.1, w,
                 c.form == 3 ? w * w : w, w * w, 0.5, 0.0, static_cast<double>(c.m0)};
    e.rows[0] = 1;
    e.part[1] = values(rows * m0);
    e.rows[1] = rows;
    e.part[2] = complex_kernel ? values(rows * m0) : std::vector<double>();
    e.rows[2] = complex_kernel ? rows : 0;
    e.part[3] = values(m0);
    e.rows[3] = 1;
    e.part[4] = has_im ? values(m0) : std::vector<double>();
    e.rows[4] = has_im ? 1 : 0;
    e.part[5] = values(rows * n);
    e.rows[5] = rows;
    e.part[6] = complex_kernel ? values(rows * n) : std::vector<double>();
    e.rows[6] = complex_kernel ? rows : 0;
    e.part[7] = values(n);
    e.rows[7] = 1;
    e.part[8] = has_im ? values(n) : std::vector<double>();
    e.rows[8] = has_im ? 1 : 0;
    return e;
}

// Every kind, form and option, a few with an old dictionary.
inline std::vector<engine_case> engine_cases(std::int32_t n)
{
    return {
        {1, 0, false, false, true, false, false, 0, n, 1},
        {1, 0, false, false, true, true, true, 20, n, 2},
        {2, 0, false, false, true, false, false, 0, n, 3},
        {2, 0, false, false, true, true, true, 20, n, 4},
        {3, 0, false, false, true, false, false, 0, n, 5},
        {3, 0, true, true, true, true, true, 20, n, 6},
        {3, 0, true, false, false, false, false, 9, n, 7},
        {4, 1, false, false, true, false, false, 0, n, 8},
        {4, 1, true, false, true, true, true, 20, n, 9},
        {4, 2, true, true, true, false, false, 0, n, 10},
        {4, 3, false, true, true, false, false, 0, n, 11},
        {4, 3, true, false, true, true, true, 20, n, 12},
    };
}

// The engine as a row of the plug-in table's form, for the fuzzer and its
// seeds: a small valid call (wlklms form 1 with the novelty test and an
// old dictionary) as its example.
#include "plugin_table.h"

inline plugin_row engine_row()
{
    const engine_arrays e = make_engine_arrays({4, 1, true, true, true, true, true, 3, 5, 31});
    plugin_row row{"kafmex_engine", engine_inputs, engine_outputs, "NDDAANNNN", {}, {}, 0.0};
    for (int k = 0; k < engine_inputs; ++k) {
        const std::size_t rows = e.rows[k];
        const std::size_t cols = rows == 0 ? 0 : e.part[k].size() / rows;
        row.example.push_back({rows, cols, e.part[k]});
    }
    return row;
}

#endif // KAFMEX_TESTS_ENGINE_INPUTS_H
