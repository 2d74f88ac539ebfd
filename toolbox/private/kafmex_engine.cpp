// kafmex_engine: the training engine of kafmex_train. Its first argument
// names the call; the rest are that call's own arguments, numbered in its
// messages from the first after the name:
//
//   kafmex_engine('train_klms', settings, C, C_im, a, b, X, X_im, d, d_im)
//       a whole training sequence of a kernel LMS filter, quantized or
//       not, from its settings and arrays (engine/train_klms.h)
//   kafmex_engine('train_state', settings, centres, coef_re, coef_im,
//                 kinv, p, targets_re, targets_im, X, d, d_im)
//       kernel NLMS, kernel RLS or sliding-window kernel RLS from the
//       filter's state, and the state after the call (engine/train_state.h)
//   kafmex_engine('train_filter', f, X, d)
//   kafmex_engine('train_filter', f, X, X_im, d, d_im)
//       kafmex_train's plain calls of a kernel LMS filter, from the filter
//       struct itself (engine/train_filter.h)
//   out = kafmex_engine('train_budget', f, part, X, d)
//   out = kafmex_engine('predict_budget', f, part, X)
//       one real filter of KRLS-T or fixed-budget kernel RLS trained on a
//       block, or evaluated, from its state (engine/train_budget.h,
//       engine/predict_budget.h)
//   out = kafmex_engine('train_rls', f, X, d)
//   out = kafmex_engine('predict_rls', f, X)
//       linear RLS, real or complex (engine/train_rls.h,
//       engine/predict_rls.h)
//   outs = kafmex_engine('train_bank', calls)
//       many of the training calls above in one, each call a task of the
//       worker pool on one thread (engine/train_bank.h)
//   costs = kafmex_engine('costs')
//       the cost model's constants that kafmex_train sizes its blocks by
//       (engine/cost_model.h)
//
// A private function of kafmex_train, which forms these arguments; every
// input is checked all the same, so no call reads or writes outside its
// arrays. A first argument that names no call is refused with
// kafmex:kafmex_engine:unknownCall.
//
// This gateway only dispatches: each call lives in its own header of
// engine/, all of them compiled here as one file.

#include <cstring>

#include "engine/cost_model.h"
#include "engine/predict_budget.h"
#include "engine/predict_rls.h"
#include "engine/train_bank.h"
#include "engine/train_budget.h"
#include "engine/train_filter.h"
#include "engine/train_klms.h"
#include "engine/train_rls.h"
#include "engine/train_state.h"
#include "mex/kafmex.h"

namespace {

using engine_call_function = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

struct engine_call {
    const char* name;
    engine_call_function run;
};

const engine_call engine_calls[] = {
    {"train_klms", train_klms_call},
    {"train_state", train_state_call},
    {"train_filter", train_filter_call},
    {"train_budget", train_budget_call},
    {"predict_budget", predict_budget_call},
    {"train_rls", train_rls_call},
    {"predict_rls", predict_rls_call},
    {"train_bank", train_bank_call},
    {"costs", costs_call},
};

const char* const dispatch_names[] = {"name"};

// The call that the char row `a` names, or null.
const engine_call* find_call(const mxArray* a)
{
    char text[16];
    if (!mxIsChar(a) || host_size(mxGetNumberOfDimensions(a)) != 2 ||
        host_size(mxGetM(a)) != 1) {
        return nullptr;
    }
    const unsigned long long length = host_size(mxGetN(a));
    if (length >= sizeof text || mxGetString(a, text, sizeof text) != 0 ||
        std::strlen(text) != length) {
        return nullptr;
    }
    for (const engine_call& c : engine_calls) {
        if (std::strcmp(text, c.name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

extern "C" KAFMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                          const mxArray* prhs[])
{
    const engine_call* c = nrhs >= 1 ? find_call(prhs[0]) : nullptr;
    if (c == nullptr) {
        const gateway_call call{"kafmex_engine", prhs, dispatch_names};
        refuse(call, "unknownCall",
               "The first argument must name a call: 'train_klms', 'train_state', "
               "'train_filter', 'train_budget', 'predict_budget', 'train_rls', "
               "'predict_rls', 'train_bank' or 'costs'.");
        return;
    }
    c->run(nlhs, plhs, nrhs - 1, prhs + 1);
}
