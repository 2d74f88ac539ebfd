/*
 * The stand-in host's API: the array and gateway operations that kafmex
 * plug-ins and their tests use, declared the way the real hosts' gateways
 * call them. Implemented by the stand-in libmx (arrays) and libmex (errors,
 * calls) in this folder; the plug-ins compile unchanged against this header
 * or a real host's.
 *
 * Sizes are size_t. Arrays are stored column by column; every array's data
 * is allocated to exactly its size, so that a read past it is caught by
 * AddressSanitizer or valgrind.
 */
#ifndef KAFMEX_HOST_MEX_H
#define KAFMEX_HOST_MEX_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(KAFMEX_HOST_BUILD)
#define KAFMEX_HOST_API __declspec(dllexport)
#else
#define KAFMEX_HOST_API __declspec(dllimport)
#endif
#else
#define KAFMEX_HOST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kafmex_host_array mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;
typedef unsigned short mxChar;
typedef unsigned char mxLogical;

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* Queries. */
KAFMEX_HOST_API double* mxGetPr(const mxArray* a);
KAFMEX_HOST_API double* mxGetPi(const mxArray* a);
KAFMEX_HOST_API void* mxGetData(const mxArray* a);
KAFMEX_HOST_API void* mxGetImagData(const mxArray* a);
KAFMEX_HOST_API size_t mxGetM(const mxArray* a);
KAFMEX_HOST_API size_t mxGetN(const mxArray* a);
KAFMEX_HOST_API size_t mxGetNumberOfElements(const mxArray* a);
KAFMEX_HOST_API size_t mxGetElementSize(const mxArray* a);
KAFMEX_HOST_API double mxGetScalar(const mxArray* a);
KAFMEX_HOST_API mxClassID mxGetClassID(const mxArray* a);
KAFMEX_HOST_API int mxIsDouble(const mxArray* a);
KAFMEX_HOST_API int mxIsSparse(const mxArray* a);
KAFMEX_HOST_API int mxIsComplex(const mxArray* a);
KAFMEX_HOST_API int mxIsNumeric(const mxArray* a);
KAFMEX_HOST_API int mxIsLogical(const mxArray* a);
KAFMEX_HOST_API int mxIsChar(const mxArray* a);
KAFMEX_HOST_API int mxIsEmpty(const mxArray* a);
KAFMEX_HOST_API mwIndex* mxGetIr(const mxArray* a);
KAFMEX_HOST_API mwIndex* mxGetJc(const mxArray* a);
/* Every stand-in array has two dimensions. */
KAFMEX_HOST_API mwSize mxGetNumberOfDimensions(const mxArray* a);
/* Text: the characters of a char array, column by column, into buf with
 * a terminating NUL; 0 when they all fit in buflen - 1 bytes, 1 when the
 * array is not char, does not fit or holds a character beyond ASCII. */
KAFMEX_HOST_API int mxGetString(const mxArray* a, char* buf, mwSize buflen);

/* Structs: an m-by-n array of elements, each with the same named fields.
 * A field's value belongs to the struct (NULL until set); mxSetField
 * destroys the value it replaces and takes the new one out of any
 * listing. mxGetField gives NULL for a field the struct does not have or
 * an element beyond it. */
KAFMEX_HOST_API int mxIsStruct(const mxArray* a);
KAFMEX_HOST_API int mxGetNumberOfFields(const mxArray* a);
KAFMEX_HOST_API const char* mxGetFieldNameByNumber(const mxArray* a, int k);
KAFMEX_HOST_API mxArray* mxGetFieldByNumber(const mxArray* a, mwIndex i, int k);
KAFMEX_HOST_API mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name);

/* Cell arrays: an element's value belongs to the cell (NULL until set);
 * mxSetCell destroys the value it replaces and takes the new one out of
 * any listing. mxGetCell gives NULL for an element beyond the cell. */
KAFMEX_HOST_API int mxIsCell(const mxArray* a);
KAFMEX_HOST_API mxArray* mxGetCell(const mxArray* a, mwIndex i);
KAFMEX_HOST_API mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
KAFMEX_HOST_API void mxSetCell(mxArray* a, mwIndex i, mxArray* value);

/* Creation and release. Creation returns NULL when memory runs out. */
KAFMEX_HOST_API mxArray* mxCreateDoubleScalar(double value);
KAFMEX_HOST_API mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n,
                                              mxComplexity complexity);
KAFMEX_HOST_API mxArray* mxCreateNumericMatrix(mwSize m, mwSize n,
                                               mxClassID class_id,
                                               mxComplexity complexity);
KAFMEX_HOST_API mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n);
KAFMEX_HOST_API mxArray* mxCreateString(const char* text);
/* An m-by-n char array of NUL characters (dims: m and n). */
KAFMEX_HOST_API mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims);
KAFMEX_HOST_API mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields,
                                              const char** names);
KAFMEX_HOST_API void mxSetField(mxArray* a, mwIndex i, const char* name,
                                mxArray* value);
KAFMEX_HOST_API mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax,
                                        mxComplexity complexity);
KAFMEX_HOST_API mxArray* mxDuplicateArray(const mxArray* a);
KAFMEX_HOST_API void mxDestroyArray(mxArray* a);

/* Stand-in only: the arrays made during one call. While a listing is open
 * on a thread, every array created on that thread joins it, and leaves it
 * when destroyed (on any thread). Closing the listing counts the arrays
 * still in it that are not among `kept` (the call's output slots): arrays
 * the call made and left behind. Listings nest; the loader opens one
 * around each gateway call. */
typedef struct kafmex_array_listing {
    mxArray* first;
    struct kafmex_array_listing* outer;
} kafmex_array_listing;

KAFMEX_HOST_API void kafmex_host_open_listing(kafmex_array_listing* listing);
KAFMEX_HOST_API int kafmex_host_close_listing(kafmex_array_listing* listing,
                                              mxArray* const* kept,
                                              int n_kept);

/* Errors: neither returns to its caller; the call ends and control goes
 * back to whoever entered the plug-in through kafmex_host_call. */
KAFMEX_HOST_API void mexErrMsgTxt(const char* message);
KAFMEX_HOST_API void mexErrMsgIdAndTxt(const char* id, const char* format,
                                       ...);

/* The gateway every plug-in exports. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

typedef void (*kafmex_mex_function)(int nlhs, mxArray* plhs[], int nrhs,
                                    const mxArray* prhs[]);

/* Outcome of one call through the stand-in host. */
typedef struct {
    int failed;        /* 0: returned normally; 1: host error raised */
    int uncaught;      /* 1: a foreign C++ exception left mexFunction */
    char id[128];      /* error identifier, "" for mexErrMsgTxt */
    char message[1024];
} kafmex_call_result;

/* Calls a gateway as the host does and reports how it ended. Outputs that
 * the gateway put into plhs belong to the caller in either case. Returns
 * result->failed. Safe to call from several threads at once. */
KAFMEX_HOST_API int kafmex_host_call(kafmex_mex_function fn, int nlhs,
                                     mxArray* plhs[], int nrhs,
                                     const mxArray* prhs[],
                                     kafmex_call_result* result);

#ifdef __cplusplus
}
#endif

#endif /* KAFMEX_HOST_MEX_H */
