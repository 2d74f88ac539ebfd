/*
 * Loads a plug-in library, resolves its mexFunction and runs that gateway, turning the result into
 * plain C++ vectors and strings. A loaded_plugin carries the library handle and the gateway
 * pointer from opening to closing, so calls must fall between the two. Each call copies what it
 * needs out of the output arrays before destroying them, so the returned outcome holds no mxArray
 * pointers.
 */
#include "loader.h"

#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The plugin struct is written only on success; each failure path sets *error and leaves it as it
// was.
bool open_plugin(const std::string& path, loaded_plugin* plugin,
                 std::string* error)
{
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    if (h == nullptr) {
        *error = "cannot load " + path + " (error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    FARPROC f = GetProcAddress(h, "mexFunction");
    if (f == nullptr) {
        FreeLibrary(h);
        *error = path + " exports no mexFunction";
        return false;
    }
    plugin->handle = h;
    plugin->gateway = reinterpret_cast<kafmex_mex_function>(
        reinterpret_cast<void (*)()>(f));
#else
    // RTLD_NOW makes unresolved symbols fail here, not in the middle of a gateway call. RTLD_LOCAL
    // keeps one plug-in's symbols from resolving references in libraries loaded later.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // dlerror clears its message once read, so the pointer is kept and not fetched twice.
        const char* why = dlerror();
        *error = why != nullptr ? why : ("cannot load " + path);
        return false;
    }
    void* f = dlsym(h, "mexFunction");
    if (f == nullptr) {
        dlclose(h);
        *error = path + " exports no mexFunction";
        return false;
    }
    plugin->handle = h;
    plugin->gateway = reinterpret_cast<kafmex_mex_function>(f);
#endif
    return true;
}

// Resetting both members makes a second close do nothing and leaves no gateway pointer into
// unloaded code.
void close_plugin(loaded_plugin* plugin)
{
    if (plugin->handle != nullptr) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(plugin->handle));
#else
        dlclose(plugin->handle);
#endif
    }
    plugin->handle = nullptr;
    plugin->gateway = nullptr;
}

// The real, full double arrays inside a, depth first (see call_outcome).
static void collect_leaves(const mxArray* a, std::vector<std::vector<double>>* leaves)
{
    // Cell elements and struct fields that were never set come back as NULL and add no leaf.
    if (a == nullptr) {
        return;
    }
    if (mxIsCell(a)) {
        for (size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
            collect_leaves(mxGetCell(a, i), leaves);
        }
        return;
    }
    if (mxIsStruct(a)) {
        for (size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
            for (int k = 0; k < mxGetNumberOfFields(a); ++k) {
                collect_leaves(mxGetFieldByNumber(a, i, k), leaves);
            }
        }
        return;
    }
    if (mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a)) {
        const double* data = mxGetPr(a);
        const size_t n = mxGetNumberOfElements(a);
        // Copies the elements, as the caller destroys the array afterwards. An empty double array
        // still adds an empty vector.
        leaves->emplace_back(data, data + (n > 0 ? n : 0));
    }
}

call_outcome call_plugin(const loaded_plugin& plugin, int nlhs,
                         const std::vector<const mxArray*>& inputs)
{
    // A few spare slots past nlhs, so a gateway writing more outputs than
    // it was asked for shows up as a filled spare slot.
    const int slots = (nlhs > 0 ? nlhs : 0) + 4;
    // Null start values let the loop below tell a written slot from an untouched one. With nlhs =
    // 2 there are 6 slots, and an array in slot 3 counts as one stray output.
    std::vector<mxArray*> plhs(static_cast<size_t>(slots), nullptr);
    kafmex_call_result result;
    kafmex_array_listing made;
    kafmex_host_open_listing(&made);
    kafmex_host_call(plugin.gateway, nlhs, plhs.data(),
                     static_cast<int>(inputs.size()),
                     const_cast<const mxArray**>(inputs.data()), &result);
    // Must come before the loop below, since destroyed arrays leave the listing. Passing all
    // slots, spares included, keeps stray outputs out of this count.
    const int left_behind = kafmex_host_close_listing(&made, plhs.data(), slots);

    call_outcome out;
    out.left_behind = left_behind;
    out.failed = result.failed != 0;
    out.uncaught = result.uncaught != 0;
    out.id = result.id;
    out.message = result.message;
    for (int k = 0; k < slots; ++k) {
        mxArray* a = plhs[static_cast<size_t>(k)];
        if (k < nlhs) {
            // Every requested slot gets an entry, NaN when it holds no
            // 1-by-1 real double, so a caller can index them all.
            const bool is_1x1 = !out.failed && a != nullptr && mxIsDouble(a) &&
                                !mxIsComplex(a) && !mxIsSparse(a) &&
                                mxGetM(a) == 1 && mxGetN(a) == 1;
            out.output_1x1.push_back(is_1x1);
            const bool is_double = !out.failed && a != nullptr && mxIsDouble(a) &&
                                   !mxIsComplex(a) && !mxIsSparse(a);
            out.arrays.emplace_back();
            if (is_double && mxGetNumberOfElements(a) > 0) {
                const double* data = mxGetPr(a);
                out.arrays.back().assign(data, data + mxGetNumberOfElements(a));
            }
            if (!out.failed) {
                // Leaves of all requested slots go into one list, in slot order, with no mark
                // where a slot ends.
                collect_leaves(a, &out.leaves);
            }
            out.outputs.push_back(is_1x1 ? mxGetPr(a)[0]
                                         : std::numeric_limits<double>::quiet_NaN());
            if (out.failed && a != nullptr) {
                ++out.stray_outputs;
            }
        } else if (a != nullptr) {
            ++out.stray_outputs;
        }
        mxDestroyArray(a);
    }
    return out;
}
