// The budget filters' matrices in panels of rows (KRLS-T's Q, Sigma and K,
// fixed-budget kernel RLS's Kinv; filters/krlst.h, filters/fbkrls.h): the
// layout of filters/rows/panels.h, element (i, j) at panel_offset(i, j,
// room), room a multiple of panel_rows. With each matrix on a 64-byte
// boundary a panel's column is one cache line and a range of whole panels
// one block of memory, so that threads given different panels never write
// one line, and each keeps its own panels in its core's cache from pass to
// pass.

#ifndef KAFMEX_FILTERS_BUDGET_PANELS_H
#define KAFMEX_FILTERS_BUDGET_PANELS_H

#include <cstddef>
#include <cstdint>

#include "filters/rows/panels.h"

// The leading n-by-n block of a column-major matrix (leading dimension
// ld) into panels of `room`, and back.
inline void budget_to_panels(const double* from, std::int32_t ld, std::int32_t n, double* to,
                             std::int32_t room)
{
    for (std::int32_t j = 0; j < n; ++j) {
        const double* col = from + static_cast<std::ptrdiff_t>(j) * ld;
        for (std::int32_t i = 0; i < n; ++i) {
            to[panel_offset(i, j, room)] = col[i];
        }
    }
}

inline void budget_from_panels(const double* from, std::int32_t room, std::int32_t n, double* to,
                               std::int32_t ld)
{
    for (std::int32_t j = 0; j < n; ++j) {
        double* col = to + static_cast<std::ptrdiff_t>(j) * ld;
        for (std::int32_t i = 0; i < n; ++i) {
            col[i] = from[panel_offset(i, j, room)];
        }
    }
}

#endif // KAFMEX_FILTERS_BUDGET_PANELS_H
