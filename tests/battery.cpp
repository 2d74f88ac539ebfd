// Cross-build battery: one fixed set of calls of every plug-in, the worked
// examples and a few hundred seeded random calls each, run through one
// build; every output's bit pattern is written, one line per output:
//
//   <plug-in> <case> <output> <16 hex digits>
//   <plug-in> <case> error <identifier or message>
//
// scripts/compare-targets.sh compares these files between builds. The
// random calls are generated with integer arithmetic and exact scalings, so
// every build passes bit-identical inputs. A plug-in whose file is not in
// the toolbox folder is skipped, and the summary line says so.
//
//   battery [OUTPUT_FILE]      (default: standard output)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_settings.h"
#include "loader.h"

namespace {

// What each input slot of a plug-in holds. Arrays take the case's M (rows
// of a centre) and N (centres); scalars are drawn per case.
enum arg_kind {
    ROW,      // 1-by-N coefficients (or any per-centre vector)
    DICT,     // M-by-N dictionary (real part of a complex one)
    DICT_IM,  // M-by-N imaginary part of the dictionary
    VEC,      // M-by-1 input vector (real part of a complex one)
    VEC_IM,   // M-by-1 imaginary part of the input vector
    WIDTH,    // kernel width
    SELECT,   // conj_select: 0, 1 or 2
    PREFIX,   // prefix length L, from -1 to N + 2, with a fraction
    COUNT,    // number of centres n, from 0 to N, with a fraction
    START,    // window start s, 1 <= s <= N
    END,      // window end e, s - 1 <= e <= N
    NORM      // previous norm r
};

struct layout {
    const char* name;
    int outputs;
    std::vector<arg_kind> args;
};

// Argument layout of every plug-in, by input slot.
const layout layouts[] = {
    {"cgk_eval", 2, {ROW, ROW, DICT, DICT_IM, VEC, VEC_IM, WIDTH, SELECT}},
    {"cgk_eval_aug1", 2, {ROW, ROW, ROW, ROW, DICT, DICT_IM, VEC, VEC_IM, WIDTH, SELECT}},
    {"cgk_eval_aug2", 2, {ROW, ROW, ROW, ROW, DICT, DICT_IM, VEC, VEC_IM, WIDTH, SELECT}},
    {"cgk_eval_aug3", 2, {ROW, ROW, ROW, ROW, DICT, DICT_IM, VEC, VEC_IM, WIDTH, SELECT}},
    {"cgk_probe", 2, {ROW, ROW, DICT, DICT_IM, VEC, VEC_IM, PREFIX, WIDTH, SELECT}},
    {"cgk_norm_step", 1,
     {ROW, ROW, DICT, DICT_IM, ROW, ROW, START, END, NORM, SELECT, WIDTH}},
    {"pairk_eval", 2, {ROW, ROW, DICT, VEC, WIDTH}},
    {"pairk_probe", 2, {ROW, ROW, DICT, VEC, PREFIX, WIDTH}},
    {"pairk_norm", 1, {ROW, ROW, DICT, COUNT, WIDTH}},
    {"pairk_norm_step", 1, {ROW, ROW, DICT, ROW, ROW, START, END, NORM, WIDTH}},
    {"realk_probe", 1, {ROW, DICT, VEC, PREFIX, WIDTH}},
    {"realk_norm", 1, {ROW, DICT, COUNT, WIDTH}},
    {"realk_norm_step", 1, {ROW, DICT, ROW, START, END, NORM, WIDTH}},
};

// An input written out: rows, columns and the values column by column.
struct array_value {
    std::size_t rows;
    std::size_t cols;
    std::vector<double> values;
};

array_value s(double x)
{
    return {1, 1, {x}};
}

array_value r(std::vector<double> v)
{
    const std::size_t n = v.size();
    return {1, n, std::move(v)};
}

array_value m(std::size_t rows, std::size_t cols, std::vector<double> v)
{
    return {rows, cols, std::move(v)};
}

struct example {
    const char* name;
    std::vector<array_value> args;
};

// The worked examples of every plug-in.
std::vector<example> examples()
{
    // The complex-kernel example: M = 2, N = 2, w = 2.
    const array_value a = r({1.0, -0.5});
    const array_value b = r({0.5, 2.0});
    const array_value c_re = m(2, 2, {0.5, -1.0, 1.0, 0.0});
    const array_value c_im = m(2, 2, {0.0, 0.5, -0.5, 0.25});
    const array_value x_re = m(2, 1, {0.0, 0.5});
    const array_value x_im = m(2, 1, {0.25, 0.0});
    const array_value p = r({0.25, 1.0});
    const array_value q = r({-1.0, 0.5});
    // The real-kernel example: D columns (0, 0) and (1, 0), x = (0, 1).
    const array_value d2 = m(2, 2, {0.0, 0.0, 1.0, 0.0});
    const array_value d3 = m(2, 3, {0.0, 0.0, 1.0, 0.0, 0.0, 2.0});
    const array_value x01 = m(2, 1, {0.0, 1.0});
    const array_value ra = r({1.0, 2.0});
    const array_value rb = r({0.5, -1.0});

    std::vector<example> list;
    for (double sel : {0.0, 2.0}) {
        list.push_back({"cgk_eval", {a, b, c_re, c_im, x_re, x_im, s(2.0), s(sel)}});
        for (const char* aug : {"cgk_eval_aug1", "cgk_eval_aug2", "cgk_eval_aug3"}) {
            list.push_back({aug, {a, b, p, q, c_re, c_im, x_re, x_im, s(2.0), s(sel)}});
        }
    }
    for (double l : {3.0, 1.0}) {
        list.push_back({"cgk_probe",
                        {ra, rb, r({0.0, 1.0}), r({0.0, 0.5}), s(0.5), s(0.25), s(l), s(1.0),
                         s(0.0)}});
    }
    list.push_back({"cgk_norm_step",
                    {r({1.0, 0.5}), r({0.5, 1.0}), r({0.0, 1.0, 0.5}), r({0.0, 0.5, 0.25}),
                     r({0.2, 0.1}), r({0.3, -0.1}), s(2.0), s(3.0), s(1.0), s(0.0), s(1.0)}});
    list.push_back({"pairk_eval", {ra, rb, d2, x01, s(2.0)}});
    for (double l : {1.0, 5.0}) {
        list.push_back({"pairk_probe", {ra, rb, d2, x01, s(l), s(2.0)}});
    }
    for (double n : {2.0, 1.0}) {
        list.push_back({"pairk_norm", {ra, rb, d2, s(n), s(2.0)}});
    }
    list.push_back({"pairk_norm_step",
                    {r({1.0, -0.5}), r({0.5, 2.0}), d3, r({0.25, 1.0}), r({-1.0, 0.5}), s(2.0),
                     s(3.0), s(1.5), s(2.0)}});
    for (double l : {5.0, 1.9}) {
        list.push_back({"realk_probe",
                        {r({2.0, -1.0, 0.5}), r({0.0, 1.0, 2.0}), s(0.5), s(l), s(1.0)}});
    }
    list.push_back({"realk_norm", {r({1.0, -0.5, 3.0}), d3, s(2.7), s(1.0)}});
    list.push_back({"realk_norm_step",
                    {r({0.5, -2.0}), r({0.0, 1.0, 2.0}), r({0.25, 2.0}), s(2.0), s(3.0), s(1.5),
                     s(1.0)}});
    return list;
}

// splitmix64: the same sequence on every platform.
struct rng {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // A double in [lo, hi) on a grid of 2^-40: exact in every build.
    double uniform(double lo, double hi)
    {
        const double u = static_cast<double>(next() >> 24) * (1.0 / 1099511627776.0);
        return lo + (hi - lo) * u;
    }
};

std::uint64_t name_seed(const char* name)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (const char* c = name; *c != '\0'; ++c) {
        h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
    }
    return h;
}

// Random call k of a plug-in. One case in four spreads the data wide
// (large exponents and phases, where the math libraries differ most).
std::vector<array_value> random_case(const layout& l, int k)
{
    rng g{name_seed(l.name) ^ (static_cast<std::uint64_t>(k) * 0x2545f4914f6cdd1dULL)};
    const int m_rows = g.below(8) == 0 ? 0 : 1 + g.below(4);
    const int n_cols = g.below(10) == 0 ? 0 : 1 + g.below(6);
    const bool wide = k % 4 == 3;
    const double spread = wide ? 6.0 : 2.0;
    const double width = wide ? g.uniform(1.0, 2.0) : g.uniform(0.5, 3.0);
    const double selects[] = {0.0, 2.0, 1.0, 2.0};
    const double select = selects[g.below(4)];
    const double prefix = (g.below(n_cols + 4) - 1) + 0.25 * g.below(4);
    const double count = g.below(n_cols + 1) + 0.25 * g.below(4);
    int start = 1;
    int end = 0;
    if (n_cols > 0) {
        start = 1 + g.below(n_cols);
        end = start - 1 + g.below(n_cols - start + 2);
    }
    const double norm = g.below(8) == 0 ? -g.uniform(0.0, 2.0) : g.uniform(0.0, 3.0);
    const std::size_t mm = static_cast<std::size_t>(m_rows);
    const std::size_t nn = static_cast<std::size_t>(n_cols);

    std::vector<array_value> args;
    for (arg_kind kind : l.args) {
        array_value v{1, 1, {}};
        switch (kind) {
        case ROW:
            v = {1, nn, {}};
            break;
        case DICT:
        case DICT_IM:
            v = {mm, nn, {}};
            break;
        case VEC:
        case VEC_IM:
            v = {mm, 1, {}};
            break;
        case WIDTH:
            v = s(width);
            break;
        case SELECT:
            v = s(select);
            break;
        case PREFIX:
            v = s(prefix);
            break;
        case COUNT:
            v = s(count);
            break;
        case START:
            v = s(start + 0.25 * g.below(4));
            break;
        case END:
            v = s(end + 0.25 * g.below(4));
            break;
        case NORM:
            v = s(norm);
            break;
        }
        if (v.values.empty()) {
            for (std::size_t e = 0; e < v.rows * v.cols; ++e) {
                v.values.push_back(g.uniform(-spread, spread));
            }
        }
        args.push_back(std::move(v));
    }
    // One case in eight of the plug-ins that take a complex input vector
    // gets large phases with moderate exponents: each centre component is
    // set so that d = s (c_im = c_re - x_re - x_im), which makes R = 0 and
    // the phase -2 d^2 / w^2, thousands of radians for d up to 50.
    const bool phase = k % 8 == 5;
    int dict_im = -1;
    int vec_re = -1;
    int vec_im = -1;
    int dict_re = -1;
    for (std::size_t a = 0; a < l.args.size(); ++a) {
        const int slot = static_cast<int>(a);
        if (l.args[a] == DICT && dict_re < 0) dict_re = slot;
        if (l.args[a] == DICT_IM) dict_im = slot;
        if (l.args[a] == VEC && vec_re < 0) vec_re = slot;
        if (l.args[a] == VEC_IM) vec_im = slot;
    }
    if (phase && dict_im >= 0 && vec_im >= 0) {
        for (std::size_t i = 0; i < nn; ++i) {
            for (std::size_t j = 0; j < mm; ++j) {
                const double c_re = 25.0 * args[dict_re].values[i * mm + j];
                args[dict_re].values[i * mm + j] = c_re;
                args[dict_im].values[i * mm + j] =
                    (c_re - args[vec_re].values[j]) - args[vec_im].values[j];
            }
        }
    }
    return args;
}

std::string plugin_path(const std::string& name)
{
    const char* dir = std::getenv("KAFMEX_TOOLBOX_DIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : KAFMEX_TEST_TOOLBOX_DIR;
    return folder + "/" + name + KAFMEX_TEST_MEX_EXT;
}

bool file_exists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

struct tally {
    long calls = 0;
    long outputs = 0;
    long errors = 0;
};

// One call; writes its outputs' bit patterns or its error.
void run_case(std::FILE* out, const loaded_plugin& p, const layout& l, const std::string& label,
              const std::vector<array_value>& args, tally* t)
{
    std::vector<mxArray*> arrays;
    for (const array_value& v : args) {
        mxArray* a = mxCreateDoubleMatrix(v.rows, v.cols, mxREAL);
        if (a == nullptr) {
            std::fprintf(stderr, "battery: cannot create an input array\n");
            std::exit(1);
        }
        if (!v.values.empty()) {
            std::memcpy(mxGetPr(a), v.values.data(), v.values.size() * sizeof(double));
        }
        arrays.push_back(a);
    }
    const std::vector<const mxArray*> inputs(arrays.begin(), arrays.end());
    const call_outcome o = call_plugin(p, l.outputs, inputs);
    for (mxArray* a : arrays) {
        mxDestroyArray(a);
    }
    ++t->calls;
    if (o.failed) {
        ++t->errors;
        std::fprintf(out, "%s %s error %s%s\n", l.name, label.c_str(),
                     o.uncaught ? "uncaught:" : "", o.id.empty() ? o.message.c_str() : o.id.c_str());
        return;
    }
    for (std::size_t k = 0; k < o.outputs.size(); ++k) {
        std::uint64_t u;
        std::memcpy(&u, &o.outputs[k], sizeof u);
        // Plain %u and %x: the same on every C runtime.
        const unsigned slot = static_cast<unsigned>(k);
        if (o.output_1x1[k]) {
            std::fprintf(out, "%s %s %u %08x%08x\n", l.name, label.c_str(), slot,
                         static_cast<unsigned>(u >> 32), static_cast<unsigned>(u & 0xffffffffU));
        } else {
            std::fprintf(out, "%s %s %u not-1x1\n", l.name, label.c_str(), slot);
        }
        ++t->outputs;
    }
}

// Random call k of the training engine (toolbox/private/kafmex_engine):
// every kind and form, with and without an old dictionary, the novelty
// test, the limiter and norm tracking; M from 1 to 3, up to 40 samples.
std::vector<array_value> engine_case(int k)
{
    rng g{name_seed("kafmex_engine") ^ (static_cast<std::uint64_t>(k) * 0x2545f4914f6cdd1dULL)};
    const int kinds[] = {1, 2, 3, 4, 4, 4};
    const int pick = g.below(6);
    const int kind = kinds[pick];
    const int form = kind == 4 ? pick - 2 : 0;
    const bool novelty = g.below(3) == 0;
    const bool limit = g.below(3) == 0;
    const bool track = g.below(4) != 0;
    const bool conj = g.below(2) == 0;
    const bool normalize = kind >= 3 && g.below(2) == 0;
    const std::size_t m = static_cast<std::size_t>(1 + g.below(3));
    const std::size_t rows = kind == 2 ? 2 * m : m;
    const std::size_t m0 = static_cast<std::size_t>(g.below(3) == 0 ? g.below(21) : 0);
    const std::size_t n = static_cast<std::size_t>(1 + g.below(40));
    const double width = g.uniform(1.5, 3.0);
    const bool has_im = kind >= 2;
    const bool complex_kernel = kind >= 3;
    auto fill = [&](std::size_t r, std::size_t c) {
        array_value v{r, c, {}};
        for (std::size_t e = 0; e < r * c; ++e) {
            v.values.push_back(g.uniform(-1.0, 1.0));
        }
        return v;
    };
    const double dist = g.uniform(0.0, 0.5);
    std::vector<double> settings = {static_cast<double>(kind), static_cast<double>(form),
                                    conj ? 1.0 : 0.0, normalize ? 1.0 : 0.0, track ? 1.0 : 0.0,
                                    limit ? 1.0 : 0.0, g.uniform(0.2, 1.0), g.uniform(0.2, 1.0),
                                    novelty ? 1.0 : 0.0, dist * dist, g.uniform(0.0, 0.2),
                                    width, form == 3 ? width * width : width, width * width,
                                    g.uniform(0.1, 0.6), 0.0, static_cast<double>(m0)};
    std::vector<array_value> args;
    args.push_back({1, settings.size(), settings});
    args.push_back(fill(rows, m0));
    args.push_back(complex_kernel ? fill(rows, m0) : array_value{0, 0, {}});
    args.push_back(fill(1, m0));
    args.push_back(has_im ? fill(1, m0) : array_value{0, 0, {}});
    args.push_back(fill(rows, n));
    args.push_back(complex_kernel ? fill(rows, n) : array_value{0, 0, {}});
    args.push_back(fill(1, n));
    args.push_back(has_im ? fill(1, n) : array_value{0, 0, {}});
    return args;
}

// Random call k of the engine's state filters (kernel NLMS, kernel RLS,
// sliding-window kernel RLS; real and cx) from an empty state, with enough
// samples and centres for several panels of Kinv and P, so that the row
// walks over them run in every width they have.
std::vector<array_value> state_case(int k)
{
    rng g{name_seed("kafmex_engine state") ^ (static_cast<std::uint64_t>(k) * 0x2545f4914f6cdd1dULL)};
    const int kind = 1 + g.below(3);
    const bool cx = g.below(2) == 0;
    const bool track = g.below(2) == 0;
    const std::size_t m = static_cast<std::size_t>(2 + g.below(3));
    const std::size_t rows = cx ? 2 * m : m;
    const std::size_t n = static_cast<std::size_t>(20 + g.below(100));
    const std::vector<double> settings = {
        static_cast<double>(kind), cx ? 1.0 : 0.0, track ? 1.0 : 0.0, g.uniform(0.5, 2.0),
        g.uniform(0.1, 0.9), g.uniform(0.5, 0.99), kind == 3 ? g.uniform(1e-4, 0.1) : g.uniform(0.0, 0.01),
        g.uniform(1e-5, 1e-3), static_cast<double>(8 + g.below(60))};
    auto fill = [&](std::size_t r, std::size_t c) {
        array_value v{r, c, {}};
        for (std::size_t e = 0; e < r * c; ++e) {
            v.values.push_back(g.uniform(-1.0, 1.0));
        }
        return v;
    };
    std::vector<array_value> args;
    args.push_back({1, settings.size(), settings});
    for (int empty = 0; empty < 7; ++empty) {
        args.push_back(array_value{0, 0, {}});
    }
    args.push_back(fill(rows, n));
    args.push_back(fill(1, n));
    args.push_back(cx ? fill(1, n) : array_value{0, 0, {}});
    return args;
}

// One engine call `call_name` of `outputs` outputs; writes every element
// of them.
void run_engine_case(std::FILE* out, const loaded_plugin& p, const char* call_name,
                     const std::string& label, const std::vector<array_value>& args, int outputs,
                     tally* t)
{
    std::vector<mxArray*> arrays;
    arrays.push_back(mxCreateString(call_name));
    if (arrays.back() == nullptr) {
        std::fprintf(stderr, "battery: cannot create an input array\n");
        std::exit(1);
    }
    const bool state_call = std::strcmp(call_name, "train_state") == 0;
    for (const array_value& v : args) {
        if (!state_call && arrays.size() == 1) {
            // train_klms's settings by name, from the drawn values.
            mxArray* settings = klms_settings_struct(v.values);
            if (settings == nullptr) {
                std::fprintf(stderr, "battery: cannot create an input array\n");
                std::exit(1);
            }
            arrays.push_back(settings);
            continue;
        }
        if (state_call && arrays.size() == 1) {
            // train_state's settings by name, from the drawn values (kind,
            // cx, track, width, step, coherence, regularization, ald,
            // window).
            const std::vector<double>& x = v.values;
            mxArray* settings = state_settings_struct({static_cast<int>(x[0]), x[1] != 0.0,
                                                       x[2] != 0.0, x[3], x[4], x[5], x[6], x[7],
                                                       x[8]});
            if (settings == nullptr) {
                std::fprintf(stderr, "battery: cannot create an input array\n");
                std::exit(1);
            }
            arrays.push_back(settings);
            continue;
        }
        mxArray* a = mxCreateDoubleMatrix(v.rows, v.cols, mxREAL);
        if (a == nullptr) {
            std::fprintf(stderr, "battery: cannot create an input array\n");
            std::exit(1);
        }
        if (!v.values.empty()) {
            std::memcpy(mxGetPr(a), v.values.data(), v.values.size() * sizeof(double));
        }
        arrays.push_back(a);
    }
    const std::vector<const mxArray*> inputs(arrays.begin(), arrays.end());
    const call_outcome o = call_plugin(p, outputs, inputs);
    for (mxArray* a : arrays) {
        mxDestroyArray(a);
    }
    ++t->calls;
    if (o.failed) {
        ++t->errors;
        std::fprintf(out, "kafmex_engine %s error %s\n", label.c_str(),
                     o.id.empty() ? o.message.c_str() : o.id.c_str());
        return;
    }
    for (std::size_t k = 0; k < o.arrays.size(); ++k) {
        for (std::size_t i = 0; i < o.arrays[k].size(); ++i) {
            std::uint64_t u;
            std::memcpy(&u, &o.arrays[k][i], sizeof u);
            std::fprintf(out, "kafmex_engine %s %u.%u %08x%08x\n", label.c_str(),
                         static_cast<unsigned>(k), static_cast<unsigned>(i),
                         static_cast<unsigned>(u >> 32), static_cast<unsigned>(u & 0xffffffffU));
            ++t->outputs;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int random_calls = 300;
    const int state_calls = 60;
    std::FILE* out = stdout;
    if (argc > 1) {
        out = std::fopen(argv[1], "w");
        if (out == nullptr) {
            std::fprintf(stderr, "battery: cannot write %s\n", argv[1]);
            return 1;
        }
    }
    const std::vector<example> worked = examples();
    tally t;
    std::string ran;
    std::string skipped;
    for (const layout& l : layouts) {
        const std::string path = plugin_path(l.name);
        if (!file_exists(path)) {
            skipped += std::string(" ") + l.name;
            continue;
        }
        loaded_plugin p;
        std::string error;
        if (!open_plugin(path, &p, &error)) {
            std::printf("battery: cannot load %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        int e = 0;
        for (const example& x : worked) {
            if (std::strcmp(x.name, l.name) == 0) {
                run_case(out, p, l, "example" + std::to_string(e++), x.args, &t);
            }
        }
        for (int k = 0; k < random_calls; ++k) {
            run_case(out, p, l, "random" + std::to_string(k), random_case(l, k), &t);
        }
        close_plugin(&p);
        ran += std::string(" ") + l.name;
    }
    // The training engine, in the toolbox's private folder.
    const std::string engine = plugin_path("private/kafmex_engine");
    if (!file_exists(engine)) {
        skipped += " kafmex_engine";
    } else {
        loaded_plugin p;
        std::string error;
        if (!open_plugin(engine, &p, &error)) {
            std::printf("battery: cannot load %s: %s\n", engine.c_str(), error.c_str());
            return 1;
        }
        for (int k = 0; k < random_calls; ++k) {
            run_engine_case(out, p, "train_klms", "random" + std::to_string(k), engine_case(k), 7, &t);
        }
        for (int k = 0; k < state_calls; ++k) {
            run_engine_case(out, p, "train_state", "state" + std::to_string(k), state_case(k), 10, &t);
        }
        close_plugin(&p);
        ran += " kafmex_engine";
    }
    if (out != stdout) {
        std::fclose(out);
    }
    std::printf("battery: %ld calls, %ld outputs, %ld refused\n", t.calls, t.outputs, t.errors);
    std::printf("plug-ins run:%s\n", ran.empty() ? " none" : ran.c_str());
    std::printf("plug-ins skipped (no file in the toolbox):%s\n",
                skipped.empty() ? " none" : skipped.c_str());
    return t.calls > 0 ? 0 : 1;
}
