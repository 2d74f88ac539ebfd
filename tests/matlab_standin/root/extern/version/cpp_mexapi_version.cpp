// The API version record of a MEX file built against the stand-in MATLAB
// installation. Written for the kafmex tests; not MATLAB's source. Its one
// function has no visibility attribute of its own: a build that hides
// symbols by default hides it too, and the host would not find it.
#include "mex.h"

void mexfilerequiredapiversion(unsigned int* built_by_release, unsigned int* target_api)
{
    *built_by_release = 2022 * 10 + 2;  // R2022b
    *target_api = KAFMEX_STANDIN_API;
}
