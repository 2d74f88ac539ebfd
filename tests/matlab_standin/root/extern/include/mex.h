/*
 * The stand-in MATLAB installation's gateway API: errors raised through
 * the host, the gateway every MEX file exports and the API version record
 * that the host reads from it. Written for the kafmex tests; not MATLAB's
 * header.
 */
#ifndef KAFMEX_STANDIN_MEX_H
#define KAFMEX_STANDIN_MEX_H

#include "matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Neither returns: the call ends in the host. */
void mexErrMsgTxt(const char* message);
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);

/* The gateway. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* The API version record, defined by extern/version/cpp_mexapi_version.cpp
 * (which every build adds to each MEX file): the release that built the
 * file and the array API its calls use. The host refuses a file without
 * it. */
void mexfilerequiredapiversion(unsigned int* built_by_release,
                               unsigned int* target_api);

#ifdef __cplusplus
}
#endif

#endif /* KAFMEX_STANDIN_MEX_H */
