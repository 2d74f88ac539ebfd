// The training engine's train_klms call as host arrays for the stand-in
// host: its settings struct and arrays from engine_arrays, the inputs
// after the call's name.
#ifndef KAFMEX_TESTS_ENGINE_CALLS_H
#define KAFMEX_TESTS_ENGINE_CALLS_H

#include <vector>

#include "engine_inputs.h"
#include "engine_settings.h"
#include "harness.h"

inline std::vector<mx_ref> klms_call_inputs(const engine_arrays& e)
{
    std::vector<mx_ref> in;
    in.push_back(adopt(klms_settings_struct(e.part[0])));
    for (int k = 1; k < engine_inputs; ++k) {
        const std::vector<double>& v = e.part[k];
        if (v.empty()) {
            in.push_back(empty());
        } else if (e.rows[k] == 1) {
            in.push_back(row(v));
        } else {
            in.push_back(mat(e.rows[k], v.size() / e.rows[k], v));
        }
    }
    return in;
}

#endif // KAFMEX_TESTS_ENGINE_CALLS_H
