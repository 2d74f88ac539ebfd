// The byte format of one fuzz input, shared by the fuzzer and the writer of
// its seed corpus. Bytes are read in order; a missing byte reads as 0.
//
//   byte      plug-in (index into the plug-ins in play, modulo their count)
//   byte      flags: bit 0 -> a byte follows giving nrhs, bit 1 -> one giving
//             nlhs; otherwise the plug-in's own counts. Bit 2 -> every
//             input slot of the plug-in is a double array of the shape of
//             its worked example (its class and shape bytes are read and
//             ignored), so that the values, counts and bounds are fuzzed
//             inside calls that pass the shape checks
//   byte      (the training engine only) its call, modulo 10: train_klms,
//             train_state, train_filter, train_budget, predict_budget,
//             train_rls, predict_rls, costs, train_bank, or a first
//             argument from the bytes (an input slot as below), which names
//             no call; the counts and slots that follow are those after
//             the name
//   per input slot:
//     byte    class: below 200 double; from 200 on, modulo 20: 0-7 double,
//             8 cyclic double (a plug-in's input; the engine's: double),
//             9 single, 10 int32, 11 logical, 12 char, 13 complex double,
//             14 sparse double, 15 empty with a dimension beyond the int32
//             range, 16 wide double, 17 word, 18 struct, 19 cell
//     double to sparse: byte rows (modulo 17), byte columns (modulo 65),
//             then per element (and per imaginary part of a complex
//             array) a value code:
//               255 -> eight bytes of a raw double follow
//               224-254 -> special_values[code - 224]
//               otherwise (code - 112) / 8
//     wide double: byte rows, two bytes columns (low byte first, modulo
//             1025; then at most wide_elements / rows), then the value
//             codes: the dictionaries, states and sample runs beyond 16
//             rows or 64 columns
//     cyclic double: byte rows, two bytes columns (low byte first, modulo
//             cyclic_cols + 1, or cyclic_pair_cols + 1 for a plug-in of a
//             pair table, one with a count or window slot: its work is its
//             columns squared; then at most cyclic_elements / rows), a
//             byte k (1 + k % cyclic_values values), then the k value
//             codes, which the elements take in turn in column order: the
//             calls whose walks are long enough for the pool's workers to
//             join them (a job a worker is woken for lasts longer than its
//             wake-up) from a few bytes
//     word:   a name byte (below): a char row holding that name
//     struct: byte shape (modulo 8: 0-4 1-by-1, 5 1-by-2, 6 2-by-1,
//             7 0-by-0), byte field count (modulo 25), a name byte per
//             field (a name given twice keeps its first field only: a
//             host's struct has distinct names), then per element, per
//             field, its value as an input slot. A struct more than
//             max_struct_depth deep reads no more bytes and is an empty
//             double.
//     cell:   byte rows (modulo 3), byte columns (modulo 13), then per
//             element (column by column) its value as an input slot: a
//             bank of the engine's calls, each a cell row {name,
//             arguments...}. Cells count towards max_struct_depth as
//             structs do.
//   name byte: names()[b % count], as it is when b / count is 0 or above
//             3, else mutated: 1 its first letter upper case, 2 without
//             its last letter (a one-letter name left as it is), 3 with
//             "_x" appended
#ifndef KAFMEX_TESTS_FUZZ_INPUT_H
#define KAFMEX_TESTS_FUZZ_INPUT_H

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace fuzz_format {

constexpr int class_double = 0;
constexpr int class_cyclic = 8;
constexpr int class_single = 9;
constexpr int class_int32 = 10;
constexpr int class_logical = 11;
constexpr int class_char = 12;
constexpr int class_complex = 13;
constexpr int class_sparse = 14;
constexpr int class_huge_empty = 15;
constexpr int class_wide = 16;
constexpr int class_word = 17;
constexpr int class_struct = 18;
constexpr int class_cell = 19;
constexpr int class_codes = 20;
constexpr std::uint8_t class_base = 200;
constexpr int max_struct_depth = 4;
constexpr std::size_t max_cell_rows = 2;
constexpr std::size_t max_cell_cols = 12;
constexpr int max_fields = 24;
constexpr std::size_t wide_cols = 1024;
constexpr std::size_t wide_elements = 16384;
constexpr std::size_t cyclic_cols = 65535;
constexpr std::size_t cyclic_pair_cols = 256;
constexpr std::size_t cyclic_elements = 262144;
constexpr int cyclic_values = 16;
constexpr std::size_t max_rows = 16;
constexpr std::size_t max_cols = 64;
constexpr std::uint8_t raw_code = 255;
constexpr std::uint8_t special_base = 224;

// Values that sit on the edges of the count, bound and arithmetic rules.
inline const std::vector<double>& special_values()
{
    static const std::vector<double> v = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        2147483648.0,            // 2^31: beyond int32
        2147483647.0,            // INT32_MAX
        -2147483648.0,           // INT32_MIN
        -2147483649.0,           // below int32
        2147483647.5,
        -2147483648.5,
        4294967298.0,            // 2^32 + 2: wraps to 2 if narrowed
        1e300,
        -1e300,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
        -0.0,
        2.9,
        -0.5,
        0.9999999999999999,
        2.0,
        1.9999999999999998,
        1e10,
        -1e10,
        65.0,
        64.0,
        17.0,
        1073741824.0,            // 2^30
        -1073741825.0,
        3.0,
        1.0,
        0.0,
        -1.0,
    };
    return v;
}

// Dimensions beyond the int32 range (with the other dimension 0, so no
// data): a narrowing to 32 bits would make some of them small.
inline const std::vector<std::uint64_t>& huge_dims()
{
    static const std::vector<std::uint64_t> v = {
        2147483648ull, 4294967296ull, 4294967298ull, 0x7fffffffffffffffull,
        0xffffffffffffffffull};
    return v;
}

// Every name the training engine's calls read, as fields of their settings
// and filter structs or as the values of those fields (call names, kinds,
// kernels), with the kinds and calls of its kernel RLS variants beside
// them: the struct and word inputs take theirs from here.
inline const std::vector<std::string>& names()
{
    static const std::vector<std::string> v = {
        // calls
        "train_klms", "train_state", "train_filter", "train_budget", "train_rls",
        "predict_budget", "predict_rls", "costs",
        // kinds and kernels
        "klms", "cxklms", "cklms", "wlklms", "knlms", "krls", "swkrls", "krlst", "fbkrls",
        "rls", "plain", "conj", "cxkrlst", "cxfbkrls", "crls",
        // a filter's fields (kafmex_filter's order) and its kernel_settings
        "kind", "width", "step", "novelty", "quantize", "limit", "track_norm", "kernel",
        "normalize", "form", "dim", "n_centres", "norm", "centres", "centres_im", "coef_re",
        "coef_im", "norm_alpha", "kernel_settings", "target_scale", "version",
        // train_klms's settings
        "track", "limit_re", "limit_im", "dist2", "err_min", "width_eval", "width_sq",
        // train_state's settings
        "cx", "coherence", "regularization", "ald", "window",
        // the budget filters' settings and parts (train_budget, predict_budget)
        "budget", "forgetting", "noise", "jitter", "q", "sigma", "kmat", "mu", "nums", "dens",
        "targets", "alpha", "kinv",
        // linear RLS's state (train_rls, predict_rls)
        "weights_re", "weights_im", "p_re", "p_im",
        // the bank of calls
        "train_bank",
    };
    return v;
}

// The name that a name byte gives (see the format above).
inline std::string name_of(std::uint8_t b)
{
    const std::vector<std::string>& all = names();
    std::string name = all[b % all.size()];
    switch (b / all.size()) {
    case 1:
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        break;
    case 2:
        if (name.size() > 1) {
            name.pop_back();
        }
        break;
    case 3:
        name += "_x";
        break;
    default:
        break;
    }
    return name;
}

// The name byte of names()[k] as it is.
inline std::uint8_t name_byte(const std::string& name)
{
    const std::vector<std::string>& all = names();
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (all[k] == name) {
            return static_cast<std::uint8_t>(k);
        }
    }
    return 0xff;
}

// The class byte of class code `cls` (0 for a double).
inline std::uint8_t class_byte(int cls)
{
    return static_cast<std::uint8_t>(cls == class_double ? 0 : class_base + cls);
}

struct reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t byte()
    {
        return at < size ? data[at++] : 0;
    }

    double value()
    {
        const std::uint8_t code = byte();
        if (code == raw_code) {
            std::uint8_t raw[8];
            for (std::uint8_t& b : raw) {
                b = byte();
            }
            double x;
            std::memcpy(&x, raw, sizeof x);
            return x;
        }
        if (code >= special_base) {
            return special_values()[code - special_base];
        }
        return (static_cast<double>(code) - 112.0) / 8.0;
    }
};

// Appends a value code that gives x exactly.
inline void put_value(std::vector<std::uint8_t>* out, double x)
{
    const double scaled = x * 8.0 + 112.0;
    if (scaled >= 0.0 && scaled < special_base && scaled == static_cast<double>(static_cast<int>(scaled)) &&
        !(x == 0.0 && std::signbit(x))) {
        out->push_back(static_cast<std::uint8_t>(scaled));
        return;
    }
    out->push_back(raw_code);
    std::uint8_t raw[8];
    std::memcpy(raw, &x, sizeof x);
    out->insert(out->end(), raw, raw + 8);
}

// Appends the encoding of a full double array (exact values): the narrow
// class when its shape fits, the wide one otherwise (at most 255 rows and
// 1024 columns, wide_elements in all: the caller keeps to that).
inline void put_double_array(std::vector<std::uint8_t>* out, std::size_t rows,
                             std::size_t cols, const std::vector<double>& values)
{
    const bool narrow = rows <= max_rows && cols <= max_cols;
    out->push_back(class_byte(narrow ? class_double : class_wide));
    out->push_back(static_cast<std::uint8_t>(rows));
    out->push_back(static_cast<std::uint8_t>(cols));
    if (!narrow) {
        out->push_back(static_cast<std::uint8_t>(cols >> 8));
    }
    for (double x : values) {
        put_value(out, x);
    }
}

// Appends the encoding of a cyclic double array of rows-by-cols elements
// that take `values` (1 to cyclic_values of them) in turn, column by
// column (at most 255 rows, cyclic_cols columns, cyclic_pair_cols for
// a pair table, and cyclic_elements in all: the caller keeps to that).
inline void put_cyclic_array(std::vector<std::uint8_t>* out, std::size_t rows,
                             std::size_t cols, const std::vector<double>& values)
{
    out->push_back(class_byte(class_cyclic));
    out->push_back(static_cast<std::uint8_t>(rows));
    out->push_back(static_cast<std::uint8_t>(cols));
    out->push_back(static_cast<std::uint8_t>(cols >> 8));
    out->push_back(static_cast<std::uint8_t>(values.size() - 1));
    for (double x : values) {
        put_value(out, x);
    }
}

} // namespace fuzz_format

#endif // KAFMEX_TESTS_FUZZ_INPUT_H
