% REALK_NORM_STEP  Norm of a real Gaussian kernel expansion after appending a window of centres.
%   R = REALK_NORM_STEP(a, C, z, s, e, r, w) updates the norm r of a real
%   Gaussian kernel expansion after the terms a_1..a_n on the dictionary
%   columns s..e (n = e - s + 1) were appended to it,
%
%       R = sqrt( (r^2 + 2*X) + S ),
%       S = sum_{p=1..n} sum_{q=1..n} (a_p * a_q) * k(c_{s-1+p}, c_{s-1+q}),
%       X = sum_{j=1..n} a_j * z_{n+1-j},
%       k(c, d) = exp(-sum_m (c_m - d_m)^2 / w^2).
%
%   The cross vector z is read backwards: when z_{n+1-j} holds the previous
%   expansion at centre c_{s-1+j}, R is the norm of the extended expansion.
%   Tracking the norm of REALK_NORM as centre n (column n, coefficient
%   a(n)) is appended:
%
%       z = realk_probe(a, C, C(:, n), n - 1, w);
%       r = realk_norm_step(a(n), C, z, n, n, r, w);
%       % from r = 0 before centre 1, r equals realk_norm(a, C, n, w)
%
%   Arguments:
%     a   window coefficients, at least n elements; a_j belongs to column
%         s - 1 + j
%     C   M-by-N real dictionary, one centre per column
%     z   cross vector, at least n elements, read in reverse order
%     s   first window column, counted from 1; truncated toward zero
%     e   last window column, at most N; truncated toward zero
%     r   norm before the update (only its square is used)
%     w   kernel width
%
%   Outputs:
%     R   the updated norm, a real scalar
%
%   A window with e < s is empty and gives abs(r). A non-empty window must
%   have 1 <= s and e <= N. The sums run in index order, so results are
%   reproducible to the last bit.
%   Family conventions (the width, the shapes refused, every output asked
%   for): see REALK_PROBE.
%
%   Example:
%     R = realk_norm_step([0.5, -2], [0, 1, 2], [0.25, 2], 2, 3, 1.5, 1)
%     % R = 2.6008
%
%   See also REALK_NORM, REALK_PROBE.

function varargout = realk_norm_step(varargin)
  error('kafmex:notCompiled', ...
        ['realk_norm_step is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
