// The engine's call 'costs': the cost model's constants that kafmex_train
// sizes its blocks by, as one struct of named fields, so that every
// number lives once, in runtime/costs.h.
//
//   costs = kafmex_engine('costs')
//
// costs, a 1-by-1 struct: block_ns, block_most_ns, block_pace_least
// (the blocks' bounds), klms_real_ns, klms_complex_ns, klms_form1_times,
// klms_block_ns_per_row (a kernel LMS block's values), klms_real_ns_per_row
// (with klms_real_ns, a state filter's kernel value), krls_ns_per_element
// and swkrls_ns_per_element (their passes), krlst_ns_per_element,
// fbkrls_ns_per_element, budget_value_ns and budget_value_ns_per_row (a
// budget filter's sample), rls_ns_per_element and rls_ns_per_sample
// (linear RLS's). Each the double of the constant of its name.

#ifndef KAFMEX_ENGINE_COST_MODEL_H
#define KAFMEX_ENGINE_COST_MODEL_H

#include "mex/gateway.h"
#include "runtime/costs.h"

namespace {

void costs_call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    static const char* const params[1] = {"name"};
    const gateway_call call{"kafmex_engine", prhs, params};
    check_arg_counts(call, nlhs, nrhs, 0, 1);
    struct named_cost {
        const char* name;
        double value;
    };
    static const named_cost table[] = {
        {"block_ns", block_ns},
        {"block_most_ns", block_most_ns},
        {"block_pace_least", block_pace_least},
        {"klms_real_ns", klms_real_ns},
        {"klms_complex_ns", klms_complex_ns},
        {"klms_form1_times", klms_form1_times},
        {"klms_block_ns_per_row", klms_block_ns_per_row},
        {"klms_real_ns_per_row", klms_real_ns_per_row},
        {"krls_ns_per_element", krls_ns_per_element},
        {"swkrls_ns_per_element", swkrls_ns_per_element},
        {"krlst_ns_per_element", krlst_ns_per_element},
        {"fbkrls_ns_per_element", fbkrls_ns_per_element},
        {"budget_value_ns", budget_value_ns},
        {"budget_value_ns_per_row", budget_value_ns_per_row},
        {"rls_ns_per_element", rls_ns_per_element},
        {"rls_ns_per_sample", rls_ns_per_sample},
    };
    constexpr int count = sizeof table / sizeof table[0];
    const char* names[count];
    for (int k = 0; k < count; ++k) {
        names[k] = table[k].name;
    }
    mxArray* out = mxCreateStructMatrix(1, 1, count, names);
    if (out == nullptr) {
        refuse(call, "noMemory", "Out of memory for the outputs.");
    }
    for (int k = 0; k < count; ++k) {
        mxArray* v = mxCreateDoubleScalar(table[k].value);
        if (v == nullptr) {
            mxDestroyArray(out);
            refuse(call, "noMemory", "Out of memory for the outputs.");
        }
        mxSetField(out, 0, table[k].name, v);
    }
    plhs[0] = out;
}

} // namespace

#endif // KAFMEX_ENGINE_COST_MODEL_H
