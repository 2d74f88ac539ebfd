// The training engine's argument conventions, shared by its calls: the
// settings read as whole numbers, flags and numbers in range, the arrays
// of a count, and the outputs as rows and matrices. Every check raises
// kafmex:kafmex_engine:<mnemonic> through mex/gateway.h.
#ifndef KAFMEX_ENGINE_ARGUMENTS_H
#define KAFMEX_ENGINE_ARGUMENTS_H

#include <cstdint>

#include "mex/gateway.h"

namespace {

// Element k of the settings vector `settings` (argument `slot`): a whole
// number in [lo, hi], or refused.
std::int32_t whole_setting(const gateway_call& call, int slot, const double* settings, int k,
                           std::int32_t lo, std::int32_t hi, const char* what)
{
    const double v = settings[k];
    if (!(v >= lo && v <= hi && v == static_cast<double>(static_cast<std::int32_t>(v)))) {
        refuse_arg(call, slot, "badSetting",
                   "element %d (%s) must be a whole number from %d to %d.", k + 1, what,
                   static_cast<int>(lo), static_cast<int>(hi));
    }
    return static_cast<std::int32_t>(v);
}

bool flag_setting(const gateway_call& call, int slot, const double* settings, int k,
                  const char* what)
{
    return whole_setting(call, slot, settings, k, 0, 1, what) == 1;
}

// Element k of the settings: a number in its range (lo < v or lo <= v;
// v <= hi or v < hi), or refused.
double number_setting(const gateway_call& call, int slot, const double* settings, int k,
                      double lo, bool lo_closed, double hi, bool hi_closed, const char* what)
{
    const double v = settings[k];
    const bool above = lo_closed ? v >= lo : v > lo;
    const bool below = hi_closed ? v <= hi : v < hi;
    if (!(above && below)) {
        refuse_arg(call, slot, "badSetting", "element %d (%s) is out of its range.", k + 1,
                   what);
    }
    return v;
}

// A real double vector of exactly n elements (any orientation); `what`
// says what sets the count ("one per centre").
void require_count(const gateway_call& call, int slot, std::int32_t n, const char* what)
{
    require_double_array(call, slot);
    const unsigned long long have = host_size(mxGetNumberOfElements(call.prhs[slot]));
    if (have != static_cast<unsigned long long>(n)) {
        refuse_arg(call, slot, "sizeMismatch", "must have %d elements, %s; it has %llu.",
                   static_cast<int>(n), what, have);
    }
}

mxArray* row_output(std::int32_t n)
{
    return mxCreateDoubleMatrix(1, static_cast<mwSize>(n), mxREAL);
}

mxArray* matrix_output(std::int32_t rows, std::int32_t cols)
{
    return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxREAL);
}

// An array's elements, or null for an empty one.
double* data_or_null(const mxArray* a)
{
    return mxGetNumberOfElements(a) == 0 ? nullptr : mxGetPr(a);
}

} // namespace

#endif // KAFMEX_ENGINE_ARGUMENTS_H
