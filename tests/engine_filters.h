// The training engine's filter call (kafmex_engine(f, X, d) and
// kafmex_engine(f, X, X_im, d, d_im)) for the stand-in host tests and the
// fuzzer: the filter struct of an engine case (engine_inputs.h) as
// kafmex_filter and kafmex_train leave it, and the case's data in the
// call's form. Raw host arrays: the caller owns and destroys them.
#ifndef KAFMEX_TESTS_ENGINE_FILTERS_H
#define KAFMEX_TESTS_ENGINE_FILTERS_H

#include <cstddef>
#include <cstring>
#include <vector>

#include "engine_inputs.h"
#include "mex.h"

constexpr int filter_call_outputs = 10;

// The fields of a filter, in kafmex_filter's order.
inline const std::vector<const char*>& filter_field_names()
{
    static const std::vector<const char*> names = {
        "kind",      "width",   "step",       "novelty",         "quantize",    "limit",
        "track_norm", "kernel", "normalize",  "form",            "dim",         "n_centres",
        "norm",      "centres", "centres_im", "coef_re",         "coef_im",     "norm_alpha",
        "kernel_settings", "target_scale", "version"};
    return names;
}

// A rows-by-cols double array of `values` (zeros when null).
inline mxArray* real_array(std::size_t rows, std::size_t cols, const double* values)
{
    mxArray* a = mxCreateDoubleMatrix(rows, cols, mxREAL);
    if (a != nullptr && values != nullptr && rows * cols > 0) {
        std::memcpy(mxGetPr(a), values, rows * cols * sizeof(double));
    }
    return a;
}

inline mxArray* real_value(double v)
{
    return mxCreateDoubleScalar(v);
}

inline mxArray* logical_value(bool v)
{
    mxArray* a = mxCreateLogicalMatrix(1, 1);
    if (a != nullptr) {
        *static_cast<mxLogical*>(mxGetData(a)) = v ? 1 : 0;
    }
    return a;
}

inline const char* engine_kind_name(int kind)
{
    static const char* const names[4] = {"klms", "cxklms", "cklms", "wlklms"};
    return names[kind - 1];
}

// A field's value in a filter of case c: the settings of
// make_engine_arrays (width, thresholds 0.3 and 0.1, limits 0.4 and 0.3,
// step 0.5; not quantized), its m0 old centres in `room` columns (room >= m0), norm and
// target scale 0. Null for a name that is not a field.
inline mxArray* filter_field(const engine_case& c, const engine_arrays& e, std::size_t room,
                             const char* name)
{
    const std::size_t m0 = static_cast<std::size_t>(c.m0);
    const std::size_t rows = e.rows[5];
    const std::size_t m = c.kind == 2 ? rows / 2 : rows;
    const double w = e.part[0][11];
    const double limits[2] = {0.4, 0.3};
    const double thresholds[2] = {0.3, 0.1};
    auto dictionary = [&](const std::vector<double>& part, std::size_t r) {
        std::vector<double> v(r * room, 0.0);
        std::copy(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(r * m0), v.begin());
        return real_array(r, room, v.data());
    };
    auto n = [&](const char* field) { return std::strcmp(name, field) == 0; };
    if (n("kind")) {
        return mxCreateString(engine_kind_name(c.kind));
    }
    if (n("width")) {
        return real_value(w);
    }
    if (n("step")) {
        return real_value(0.5);
    }
    if (n("novelty")) {
        return real_array(1, c.novelty ? 2 : 0, thresholds);
    }
    if (n("quantize")) {
        return real_array(1, 0, nullptr);
    }
    if (n("limit")) {
        return real_array(1, c.limit ? (c.kind == 1 ? 1 : 2) : 0, limits);
    }
    if (n("track_norm")) {
        return logical_value(c.track);
    }
    if (n("kernel")) {
        return mxCreateString(c.conj ? "conj" : "plain");
    }
    if (n("normalize")) {
        return logical_value(c.normalize);
    }
    if (n("form")) {
        return real_value(c.kind == 4 ? c.form : 2);
    }
    if (n("dim")) {
        return real_value(m0 > 0 ? static_cast<double>(m) : 0.0);
    }
    if (n("n_centres")) {
        return real_value(static_cast<double>(m0));
    }
    if (n("version")) {
        return real_value(4.0);
    }
    if (n("norm") || n("norm_alpha") || n("target_scale")) {
        return real_value(0.0);
    }
    if (n("centres")) {
        return dictionary(e.part[1], rows);
    }
    if (n("centres_im")) {
        return c.kind >= 3 ? dictionary(e.part[2], rows) : real_array(0, 0, nullptr);
    }
    if (n("coef_re")) {
        return dictionary(e.part[3], 1);
    }
    if (n("coef_im")) {
        return c.kind >= 2 ? dictionary(e.part[4], 1) : real_array(1, 0, nullptr);
    }
    if (n("kernel_settings")) {
        const char* made[5] = {"kind", "width", "kernel", "form", "normalize"};
        mxArray* s = mxCreateStructMatrix(1, 1, 5, made);
        for (const char* field : made) {
            mxSetField(s, 0, field, filter_field(c, e, room, field));
        }
        return s;
    }
    return nullptr;
}

// The filter struct of case c, without field `omit` when one is named,
// with a field `extra` of value 0 besides when one is named.
inline mxArray* engine_filter(const engine_case& c, const engine_arrays& e, std::size_t room,
                              const char* omit = nullptr, const char* extra = nullptr)
{
    std::vector<const char*> names;
    for (const char* name : filter_field_names()) {
        if (omit == nullptr || std::strcmp(name, omit) != 0) {
            names.push_back(name);
        }
    }
    if (extra != nullptr) {
        names.push_back(extra);
    }
    mxArray* f = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    for (const char* name : names) {
        mxArray* value = extra != nullptr && std::strcmp(name, extra) == 0
                             ? real_array(1, 1, nullptr)
                             : filter_field(c, e, room, name);
        mxSetField(f, 0, name, value);
    }
    return f;
}

// The case's samples and targets in the filter call's form: X and d for
// klms, X, X_im, d, d_im for the other kinds (cxklms's stacked rows split
// back into real and imaginary parts).
inline std::vector<mxArray*> engine_filter_data(const engine_case& c, const engine_arrays& e)
{
    const std::size_t n = static_cast<std::size_t>(c.n);
    const std::size_t rows = e.rows[5];
    std::vector<mxArray*> data;
    if (c.kind == 1) {
        data.push_back(real_array(rows, n, e.part[5].data()));
        data.push_back(real_array(1, n, e.part[7].data()));
        return data;
    }
    if (c.kind == 2) {
        const std::size_t m = rows / 2;
        std::vector<double> re;
        std::vector<double> im;
        for (std::size_t j = 0; j < n; ++j) {
            re.insert(re.end(), e.part[5].begin() + static_cast<std::ptrdiff_t>(j * rows),
                      e.part[5].begin() + static_cast<std::ptrdiff_t>(j * rows + m));
            im.insert(im.end(), e.part[5].begin() + static_cast<std::ptrdiff_t>(j * rows + m),
                      e.part[5].begin() + static_cast<std::ptrdiff_t>((j + 1) * rows));
        }
        data.push_back(real_array(m, n, re.data()));
        data.push_back(real_array(m, n, im.data()));
    } else {
        data.push_back(real_array(rows, n, e.part[5].data()));
        data.push_back(real_array(rows, n, e.part[6].data()));
    }
    data.push_back(real_array(1, n, e.part[7].data()));
    data.push_back(real_array(1, n, e.part[8].data()));
    return data;
}

#endif // KAFMEX_TESTS_ENGINE_FILTERS_H
