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
//   byte      (the training engine only) its call, modulo 4: train_klms,
//             train_state, train_filter, or a first argument from the
//             bytes (an input slot as below), which names no call; the
//             counts and slots that follow are those after the name
//   per input slot:
//     byte    class: below 200 double; from 200 on, modulo 16: 0-8 double,
//             9 single, 10 int32, 11 logical, 12 char, 13 complex double,
//             14 sparse double, 15 empty with a dimension beyond the int32
//             range
//     byte    rows (modulo 17), byte columns (modulo 65)
//     per element (and per imaginary part of a complex array): a value code
//             255 -> eight bytes of a raw double follow
//             224-254 -> special_values[code - 224]
//             otherwise (code - 112) / 8
#ifndef KAFMEX_TESTS_FUZZ_INPUT_H
#define KAFMEX_TESTS_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzz_format {

constexpr int class_double = 0;
constexpr int class_single = 9;
constexpr int class_int32 = 10;
constexpr int class_logical = 11;
constexpr int class_char = 12;
constexpr int class_complex = 13;
constexpr int class_sparse = 14;
constexpr int class_huge_empty = 15;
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

// Appends the encoding of a full double array (exact values).
inline void put_double_array(std::vector<std::uint8_t>* out, std::size_t rows,
                             std::size_t cols, const std::vector<double>& values)
{
    out->push_back(class_double);
    out->push_back(static_cast<std::uint8_t>(rows));
    out->push_back(static_cast<std::uint8_t>(cols));
    for (double x : values) {
        out->push_back(raw_code);
        std::uint8_t raw[8];
        std::memcpy(raw, &x, sizeof x);
        out->insert(out->end(), raw, raw + 8);
    }
}

} // namespace fuzz_format

#endif // KAFMEX_TESTS_FUZZ_INPUT_H
