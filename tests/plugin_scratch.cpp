// The norms' scratch memory: a norm whose window tiles cannot be had runs
// on the window itself, with the same bits, and gives back whatever it did
// obtain.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

#if defined(KAFMEX_OOM_CASE)
// One window of kernel_block (8) columns of 2^20 rows: 64 MiB per part,
// and as much again for the tiles of each part.
constexpr std::size_t rows = std::size_t(1) << 20;
constexpr std::size_t cols = 8;
constexpr std::size_t part_bytes = rows * cols * sizeof(double);

// A dictionary part with small, varied entries, so that every kernel value
// of the window's pairs lies well inside (0, 1) at width 40.
mx_ref dictionary_part(int salt)
{
    mx_ref d = adopt(mxCreateDoubleMatrix(rows, cols, mxREAL));
    double* p = mxGetPr(d.get());
    for (std::size_t j = 0; j < cols; ++j) {
        for (std::size_t k = 0; k < rows; ++k) {
            const int v = static_cast<int>((k * 7 + j * 13 + salt * 5) % 17) - 8;
            p[j * rows + k] = v * 0.001 * static_cast<double>(j + 1);
        }
    }
    return d;
}

mx_ref coefficients(double scale)
{
    std::vector<double> v;
    for (std::size_t j = 0; j < cols; ++j) {
        v.push_back(scale * (static_cast<double>(j) - 3.5));
    }
    return row(v);
}

// The inputs of one norm plug-in over the whole window (columns 1..8).
std::vector<mx_ref> norm_args(const std::string& name)
{
    const double width = 40.0;
    if (name == "realk_norm") {
        return {coefficients(0.5), dictionary_part(0), scalar(8.0), scalar(width)};
    }
    if (name == "realk_norm_step") {
        return {coefficients(0.5), dictionary_part(0), coefficients(0.25), scalar(1.0),
                scalar(8.0),       scalar(1.5),        scalar(width)};
    }
    if (name == "pairk_norm") {
        return {coefficients(0.5), coefficients(-0.75), dictionary_part(0), scalar(8.0),
                scalar(width)};
    }
    if (name == "pairk_norm_step") {
        return {coefficients(0.5),  coefficients(-0.75), dictionary_part(0),
                coefficients(0.25), coefficients(0.125), scalar(1.0),
                scalar(8.0),        scalar(1.5),         scalar(width)};
    }
    // cgk_norm_step
    return {coefficients(0.5),   coefficients(-0.75), dictionary_part(0), dictionary_part(1),
            coefficients(0.25),  coefficients(0.125), scalar(1.0),        scalar(8.0),
            scalar(1.5),         scalar(0.0),         scalar(width)};
}

// In a child process: the norm with room for its tiles, then with an
// address space that leaves `extra` bytes, too few for all of them (a
// block of one tiling's size more than `released` cannot be obtained). The
// second call must return the first one's bits, and afterwards a block of
// `released` bytes must be obtainable again (what the call obtained was
// given back).
void run_untiled_case(const std::string& name, unsigned long long extra,
                      std::size_t released)
{
    // Workers off: their stacks would take address space that this case
    // counts as the norm's scratch memory.
    set_env("KAFMEX_THREADS", "1");
    const std::vector<mx_ref> args = norm_args(name);
    const call_outcome tiled = call(name, args, 1);
    if (tiled.failed || tiled.outputs.size() != 1) {
        std::fprintf(stderr, "reference call failed: %s\n", tiled.message.c_str());
        std::_Exit(3);
    }
    limit_address_space(extra);
    if (void* tiles = std::malloc(part_bytes * (released / part_bytes + 1))) {
        std::free(tiles);
        std::fprintf(stderr, "the limit leaves room for every tiling\n");
        std::_Exit(4);
    }
    const call_outcome untiled = call(name, args, 1);
    if (untiled.failed || untiled.outputs.size() != 1 ||
        bits(untiled.outputs[0]) != bits(tiled.outputs[0])) {
        std::fprintf(stderr, "untiled %.17g (%s), tiled %.17g\n",
                     untiled.outputs.empty() ? 0.0 : untiled.outputs[0],
                     untiled.message.c_str(), tiled.outputs[0]);
        std::_Exit(5);
    }
    if (released > 0) {
        void* again = std::malloc(released);
        if (again == nullptr) {
            std::fprintf(stderr, "scratch memory was not released\n");
            std::_Exit(6);
        }
        std::free(again);
    }
    std::fprintf(stderr, "same bits untiled: %.17g\n", untiled.outputs[0]);
    std::_Exit(0);
}
#endif

TEST(NormScratch, RunsOnTheWindowWithTheSameBitsWhenTheTilesCannotBeHad)
{
#if !defined(KAFMEX_OOM_CASE)
    GTEST_SKIP() << "needs Linux's address-space limit without a sanitizer runtime";
#else
    // No tiling fits; for cgk_norm_step also room for the tiles of the real
    // part but not for those of the imaginary part, which must be released.
    const struct {
        const char* name;
        unsigned long long extra;
        std::size_t released;
    } cases[] = {
        {"realk_norm", part_bytes / 2, 0},
        {"realk_norm_step", part_bytes / 2, 0},
        {"pairk_norm", part_bytes / 2, 0},
        {"pairk_norm_step", part_bytes / 2, 0},
        {"cgk_norm_step", part_bytes / 2, 0},
        {"cgk_norm_step", part_bytes + part_bytes / 2, part_bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.extra >> 20) +
                     " MiB to spare");
        plugin(c.name);
        EXPECT_EXIT(run_untiled_case(c.name, c.extra, c.released),
                    ::testing::ExitedWithCode(0), "same bits untiled");
    }
#endif
}

} // namespace
