// Checks that run over the whole plug-in table: every built plug-in gives
// its worked example, and many threads calling every plug-in at once get
// exactly the results of the same calls made one after another. A plug-in
// whose file is not built is skipped with a message naming it. Then the
// stand-in host's own reading of scalars.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "plugin_table.h"

namespace {

std::vector<const plugin_row*> built_rows()
{
    std::vector<const plugin_row*> rows;
    for (const plugin_row& row : plugin_table()) {
        if (plugin_built(row.name)) {
            rows.push_back(&row);
        } else {
            std::printf("SKIPPED plug-in %s: %s not built\n", row.name.c_str(),
                        plugin_path(row.name).c_str());
        }
    }
    return rows;
}

mx_ref from_example(const example_input& in, double shift, double step)
{
    std::vector<double> values = in.values;
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] += shift * step * static_cast<double>(k + 1);
    }
    return mat(in.rows, in.cols, values);
}

// Variant v of a plug-in's example: arrays and plain scalars moved by an
// amount that depends on v (counts and window bounds kept, so every call
// does the full work); every fourth variant passes a single-precision
// array in slot 0 and must be refused.
std::vector<mx_ref> variant_inputs(const plugin_row& row, int v)
{
    std::vector<mx_ref> inputs;
    for (int k = 0; k < row.n_in; ++k) {
        const example_input& in = row.example[static_cast<std::size_t>(k)];
        const char kind = row.slots[k];
        if (k == 0 && v % 4 == 3) {
            inputs.push_back(single_row(in.rows * in.cols));
        } else if (kind == 'C' || kind == 'L' || kind == 'W') {
            inputs.push_back(from_example(in, 0.0, 0.0));
        } else if (kind == 'S') {
            inputs.push_back(from_example(in, v, 0.0625));
        } else {
            inputs.push_back(from_example(in, v, 0.03125));
        }
    }
    return inputs;
}

bool same_outcome(const call_outcome& x, const call_outcome& y)
{
    if (x.failed != y.failed || x.uncaught != y.uncaught || x.id != y.id ||
        x.stray_outputs != y.stray_outputs ||
        x.outputs.size() != y.outputs.size()) {
        return false;
    }
    for (std::size_t k = 0; k < x.outputs.size(); ++k) {
        if (bits(x.outputs[k]) != bits(y.outputs[k])) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(PluginTable, WorkedExampleOfEveryBuiltPlugin)
{
    for (const plugin_row* row : built_rows()) {
        std::vector<mx_ref> inputs;
        for (const example_input& in : row->example) {
            inputs.push_back(from_example(in, 0.0, 0.0));
        }
        const call_outcome out = call(row->name, inputs, row->n_out);
        expect_outputs(out, static_cast<std::size_t>(row->n_out));
        for (std::size_t k = 0; k < out.outputs.size(); ++k) {
            EXPECT_NEAR(out.outputs[k], row->expected[k], row->tolerance)
                << row->name << " output " << k + 1;
        }
    }
}

namespace {

// Many host threads call every plug-in at once and must get the results of
// the same calls made one after another.
void calls_from_many_threads(const char* label)
{
    constexpr int threads = 8;
    constexpr int rounds = 64;
    constexpr int variants = 16;
    const std::vector<const plugin_row*> rows = built_rows();
    ASSERT_FALSE(rows.empty());

    // Inputs and the serial result of each (plug-in, variant). Opening
    // every plug-in here also keeps the loader out of the timed part.
    std::vector<std::vector<std::vector<mx_ref>>> inputs(rows.size());
    std::vector<std::vector<call_outcome>> serial(rows.size());
    for (std::size_t p = 0; p < rows.size(); ++p) {
        for (int v = 0; v < variants; ++v) {
            inputs[p].push_back(variant_inputs(*rows[p], v));
            serial[p].push_back(call(rows[p]->name, inputs[p].back(), rows[p]->n_out));
        }
        EXPECT_FALSE(serial[p][0].failed) << rows[p]->name << ": " << serial[p][0].message;
        EXPECT_TRUE(serial[p][3].failed) << rows[p]->name;
    }

    // Each thread walks the plug-ins in its own order with its own variant
    // sequence, so different inputs meet in the same plug-in at once.
    std::vector<int> calls(threads, 0);
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                for (std::size_t q = 0; q < rows.size(); ++q) {
                    const std::size_t p = (q + static_cast<std::size_t>(t)) % rows.size();
                    const int v = (t * 5 + i * 3 + static_cast<int>(q)) % variants;
                    const call_outcome out =
                        call(rows[p]->name, inputs[p][static_cast<std::size_t>(v)],
                             rows[p]->n_out);
                    ++calls[static_cast<std::size_t>(t)];
                    if (!same_outcome(out, serial[p][static_cast<std::size_t>(v)])) {
                        ++mismatches[static_cast<std::size_t>(t)];
                    }
                }
            }
        });
    }
    for (std::thread& th : pool) {
        th.join();
    }
    int total_calls = 0;
    int total_mismatches = 0;
    for (int t = 0; t < threads; ++t) {
        total_calls += calls[static_cast<std::size_t>(t)];
        total_mismatches += mismatches[static_cast<std::size_t>(t)];
    }
    EXPECT_EQ(total_mismatches, 0);
    EXPECT_EQ(total_calls, threads * rounds * static_cast<int>(rows.size()));
    std::printf("concurrency%s: %d threads, %d plug-ins, %d calls, %d differ from the serial result\n",
                label, threads, static_cast<int>(rows.size()), total_calls, total_mismatches);
}

} // namespace

TEST(Concurrency, ThreadsCallingEveryPluginGetTheSerialResults)
{
    calls_from_many_threads("");
}

TEST(Concurrency, ThreadsCallingWithTheWorkersOnGetTheSerialResults)
{
    // Every call takes the workers if it finds them free (KAFMEX_PARALLEL_MIN
    // 0), and computes alone when another call holds them; the serial
    // results are made with the same settings, one call at a time.
    forced_workers env("3");
    calls_from_many_threads(" (workers on)");
}

TEST(StandInHost, ScalarOfAnEmptySparseArrayReadsNothing)
{
    // A sparse array with no columns has one column start only; the
    // scalar of any empty array is 0 without reading its data.
    for (const auto& shape : {std::make_pair(1, 0), std::make_pair(0, 0), std::make_pair(0, 3)}) {
        const mx_ref a = adopt(mxCreateSparse(static_cast<std::size_t>(shape.first),
                                              static_cast<std::size_t>(shape.second), 0, mxREAL));
        EXPECT_EQ(mxGetScalar(a.get()), 0.0) << shape.first << "x" << shape.second;
    }
}

namespace {

// A 1-by-1 array of class c holding `value` (converted as a cast does).
mx_ref numeric_scalar(mxClassID c, double value)
{
    if (c == mxLOGICAL_CLASS) {
        mx_ref a = adopt(mxCreateLogicalMatrix(1, 1));
        *static_cast<mxLogical*>(mxGetData(a.get())) = value != 0.0;
        return a;
    }
    mx_ref a = adopt(mxCreateNumericMatrix(1, 1, c, mxREAL));
    void* data = mxGetData(a.get());
    switch (c) {
    case mxSINGLE_CLASS: *static_cast<float*>(data) = static_cast<float>(value); break;
    case mxINT8_CLASS: *static_cast<std::int8_t*>(data) = static_cast<std::int8_t>(value); break;
    case mxUINT8_CLASS: *static_cast<std::uint8_t*>(data) = static_cast<std::uint8_t>(value); break;
    case mxINT16_CLASS: *static_cast<std::int16_t*>(data) = static_cast<std::int16_t>(value); break;
    case mxUINT16_CLASS: *static_cast<std::uint16_t*>(data) = static_cast<std::uint16_t>(value); break;
    case mxINT32_CLASS: *static_cast<std::int32_t*>(data) = static_cast<std::int32_t>(value); break;
    case mxUINT32_CLASS: *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(value); break;
    case mxINT64_CLASS: *static_cast<std::int64_t*>(data) = static_cast<std::int64_t>(value); break;
    case mxUINT64_CLASS: *static_cast<std::uint64_t*>(data) = static_cast<std::uint64_t>(value); break;
    default: *static_cast<double*>(data) = value; break;
    }
    return a;
}

} // namespace

TEST(StandInHost, EveryNumericClassIsReadAsAScalar)
{
    // A prefix length of realk_probe in every numeric class and as a
    // logical gives the call with the same value as a double: negative
    // values select no centre (exactly 0), large ones all three.
    struct scalar_case {
        mxClassID c;
        const char* name;
        double value;
    };
    const scalar_case cases[] = {
        {mxINT8_CLASS, "int8", -3},     {mxINT8_CLASS, "int8", 2},       {mxINT8_CLASS, "int8", -128},
        {mxINT8_CLASS, "int8", 127},    {mxUINT8_CLASS, "uint8", 2},     {mxUINT8_CLASS, "uint8", 200},
        {mxINT16_CLASS, "int16", -3},   {mxINT16_CLASS, "int16", 2},     {mxUINT16_CLASS, "uint16", 2},
        {mxUINT16_CLASS, "uint16", 65535}, {mxINT32_CLASS, "int32", -3}, {mxINT32_CLASS, "int32", 1},
        {mxUINT32_CLASS, "uint32", 2},  {mxINT64_CLASS, "int64", -3},    {mxINT64_CLASS, "int64", 2},
        {mxUINT64_CLASS, "uint64", 2},  {mxSINGLE_CLASS, "single", -3},  {mxSINGLE_CLASS, "single", 2.5},
        {mxLOGICAL_CLASS, "logical", 1}, {mxLOGICAL_CLASS, "logical", 0}};
    const mx_ref a = row({2.0, -1.0, 0.5});
    const mx_ref c = mat(1, 3, {0.0, 1.0, 2.0});
    const mx_ref x = scalar(0.5);
    const mx_ref w = scalar(1.0);
    for (const scalar_case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + "(" + std::to_string(k.value) + ")");
        const call_outcome got = call("realk_probe", {a, c, x, numeric_scalar(k.c, k.value), w}, 1);
        const call_outcome want = call("realk_probe", {a, c, x, scalar(k.value), w}, 1);
        expect_outputs(got, 1);
        expect_outputs(want, 1);
        if (!got.outputs.empty() && !want.outputs.empty()) {
            EXPECT_EQ(bits(got.outputs[0]), bits(want.outputs[0]));
            if (k.value < 1) {
                EXPECT_EQ(bits(got.outputs[0]), bits(0.0));
            }
        }
    }
}
