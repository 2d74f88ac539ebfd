// Linear RLS with a forgetting factor, real and complex, host-free: the
// baseline a kernel filter is compared with.
//
// The state: the weights w (M) and P (M-by-M, column-major), w = 0 and
// P = I / c before the first sample. For each input column x, target d:
//   y = x.' w, e = d - y;
//   v = P conj(x), s = x.' v, g = v / (lambda + s);
//   w <- w + g e;
//   r = x.' P;  P_ij <- (P_ij - g_i r_j) / lambda.
// Sums run in index order from 0: y = sum_m x_m w_m, v_i = sum_j P_ij
// conj(x_j), s = sum_i x_i v_i, r_j = sum_i x_i P_ij. A complex product
// is (a + ib)(c + id) = (a c - b d) + i (a d + b c); the quotient z / q,
// q = lambda + s, is Smith's: with |q_re| >= |q_im|, t = q_im / q_re,
// u = q_re + q_im t, z / q = ((z_re + z_im t) / u) + i ((z_im - z_re t) /
// u); otherwise t = q_re / q_im, u = q_re t + q_im, z / q = ((z_re t +
// z_im) / u) + i ((z_im t - z_re) / u). On real data (every imaginary
// part 0) each operation is then the real filter's, bit for bit. The real
// filter has no imaginary parts (null), and its operations are the real
// parts' alone.

#ifndef KAFMEX_FILTERS_RLS_H
#define KAFMEX_FILTERS_RLS_H

#include <cmath>
#include <cstddef>
#include <cstdint>

struct rls_state {
    std::int32_t rows;  // M
    double* w_re;       // M
    double* w_im;       // M, or null for the real filter
    double* p_re;       // M * M
    double* p_im;       // M * M, or null
    double* work;       // rls_work_doubles(M)
};

// Scratch: v and r, real and imaginary parts.
inline std::size_t rls_work_doubles(std::int32_t rows)
{
    return 4 * static_cast<std::size_t>(rows > 0 ? rows : 0);
}

inline std::ptrdiff_t rls_at(std::int32_t i, std::int32_t j, std::int32_t rows)
{
    return static_cast<std::ptrdiff_t>(j) * rows + i;
}

// y = x.' w (x_im null: real x).
inline void rls_output(const rls_state& s, const double* x_re, const double* x_im, double* y_re,
                       double* y_im)
{
    const std::int32_t m = s.rows;
    double yr = 0.0;
    double yi = 0.0;
    if (s.w_im == nullptr) {
        for (std::int32_t k = 0; k < m; ++k) {
            yr = yr + x_re[k] * s.w_re[k];
        }
    } else {
        for (std::int32_t k = 0; k < m; ++k) {
            const double xr = x_re[k];
            const double xi = x_im == nullptr ? 0.0 : x_im[k];
            yr = yr + (xr * s.w_re[k] - xi * s.w_im[k]);
            yi = yi + (xr * s.w_im[k] + xi * s.w_re[k]);
        }
    }
    *y_re = yr;
    *y_im = yi;
}

// The real filter's step: returns y.
inline double rls_step_real(rls_state* s, double lambda, const double* x, double d)
{
    const std::int32_t m = s->rows;
    double* v = s->work;
    double* r = v + m;
    double* p = s->p_re;
    double* w = s->w_re;
    double y = 0.0;
    for (std::int32_t k = 0; k < m; ++k) {
        y = y + x[k] * w[k];
    }
    const double e = d - y;
    for (std::int32_t i = 0; i < m; ++i) {
        v[i] = 0.0;
    }
    for (std::int32_t j = 0; j < m; ++j) {
        const double* pj = p + rls_at(0, j, m);
        const double xj = x[j];
        double rj = 0.0;
        for (std::int32_t i = 0; i < m; ++i) {
            v[i] = v[i] + pj[i] * xj;
            rj = rj + x[i] * pj[i];
        }
        r[j] = rj;
    }
    double sum = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        sum = sum + x[i] * v[i];
    }
    const double q = lambda + sum;
    for (std::int32_t i = 0; i < m; ++i) {
        v[i] = v[i] / q;  // g
        w[i] = w[i] + v[i] * e;
    }
    for (std::int32_t j = 0; j < m; ++j) {
        double* pj = p + rls_at(0, j, m);
        const double rj = r[j];
        for (std::int32_t i = 0; i < m; ++i) {
            pj[i] = (pj[i] - v[i] * rj) / lambda;
        }
    }
    return y;
}

// The complex filter's step (x_im null: real x): y into *y_re, *y_im.
inline void rls_step_complex(rls_state* s, double lambda, const double* x_re, const double* x_im,
                             double d_re, double d_im, double* y_re, double* y_im)
{
    const std::int32_t m = s->rows;
    double* v_re = s->work;
    double* v_im = v_re + m;
    double* r_re = v_im + m;
    double* r_im = r_re + m;
    double* pr = s->p_re;
    double* pi = s->p_im;
    double yr;
    double yi;
    rls_output(*s, x_re, x_im, &yr, &yi);
    const double er = d_re - yr;
    const double ei = d_im - yi;
    for (std::int32_t i = 0; i < m; ++i) {
        v_re[i] = 0.0;
        v_im[i] = 0.0;
    }
    for (std::int32_t j = 0; j < m; ++j) {
        const double* prj = pr + rls_at(0, j, m);
        const double* pij = pi + rls_at(0, j, m);
        // conj(x_j) = a + ib.
        const double a = x_re[j];
        const double b = x_im == nullptr ? -0.0 : -x_im[j];
        double rr = 0.0;
        double ri = 0.0;
        for (std::int32_t i = 0; i < m; ++i) {
            v_re[i] = v_re[i] + (prj[i] * a - pij[i] * b);
            v_im[i] = v_im[i] + (prj[i] * b + pij[i] * a);
            const double xr = x_re[i];
            const double xi = x_im == nullptr ? 0.0 : x_im[i];
            rr = rr + (xr * prj[i] - xi * pij[i]);
            ri = ri + (xr * pij[i] + xi * prj[i]);
        }
        r_re[j] = rr;
        r_im[j] = ri;
    }
    double sr = 0.0;
    double si = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double xr = x_re[i];
        const double xi = x_im == nullptr ? 0.0 : x_im[i];
        sr = sr + (xr * v_re[i] - xi * v_im[i]);
        si = si + (xr * v_im[i] + xi * v_re[i]);
    }
    const double qr = lambda + sr;
    const double qi = si;
    const bool wide = std::fabs(qr) >= std::fabs(qi);
    const double t = wide ? qi / qr : qr / qi;
    const double u = wide ? qr + qi * t : qr * t + qi;
    for (std::int32_t i = 0; i < m; ++i) {
        const double zr = v_re[i];
        const double zi = v_im[i];
        const double gr = wide ? (zr + zi * t) / u : (zr * t + zi) / u;
        const double gi = wide ? (zi - zr * t) / u : (zi * t - zr) / u;
        v_re[i] = gr;
        v_im[i] = gi;
        s->w_re[i] = s->w_re[i] + (gr * er - gi * ei);
        s->w_im[i] = s->w_im[i] + (gr * ei + gi * er);
    }
    for (std::int32_t j = 0; j < m; ++j) {
        double* prj = pr + rls_at(0, j, m);
        double* pij = pi + rls_at(0, j, m);
        const double rr = r_re[j];
        const double ri = r_im[j];
        for (std::int32_t i = 0; i < m; ++i) {
            const double gr = v_re[i];
            const double gi = v_im[i];
            prj[i] = (prj[i] - (gr * rr - gi * ri)) / lambda;
            pij[i] = (pij[i] - (gr * ri + gi * rr)) / lambda;
        }
    }
    *y_re = yr;
    *y_im = yi;
}

#endif // KAFMEX_FILTERS_RLS_H
