% REALK_NORM  Norm of a real Gaussian kernel expansion, from scratch.
%   R = REALK_NORM(a, C, n, w) returns the norm, in the kernel's reproducing
%   kernel Hilbert space, of the expansion with coefficients a_1..a_n and
%   centres the first n columns of the dictionary C,
%
%       R = sqrt( sum_{i=1..n} sum_{j=1..n} (a_i * a_j) * k(c_i, c_j) ),
%       k(c, d) = exp(-sum_m (c_m - d_m)^2 / w^2).
%
%   Every ordered pair is visited, the diagonal included.
%
%   Arguments:
%     a   real coefficients, at least n elements
%     C   M-by-N real dictionary, one centre per column, with N >= n
%     n   number of leading centres; truncated toward zero. n below 1 (NaN
%         and values of 2^31 or more included) gives 0
%     w   kernel width
%
%   Outputs:
%     R   the norm, a real scalar
%
%   Family conventions (the width, the shapes refused, every output asked
%   for): see REALK_PROBE.
%   The sums run in index order, so results are reproducible to the last
%   bit.
%
%   Example:
%     R = realk_norm([1, -0.5, 3], [0, 1, 0; 0, 0, 2], 2.7, 1)
%     % R = 0.9392 (n = 2: the third coefficient and column are not used)
%
%   See also REALK_NORM_STEP, REALK_PROBE.

function varargout = realk_norm(varargin)
  error('kafmex:notCompiled', ...
        ['realk_norm is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
