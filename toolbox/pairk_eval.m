% PAIRK_EVAL  Kernel LMS filter output for complex coefficients, real kernel.
%   [S_plus, S_minus] = PAIRK_EVAL(a, b, D, x, w)
%   evaluates, at the input x, the real Gaussian kernel expansion with
%   complex coefficients alpha_i = a_i + 1i*b_i,
%
%       S_plus  = sum_i (a_i + b_i) * k_i,
%       S_minus = sum_i (a_i - b_i) * k_i,
%       k_i = exp(-sum_k (D(k, i) - x_k)^2 / (w*w)).
%
%   Arguments:
%     a, b     1-by-N real and imaginary parts of the coefficients;
%              N is the number of columns of a (an N-by-1 column counts
%              as N = 1)
%     D        M-by-N (or wider) dictionary, one centre per column;
%              M = rows of D
%     x        the input vector, M elements
%     w        kernel width
%
%   Outputs:
%     S_plus   the expansion weighted by a + b
%     S_minus  the expansion weighted by a - b
%
%   All arrays are real, full double arrays. Sums run over the centres in
%   index order, so results are reproducible to the last bit.
%
%   Example:
%     D = [0, 1; 0, 0];  x = [0; 1];
%     [S_plus, S_minus] = pairk_eval([1, 2], [0.5, -1], D, x, 2)
%     % S_plus = 1.7747, S_minus = 2.2090
%
%   See also PAIRK_PROBE, PAIRK_NORM, PAIRK_NORM_STEP.

function varargout = pairk_eval(varargin)
  error('kafmex:notCompiled', ...
        ['pairk_eval is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
