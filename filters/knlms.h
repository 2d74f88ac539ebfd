// Kernel NLMS with the coherence criterion, real and complexified, as a
// host-free recursion over a block of samples.
//
// The kernel is the real Gaussian kernel of gauss_kernel. The complexified
// filter runs on the stacked inputs [Re x; Im x] with complex targets and
// coefficients (two real vectors); every choice of a centre depends on the
// inputs only, and each part of the coefficients gets the operations the
// real filter gives its coefficients, so the complexified filter is, bit
// for bit, two real filters on the real and the imaginary targets.
//
// One sample x_n, d_n with n centres:
//
//   n = 0: x_n becomes centre 0 with coefficient 0, y_n = 0, k = (k(x_n, x_n));
//   n > 0: k_i = k(c_i, x_n) (the column walk of kernels/columns.h),
//          y_n = sum_i alpha_i k_i (increasing i, from 0.0),
//          mu = max_i |k_i|, from 0 in increasing i (a NaN value is passed
//          over: mu is the largest |k_i| that is a number, 0 if none is);
//          mu <= mu0: x_n becomes centre n with coefficient 0 and
//          k_n = k(x_n, x_n);
//   e_n = d_n - y_n;  kk = sum_i k_i * k_i over every centre (from 0.0);
//   c = eta / (eps + kk);  alpha_i <- alpha_i + (c * e_n) * k_i.
//
// The kernel values of a range of centres and the coefficient updates of
// a range are independent of every other range (knlms_update_rows); the
// sums and the coherence test are the caller's, in increasing index.

#ifndef KAFMEX_CORE_TRAIN_KNLMS_H
#define KAFMEX_CORE_TRAIN_KNLMS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/columns.h"
#include "kernels/integers.h"
#include "kernels/pair_kernels.h"
#include "filters/rows/panels.h"

struct knlms_params {
    double width;           // kernel width w
    double step;            // eta
    double coherence;       // mu0, 0 < mu0 <= 1
    double regularization;  // eps >= 0
};

// A filter's state. All memory is the caller's.
struct knlms_state {
    std::int32_t rows;  // M, the rows of a centre and of an input (2M stacked
                        // for the complexified filter)
    std::int32_t room;  // centres the memory holds
    std::int32_t n;     // centres in use, 0 .. room
    double* centres;    // rows * room doubles: centre i in column i
    double* coef_re;    // room doubles: alpha (its real parts)
    double* coef_im;    // room doubles: imaginary parts, or null for the
                        // real filter
    double* work;       // knlms_work_doubles(room) doubles of scratch
};

// Scratch of knlms_train: the kernel values k.
inline std::size_t knlms_work_doubles(std::int32_t room)
{
    return static_cast<std::size_t>(room > 0 ? room : 0);
}

// Every double of a state of `room` centres of `rows` rows, work included.
inline std::size_t knlms_state_doubles(std::int32_t rows, std::int32_t room, bool cx)
{
    const std::size_t r = static_cast<std::size_t>(room > 0 ? room : 0);
    return r * static_cast<std::size_t>(rows > 0 ? rows : 0) + (cx ? 2 : 1) * r +
           knlms_work_doubles(room);
}

// The filter of `from` into the memory of `to` (same rows and kind,
// to->room >= from.n).
inline void knlms_copy_state(const knlms_state& from, knlms_state* to)
{
    copy_expansion(from.centres, from.coef_re, from.coef_im, from.rows, from.n, to->centres,
                   to->coef_re, to->coef_im);
    to->n = from.n;
}

// alpha_i <- alpha_i + c_re * k_i (and the imaginary parts with c_im) for
// the centres first .. first + count - 1.
inline void knlms_update_rows(double* alpha_re, double* alpha_im, const double* k,
                              double c_re, double c_im, std::int32_t first,
                              std::int32_t count)
{
    add_scaled(alpha_re + first, k + first, c_re, count);
    if (alpha_im != nullptr) {
        add_scaled(alpha_im + first, k + first, c_im, count);
    }
}

// Trains the filter in `s` on `count` samples, as krls_train takes them
// (column j of x, targets d_re[j] + i d_im[j], outputs y_re[j], y_im[j];
// the imaginary parts null for the real filter). Returns the samples
// taken: count, or fewer when a sample would need a centre beyond s->room.
// The kernel values and the coefficient updates run through `split`
// (serial_rows: on the calling thread), with the same bits for every
// splitter.
template <typename Split = serial_rows>
inline std::int32_t knlms_train(knlms_state* s, const knlms_params& prm, const double* x,
                                const double* d_re, const double* d_im, std::int32_t count,
                                double* y_re, double* y_im, const Split& split = Split())
{
    const bool cx = s->coef_im != nullptr;
    const std::int32_t m = s->rows;
    const double w = prm.width;
    double* k = s->work;
    double* alpha_re = s->coef_re;
    double* alpha_im = s->coef_im;

    std::int32_t taken = 0;
    for (; taken < count; ++taken) {
        const double* xn = x + column_offset(taken, m);
        std::int32_t n = s->n;
        double yr = 0.0;
        double yi = 0.0;
        bool new_centre = true;
        if (n > 0) {
            split(n, n * kernel_value_ns(m), [&](std::int32_t first, std::int32_t rows) {
                gauss_column_values(s->centres, xn, m, first, rows, w, k + first);
            });
            yr = dot_in_order(alpha_re, k, n);
            if (cx) {
                yi = dot_in_order(alpha_im, k, n);
            }
            double mu = 0.0;
            for (std::int32_t i = 0; i < n; ++i) {
                const double v = std::fabs(k[i]);
                if (v > mu) {
                    mu = v;
                }
            }
            new_centre = mu <= prm.coherence;
        }
        if (new_centre) {
            if (n == s->room) {
                break;
            }
            std::memcpy(s->centres + column_offset(n, m), xn,
                        sizeof(double) * static_cast<std::size_t>(m));
            k[n] = gauss_kernel(xn, xn, m, w);
            alpha_re[n] = 0.0;
            if (cx) {
                alpha_im[n] = 0.0;
            }
            n = n + 1;
            s->n = n;
        }
        const double er = d_re[taken] - yr;
        const double ei = cx ? d_im[taken] - yi : 0.0;
        const double c = prm.step / (prm.regularization + dot_in_order(k, k, n));
        const double c_re = c * er;
        const double c_im = c * ei;
        split(n, n * 1.0, [&](std::int32_t first, std::int32_t rows) {
            knlms_update_rows(alpha_re, alpha_im, k, c_re, c_im, first, rows);
        });
        y_re[taken] = yr;
        if (cx) {
            y_im[taken] = yi;
        }
    }
    return taken;
}

#endif // KAFMEX_CORE_TRAIN_KNLMS_H
