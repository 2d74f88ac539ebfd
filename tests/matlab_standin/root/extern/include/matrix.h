/*
 * The stand-in MATLAB installation's array API: the part of it that the
 * kafmex plug-ins call, declared for building and linking them against the
 * stand-in libmx. Written for the kafmex tests; not MATLAB's header.
 *
 * A MEX file picks its array API when it is compiled, by defining
 * MATLAB_DEFAULT_RELEASE to R2017b (real and imaginary parts in separate
 * blocks) or R2018a (interleaved complex). The stand-in refuses to guess:
 * a build that leaves the choice to the installation's default fails here.
 */
#ifndef KAFMEX_STANDIN_MATRIX_H
#define KAFMEX_STANDIN_MATRIX_H

#include <stddef.h>
#if !defined(__cplusplus)
#include <stdbool.h>
#endif

#define KAFMEX_STANDIN_API_R2017b 1
#define KAFMEX_STANDIN_API_R2018a 2
#define KAFMEX_STANDIN_API_JOIN(a, b) a##b
#define KAFMEX_STANDIN_API_OF(release) KAFMEX_STANDIN_API_JOIN(KAFMEX_STANDIN_API_, release)

#if !defined(MATLAB_DEFAULT_RELEASE)
#error "stand-in MATLAB: choose the array API (MATLAB_DEFAULT_RELEASE=R2017b or R2018a)"
#elif KAFMEX_STANDIN_API_OF(MATLAB_DEFAULT_RELEASE) == KAFMEX_STANDIN_API_R2018a
#define KAFMEX_STANDIN_API KAFMEX_STANDIN_API_R2018a
#define MX_HAS_INTERLEAVED_COMPLEX 1
#elif KAFMEX_STANDIN_API_OF(MATLAB_DEFAULT_RELEASE) == KAFMEX_STANDIN_API_R2017b
#define KAFMEX_STANDIN_API KAFMEX_STANDIN_API_R2017b
#define MX_HAS_INTERLEAVED_COMPLEX 0
#else
#error "stand-in MATLAB: MATLAB_DEFAULT_RELEASE must be R2017b or R2018a"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kafmex_standin_mx_array mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* Queries. In the interleaved API mxGetPr gives the data of a real double
 * array only; mxGetPi exists in the separate one alone. */
double* mxGetPr(const mxArray* a);
#if !MX_HAS_INTERLEAVED_COMPLEX
double* mxGetPi(const mxArray* a);
#endif
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
double mxGetScalar(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsEmpty(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsStruct(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
/* The characters of a char array into buf, NUL-terminated: 0 when they
 * fit in buflen - 1 bytes. */
int mxGetString(const mxArray* a, char* buf, mwSize buflen);
/* The value of a struct's field at element i, or NULL. */
mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name);
int mxGetNumberOfFields(const mxArray* a);
/* Field k's name (0-based), or NULL; field k's value at element i, or NULL. */
const char* mxGetFieldNameByNumber(const mxArray* a, int k);
mxArray* mxGetFieldByNumber(const mxArray* a, mwIndex i, int k);

/* Creation and release. */
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
/* An m-by-n struct array of the nfields named fields, every value NULL;
 * mxSetField gives element i's field its value, which the struct owns. */
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names);
void mxSetField(mxArray* a, mwIndex i, const char* name, mxArray* value);
/* Cell arrays: element i's value (NULL when unset or beyond the cell);
 * mxSetCell gives it its value, which the cell owns. */
bool mxIsCell(const mxArray* a);
mxArray* mxGetCell(const mxArray* a, mwIndex i);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
void mxSetCell(mxArray* a, mwIndex i, mxArray* value);
void mxDestroyArray(mxArray* a);

#ifdef __cplusplus
}
#endif

#endif /* KAFMEX_STANDIN_MATRIX_H */
