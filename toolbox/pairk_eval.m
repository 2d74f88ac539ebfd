% PAIRK_EVAL  Kernel LMS filter output for complex coefficients, real kernel.
%   [S_plus, S_minus] = PAIRK_EVAL(a, b, D, x, w)
%   evaluates, at the input x, the real Gaussian kernel expansion with
%   complex coefficients alpha_i = a_i + 1i*b_i,
%
%       S_plus  = sum_i (a_i + b_i) * k_i,
%       S_minus = sum_i (a_i - b_i) * k_i,
%       k_i = exp(-sum_k (D(k, i) - x_k)^2 / (w*w)).
%
%   The complex output is sum_i alpha_i * k_i
%   = (S_plus + S_minus)/2 + 1i*(S_plus - S_minus)/2.
%
%   Arguments:
%     a, b     1-by-N real and imaginary parts of the coefficients;
%              N is the number of columns of a
%     D        M-by-N (or wider) dictionary, one centre per column;
%              M = rows of D
%     x        the input vector, a vector of M elements (or more)
%     w        kernel width
%
%   Outputs:
%     S_plus   the expansion weighted by a + b
%     S_minus  the expansion weighted by a - b
%
%   Conventions of the complexified-kernel family (PAIRK_*):
%     - Complex data are stacked: a complex centre or input z of m
%       components is the real vector [real(z); imag(z)] of 2m, so
%       D = [real(C); imag(C)] and x = [real(x); imag(x)], and k is the
%       real Gaussian kernel of those vectors. The coefficients
%       alpha = a + 1i*b travel split, real part first.
%     - k divides by w*w: w = sigma*sqrt(2) for a kernel written with
%       2*sigma^2 (w = sigma for one written with sigma^2).
%     - a must be a row: a column or a matrix is refused, since its columns
%       would be taken for the centres. x must be a vector and every scalar
%       one real value; a matrix for x, a vector or a complex value for a
%       scalar are refused, never reduced to their first part.
%     - Ask for every output ([S_plus, S_minus] = ...): a call without an
%       assignment asks for none and is refused.
%   Every array is a real, full double array. Sums run over the centres in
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
