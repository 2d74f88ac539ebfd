// The stand-in MATLAB's libmx: every function of extern/include/matrix.h,
// for MEX files to link and load against. A call through it is a mistake
// of the test that made it (the plug-ins are run through the stand-in host
// of host/), so each one says which function was called and aborts.
#include <cstdio>
#include <cstdlib>

#define MATLAB_DEFAULT_RELEASE R2017b  // the separate API declares every function
#include "matrix.h"

namespace {
[[noreturn]] void called(const char* name)
{
    std::fprintf(stderr, "stand-in libmx: %s called; these libraries only link and load\n", name);
    std::abort();
}
} // namespace

double* mxGetPr(const mxArray*) { called("mxGetPr"); }
double* mxGetPi(const mxArray*) { called("mxGetPi"); }
size_t mxGetM(const mxArray*) { called("mxGetM"); }
size_t mxGetN(const mxArray*) { called("mxGetN"); }
size_t mxGetNumberOfElements(const mxArray*) { called("mxGetNumberOfElements"); }
double mxGetScalar(const mxArray*) { called("mxGetScalar"); }
bool mxIsDouble(const mxArray*) { called("mxIsDouble"); }
bool mxIsSparse(const mxArray*) { called("mxIsSparse"); }
bool mxIsComplex(const mxArray*) { called("mxIsComplex"); }
bool mxIsNumeric(const mxArray*) { called("mxIsNumeric"); }
bool mxIsLogical(const mxArray*) { called("mxIsLogical"); }
bool mxIsEmpty(const mxArray*) { called("mxIsEmpty"); }
bool mxIsChar(const mxArray*) { called("mxIsChar"); }
bool mxIsStruct(const mxArray*) { called("mxIsStruct"); }
mwSize mxGetNumberOfDimensions(const mxArray*) { called("mxGetNumberOfDimensions"); }
int mxGetString(const mxArray*, char*, mwSize) { called("mxGetString"); }
mxArray* mxGetField(const mxArray*, mwIndex, const char*) { called("mxGetField"); }
int mxGetNumberOfFields(const mxArray*) { called("mxGetNumberOfFields"); }
const char* mxGetFieldNameByNumber(const mxArray*, int) { called("mxGetFieldNameByNumber"); }
mxArray* mxGetFieldByNumber(const mxArray*, mwIndex, int) { called("mxGetFieldByNumber"); }
mxArray* mxCreateDoubleScalar(double) { called("mxCreateDoubleScalar"); }
mxArray* mxCreateDoubleMatrix(mwSize, mwSize, mxComplexity) { called("mxCreateDoubleMatrix"); }
mxArray* mxCreateStructMatrix(mwSize, mwSize, int, const char**) { called("mxCreateStructMatrix"); }
void mxSetField(mxArray*, mwIndex, const char*, mxArray*) { called("mxSetField"); }
void mxDestroyArray(mxArray*) { called("mxDestroyArray"); }
bool mxIsCell(const mxArray*) { called("mxIsCell"); }
mxArray* mxGetCell(const mxArray*, mwIndex) { called("mxGetCell"); }
mxArray* mxCreateCellMatrix(mwSize, mwSize) { called("mxCreateCellMatrix"); }
void mxSetCell(mxArray*, mwIndex, mxArray*) { called("mxSetCell"); }
