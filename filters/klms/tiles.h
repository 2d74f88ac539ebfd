// The tiles of the kernel LMS recursion (filters/klms/klms.h): a tile of
// centres against a run of samples, its terms added stage by stage, one
// function per kind and option so that the hot loops are compiled for
// each; and the step of one sample once its sums are complete.

#ifndef KAFMEX_FILTERS_KLMS_TILES_H
#define KAFMEX_FILTERS_KLMS_TILES_H

#include <cmath>
#include <cstdint>

#include "filters/klms/terms.h"
#include "kernels/blocked.h"
#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/pair_kernels.h"

// A tile: `count` centres (columns of c from the first, coefficients a, b
// from the same index; b null for klms) onto `samples` samples (columns
// of x from the first, their sums s).
struct train_tile {
    const double* c_re;
    const double* c_im;
    const double* a;
    const double* b;
    std::int32_t count;
    const double* x_re;
    const double* x_im;
    std::int32_t samples;
    sample_sums s;
};

// A tile's terms: centre by centre with the samples in the lanes, or, for
// fewer samples than a block, sample by sample with the centres in the
// lanes. Either way every sample's terms come in centre order.
template <int Kind, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void tile_terms(const train_settings& set, std::int32_t rows,
                                    const train_tile& tile)
{
    // set and tile are the caller's own (references, not copies): the
    // stores through the sums' pointers below may alias them as far as the
    // compiler knows, so it reads them again after each.
    const sample_sums& s = tile.s;
    if (tile.samples < kernel_block) {
        for (std::int32_t j = 0; j < tile.samples; ++j) {
            const std::ptrdiff_t at = column_offset(j, rows);
            const sample_sums sj{s.s0 + j, s.s1 + j, s.s2 + j, s.s3 + j, s.inside + j, s.seen + j};
            centres_onto_sample<Kind, Form, Track, Novelty>(
                set, rows, tile.c_re, tile.c_im, tile.a, tile.b, tile.count, tile.x_re + at,
                tile.x_im == nullptr ? nullptr : tile.x_im + at, sj);
        }
        return;
    }
    for (std::int32_t q = 0; q < tile.count; ++q) {
        const std::ptrdiff_t at = column_offset(q, rows);
        const train_centre c{tile.c_re + at, tile.c_im == nullptr ? nullptr : tile.c_im + at,
                             tile.a[q], tile.b == nullptr ? 0.0 : tile.b[q]};
        centre_onto_samples<Kind, Form, Track, Novelty>(set, rows, c, tile.x_re, tile.x_im,
                                                        tile.samples, s);
    }
}

// A tile in two stages, for tiles of at least kernel_block samples: its
// kernel values into `buf` (groups of kernel_block samples per centre,
// entry q * groups + g), which needs no coefficient and no sum and so can
// be formed while the tile before it on the same samples still runs; then
// its terms from them, added to the sums in the order of tile_terms.
inline std::int32_t tile_groups(std::int32_t samples)
{
    return (samples + kernel_block - 1) / kernel_block;
}

template <int Kind, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void tile_values(const train_settings& set, std::int32_t rows,
                                     const train_tile& tile, pair_values* buf)
{
    constexpr bool complex_kernel = Kind == 2;
    const std::int32_t groups = tile_groups(tile.samples);
    pair_values one;
    for (std::int32_t q = 0; q < tile.count; ++q) {
        const std::ptrdiff_t c_at = column_offset(q, rows);
        const double* c_re = tile.c_re + c_at;
        const double* c_im = complex_kernel ? tile.c_im + c_at : nullptr;
        for (std::int32_t g = 0; g < groups; ++g) {
            pair_values* v = buf + static_cast<std::ptrdiff_t>(q) * groups + g;
            const std::int32_t j = g * kernel_block;
            if (tile.samples - j >= kernel_block) {
                const std::ptrdiff_t at = column_offset(j, rows);
                block_values<complex_kernel, Form, Track, Novelty>(
                    set, rows, c_re, c_im, 0, tile.x_re + at,
                    complex_kernel ? tile.x_im + at : nullptr, rows, v);
                continue;
            }
            for (std::int32_t t = 0; j + t < tile.samples; ++t) {
                const std::ptrdiff_t at = column_offset(j + t, rows);
                one_values<complex_kernel, Form, Track, Novelty>(
                    set, rows, c_re, c_im, tile.x_re + at,
                    complex_kernel ? tile.x_im + at : nullptr, &one);
                if (complex_kernel) {
                    v->kc[t] = one.kc[0];
                    if (Form == 1) {
                        v->k2[t] = one.k2[0];
                    }
                    if (Track) {
                        v->pre[t] = one.pre[0];
                    }
                } else {
                    v->k[t] = one.k[0];
                }
                if (Novelty) {
                    v->dist[t] = one.dist[0];
                }
            }
        }
    }
}

template <int Kind, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void tile_accumulate(const train_settings& set, const train_tile& tile,
                                         const pair_values* buf)
{
    const std::int32_t groups = tile_groups(tile.samples);
    for (std::int32_t q = 0; q < tile.count; ++q) {
        const double a = tile.a[q];
        const double b = tile.b == nullptr ? 0.0 : tile.b[q];
        for (std::int32_t g = 0; g < groups; ++g) {
            const pair_values& v = buf[static_cast<std::ptrdiff_t>(q) * groups + g];
            const std::int32_t j = g * kernel_block;
            const std::int32_t width =
                tile.samples - j < kernel_block ? tile.samples - j : kernel_block;
            for (int t = 0; t < width; ++t) {
                add_terms<Kind, Form, Track, Novelty>(v, t, a, b, set.dist2, tile.s, j + t);
            }
        }
    }
}

// What a tile function does: the whole tile, or one of its two stages.
enum class tile_stage { whole, values, terms };

template <int Kind, int Form, bool Track, bool Novelty>
KAFMEX_BLOCK_INLINE void tile_work(const train_settings& set, std::int32_t rows,
                                   const train_tile& tile, pair_values* buf, tile_stage stage)
{
    if (stage == tile_stage::values) {
        tile_values<Kind, Form, Track, Novelty>(set, rows, tile, buf);
    } else if (stage == tile_stage::terms) {
        tile_accumulate<Kind, Form, Track, Novelty>(set, tile, buf);
    } else {
        tile_terms<Kind, Form, Track, Novelty>(set, rows, tile);
    }
}

// tile_terms of each kind and option set, each its own function built for
// both instruction sets (KAFMEX_ISA_DISPATCH): the blocked kernels are
// inlined into one loop per configuration, which keeps every function of
// a size the compilers (and the sanitizers' builds) handle quickly.
KAFMEX_ISA_DISPATCH
inline void tile_klms_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<0, 0, false, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_cxklms_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<1, 0, false, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form0_untracked_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 0, false, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form0_tracked_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 0, true, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form1_untracked_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 1, false, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form1_tracked_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 1, true, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form2_untracked_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 2, false, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form2_tracked_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 2, true, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form3_untracked_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 3, false, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form3_tracked_plain(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 3, true, false>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_klms_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<0, 0, false, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_cxklms_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<1, 0, false, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form0_untracked_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 0, false, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form0_tracked_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 0, true, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form1_untracked_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 1, false, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form1_tracked_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 1, true, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form2_untracked_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 2, false, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form2_tracked_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 2, true, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form3_untracked_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 3, false, true>(set, rows, tile, buf, stage);
}

KAFMEX_ISA_DISPATCH
inline void tile_form3_tracked_novelty(const train_settings& set, std::int32_t rows, const train_tile& tile,
    pair_values* buf, tile_stage stage)
{
    tile_work<2, 3, true, true>(set, rows, tile, buf, stage);
}

// A tile function for the kind and options of `set`, called directly (a
// table of their addresses would make the loader pick each function's
// version while it relocates the table, before a sanitizer's runtime is
// up).
template <bool Novelty>
inline void tile_run(const train_settings& set, std::int32_t rows, const train_tile& tile,
                     pair_values* buf, tile_stage stage)
{
    if (set.kind == train_klms) {
        (Novelty ? tile_klms_novelty : tile_klms_plain)(set, rows, tile, buf, stage);
        return;
    }
    if (set.kind == train_cxklms) {
        (Novelty ? tile_cxklms_novelty : tile_cxklms_plain)(set, rows, tile, buf, stage);
        return;
    }
    const bool track = set.track;
    switch (set.kind == train_cklms ? 0 : set.form) {
    case 0:
        if (track) {
            (Novelty ? tile_form0_tracked_novelty : tile_form0_tracked_plain)(set, rows, tile, buf, stage);
        } else {
            (Novelty ? tile_form0_untracked_novelty : tile_form0_untracked_plain)(set, rows, tile, buf, stage);
        }
        return;
    case 1:
        if (track) {
            (Novelty ? tile_form1_tracked_novelty : tile_form1_tracked_plain)(set, rows, tile, buf, stage);
        } else {
            (Novelty ? tile_form1_untracked_novelty : tile_form1_untracked_plain)(set, rows, tile, buf, stage);
        }
        return;
    case 2:
        if (track) {
            (Novelty ? tile_form2_tracked_novelty : tile_form2_tracked_plain)(set, rows, tile, buf, stage);
        } else {
            (Novelty ? tile_form2_untracked_novelty : tile_form2_untracked_plain)(set, rows, tile, buf, stage);
        }
        return;
    default:
        if (track) {
            (Novelty ? tile_form3_tracked_novelty : tile_form3_tracked_plain)(set, rows, tile, buf, stage);
        } else {
            (Novelty ? tile_form3_untracked_novelty : tile_form3_untracked_plain)(set, rows, tile, buf, stage);
        }
        return;
    }
}

// tile_terms for the kind and options of `set`.
template <bool Novelty>
inline void tile_terms_any(const train_settings& set, std::int32_t rows, const train_tile& tile)
{
    tile_run<Novelty>(set, rows, tile, nullptr, tile_stage::whole);
}

// The output limiter of one part: clipped to [-lim, lim], NaN unchanged.
inline double clip_part(double y, double lim)
{
    if (y > lim) {
        return lim;
    }
    if (y < -lim) {
        return -lim;
    }
    return y;
}

// What one sample's step decides.
struct sample_step {
    double y_re;
    double y_im;
    bool admitted;
    double cr; // the new centre's coefficient, when admitted
    double ci;
};

// The tracked norm *r of the filter after cr + i ci is added at centre x
// (split parts x_re, x_im; x_im null for the real kinds), s0 .. s3 the
// filter's sums at x before the addition (its prefix sums over every
// centre: those of the kind's evaluator for klms and cxklms, of cgk_probe
// for the complex kernels): the norm-update plug-ins (realk_norm_step,
// pairk_norm_step, cgk_norm_step) on a window of the one column x with
// that cross vector, every operation in their order. x is a new centre,
// or one the dictionary holds whose coefficient grows.
inline void norm_step_at(const train_shape& sh, const double* x_re, const double* x_im,
                         double cr, double ci, double s0, double s1, double s2, double s3,
                         double* r)
{
    const train_settings& set = *sh.set;
    const std::int32_t rows = sh.rows;
    if (set.kind == train_klms) {
        const double k = gauss_kernel(x_re, x_re, rows, set.width);
        const double pair_sum = 0.0 + (cr * cr) * k;
        const double cross = 0.0 + cr * s0;
        *r = std::sqrt((*r * *r + 2.0 * cross) + pair_sum);
        return;
    }
    if (set.kind == train_cxklms) {
        const double k = gauss_kernel(x_re, x_re, rows, set.width);
        const double t = cr * cr - ci * (-ci);
        const double sum_window = 0.0 + t * k;
        const double sum_cross = 0.0 + (cr * s0 - ci * s1);
        *r = std::sqrt((*r * *r + sum_cross * 2.0) + sum_window * 2.0);
        return;
    }
    const double re = cgauss_kernel_sel(x_re, x_im, x_re, x_im, rows, set.width, set.conj).re;
    const double pair = cr * cr + ci * ci;
    const double pair_sum = 0.0 + (pair * 2.0) * re;
    const double cross = 0.0 + (cr * s2 - ci * s3);
    *r = std::sqrt((*r * *r + 2.0 * cross) + pair_sum);
}

// The step of sample x (split parts x_re, x_im; x_im null for the real
// kinds) with target d_re + i d_im, from its finished sums and novelty
// flags, with `centres` in the dictionary before it and the norm *r
// updated when the sample is admitted and the norm tracked. Every
// operation in the order of the training loop and the norm-update
// plug-ins (norm_step_at).
inline sample_step finish_sample(const train_shape& sh, const double* x_re,
                                 const double* x_im, double d_re, double d_im,
                                 double s0, double s1, double s2, double s3,
                                 bool inside, bool seen, std::int64_t centres,
                                 double* r)
{
    const train_settings& set = *sh.set;
    const std::int32_t rows = sh.rows;
    sample_step out = {0.0, 0.0, false, 0.0, 0.0};
    const bool test_novelty = set.has_novelty && centres > 0;
    if (set.kind == train_klms) {
        double yk = s0;
        if (set.has_limit) {
            yk = clip_part(yk, set.lim_re);
        }
        out.y_re = yk;
        const double ek = d_re - yk;
        if (test_novelty && !(std::fabs(ek) > set.err_min && seen && !inside)) {
            return out;
        }
        out.admitted = true;
        out.cr = set.step * ek;
    } else {
        double yr;
        double yi;
        if (set.kind == train_cxklms) {
            yr = s0 / 2;
            yi = -s1 / 2;
        } else {
            yr = s0;
            yi = s1;
        }
        if (set.has_limit) {
            yr = clip_part(yr, set.lim_re);
            yi = clip_part(yi, set.lim_im);
        }
        out.y_re = yr;
        out.y_im = yi;
        const double er = d_re - yr;
        const double ei = d_im - yi;
        if (test_novelty &&
            !(std::abs(std::complex<double>(er, ei)) > set.err_min && seen && !inside)) {
            return out;
        }
        out.admitted = true;
        if (set.kind == train_cxklms) {
            out.cr = set.step * er;
            out.ci = set.step * ei;
        } else {
            double den = set.split;
            if (set.normalize) {
                double sq = 0.0;
                for (std::int32_t k = 0; k < rows; ++k) {
                    sq = sq + x_im[k] * x_im[k];
                }
                den = std::exp(4 * sq / set.width_sq) * set.split;
            }
            out.cr = (set.step * er) / den;
            out.ci = (set.step * -ei) / den;
        }
    }
    if (set.track) {
        norm_step_at(sh, x_re, x_im, out.cr, out.ci, s0, s1, s2, s3, r);
    }
    return out;
}

#endif // KAFMEX_FILTERS_KLMS_TILES_H

