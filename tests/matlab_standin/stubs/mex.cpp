// The stand-in MATLAB's libmex: the error calls of extern/include/mex.h,
// for MEX files to link and load against; like the stand-in libmx, each
// call aborts.
#include <cstdio>
#include <cstdlib>

#define MATLAB_DEFAULT_RELEASE R2018a
#include "mex.h"

void mexErrMsgTxt(const char*)
{
    std::fprintf(stderr, "stand-in libmex: mexErrMsgTxt called; these libraries only link and load\n");
    std::abort();
}

void mexErrMsgIdAndTxt(const char*, const char*, ...)
{
    std::fprintf(stderr, "stand-in libmex: mexErrMsgIdAndTxt called; these libraries only link and load\n");
    std::abort();
}
