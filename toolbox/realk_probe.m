% REALK_PROBE  Real kernel expansion at one input over a leading part of the dictionary.
%   Y = REALK_PROBE(a, C, x, L, w) returns the weighted sum of real Gaussian
%   kernel values between the first K columns of the dictionary C and x,
%
%       Y = sum_{i=1..K} k(c_i, x) * a_i,   K = min(L, N),
%       k(c, x) = exp(-sum_m (c_m - x_m)^2 / w^2),
%
%   where N is the number of columns of C.
%
%   Arguments:
%     a   real coefficients, at least K elements; a_i belongs to column i
%     C   M-by-N real dictionary, one centre per column
%     x   input vector, a vector of at least M elements
%     L   number of leading centres to use; truncated toward zero, bounded
%         by N. L below 1 (NaN and values of 2^31 or more included) gives 0
%     w   kernel width
%
%   Outputs:
%     Y   the sum, a real scalar
%
%   Conventions of the real-kernel family (REALK_*):
%     - k divides by w^2: w = sigma*sqrt(2) for a kernel written with
%       2*sigma^2 (w = sigma for one written with sigma^2).
%     - x must be a vector and every scalar one real value; a matrix for
%       x, a vector or a complex value for a scalar are refused, never
%       reduced to their first part. The coefficient and cross vectors may
%       be rows or columns.
%     - Ask for the output (Y = ...): a call without an assignment asks
%       for none and is refused.
%   Every array is a real, full double array. The sum runs over the
%   centres in index order, so results are reproducible to the last bit.
%
%   Example:
%     Y = realk_probe([2, -1, 0.5], [0, 1, 2], 0.5, 5, 1)
%     % Y = 0.8315 (L = 5 uses all three centres)
%     Y = realk_probe([2, -1, 0.5], [0, 1, 2], 0.5, 1.9, 1)
%     % Y = 1.5576 (the first centre only)
%
%   See also REALK_NORM, REALK_NORM_STEP.

function varargout = realk_probe(varargin)
  error('kafmex:notCompiled', ...
        ['realk_probe is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
