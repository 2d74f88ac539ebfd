// The settings structs of the training engine's calls train_state and
// train_klms, made for the stand-in host tests, the battery and the
// fuzzer.
#ifndef KAFMEX_TESTS_ENGINE_SETTINGS_H
#define KAFMEX_TESTS_ENGINE_SETTINGS_H

#include <cstddef>
#include <vector>

#include "mex.h"

// The named settings of one train_state call (kind 1 knlms, 2 krls,
// 3 swkrls).
struct state_setting_values {
    int kind;
    bool cx;
    bool track;
    double width, step, coherence, regularization, ald, window;
};

inline mxArray* logical_scalar(bool v)
{
    mxArray* a = mxCreateLogicalMatrix(1, 1);
    if (a != nullptr) {
        *static_cast<mxLogical*>(mxGetData(a)) = v ? 1 : 0;
    }
    return a;
}

// The struct kafmex_engine('train_state', ...) takes as its settings, or
// null when the host cannot make it.
inline mxArray* state_settings_struct(const state_setting_values& v)
{
    static const char* names[] = {"kind", "cx", "track", "width", "step", "coherence",
                                        "regularization", "ald", "window"};
    static const char* const kinds[] = {"", "knlms", "krls", "swkrls"};
    mxArray* s = mxCreateStructMatrix(1, 1, 9, names);
    if (s == nullptr) {
        return nullptr;
    }
    mxSetField(s, 0, "kind", mxCreateString(kinds[v.kind >= 1 && v.kind <= 3 ? v.kind : 0]));
    mxSetField(s, 0, "cx", logical_scalar(v.cx));
    mxSetField(s, 0, "track", logical_scalar(v.track));
    const double numbers[] = {v.width, v.step, v.coherence, v.regularization, v.ald, v.window};
    for (int k = 0; k < 6; ++k) {
        mxSetField(s, 0, names[3 + k], mxCreateDoubleScalar(numbers[k]));
    }
    return s;
}

// The struct kafmex_engine('train_klms', ...) takes as its settings, from
// the tests' positional values: kind (1 klms, 2 cxklms, 3 cklms, 4 wlklms;
// any other value is put as that number), form, conj, normalize, track,
// limit, limit_re, limit_im, novelty, dist2, err_min, width, width_eval,
// width_sq, step, norm, centres, and q when there is an 18th value
// (quantize [] otherwise). Fewer than 17 values leave the later fields
// out. Null when the host cannot make it.
inline mxArray* klms_settings_struct(const std::vector<double>& v)
{
    static const char* names[] = {"kind",     "form",    "conj",       "normalize", "track",
                                  "limit",    "limit_re", "limit_im",  "novelty",   "dist2",
                                  "err_min",  "width",   "width_eval", "width_sq",  "step",
                                  "norm",     "centres", "quantize"};
    static const char* const kinds[] = {"klms", "cxklms", "cklms", "wlklms"};
    const int count = v.size() >= 17 ? 18 : static_cast<int>(v.size());
    mxArray* s = mxCreateStructMatrix(1, 1, count, names);
    if (s == nullptr) {
        return nullptr;
    }
    for (int k = 0; k < count; ++k) {
        const std::size_t at = static_cast<std::size_t>(k);
        mxArray* value;
        if (k == 0 && (v[0] == 1.0 || v[0] == 2.0 || v[0] == 3.0 || v[0] == 4.0)) {
            value = mxCreateString(kinds[static_cast<int>(v[0]) - 1]);
        } else if (k == 17 && v.size() < 18) {
            value = mxCreateDoubleMatrix(0, 0, mxREAL);
        } else {
            value = mxCreateDoubleScalar(v[at]);
        }
        mxSetField(s, 0, names[k], value);
    }
    return s;
}

#endif // KAFMEX_TESTS_ENGINE_SETTINGS_H
