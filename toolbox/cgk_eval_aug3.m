% CGK_EVAL_AUG3  Widely linear complex kernel filter output, single width division.
%   [A, B] = CGK_EVAL_AUG3(a, b, p, q, C_re, C_im, x_re, x_im, w, conj_select)
%   evaluates the widely linear complex Gaussian kernel expansion
%
%       f(x) = sum_i conj(alpha_i) * kappa1(c_i, x)
%                  + conj(beta_i) * kappa1(c_i, x),
%       kappa1(c, x) = exp(-sum_k (c_k - conj(x_k))^2 / w),
%
%   with the width dividing once, not squared, and returns its real part A
%   and imaginary part B: f(x) = A + 1i*B. Both coefficient vectors weight
%   the same kernel value, so only alpha + beta matters.
%
%   Because w divides once, it is the square of the width the other CGK_*
%   functions take: the kernel of CGK_EVAL with width w2 is this one with
%   w = w2^2, i.e. w = 2*sigma^2 for a kernel written with 2*sigma^2.
%
%   Arguments:
%     a, b         1-by-N real and imaginary parts of the coefficients alpha;
%                  N is the number of columns of a
%     p, q         real and imaginary parts of the coefficients beta,
%                  N elements each
%     C_re, C_im   M-by-N (or wider) real and imaginary parts of the
%                  dictionary, one centre per column; M = rows of C_re
%     x_re, x_im   real and imaginary parts of the input x, vectors of M
%                  elements each
%     w            the kernel's divisor, a squared width (a negative w
%                  reverses the sign of the exponent and the phase)
%     conj_select  exactly 2 selects the conjugate kernel conj(kappa1);
%                  any other value the plain one
%
%   Outputs:
%     A, B         real and imaginary part of f(x)
%
%   Family conventions (split complex data, conjugated coefficients, the
%   conjugate kernel, the width, the shapes refused, every output asked
%   for): see CGK_EVAL.
%   Sums run over the centres in index order, so results are reproducible
%   to the last bit.
%
%   Example:
%     C = [0.5+0i, 1-0.5i; -1+0.5i, 0+0.25i];  x = [0.25i; 0.5];
%     alpha = [1+0.5i, -0.5+2i];  beta = [0.25-1i, 1+0.5i];
%     [A, B] = cgk_eval_aug3(real(alpha), imag(alpha), real(beta), ...
%                            imag(beta), real(C), imag(C), ...
%                            real(x), imag(x), 2, 0)
%     % A = 1.0284, B = -0.8403
%
%   See also CGK_EVAL_AUG1, CGK_EVAL_AUG2, CGK_EVAL.

function varargout = cgk_eval_aug3(varargin)
  error('kafmex:notCompiled', ...
        ['cgk_eval_aug3 is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
