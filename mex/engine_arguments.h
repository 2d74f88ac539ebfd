// The training engine's argument conventions, shared by its calls: a
// struct of named settings, each read once by name as a number in range,
// a whole number, a flag or one of its choices; the arrays of a count; and
// the outputs as rows and matrices. Every check raises
// kafmex:kafmex_engine:<mnemonic> through mex/gateway.h.
#ifndef KAFMEX_MEX_ENGINE_ARGUMENTS_H
#define KAFMEX_MEX_ENGINE_ARGUMENTS_H

#include <cstdint>
#include <cstring>

#include "mex/gateway.h"

namespace {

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

// A struct of named settings (argument `slot`): 1-by-1, or refused.
void require_settings(const gateway_call& call, int slot)
{
    const mxArray* a = call.prhs[slot];
    if (!mxIsStruct(a) || host_size(mxGetNumberOfDimensions(a)) != 2 ||
        host_size(mxGetM(a)) != 1 || host_size(mxGetN(a)) != 1) {
        refuse_arg(call, slot, "badSetting", "must be a 1-by-1 struct of named settings.");
    }
}

// The setting `name` of the settings struct (argument `slot`): a 1-by-1
// full real double, or refused.
double setting_value(const gateway_call& call, int slot, const char* name)
{
    const mxArray* v = mxGetField(call.prhs[slot], 0, name);
    if (v == nullptr || !mxIsDouble(v) || mxIsComplex(v) || mxIsSparse(v) ||
        host_size(mxGetNumberOfDimensions(v)) != 2 || host_size(mxGetM(v)) != 1 ||
        host_size(mxGetN(v)) != 1) {
        refuse_arg(call, slot, "badSetting", "needs the field %s, one real double.", name);
    }
    return *mxGetPr(v);
}

// The setting `name`: a number in its range (lo < v or lo <= v; v <= hi
// or v < hi), or refused.
double setting_number(const gateway_call& call, int slot, const char* name, double lo,
                      bool lo_closed, double hi, bool hi_closed)
{
    const double v = setting_value(call, slot, name);
    const bool above = lo_closed ? v >= lo : v > lo;
    const bool below = hi_closed ? v <= hi : v < hi;
    if (!(above && below)) {
        refuse_arg(call, slot, "badSetting", "field %s is out of its range.", name);
    }
    return v;
}

// The setting `name`: a whole number in [lo, hi], or refused.
std::int32_t setting_whole(const gateway_call& call, int slot, const char* name, std::int32_t lo,
                           std::int32_t hi)
{
    const double v = setting_value(call, slot, name);
    if (!(v >= lo && v <= hi && v == static_cast<double>(static_cast<std::int32_t>(v)))) {
        refuse_arg(call, slot, "badSetting", "field %s must be a whole number from %d to %d.",
                   name, static_cast<int>(lo), static_cast<int>(hi));
    }
    return static_cast<std::int32_t>(v);
}

// The setting `name`: true or false (a 1-by-1 logical, or a real double 0
// or 1), or refused.
bool setting_flag(const gateway_call& call, int slot, const char* name)
{
    const mxArray* v = mxGetField(call.prhs[slot], 0, name);
    if (v != nullptr && mxIsLogical(v) && !mxIsSparse(v) &&
        host_size(mxGetNumberOfDimensions(v)) == 2 && host_size(mxGetM(v)) == 1 &&
        host_size(mxGetN(v)) == 1) {
        return mxGetScalar(v) != 0.0;
    }
    return setting_whole(call, slot, name, 0, 1) == 1;
}

// The setting `name`: one of the `count` char rows `choices`, its index,
// or refused.
int setting_choice(const gateway_call& call, int slot, const char* name,
                   const char* const* choices, int count)
{
    const mxArray* v = mxGetField(call.prhs[slot], 0, name);
    char text[16];
    if (v != nullptr && mxIsChar(v) && host_size(mxGetNumberOfDimensions(v)) == 2 &&
        host_size(mxGetM(v)) == 1 && host_size(mxGetN(v)) < sizeof text &&
        mxGetString(v, text, sizeof text) == 0 && std::strlen(text) == host_size(mxGetN(v))) {
        for (int k = 0; k < count; ++k) {
            if (std::strcmp(text, choices[k]) == 0) {
                return k;
            }
        }
    }
    refuse_arg(call, slot, "badSetting", "field %s must name one of its choices.", name);
    return -1;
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

#endif // KAFMEX_MEX_ENGINE_ARGUMENTS_H
