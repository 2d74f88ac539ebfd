% CGK_PROBE  Doubled complex kernel sums over a leading part of the dictionary.
%   [S1, S2] = CGK_PROBE(a, b, C_re, C_im, x_re, x_im, L, w, conj_select)
%   forms, over the first K = min(L, N) centres,
%
%       S1 =  sum_i 2 * a_i * Re kappa(c_i, x),
%       S2 = -sum_i 2 * b_i * Re kappa(c_i, x),
%       kappa(c, x) = exp(-sum_k (c_k - conj(x_k))^2 / w^2),
%
%   that is S1 + 1i*S2 = 2 * sum_i conj(alpha_i) * Re kappa(c_i, x). Only
%   the real part of the kernel is used, so conj_select does not change
%   the result. At a new centre x, over the L centres before it, [S1, S2]
%   is the cross vector [u, v] of CGK_NORM_STEP.
%
%   Arguments:
%     a, b         real and imaginary parts of the coefficients alpha, a a
%                  1-by-N row; N is the number of columns of a
%     C_re, C_im   M-by-K (or wider) real and imaginary parts of the
%                  dictionary, one centre per column; M = rows of C_re
%     x_re, x_im   real and imaginary parts of the input x, vectors of M
%                  elements each
%     L            number of leading centres, truncated toward zero; NaN,
%                  values below 1 and values of 2^31 or more use none
%     w            kernel width (stands before conj_select)
%     conj_select  kernel form selector, 2 for the conjugate kernel; it
%                  does not change the result but must be given
%
%   Outputs:
%     S1, S2       the two doubled sums
%
%   Family conventions (split complex data, conjugated coefficients, the
%   conjugate kernel, the width, the shapes refused, every output asked
%   for): see CGK_EVAL.
%   Sums run over the centres in index order, so results are reproducible
%   to the last bit.
%
%   Example:
%     [S1, S2] = cgk_probe([1, 2], [0.5, -1], [0, 1], [0, 0.5], ...
%                          0.5, 0.25, 3, 1, 0)
%     % S1 = 5.6069, S2 = 1.1969
%
%   See also CGK_EVAL, CGK_NORM_STEP.

function varargout = cgk_probe(varargin)
  error('kafmex:notCompiled', ...
        ['cgk_probe is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
