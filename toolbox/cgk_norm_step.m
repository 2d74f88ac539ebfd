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
%   with i, j running over the window and the cross vector z = u + i*v
%   read in reverse order. Only the real part of the kernel is used, so
%   conj_select does not change the result.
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
%   All arrays are real, full double arrays. Sums run in index order, so
%   results are reproducible to the last bit.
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
