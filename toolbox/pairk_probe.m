% PAIRK_PROBE  Doubled kernel sums over a dictionary prefix, complex coefficients.
%   [P, Q] = PAIRK_PROBE(a, b, D, x, L, w)
%   forms, over the first K = min(L, N) centres of the dictionary,
%
%       P =  sum_{i<=K} (2*a_i) * k_i,
%       Q = -sum_{i<=K} (2*b_i) * k_i,
%       k_i = exp(-sum_k (D(k, i) - x_k)^2 / w / w),
%
%   the real and imaginary parts of 2 * sum_i conj(a_i + 1i*b_i) * k_i:
%   P + 1i*Q. At a new centre x, over the L centres before it, [P, Q] is
%   the cross vector [u, v] of PAIRK_NORM_STEP.
%
%   Arguments:
%     a, b     1-by-N real and imaginary parts of the coefficients;
%              N is the number of columns of a
%     D        dictionary with M rows and at least K columns, one centre
%              per column; M = rows of D
%     x        the input vector, a vector of M elements (or more)
%     L        prefix length, truncated toward zero; L <= 0 (or NaN, or
%              beyond the 32-bit integer range) uses no centre
%     w        kernel width
%
%   Outputs:
%     P, Q     the doubled a-weighted sum and minus the doubled b-weighted
%              sum
%
%   Family conventions (stacked complex data, the width, the shapes
%   refused, every output asked for): see PAIRK_EVAL.
%   Sums run over the centres in index order, so results are reproducible
%   to the last bit.
%
%   Example:
%     D = [0, 1; 0, 0];  x = [0; 1];
%     [P, Q] = pairk_probe([1, 2], [0.5, -1], D, x, 5, 2)
%     % P = 3.9837, Q = 0.4343
%
%   See also PAIRK_EVAL, PAIRK_NORM, PAIRK_NORM_STEP.

function varargout = pairk_probe(varargin)
  error('kafmex:notCompiled', ...
        ['pairk_probe is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
