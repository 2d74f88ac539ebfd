% PAIRK_NORM_STEP  Update of a PAIRK_NORM norm for newly appended centres.
%   r_new = PAIRK_NORM_STEP(a, b, D, u, v, s, e, r, w)
%   updates the norm r for the window of centres s to e (1-based,
%   inclusive, n = e - s + 1) with coefficients a_p + 1i*b_p:
%
%       r_new = sqrt((r^2 + 2*X) + 2*S),
%       S = sum_p sum_q k(D(:, s-1+p), D(:, s-1+q)) * (a_p*a_q + b_p*b_q),
%       X = sum_j (a_j*u_(n+1-j) - b_j*v_(n+1-j)),
%       k(c, d) = exp(-sum_k (c_k - d_k)^2 / w / w),
%
%   with p, q, j = 1..n: the cross vector u + 1i*v is read in reverse
%   order, its last entry meeting the first coefficient. Tracking the norm
%   of PAIRK_NORM as centre n (column n, coefficient a(n) + 1i*b(n)) is
%   appended:
%
%       [u, v] = pairk_probe(a, b, D, D(:, n), n - 1, w);
%       r = pairk_norm_step(a(n), b(n), D, u, v, n, n, r, w);
%       % from r = 0 before centre 1, r equals pairk_norm(a, b, D, n, w)
%
%   Arguments:
%     a, b     real and imaginary parts of the window's coefficients, at
%              least n elements each
%     D        dictionary with M rows and at least e columns
%     u, v     real and imaginary parts of the cross vector, at least n
%              elements each
%     s, e     first and last column of the window, truncated toward zero;
%              a non-empty window needs 1 <= s and e <= columns of D;
%              e < s is an empty window and gives abs(r)
%     r        the previous norm
%     w        kernel width
%
%   Outputs:
%     r_new    the updated norm
%
%   Family conventions (stacked complex data, the width, the shapes
%   refused, every output asked for): see PAIRK_EVAL.
%   Sums run in index order, so results are reproducible to the last bit.
%
%   Example:
%     D = [0, 1, 0; 0, 0, 2];
%     r_new = pairk_norm_step([1, -0.5], [0.5, 2], D, [0.25, 1], ...
%                             [-1, 0.5], 2, 3, 1.5, 2)
%     % r_new = 4.3673
%
%   See also PAIRK_NORM, PAIRK_EVAL, PAIRK_PROBE.

function varargout = pairk_norm_step(varargin)
  error('kafmex:notCompiled', ...
        ['pairk_norm_step is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
