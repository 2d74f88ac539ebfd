% CGK_NORM_STEP  Update of a complex kernel expansion norm for appended centres.
%   r_new = CGK_NORM_STEP(a, b, C_re, C_im, u, v, s, e, r, conj_select, w)
%   returns the norm of a complex Gaussian kernel expansion after the terms
%   of dictionary columns s..e (counted from 1, both included, n = e-s+1)
%   were appended, from the norm r before:
%
%       r_new = sqrt(r^2 + 2*X + S),
%       S = sum_{i,j} 2 * Re(conj(alpha_i)*alpha_j) * Re kappa(c_i, c_j),
%       X = sum_j Re(alpha_j * z_(n-1-j)),
%       kappa(c, d) = exp(-sum_k (c_k - conj(d_k))^2 / w^2),
%
%   with i, j running over the window and the cross vector z = u + 1i*v
%   read in reverse order. Only the real part of the kernel is used, so
%   conj_select does not change the result.
%
%   The norm is that of the coefficients' real and imaginary parts as two
%   real expansions under the real kernel K = 2*Re kappa:
%   r^2 = sum_{i,j} (a_i*a_j + b_i*b_j) * K(c_i, c_j) over all centres so
%   far (the kernel's imaginary part does not enter). Tracking it as centre
%   n (column n, coefficient a(n) + 1i*b(n)) is appended:
%
%       [u, v] = cgk_probe(a, b, C_re, C_im, C_re(:, n), C_im(:, n), n - 1, w, 0);
%       r = cgk_norm_step(a(n), b(n), C_re, C_im, u, v, n, n, r, 0, w);
%       % from r = 0 before centre 1, r is that norm over centres 1..n
%
%   Arguments:
%     a, b         real and imaginary parts of the window coefficients
%                  alpha, n elements each; element j belongs to column s+j
%     C_re, C_im   real and imaginary parts of the dictionary, M rows, at
%                  least e columns when the window is not empty
%     u, v         real and imaginary parts of the cross vector z, n
%                  elements each
%     s, e         first and last window column, truncated toward zero;
%                  e < s (also e = NaN) is an empty window and gives |r|;
%                  otherwise 1 <= s and e <= columns of C_re
%     r            norm before the update (only its square is used)
%     conj_select  kernel form selector, 2 for the conjugate kernel
%                  (stands before the width); it does not change the result
%     w            kernel width
%
%   Outputs:
%     r_new        the updated norm (NaN for a negative radicand)
%
%   Family conventions (split complex data, conjugated coefficients, the
%   conjugate kernel, the width, the shapes refused, every output asked
%   for): see CGK_EVAL.
%   Sums run in index order, so results are reproducible to the last bit.
%
%   Example:
%     r_new = cgk_norm_step([1, 0.5], [0.5, 1], [0, 1, 0.5], ...
%                           [0, 0.5, 0.25], [0.2, 0.1], [0.3, -0.1], ...
%                           2, 3, 1, 0, 1)
%     % r_new = 3.8609
%
%   See also CGK_PROBE, CGK_EVAL.

function varargout = cgk_norm_step(varargin)
  error('kafmex:notCompiled', ...
        ['cgk_norm_step is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
