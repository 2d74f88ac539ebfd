// kafmex kernel core: the one header every gateway includes.
//
//   kernels/integers.h       the integer rules: scalars as counts, column offsets,
//                    prefix lengths
//   kernels/pair_kernels.h   the one-pair kernels, whose documented order of
//                    floating-point operations fixes every plug-in result
//   kernels/isa.h            how the kernels are compiled: SSE2 on 32-bit x86, the
//                    blocked kernels always inlined, per-instruction-set
//                    versions of the plug-ins' loops
//   kernels/lanes.h          the vector vocabulary: four-double lanes, their loads
//                    and transposes, prefetch
//   kernels/blocked.h        the blocked kernels, kernel_block pairs at once with
//                    the one-pair kernels' bits
//   kernels/columns.h        the column walks of the evaluators and prefix sums,
//                    and their chunk fills
//   kernels/tiled.h          the norms' tiled windows and window rows
//   runtime/pool.h    each plug-in's own worker threads: start on demand,
//                    sleep when idle, end after a while or when the
//                    plug-in is unloaded, compute alone in a forked child
//   runtime/parallel.h       the walks a gateway calls, one per kernel form, which
//                    choose between the serial walk and the workers (the
//                    values in chunks, the caller's sums in their fixed
//                    order); independent tasks on the workers
//   mex/gateway.h        the gateway conventions: counts, checks, refusals,
//                    scratch memory, outputs
//
// The kernel headers are pure functions of their arguments with no host
// types, testable without any host. The workers never call the host;
// they and mex/gateway.h, which needs the host API ("mex.h"), are left out
// when KAFMEX_KERNELS_ONLY is defined.
//
// Build with -ffp-contract=off and without fast-math: a fused multiply-add
// or a reassociated sum changes the last bits of the results.

#ifndef KAFMEX_CORE_H
#define KAFMEX_CORE_H

#include "kernels/integers.h"
#include "kernels/isa.h"
#include "kernels/pair_kernels.h"
#include "kernels/lanes.h"
#include "kernels/blocked.h"
#include "kernels/columns.h"
#include "kernels/tiled.h"
#ifndef KAFMEX_KERNELS_ONLY
#include "runtime/parallel.h"
#endif
#include "mex/gateway.h"

#endif // KAFMEX_CORE_H
