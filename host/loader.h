// Loader of the stand-in host: opens a built plug-in by its file name,
// finds its exported gateway and calls it with given inputs.
#ifndef KAFMEX_HOST_LOADER_H
#define KAFMEX_HOST_LOADER_H

#include <string>
#include <vector>

#include "mex.h"

struct loaded_plugin {
    void* handle = nullptr;
    kafmex_mex_function gateway = nullptr;
};

// Opens the shared library at `path` and looks up mexFunction. On failure
// returns false and describes why in *error.
bool open_plugin(const std::string& path, loaded_plugin* plugin,
                 std::string* error);

void close_plugin(loaded_plugin* plugin);

// How one call ended: the outputs it returned, or the error it raised.
struct call_outcome {
    bool failed = false;
    bool uncaught = false;
    std::string id;
    std::string message;
    std::vector<double> outputs;   // value of each requested slot (NaN if none)
    std::vector<bool> output_1x1;  // whether that slot holds a 1-by-1 real double
    // Every element of each requested slot that holds a real, full double
    // array (empty otherwise), column by column.
    std::vector<std::vector<double>> arrays;
    // Every real, full double array inside the requested slots, through
    // cells (element by element) and structs (element by element, field
    // by field), depth first: the arrays of a cell of outputs.
    std::vector<std::vector<double>> leaves;
    int stray_outputs = 0;         // arrays left beyond nlhs or on a failed call
    int left_behind = 0;           // arrays the call made, kept and put in no slot
};

// Calls the gateway with nlhs output slots and the given inputs; every
// output it created is read and destroyed. The inputs stay the caller's.
// An array the gateway made and neither destroyed nor put into a slot is
// counted in left_behind (and not destroyed, so that leak checkers see it
// too).
call_outcome call_plugin(const loaded_plugin& plugin, int nlhs,
                         const std::vector<const mxArray*>& inputs);

#endif // KAFMEX_HOST_LOADER_H
