// Stand-in libmx: host arrays for the plug-in tests.
//
// Each array owns its data in buffers allocated to exactly the bytes its
// elements need (none for an empty array), so that any read past the data
// of an input is an out-of-bounds access that AddressSanitizer and valgrind
// report. The library holds no global state: arrays made and used on
// different threads do not interact. Its one piece of thread state is the
// listing open on the thread, if any (kafmex_host_open_listing), which
// every array created there joins, so that the loader can count the arrays
// a call leaves behind.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mex.h"

// Models a host array as a heap record that owns its buffers, and serves the mx calls that create,
// read, copy and free it. Creators start from a zeroed record, fill it and add it to the thread's
// open listing only on success; a failed step goes through release, which copes with a half-built
// array. Structs and cells own the arrays stored in them, so a stored value leaves its listing and
// is freed with its container. Listings bracket a stretch of work: opening one pushes it on a
// per-thread stack, closing it pops it and counts what is still linked there.
struct kafmex_host_array {
    mxClassID class_id;
    size_t m;
    size_t n;
    bool complex;
    bool sparse;
    void* real; // dense: m*n elements; sparse: nzmax values
    void* imag; // same layout as real, complex arrays only
    mwIndex* ir; // sparse only: nzmax row indices
    mwIndex* jc; // sparse only: n + 1 column starts
    // Element count of real, imag and ir, which may exceed the entries in use. mxCreateSparse
    // keeps it at 1 or more, so a sparse array has these buffers even when it stores nothing.
    size_t nzmax;
    // Cells use the same storage with nfields set to 1 and names left null, so release and
    // mxDuplicateArray can walk the values of both classes with one formula.
    int nfields;      // structs only: field count, their names and values
    char** names;     // (m * n * nfields values, element by element)
    mxArray** fields;
    kafmex_array_listing* listing; // the open listing it joined, or null
    mxArray* prev;                 // its neighbours in that listing
    mxArray* next;
};

namespace {

thread_local kafmex_array_listing* open_listing = nullptr;

// A new array joins the listing open on this thread, if there is one.
mxArray* join_listing(mxArray* a)
{
    a->listing = open_listing;
    a->prev = nullptr;
    a->next = nullptr;
    if (open_listing != nullptr) {
        // Insertion is at the head, so the newest array comes first and joining takes constant
        // time.
        a->next = open_listing->first;
        if (a->next != nullptr) {
            a->next->prev = a;
        }
        open_listing->first = a;
    }
    return a;
}

// Unlinks an array in constant time through its own listing pointer, which need not be the listing
// now open on the thread. Calling it again, or on an array that never joined, does nothing.
void leave_listing(mxArray* a)
{
    if (a->listing == nullptr) {
        return;
    }
    if (a->prev != nullptr) {
        a->prev->next = a->next;
    } else {
        // An array without a predecessor is the head, so the listing's own pointer must move on or
        // it would keep pointing at the removed array.
        a->listing->first = a->next;
    }
    if (a->next != nullptr) {
        a->next->prev = a->prev;
    }
    a->listing = nullptr;
    a->prev = nullptr;
    a->next = nullptr;
}

// Bytes per element for the classes that keep plain data in real and imag. The 0 for all others,
// structs and cells included, makes exact_buffer allocate nothing and mxCreateNumericMatrix refuse
// the class.
size_t class_size(mxClassID c)
{
    switch (c) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
        return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
        return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
        return 1;
    default:
        return 0;
    }
}

// Zeroed buffer of exactly count * size bytes; nullptr for none. Sets *ok
// to false when the allocation fails or the size overflows.
void* exact_buffer(size_t count, size_t size, bool* ok)
{
    // A null result here is no failure and leaves *ok alone, so callers must test ok, not the
    // pointer. Since ok is never set back to true, one flag can cover several allocations in a
    // row.
    if (count == 0 || size == 0) {
        return nullptr;
    }
    // Tests by division because count * size could itself wrap. With a 64-bit size_t, 2^61
    // elements of 8 bytes would wrap to 0 bytes.
    if (count > SIZE_MAX / size) {
        *ok = false;
        return nullptr;
    }
    void* p = std::calloc(count, size);
    if (p == nullptr) {
        *ok = false;
    }
    return p;
}

// Frees an array with everything it owns, recursing into stored values. It also serves the
// creators' failure paths, so each buffer may still be null.
void release(mxArray* a)
{
    leave_listing(a);
    if (a->fields != nullptr) {
        for (size_t k = 0; k < a->m * a->n * static_cast<size_t>(a->nfields); ++k) {
            if (a->fields[k] != nullptr) {
                release(a->fields[k]);
            }
        }
    }
    // Cells have nfields 1 but no names, hence the null test in the loop condition.
    for (int k = 0; a->names != nullptr && k < a->nfields; ++k) {
        std::free(a->names[k]);
    }
    std::free(a->names);
    std::free(a->fields);
    std::free(a->real);
    std::free(a->imag);
    std::free(a->ir);
    std::free(a->jc);
    delete a;
}

// Builds a dense array of zeros. Returns null when m * n overflows or memory runs out, and in that
// case no listing has been touched.
mxArray* new_array(mxClassID c, size_t m, size_t n, bool complex)
{
    mxArray* a = new (std::nothrow) mxArray{};
    if (a == nullptr) {
        return nullptr;
    }
    a->class_id = c;
    a->m = m;
    a->n = n;
    a->complex = complex;
    bool ok = true;
    // The n != 0 test guards the division. On overflow no buffer is requested, so release finds
    // only null pointers.
    if (n != 0 && m > SIZE_MAX / n) {
        ok = false;
    } else {
        a->real = exact_buffer(m * n, class_size(c), &ok);
        if (complex) {
            a->imag = exact_buffer(m * n, class_size(c), &ok);
        }
    }
    if (!ok) {
        release(a);
        return nullptr;
    }
    return join_listing(a);
}

// Reads element k in the array's own class and widens it to double. 64-bit integers beyond 2^53
// may be rounded, and any nonzero logical gives 1.0.
double element_as_double(mxClassID c, const void* data, size_t k)
{
    switch (c) {
    case mxDOUBLE_CLASS:
        return static_cast<const double*>(data)[k];
    case mxSINGLE_CLASS:
        return static_cast<const float*>(data)[k];
    case mxINT8_CLASS:
        return static_cast<const std::int8_t*>(data)[k];
    case mxUINT8_CLASS:
        return static_cast<const std::uint8_t*>(data)[k];
    case mxINT16_CLASS:
        return static_cast<const std::int16_t*>(data)[k];
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
        return static_cast<const std::uint16_t*>(data)[k];
    case mxINT32_CLASS:
        return static_cast<const std::int32_t*>(data)[k];
    case mxUINT32_CLASS:
        return static_cast<const std::uint32_t*>(data)[k];
    case mxINT64_CLASS:
        return static_cast<double>(static_cast<const std::int64_t*>(data)[k]);
    case mxUINT64_CLASS:
        return static_cast<double>(
            static_cast<const std::uint64_t*>(data)[k]);
    case mxLOGICAL_CLASS:
        return static_cast<const mxLogical*>(data)[k] ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

// The number of field `name` in struct a, or -1.
int field_number(const mxArray* a, const char* name)
{
    if (a->class_id != mxSTRUCT_CLASS || name == nullptr) {
        return -1;
    }
    for (int k = 0; k < a->nfields; ++k) {
        if (std::strcmp(a->names[k], name) == 0) {
            return k;
        }
    }
    return -1;
}

// Finds the slot of field k in element i, or null for a non-struct or an index out of range.
// Fields of one element lie together: with 3 fields, field 1 of element 2 is slot 2 * 3 + 1 = 7.
// The -1 that field_number gives for an unknown name is turned away here, so callers can pass it
// on untested.
mxArray** field_slot(const mxArray* a, mwIndex i, int k)
{
    if (a->class_id != mxSTRUCT_CLASS || k < 0 || k >= a->nfields || i >= a->m * a->n) {
        return nullptr;
    }
    return a->fields + i * static_cast<size_t>(a->nfields) + static_cast<size_t>(k);
}

} // namespace

extern "C" {

// Returns the buffer without checking the class, so the pointer is only meaningful as double* for
// a double array. It is null for an empty dense array.
double* mxGetPr(const mxArray* a)
{
    return static_cast<double*>(a->real);
}

double* mxGetPi(const mxArray* a)
{
    return static_cast<double*>(a->imag);
}

void* mxGetData(const mxArray* a)
{
    return a->real;
}

void* mxGetImagData(const mxArray* a)
{
    return a->imag;
}

size_t mxGetM(const mxArray* a)
{
    return a->m;
}

size_t mxGetN(const mxArray* a)
{
    return a->n;
}

size_t mxGetNumberOfElements(const mxArray* a)
{
    return a->m * a->n;
}

size_t mxGetElementSize(const mxArray* a)
{
    return class_size(a->class_id);
}

double mxGetScalar(const mxArray* a)
{
    if (a->sparse) {
        // The value of element (1,1): stored first if it is stored at all.
        // An empty sparse array has no element (1,1), and with no columns
        // its column starts hold jc[0] only.
        if (a->m == 0 || a->n == 0) {
            return 0.0;
        }
        // jc[0] < jc[1] means the first column stores something, and its first entry is element
        // (1,1) only if its row index is 0. This relies on row indices ascending within the
        // column.
        if (a->jc != nullptr && a->jc[0] < a->jc[1] && a->ir[a->jc[0]] == 0) {
            return element_as_double(a->class_id, a->real, a->jc[0]);
        }
        return 0.0;
    }
    if (a->m * a->n == 0) {
        return 0.0;
    }
    return element_as_double(a->class_id, a->real, 0);
}

mxClassID mxGetClassID(const mxArray* a)
{
    return a->class_id;
}

int mxIsDouble(const mxArray* a)
{
    return a->class_id == mxDOUBLE_CLASS;
}

int mxIsSparse(const mxArray* a)
{
    return a->sparse;
}

int mxIsComplex(const mxArray* a)
{
    return a->complex;
}

// Logical and char arrays count as not numeric, though they hold plain data too.
int mxIsNumeric(const mxArray* a)
{
    switch (a->class_id) {
    case mxDOUBLE_CLASS:
    case mxSINGLE_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
        return 1;
    default:
        return 0;
    }
}

int mxIsLogical(const mxArray* a)
{
    return a->class_id == mxLOGICAL_CLASS;
}

int mxIsChar(const mxArray* a)
{
    return a->class_id == mxCHAR_CLASS;
}

int mxIsEmpty(const mxArray* a)
{
    return a->m * a->n == 0;
}

mwIndex* mxGetIr(const mxArray* a)
{
    return a->ir;
}

mwIndex* mxGetJc(const mxArray* a)
{
    return a->jc;
}

mwSize mxGetNumberOfDimensions(const mxArray*)
{
    return 2;
}

// Copies the text and returns 0 on success, 1 on failure. Whenever buflen is above 0 the buffer
// ends up terminated, also on failure, and then holds the part copied so far.
int mxGetString(const mxArray* a, char* buf, mwSize buflen)
{
    if (buflen == 0) {
        return 1;
    }
    buf[0] = '\0';
    if (a->class_id != mxCHAR_CLASS) {
        return 1;
    }
    const size_t count = a->m * a->n;
    const mxChar* c = static_cast<const mxChar*>(a->real);
    size_t k = 0;
    // k + 1 < buflen reserves a byte for the terminator. "hello" with buflen 5 copies "hell" and
    // returns 1, as k stops at 4 of 5; with buflen 6 all of it fits and the result is 0.
    for (; k < count && k + 1 < buflen; ++k) {
        // Only codes up to 127 are carried over to a single char; a larger one ends the copy as a
        // failure.
        if (c[k] > 127) {
            buf[k] = '\0';
            return 1;
        }
        buf[k] = static_cast<char>(c[k]);
    }
    buf[k] = '\0';
    return k < count ? 1 : 0;
}

int mxIsStruct(const mxArray* a)
{
    return a->class_id == mxSTRUCT_CLASS;
}

// The class test matters for cells, whose internal nfields of 1 must not show as a field.
int mxGetNumberOfFields(const mxArray* a)
{
    return a->class_id == mxSTRUCT_CLASS ? a->nfields : 0;
}

const char* mxGetFieldNameByNumber(const mxArray* a, int k)
{
    if (a->class_id != mxSTRUCT_CLASS || k < 0 || k >= a->nfields) {
        return nullptr;
    }
    return a->names[k];
}

// Null means either a bad index or a field that was never set; the caller cannot tell them apart.
// The array returned still belongs to the struct.
mxArray* mxGetFieldByNumber(const mxArray* a, mwIndex i, int k)
{
    mxArray** slot = field_slot(a, i, k);
    return slot == nullptr ? nullptr : *slot;
}

mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name)
{
    return mxGetFieldByNumber(a, i, field_number(a, name));
}

mxArray* mxCreateDoubleScalar(double value)
{
    mxArray* a = new_array(mxDOUBLE_CLASS, 1, 1, false);
    if (a != nullptr) {
        *static_cast<double*>(a->real) = value;
    }
    return a;
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity)
{
    return new_array(mxDOUBLE_CLASS, m, n, complexity == mxCOMPLEX);
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID class_id,
                               mxComplexity complexity)
{
    // Classes without an element size are refused, and so are char and logical, which have
    // creators of their own.
    if (class_size(class_id) == 0 || class_id == mxCHAR_CLASS ||
        class_id == mxLOGICAL_CLASS) {
        return nullptr;
    }
    return new_array(class_id, m, n, complexity == mxCOMPLEX);
}

mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n)
{
    return new_array(mxLOGICAL_CLASS, m, n, false);
}

mxArray* mxCreateString(const char* text)
{
    const size_t len = std::strlen(text);
    mxArray* a = new_array(mxCHAR_CLASS, 1, len, false);
    if (a != nullptr) {
        mxChar* c = static_cast<mxChar*>(a->real);
        for (size_t k = 0; k < len; ++k) {
            // Going through unsigned char keeps bytes above 127 positive: 0xE9 becomes 233, where
            // a signed char would widen to 0xFFE9.
            c[k] = static_cast<unsigned char>(text[k]);
        }
    }
    return a;
}

mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims)
{
    // An array stores just m and n, so two dimensions are required, in line with
    // mxGetNumberOfDimensions. The test also comes before dims is read.
    if (ndim != 2) {
        return nullptr;
    }
    return new_array(mxCHAR_CLASS, dims[0], dims[1], false);
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names)
{
    if (nfields < 0 || (n != 0 && m > SIZE_MAX / n)) {
        return nullptr;
    }
    mxArray* a = new (std::nothrow) mxArray{};
    if (a == nullptr) {
        return nullptr;
    }
    a->class_id = mxSTRUCT_CLASS;
    a->m = m;
    a->n = n;
    bool ok = true;
    const size_t slots = m * n;
    a->names = static_cast<char**>(exact_buffer(static_cast<size_t>(nfields), sizeof(char*), &ok));
    // If slots * nfields would overflow, SIZE_MAX is passed as the count, which exact_buffer
    // rejects for any element larger than a byte. The zeroed slots mean that each field starts out
    // unset.
    a->fields = static_cast<mxArray**>(
        exact_buffer(slots > 0 && nfields > 0 && slots > SIZE_MAX / static_cast<size_t>(nfields)
                         ? SIZE_MAX : slots * static_cast<size_t>(nfields),
                     sizeof(mxArray*), &ok));
    for (int k = 0; ok && k < nfields; ++k) {
        const size_t len = std::strlen(names[k]);
        a->names[k] = static_cast<char*>(std::malloc(len + 1));
        if (a->names[k] == nullptr) {
            ok = false;
        } else {
            std::memcpy(a->names[k], names[k], len + 1);
            // nfields grows with the names copied, so that a failure halfway makes release free
            // just those names.
            a->nfields = k + 1;
        }
    }
    if (!ok) {
        release(a);
        return nullptr;
    }
    a->nfields = nfields;
    return join_listing(a);
}

int mxIsCell(const mxArray* a)
{
    return a->class_id == mxCELL_CLASS;
}

// A cell holds its elements' values as a struct of one field holds them,
// without the field's name.
mxArray* mxCreateCellMatrix(mwSize m, mwSize n)
{
    if (n != 0 && m > SIZE_MAX / n) {
        return nullptr;
    }
    mxArray* a = new (std::nothrow) mxArray{};
    if (a == nullptr) {
        return nullptr;
    }
    a->class_id = mxCELL_CLASS;
    a->m = m;
    a->n = n;
    bool ok = true;
    a->fields = static_cast<mxArray**>(exact_buffer(m * n, sizeof(mxArray*), &ok));
    if (!ok) {
        release(a);
        return nullptr;
    }
    a->nfields = 1;
    return join_listing(a);
}

// Null stands for an unset element as well as for a wrong class or index. The cell keeps ownership
// of what it returns.
mxArray* mxGetCell(const mxArray* a, mwIndex i)
{
    if (a->class_id != mxCELL_CLASS || i >= a->m * a->n) {
        return nullptr;
    }
    return a->fields[i];
}

// Stores value and takes ownership of it; null clears the element. With a wrong class or index
// nothing happens, and value stays with the caller.
void mxSetCell(mxArray* a, mwIndex i, mxArray* value)
{
    if (a->class_id != mxCELL_CLASS || i >= a->m * a->n) {
        return;
    }
    // Storing the value that is already there must not free it, hence the comparison.
    if (a->fields[i] != nullptr && a->fields[i] != value) {
        release(a->fields[i]);
    }
    // From here on the cell frees the value. Left in its listing, it would be counted as left
    // behind even when its cell is kept.
    if (value != nullptr) {
        leave_listing(value);
    }
    a->fields[i] = value;
}

// Follows the same ownership rules as mxSetCell; an unknown field name also leaves the struct and
// value untouched.
void mxSetField(mxArray* a, mwIndex i, const char* name, mxArray* value)
{
    mxArray** slot = field_slot(a, i, field_number(a, name));
    if (slot == nullptr) {
        return;
    }
    if (*slot != nullptr && *slot != value) {
        release(*slot);
    }
    if (value != nullptr) {
        leave_listing(value);
    }
    *slot = value;
}

// Makes a double sparse matrix with no entries: the zeroed jc gives each column an empty range.
// The caller fills in the values, ir and jc.
mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax,
                        mxComplexity complexity)
{
    mxArray* a = new (std::nothrow) mxArray{};
    if (a == nullptr) {
        return nullptr;
    }
    a->class_id = mxDOUBLE_CLASS;
    a->m = m;
    a->n = n;
    a->complex = complexity == mxCOMPLEX;
    a->sparse = true;
    a->nzmax = nzmax == 0 ? 1 : nzmax;
    // Keeps n + 1, the length of jc, from wrapping to 0.
    bool ok = n < SIZE_MAX;
    if (ok) {
        a->real = exact_buffer(a->nzmax, sizeof(double), &ok);
        if (a->complex) {
            a->imag = exact_buffer(a->nzmax, sizeof(double), &ok);
        }
        a->ir = static_cast<mwIndex*>(
            exact_buffer(a->nzmax, sizeof(mwIndex), &ok));
        a->jc = static_cast<mwIndex*>(exact_buffer(n + 1, sizeof(mwIndex), &ok));
    }
    if (!ok) {
        release(a);
        return nullptr;
    }
    return join_listing(a);
}

// Makes a deep copy that shares no storage with a, nested values included. Only the outermost copy
// ends up in the open listing; on failure everything copied so far is freed and null is returned.
mxArray* mxDuplicateArray(const mxArray* a)
{
    mxArray* d = new (std::nothrow) mxArray(*a);
    if (d == nullptr) {
        return nullptr;
    }
    // The record was copied whole, so its pointers still refer to a's buffers and listing
    // neighbours. They must be cleared before any step can fail, or release(d) would free or
    // unlink what belongs to a.
    d->real = d->imag = nullptr;
    d->ir = d->jc = nullptr;
    d->names = nullptr;
    d->fields = nullptr;
    d->nfields = 0;
    d->listing = nullptr;
    d->prev = d->next = nullptr;
    // A sparse array stores nzmax values, not m * n: a 1000 by 1000 matrix with nzmax 5 copies 5.
    const size_t count = a->sparse ? a->nzmax : a->m * a->n;
    const size_t size = class_size(a->class_id);
    bool ok = true;
    auto copy = [&](const void* from) -> void* {
        void* to = exact_buffer(from != nullptr ? count : 0, size, &ok);
        if (to != nullptr) {
            std::memcpy(to, from, count * size);
        }
        return to;
    };
    d->real = copy(a->real);
    d->imag = copy(a->imag);
    if (a->sparse) {
        d->ir = static_cast<mwIndex*>(
            exact_buffer(a->nzmax, sizeof(mwIndex), &ok));
        d->jc = static_cast<mwIndex*>(
            exact_buffer(a->n + 1, sizeof(mwIndex), &ok));
        if (ok) {
            std::memcpy(d->ir, a->ir, a->nzmax * sizeof(mwIndex));
            std::memcpy(d->jc, a->jc, (a->n + 1) * sizeof(mwIndex));
        }
    }
    if (ok && (a->class_id == mxSTRUCT_CLASS || a->class_id == mxCELL_CLASS)) {
        // A temporary container s allocates the names and slots, which then move to d.
        mxArray* s = a->class_id == mxCELL_CLASS
                         ? mxCreateCellMatrix(a->m, a->n)
                         : mxCreateStructMatrix(a->m, a->n, a->nfields,
                                                const_cast<const char**>(a->names));
        ok = s != nullptr;
        const size_t values = a->m * a->n * static_cast<size_t>(a->nfields);
        for (size_t k = 0; ok && k < values; ++k) {
            if (a->fields[k] != nullptr) {
                mxArray* v = mxDuplicateArray(a->fields[k]);
                ok = v != nullptr;
                if (ok) {
                    // The recursive call put v in the open listing, but s owns it now.
                    leave_listing(v);
                    s->fields[k] = v;
                }
            }
        }
        // This runs even if a nested copy failed, so that release(d) below also frees the values
        // already copied.
        if (s != nullptr) {
            leave_listing(s);
            d->names = s->names;
            d->fields = s->fields;
            d->nfields = s->nfields;
            // Emptied first, so that release(s) frees just the record and not what d has taken
            // over.
            s->names = nullptr;
            s->fields = nullptr;
            s->nfields = 0;
            release(s);
        }
    }
    if (!ok) {
        release(d);
        return nullptr;
    }
    return join_listing(d);
}

void mxDestroyArray(mxArray* a)
{
    if (a != nullptr) {
        release(a);
    }
}

// The caller provides the record, which must outlive the listing: arrays and the thread's stack
// point into it until it is closed.
void kafmex_host_open_listing(kafmex_array_listing* listing)
{
    listing->first = nullptr;
    listing->outer = open_listing;
    open_listing = listing;
}

// Returns how many listed arrays are still alive and not in kept. They are counted, not freed.
// Arrays destroyed or stored in a container meanwhile have already unlinked themselves.
int kafmex_host_close_listing(kafmex_array_listing* listing,
                              mxArray* const* kept, int n_kept)
{
    // Listings must be closed in reverse order of opening, on the thread that opened them, for
    // this to restore the right one.
    open_listing = listing->outer;
    int left = 0;
    mxArray* a = listing->first;
    while (a != nullptr) {
        mxArray* next = a->next;
        bool is_kept = false;
        for (int k = 0; k < n_kept; ++k) {
            is_kept = is_kept || kept[k] == a;
        }
        if (!is_kept) {
            ++left;
        }
        // Kept arrays are detached too, so a later mxDestroyArray does not reach into a listing
        // record that may be gone.
        a->listing = nullptr;
        a->prev = nullptr;
        a->next = nullptr;
        a = next;
    }
    listing->first = nullptr;
    return left;
}

} // extern "C"
