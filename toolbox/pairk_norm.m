% PAIRK_NORM  Norm of a real-kernel expansion with complex coefficients.
%   r = PAIRK_NORM(a, b, D, n, w)
%   computes, over the first n centres of the dictionary,
%
%       r = sqrt(2 * sum_i sum_j k(D(:, i), D(:, j)) * (b_i*b_j + a_i*a_j)),
%       k(c, d) = exp(-sum_k (c_k - d_k)^2 / w / w),
%
%   for the coefficients a_i + 1i*b_i, over all ordered pairs (i, j): the
%   norm of the real and imaginary parts as two real expansions under the
%   real kernel 2*k, the stacked real data as in PAIRK_EVAL.
%
%   Arguments:
%     a, b     real and imaginary parts of the coefficients, at least n
%              elements each
%     D        dictionary with M rows and at least n columns, one centre
%              per column
%     n        number of centres, truncated toward zero; n <= 0 (or NaN,
%              or beyond the 32-bit integer range) gives 0
%     w        kernel width
%
%   Outputs:
%     r        the norm
%
%   Family conventions (stacked complex data, the width, the shapes
%   refused, every output asked for): see PAIRK_EVAL.
%   Sums run over the pairs in index order, so results are reproducible to
%   the last bit.
%
%   Example:
%     D = [0, 1; 0, 0];
%     r = pairk_norm([1, 2], [0.5, -1], D, 2, 2)
%     % r = 4.1440
%
%   See also PAIRK_NORM_STEP, PAIRK_EVAL, PAIRK_PROBE.

function varargout = pairk_norm(varargin)
  error('kafmex:notCompiled', ...
        ['pairk_norm is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
