// Coverage-guided fuzzer over the stand-in host. Each input (format in
// fuzz_input.h) picks a plug-in, the input and output counts and every
// argument's class, shape and values, and calls the built plug-in file
// through the loader. The host's arrays hold exactly their elements, so
// AddressSanitizer reports any read past an input; the checks below turn
// every other broken promise into a crash that libFuzzer records:
//   - a C++ exception leaving mexFunction;
//   - an error without a kafmex:<plug-in>: identifier, other than the two
//     count messages;
//   - a wrong count accepted, or a result that is not n_out 1-by-1 doubles;
//   - a host array made by the call and neither destroyed nor returned;
//   - any byte of any input changed.
//
// KAFMEX_FUZZ_PLUGIN=<name> pins one plug-in (exit code 77 when it is not
// built); without it the first byte chooses among all built plug-ins. The
// training engine (kafmex_engine, in the toolbox's private folder) is one
// more target: its outputs are arrays, its calls are told apart by the
// name in its first argument (train_klms of 9 inputs after the name,
// train_filter of 3 or 5, train_state of 11, train_budget of 4,
// predict_budget and predict_rls of 3, train_rls of 5, costs of none; the
// last five return one struct; train_bank of 1, a cell of such calls, which
// returns a cell of their outputs). Its settings and filters are
// structs, which the bytes build from the names its calls read and near
// misses of them (fuzz_input.h); a flag of the input also makes
// train_klms's and train_state's settings structs of valid values drawn
// from the bytes, so that the calls reach the recursions rather than the
// settings' refusals. At exit the engine's calls are counted by call and
// kind, with whether they trained (the filter call: its y not empty, as
// it is on every call that trains; the budget and RLS calls: a sample in
// X).
//
// The worker threads take every call (KAFMEX_PARALLEL_MIN 0, KAFMEX_THREADS
// 4) unless the environment sets either variable itself: whatever the
// inputs, no worker may read outside them or outlive the call's memory.
// A plug-in's inputs may be cyclic doubles (fuzz_input.h): arrays of up
// to 262144 elements from a few bytes, whose walks last long enough
// that the woken workers join them and take chunks (a walk of a few
// hundred values is over before a worker wakes); the plug-ins of a pair
// table (a count or window slot) get at most cyclic_pair_cols columns.
// The engine's class code 8 stays a double.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_inputs.h"
#include "engine_settings.h"
#include "fuzz_input.h"
#include "loader.h"
#include "plugin_table.h"

namespace {

struct target {
    const plugin_row* row;
    loaded_plugin plugin;
    unsigned long long runs = 0;
    unsigned long long refused = 0;
    unsigned long long returned = 0;
};

std::vector<target>& targets()
{
    static std::vector<target> t;
    return t;
}

// The engine's calls by what they train (call, kind, cx or quantized) and
// how many of them trained: printed at exit, so that a campaign says how
// often it reached each recursion.
struct engine_tally {
    unsigned long long calls = 0;
    unsigned long long trained = 0;
};

// Never destroyed: the figures are printed by an exit handler, which may
// run after the static objects made since its registration are gone.
std::map<std::string, engine_tally>& engine_tallies()
{
    static std::map<std::string, engine_tally>* t = new std::map<std::string, engine_tally>;
    return *t;
}

void tally(const std::string& key, bool trained)
{
    engine_tally& t = engine_tallies()[key];
    ++t.calls;
    t.trained += trained ? 1 : 0;
}

std::string toolbox_dir()
{
    const char* dir = std::getenv("KAFMEX_TOOLBOX_DIR");
    return dir != nullptr && *dir != '\0' ? dir : KAFMEX_FUZZ_TOOLBOX_DIR;
}

bool pinned()
{
    const char* pin = std::getenv("KAFMEX_FUZZ_PLUGIN");
    return pin != nullptr && *pin != '\0';
}

void print_figures()
{
    for (const target& t : targets()) {
        std::printf("fuzz figures: %s: %llu executions, %llu refused, %llu returned (%s run, "
                    "KAFMEX_THREADS=%s, KAFMEX_PARALLEL_MIN=%s)\n",
                    t.row->name.c_str(), t.runs, t.refused, t.returned,
                    pinned() ? "pinned" : "mixed", std::getenv("KAFMEX_THREADS"),
                    std::getenv("KAFMEX_PARALLEL_MIN"));
    }
    for (const auto& t : engine_tallies()) {
        std::printf("fuzz figures: kafmex_engine %s: %llu calls returned, %llu trained\n",
                    t.first.c_str(), t.second.calls, t.second.trained);
    }
    std::fflush(stdout);
}

[[noreturn]] void fault(const target& t, const char* what, const std::string& detail)
{
    std::fprintf(stderr, "kafmex fuzz fault in %s: %s %s\n", t.row->name.c_str(), what,
                 detail.c_str());
    std::abort();
}

template <typename T>
void fill(mxArray* a, const std::vector<double>& values, T (*convert)(double))
{
    T* p = static_cast<T*>(mxGetData(a));
    for (std::size_t k = 0; k < values.size(); ++k) {
        p[k] = convert(values[k]);
    }
}

float to_single(double x)
{
    return static_cast<float>(x);
}

std::int32_t to_int32(double x)
{
    // Saturating, as the host's own conversion is; NaN becomes 0.
    if (!(x == x)) {
        return 0;
    }
    if (x >= 2147483647.0) {
        return INT32_MAX;
    }
    if (x <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(x);
}

mxLogical to_logical(double x)
{
    return x != 0.0 ? 1 : 0;
}

enum cyclic_class { cyclic_none, cyclic_walk, cyclic_pairs };
mxArray* make_input(fuzz_format::reader* in, const example_input* shape, int depth = 0,
                    cyclic_class cyclic = cyclic_none);

// A struct as the bytes describe it (fuzz_input.h): every field of every
// element set, the names distinct, as a host's struct always has them.
mxArray* make_struct(fuzz_format::reader* in, int depth)
{
    using namespace fuzz_format;
    static const std::size_t shapes[8][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1},
                                             {1, 1}, {1, 2}, {2, 1}, {0, 0}};
    const std::size_t* shape = shapes[in->byte() % 8];
    const int count = in->byte() % (max_fields + 1);
    std::vector<std::string> fields;
    for (int k = 0; k < count; ++k) {
        const std::string name = name_of(in->byte());
        bool taken = false;
        for (const std::string& f : fields) {
            taken = taken || f == name;
        }
        if (!taken) {
            fields.push_back(name);
        }
    }
    std::vector<const char*> field_names;
    for (const std::string& f : fields) {
        field_names.push_back(f.c_str());
    }
    mxArray* s = mxCreateStructMatrix(shape[0], shape[1], static_cast<int>(field_names.size()),
                                      field_names.data());
    if (s == nullptr) {
        return nullptr;
    }
    for (std::size_t e = 0; e < shape[0] * shape[1]; ++e) {
        for (int k = 0; k < static_cast<int>(fields.size()); ++k) {
            mxArray* value = make_input(in, nullptr, depth + 1);
            if (value == nullptr) {
                mxDestroyArray(s);
                return nullptr;
            }
            mxSetField(s, e, field_names[static_cast<std::size_t>(k)], value);
        }
    }
    return s;
}

// A cell array as the bytes describe it (fuzz_input.h): every element set.
mxArray* make_cell(fuzz_format::reader* in, int depth)
{
    using namespace fuzz_format;
    const std::size_t rows = in->byte() % (max_cell_rows + 1);
    const std::size_t cols = in->byte() % (max_cell_cols + 1);
    mxArray* c = mxCreateCellMatrix(rows, cols);
    if (c == nullptr) {
        return nullptr;
    }
    for (std::size_t e = 0; e < rows * cols; ++e) {
        mxArray* value = make_input(in, nullptr, depth + 1);
        if (value == nullptr) {
            mxDestroyArray(c);
            return nullptr;
        }
        mxSetCell(c, e, value);
    }
    return c;
}

// A cyclic double array (fuzz_input.h), its class byte read; `pairs`: of
// a plug-in of a pair table.
mxArray* make_cyclic(fuzz_format::reader* in, bool pairs)
{
    using namespace fuzz_format;
    const std::size_t rows = in->byte();
    std::size_t cols = in->byte();
    cols = (cols | static_cast<std::size_t>(in->byte()) << 8) %
           ((pairs ? cyclic_pair_cols : cyclic_cols) + 1);
    if (rows > 0 && cols > cyclic_elements / rows) {
        cols = cyclic_elements / rows;
    }
    std::vector<double> values(1 + in->byte() % cyclic_values);
    for (double& v : values) {
        v = in->value();
    }
    mxArray* a = mxCreateDoubleMatrix(rows, cols, mxREAL);
    if (a != nullptr) {
        double* p = mxGetPr(a);
        for (std::size_t k = 0; k < rows * cols; ++k) {
            p[k] = values[k % values.size()];
        }
    }
    return a;
}

// One input array as the bytes describe it; nullptr if the host cannot
// make it (never for the sizes used here). `depth` counts the structs it
// is inside; `cyclic`: class code 8 is a cyclic double (a plug-in's
// input; of a pair table's: cyclic_pairs), otherwise a double.
mxArray* make_input(fuzz_format::reader* in, const example_input* shape, int depth,
                    cyclic_class cyclic)
{
    using namespace fuzz_format;
    const std::uint8_t class_code = in->byte();
    int cls = class_code < class_base ? class_double : (class_code - class_base) % class_codes;
    if (cyclic != cyclic_none && shape == nullptr && cls == class_cyclic) {
        return make_cyclic(in, cyclic == cyclic_pairs);
    }
    if (shape == nullptr && cls == class_word) {
        return mxCreateString(name_of(in->byte()).c_str());
    }
    if (shape == nullptr && (cls == class_struct || cls == class_cell)) {
        if (depth >= max_struct_depth) {
            return mxCreateDoubleMatrix(0, 0, mxREAL);
        }
        return cls == class_cell ? make_cell(in, depth) : make_struct(in, depth);
    }
    const std::uint8_t r = in->byte();
    const std::uint8_t c = in->byte();
    std::size_t rows = r % (max_rows + 1);
    std::size_t cols = c % (max_cols + 1);
    if (cls == class_wide) {
        cls = class_double;
        rows = r;
        cols = (c | static_cast<std::size_t>(in->byte()) << 8) % (wide_cols + 1);
        if (rows > 0 && cols > wide_elements / rows) {
            cols = wide_elements / rows;
        }
    }
    if (shape != nullptr) {
        cls = class_double;
        rows = shape->rows;
        cols = shape->cols;
    }
    if (cls == class_huge_empty) {
        const std::uint64_t big = huge_dims()[r % huge_dims().size()];
        if (c & 1) {
            return mxCreateDoubleMatrix(0, static_cast<std::size_t>(big), mxREAL);
        }
        return mxCreateDoubleMatrix(static_cast<std::size_t>(big), 0, mxREAL);
    }
    const std::size_t count = rows * cols;
    std::vector<double> values(count);
    for (double& v : values) {
        v = in->value();
    }
    mxArray* a = nullptr;
    switch (cls) {
    case class_single:
        a = mxCreateNumericMatrix(rows, cols, mxSINGLE_CLASS, mxREAL);
        if (a != nullptr) fill<float>(a, values, to_single);
        break;
    case class_int32:
        a = mxCreateNumericMatrix(rows, cols, mxINT32_CLASS, mxREAL);
        if (a != nullptr) fill<std::int32_t>(a, values, to_int32);
        break;
    case class_logical:
        a = mxCreateLogicalMatrix(rows, cols);
        if (a != nullptr) fill<mxLogical>(a, values, to_logical);
        break;
    case class_char:
        {
            // A char row of the same element count.
            std::string s(count, 'a');
            for (std::size_t k = 0; k < count; ++k) {
                s[k] = static_cast<char>('a' + (to_int32(values[k]) & 15));
            }
            a = mxCreateString(s.c_str());
        }
        break;
    case class_complex:
        a = mxCreateDoubleMatrix(rows, cols, mxCOMPLEX);
        if (a != nullptr) {
            for (std::size_t k = 0; k < count; ++k) {
                mxGetPr(a)[k] = values[k];
                mxGetPi(a)[k] = in->value();
            }
        }
        break;
    case class_sparse:
        // Every element stored, column by column.
        a = mxCreateSparse(rows, cols, count, mxREAL);
        if (a != nullptr) {
            mwIndex* jc = mxGetJc(a);
            for (std::size_t j = 0; j < cols; ++j) {
                for (std::size_t i = 0; i < rows; ++i) {
                    mxGetPr(a)[j * rows + i] = values[j * rows + i];
                    mxGetIr(a)[j * rows + i] = i;
                }
                jc[j + 1] = (j + 1) * rows;
            }
        }
        break;
    default:
        a = mxCreateDoubleMatrix(rows, cols, mxREAL);
        if (a != nullptr && count > 0) {
            std::memcpy(mxGetPr(a), values.data(), count * sizeof(double));
        }
        break;
    }
    return a;
}

// Every byte an input holds: real and imaginary data, sparse indices; a
// struct's field names and its fields' contents, element by element.
std::vector<std::uint8_t> contents(const mxArray* a)
{
    std::vector<std::uint8_t> bytes;
    if (mxIsStruct(a)) {
        const int fields = mxGetNumberOfFields(a);
        for (int k = 0; k < fields; ++k) {
            const char* name = mxGetFieldNameByNumber(a, k);
            bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
        }
        for (std::size_t e = 0; e < mxGetNumberOfElements(a); ++e) {
            for (int k = 0; k < fields; ++k) {
                const mxArray* field = mxGetFieldByNumber(a, e, k);
                const std::vector<std::uint8_t> inner =
                    field == nullptr ? std::vector<std::uint8_t>() : contents(field);
                bytes.insert(bytes.end(), inner.begin(), inner.end());
                bytes.push_back(field == nullptr ? 0 : 1);
            }
        }
        return bytes;
    }
    const std::size_t count = mxIsSparse(a) ? (mxGetN(a) > 0 ? mxGetJc(a)[mxGetN(a)] : 0)
                                            : mxGetNumberOfElements(a);
    const std::size_t size = mxGetElementSize(a);
    auto add = [&](const void* p, std::size_t n) {
        if (p != nullptr && n > 0) {
            const std::uint8_t* b = static_cast<const std::uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        }
    };
    add(mxGetData(a), count * size);
    add(mxGetImagData(a), count * size);
    if (mxIsSparse(a)) {
        add(mxGetIr(a), count * sizeof(mwIndex));
        add(mxGetJc(a), (mxGetN(a) + 1) * sizeof(mwIndex));
    }
    return bytes;
}

// Valid settings of train_klms (its struct of named settings) from the bytes: kind,
// form, flags in range, the old centre count up to 70 (beyond the arrays'
// columns at times), the numbers from the reader's values, and with bit 5
// of the flags a quantize q from them (quantize [] otherwise).
mxArray* engine_settings(fuzz_format::reader* in)
{
    const int kind = 1 + in->byte() % 4;
    const int form = kind == 4 ? 1 + in->byte() % 3 : 0;
    const std::uint8_t bits = in->byte();
    const double m0 = in->byte() % 71;
    double s[17] = {static_cast<double>(kind), static_cast<double>(form),
                    (bits & 1) ? 1.0 : 0.0, (bits & 2) ? 1.0 : 0.0, (bits & 4) ? 1.0 : 0.0,
                    (bits & 8) ? 1.0 : 0.0, 0.0, 0.0, (bits & 16) ? 1.0 : 0.0, 0.0, 0.0,
                    0.0, 0.0, 0.0, 0.0, 0.0, m0};
    for (int k : {6, 7, 9, 10, 11, 12, 13, 14, 15}) {
        s[k] = in->value();
    }
    std::vector<double> values(s, s + 17);
    if (bits & 32) {
        values.push_back(in->value());  // quantize q
    }
    return klms_settings_struct(values);
}

// Valid-looking settings of train_state from the bytes: the kind, cx and
// track in range, the numbers from the reader's values (out of their
// ranges at times), the window a whole number up to 69.
mxArray* engine_state_settings(fuzz_format::reader* in)
{
    const int kind = 1 + in->byte() % 3;
    const std::uint8_t bits = in->byte();
    const double window = in->byte() % 70;
    state_setting_values v{kind, (bits & 1) != 0, (bits & 2) != 0, 0.0, 0.0, 0.0, 0.0, 0.0, window};
    v.width = in->value();
    v.step = in->value();
    v.coherence = in->value();
    v.regularization = in->value();
    v.ald = in->value();
    return state_settings_struct(v);
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string count_message(int n, const char* what)
{
    char text[64];
    std::snprintf(text, sizeof text, " %d %s%s required.", n, what, n == 1 ? "" : "s");
    return text;
}

// The char row `name` of struct `s` (1-by-1), or "".
std::string text_field(const mxArray* s, const char* name)
{
    const mxArray* v = mxIsStruct(s) && mxGetNumberOfElements(s) == 1 ? mxGetField(s, 0, name)
                                                                       : nullptr;
    char text[32];
    if (v == nullptr || !mxIsChar(v) || mxGetString(v, text, sizeof text) != 0) {
        return "";
    }
    return text;
}

// Whether the field `name` of struct `s` is true (a logical or a nonzero
// double) or, with `nonempty`, holds any element.
bool field_set(const mxArray* s, const char* name, bool nonempty)
{
    const mxArray* v = mxIsStruct(s) && mxGetNumberOfElements(s) == 1 ? mxGetField(s, 0, name)
                                                                       : nullptr;
    if (v == nullptr || mxIsStruct(v) || mxGetNumberOfElements(v) == 0) {
        return false;
    }
    return nonempty || mxGetScalar(v) != 0.0;
}

// Counts a budget or linear RLS call that returned (its output is one
// struct): its call and kind, for the budget calls whether the part held
// centres and whether its centres and samples pass the budget (a call
// that prunes), and whether it trained (predicted) a sample: X (X_re)
// with a column.
void tally_struct_call(const char* call, const std::vector<mxArray*>& inputs)
{
    const mxArray* f = inputs[1];
    const bool budget = std::strstr(call, "budget") != nullptr;
    const std::string kind = text_field(f, "kind");
    static const char* const kinds[] = {"krlst", "cxkrlst", "fbkrls", "cxfbkrls", "rls", "crls"};
    bool known = false;
    for (const char* k : kinds) {
        known = known || kind == k;
    }
    std::string key = std::string(call) + " " + (known ? kind : "(another kind)");
    const mxArray* x = inputs[budget ? 3 : 2];
    const std::size_t samples = mxGetN(x);
    if (budget) {
        const mxArray* part = inputs[2];
        const mxArray* c = mxIsStruct(part) && mxGetNumberOfElements(part) == 1
                               ? mxGetField(part, 0, "centres")
                               : nullptr;
        const std::size_t n = c == nullptr || mxGetNumberOfElements(c) == 0 ? 0 : mxGetN(c);
        key += n == 0 ? ", fresh part" : ", part with centres";
        const mxArray* b = mxIsStruct(f) ? mxGetField(f, 0, "budget") : nullptr;
        const double most = b != nullptr && mxIsDouble(b) && mxGetNumberOfElements(b) == 1
                                ? mxGetScalar(b)
                                : 0.0;
        if (std::strcmp(call, "train_budget") == 0 && static_cast<double>(n + samples) > most) {
            key += ", past its budget";
        }
    }
    tally(key, samples > 0);
}

// Counts a call of the engine that returned: its call and kind (with cx,
// quantized, and the state's size after the call where they apply), and
// whether it trained a sample.
void tally_engine_call(const char* call, const std::vector<mxArray*>& inputs,
                       const call_outcome& out)
{
    const mxArray* first = inputs.size() > 1 ? inputs[1] : nullptr;
    if (std::strcmp(call, "costs") == 0) {
        tally(call, true);
        return;
    }
    if (std::strcmp(call, "train_bank") == 0) {
        // A bank trained when it held a call, counted by its size.
        const std::size_t calls = first != nullptr ? mxGetNumberOfElements(first) : 0;
        tally(std::string(call) + (calls > 1 ? " of several calls" : calls == 1 ? " of one call" : " empty"),
              calls > 0);
        return;
    }
    if (std::strcmp(call, "train_budget") == 0 || std::strcmp(call, "predict_budget") == 0 ||
        std::strcmp(call, "train_rls") == 0 || std::strcmp(call, "predict_rls") == 0) {
        tally_struct_call(call, inputs);
        return;
    }
    // Any kind the engine does not know (the bytes spell many) counts as
    // one, so that the figures stay a short table.
    std::string kind = text_field(first, "kind");
    static const char* const kinds[] = {"klms", "cxklms", "cklms", "wlklms", "knlms", "krls", "swkrls"};
    bool known = false;
    for (const char* k : kinds) {
        known = known || kind == k;
    }
    std::string key = std::string(call) + " " + (known ? kind : "(another kind)");
    bool trained = !out.arrays.empty() && !out.arrays[0].empty();
    if (std::strcmp(call, "train_klms") == 0 && field_set(first, "quantize", true)) {
        key += " quantized";
    }
    if (std::strcmp(call, "train_state") == 0) {
        key += field_set(first, "cx", false) ? " cx" : " real";
        // The centres after the call (coef_re holds one a centre): kernel
        // RLS's team has a member per panel of 8 rows, so more than 16
        // centres are needed for a third.
        const std::size_t centres = out.arrays.size() > 3 ? out.arrays[3].size() : 0;
        if (trained && centres > 16) {
            tally(key + ", more than 16 centres after", true);
        }
        if (trained && centres > 24) {
            tally(key + ", more than 24 centres after", true);
        }
    }
    tally(key, trained);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (std::getenv("KAFMEX_PARALLEL_MIN") == nullptr) {
        setenv("KAFMEX_PARALLEL_MIN", "0", 1);
    }
    if (std::getenv("KAFMEX_THREADS") == nullptr) {
        setenv("KAFMEX_THREADS", "4", 1);
    }
    const char* pin = std::getenv("KAFMEX_FUZZ_PLUGIN");
    const std::string dir = toolbox_dir();
    static const plugin_row engine = engine_row();
    std::vector<const plugin_row*> rows;
    for (const plugin_row& row : plugin_table()) {
        rows.push_back(&row);
    }
    rows.push_back(&engine);
    for (const plugin_row* r : rows) {
        const plugin_row& row = *r;
        if (pin != nullptr && *pin != '\0' && row.name != std::string(pin)) {
            continue;
        }
        target t{&row, {}};
        std::string error;
        const std::string path = dir + (&row == &engine ? "/private/" : "/") + row.name +
                                 KAFMEX_FUZZ_MEX_EXT;
        if (!open_plugin(path, &t.plugin, &error)) {
            std::printf("SKIPPED plug-in %s: %s\n", row.name.c_str(), error.c_str());
            continue;
        }
        targets().push_back(t);
    }
    if (pin != nullptr && *pin != '\0' && find_plugin_row(pin) == nullptr &&
        std::string(pin) != engine.name) {
        std::printf("KAFMEX_FUZZ_PLUGIN=%s names no plug-in\n", pin);
        std::exit(2);
    }
    if (targets().empty()) {
        std::printf("SKIPPED: no plug-in to fuzz is built in %s\n", dir.c_str());
        std::fflush(stdout);
        std::exit(77);
    }
    std::atexit(print_figures);
    return 0;
}

// The engine's calls, named by its first argument (a byte of the input
// picks the call, or a first argument from the bytes, which names none):
// train_klms of its table row's counts, train_filter of 3 or 5 inputs and
// 10 outputs (which trains nothing, and says so, for a call it does not
// take), train_state of 11 inputs and 10 outputs, and the budget, RLS and
// costs calls of one output. The counts below are the inputs after the
// name.
enum engine_pick {
    pick_klms = 0, pick_state, pick_filter, pick_budget, pick_predict_budget, pick_rls,
    pick_predict_rls, pick_costs, pick_bank, pick_unnamed, pick_count
};
const char* const engine_call_names[pick_unnamed] = {
    "train_klms", "train_state", "train_filter", "train_budget",
    "predict_budget", "train_rls", "predict_rls", "costs", "train_bank"};
// The inputs after the name and the outputs of each named call but
// train_klms (its table row's).
const int engine_call_inputs[pick_unnamed] = {0, 11, 3, 4, 3, 5, 3, 0, 1};
const int engine_call_outputs[pick_unnamed] = {0, 10, 10, 1, 1, 1, 1, 1, 1};

// The inputs a call takes when the bytes do not choose the count.
int inputs_of_call(const plugin_row& row, bool engine, int pick)
{
    if (!engine || pick == pick_klms) {
        return row.n_in;
    }
    return pick == pick_unnamed ? 3 : engine_call_inputs[pick];
}

int outputs_of_call(const plugin_row& row, bool engine, int pick)
{
    if (!engine || pick == pick_klms) {
        return row.n_out;
    }
    return pick == pick_unnamed ? engine_call_outputs[pick_filter] : engine_call_outputs[pick];
}

bool is_a_call(const plugin_row& row, bool engine, int pick, int nrhs)
{
    if (engine && pick == pick_filter) {
        return nrhs == 3 || nrhs == 5;
    }
    return nrhs == inputs_of_call(row, engine, pick);
}

std::string input_count_message(const plugin_row& row, bool engine, int pick)
{
    return engine && pick == pick_filter ? std::string(" 3 or 5 inputs required.")
                                         : count_message(inputs_of_call(row, engine, pick), "input");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_format::reader in{data, size};
    target& t = targets()[in.byte() % targets().size()];
    const plugin_row& row = *t.row;
    const std::uint8_t flags = in.byte();
    const bool engine = row.name == "kafmex_engine";
    // A plug-in with a count or window slot walks a table of pairs of
    // centres: its cyclic arrays are held to fewer columns.
    const bool pair_table = row.slots.find_first_of("CW") != std::string::npos;
    const int pick = engine ? in.byte() % pick_count : pick_klms;
    const int call_inputs = inputs_of_call(row, engine, pick);
    const int nrhs = (flags & 1) ? in.byte() % (call_inputs + 3) : call_inputs;
    const int call_outputs = outputs_of_call(row, engine, pick);
    const int nlhs = (flags & 2) ? in.byte() % (call_outputs + 3) : call_outputs;
    std::vector<mxArray*> inputs;
    if (engine) {
        mxArray* name = pick == pick_unnamed ? make_input(&in, nullptr)
                                             : mxCreateString(engine_call_names[pick]);
        // A word of the bytes may spell a call's name: it then becomes a
        // near miss (the name and "_"), so that the unnamed pick names none.
        char text[32];
        if (pick == pick_unnamed && name != nullptr && mxIsChar(name) &&
            mxGetString(name, text, sizeof text) == 0) {
            for (const char* call : engine_call_names) {
                if (std::strcmp(text, call) == 0) {
                    mxDestroyArray(name);
                    name = mxCreateString((std::string(call) + "_").c_str());
                    break;
                }
            }
        }
        if (name == nullptr) {
            fault(t, "host could not make an input", "");
        }
        inputs.push_back(name);
    }
    for (int k = 0; k < nrhs; ++k) {
        const bool keep_shape = (flags & 4) != 0 && k < row.n_in;
        if (engine && (pick == pick_klms || pick == pick_state) && k == 0 && (flags & 8) != 0) {
            inputs.push_back(pick == pick_klms ? engine_settings(&in) : engine_state_settings(&in));
            continue;
        }
        mxArray* a = make_input(&in, keep_shape ? &row.example[static_cast<std::size_t>(k)] : nullptr,
                                0, engine ? cyclic_none : (pair_table ? cyclic_pairs : cyclic_walk));
        if (a == nullptr) {
            fault(t, "host could not make an input", "");
        }
        inputs.push_back(a);
    }
    std::vector<std::vector<std::uint8_t>> before;
    for (const mxArray* a : inputs) {
        before.push_back(contents(a));
    }

    const std::vector<const mxArray*> args(inputs.begin(), inputs.end());
    const call_outcome out = call_plugin(t.plugin, nlhs, args);
    ++t.runs;

    if (out.uncaught) {
        fault(t, "exception left mexFunction:", out.message);
    }
    if (out.stray_outputs != 0) {
        fault(t, "outputs left beyond those asked for or on an error", "");
    }
    if (out.left_behind != 0) {
        fault(t, "host arrays made and left behind", "");
    }
    if (out.failed) {
        ++t.refused;
        const std::string prefix = std::string("kafmex:") + row.name + ":";
        const bool counts_ok = is_a_call(row, engine, pick, nrhs);
        if (!starts_with(out.id, prefix)) {
            fault(t, "error identifier outside kafmex:", out.id);
        } else if (engine && pick == pick_unnamed) {
            // A first argument that names no call is refused first.
            if (out.id != prefix + "unknownCall") {
                fault(t, "an unnamed call refused as:", out.id);
            }
        } else if (!counts_ok || nlhs != call_outputs) {
            // A wrong count is refused first, with its exact message.
            const std::string expected = counts_ok ? count_message(call_outputs, "output")
                                                   : input_count_message(row, engine, pick);
            const std::string id = prefix + (counts_ok ? "nargout" : "nargin");
            if (out.message != expected || out.id != id) {
                fault(t, "unexpected message:", "\"" + out.message + "\" (" + out.id + ")");
            }
        } else if (out.id == prefix + "nargin" || out.id == prefix + "nargout") {
            fault(t, "right counts refused as wrong:", out.id);
        }
    } else {
        ++t.returned;
        if ((engine && pick == pick_unnamed) || !is_a_call(row, engine, pick, nrhs) ||
            nlhs != call_outputs) {
            fault(t, "wrong argument count or an unnamed call accepted", "");
        }
        // The filter call's outputs are empty when it trains nothing.
        // The budget, RLS and costs calls return one struct.
        const std::size_t scalars =
            pick == pick_klms ? 2 : (pick == pick_state ? 1 : 0);
        for (std::size_t k = 0; k < out.output_1x1.size(); ++k) {
            // The engine's outputs are arrays of the data's and the
            // state's sizes but for the last (the settings call: its count
            // and its norm; the state call: its norm).
            const bool scalar = !engine || k + scalars >= out.output_1x1.size();
            if (scalar && !out.output_1x1[k]) {
                fault(t, "an output is not a 1-by-1 real double", "");
            }
        }
        if (engine) {
            tally_engine_call(engine_call_names[pick], inputs, out);
        }
    }
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (contents(inputs[k]) != before[k]) {
            fault(t, "an input was changed, argument", std::to_string(k + 1));
        }
        mxDestroyArray(inputs[k]);
    }
    return 0;
}
