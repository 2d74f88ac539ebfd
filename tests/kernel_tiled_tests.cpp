// The norms' tiled kernels (kernels/tiled.h) against the one-pair kernels: a
// window tiled once and read one tile or two at a time gives every pair the
// one-pair kernel's bits (NaNs aside), and the tiles take exactly the
// window's doubles.

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_battery.h"
#include "kernels/pair_kernels.h"
#include "kernels/tiled.h"

namespace {

// A tiled window gives every pair the bits of the one-pair kernel, for one
// tile and for two, the fixed centre inside and outside the window.
TEST(TiledKernels, WindowMatchesOnePairKernel)
{
    std::mt19937_64 rng(11);
    for (const battery_case& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            const int cols = 2 * kernel_block;
            const std::vector<double> d = columns(rng, c.m, cols, c.specials);
            const std::vector<double> x = columns(rng, c.m, 1, c.specials);
            std::vector<double> tiles(static_cast<std::size_t>(c.m) * cols + 1, 7.0);
            tile_window(d.data(), c.m, 2, tiles.data());
            for (const double* u : {x.data(), d.data() + 3 * c.m}) {
                double two[2 * kernel_block];
                double one[kernel_block];
                gauss_kernel_tiled<2>(u, tiles.data(), c.m, c.width, two);
                gauss_kernel_tiled<1>(u, tiles.data() + kernel_block * c.m, c.m,
                                      c.width, one);
                for (int j = 0; j < cols; ++j) {
                    const double want = gauss_kernel(u, d.data() + j * c.m, c.m, c.width);
                    EXPECT_TRUE(same_value(two[j], want)) << c.m << " " << j;
                    if (j >= kernel_block) {
                        EXPECT_TRUE(same_value(one[j - kernel_block], want)) << c.m << " " << j;
                    }
                }
            }
            // The tiles take exactly the window's doubles.
            EXPECT_EQ(tiles.back(), 7.0);
        }
    }
}

// The same for the real parts of the complex kernel on a tiled complex
// window, both selector forms.
TEST(TiledKernels, ComplexWindowMatchesOnePairKernel)
{
    std::mt19937_64 rng(13);
    for (const battery_case& c : cases) {
        for (int trial = 0; trial < 10; ++trial) {
            const int cols = 2 * kernel_block;
            const std::vector<double> d_re = columns(rng, c.m, cols, c.specials);
            const std::vector<double> d_im = columns(rng, c.m, cols, c.specials);
            const std::vector<double> x_re = columns(rng, c.m, 1, c.specials);
            const std::vector<double> x_im = columns(rng, c.m, 1, c.specials);
            std::vector<double> t_re(d_re.size());
            std::vector<double> t_im(d_im.size());
            tile_window(d_re.data(), c.m, 2, t_re.data());
            tile_window(d_im.data(), c.m, 2, t_im.data());
            const double* in_window_re = d_re.data() + 5 * c.m;
            const double* in_window_im = d_im.data() + 5 * c.m;
            for (bool conj : {false, true}) {
                for (int which = 0; which < 2; ++which) {
                    const double* u_re = which == 0 ? x_re.data() : in_window_re;
                    const double* u_im = which == 0 ? x_im.data() : in_window_im;
                    double two[2 * kernel_block];
                    double one[kernel_block];
                    cgauss_kernel_tiled_re<2>(u_re, u_im, t_re.data(), t_im.data(),
                                              c.m, c.width, conj, two);
                    cgauss_kernel_tiled_re<1>(u_re, u_im, t_re.data() + kernel_block * c.m,
                                              t_im.data() + kernel_block * c.m, c.m,
                                              c.width, conj, one);
                    for (int j = 0; j < cols; ++j) {
                        const double want =
                            cgauss_kernel_sel(u_re, u_im, d_re.data() + j * c.m,
                                              d_im.data() + j * c.m, c.m, c.width, conj)
                                .re;
                        EXPECT_TRUE(same_value(two[j], want)) << c.m << " " << j << " " << conj;
                        if (j >= kernel_block) {
                            EXPECT_TRUE(same_value(one[j - kernel_block], want))
                                << c.m << " " << j << " " << conj;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
