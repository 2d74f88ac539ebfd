% CGK_EVAL_AUG2  Widely linear complex kernel filter output, conjugated kernel.
%   [A, B] = CGK_EVAL_AUG2(a, b, p, q, C_re, C_im, x_re, x_im, w, conj_select)
%   evaluates the widely linear complex Gaussian kernel expansion
%
%       f(x) = sum_i conj(alpha_i) * kappa(c_i, x)
%                  + conj(beta_i) * conj(kappa(c_i, x)),
%       kappa(c, x) = exp(-sum_k (c_k - conj(x_k))^2 / w^2),
%
%   and returns its real part A and imaginary part B: f(x) = A + 1i*B. One
%   kernel value per centre serves both terms; the result equals
%   CGK_EVAL_AUG1 bit for bit. Both coefficient vectors enter conjugated,
%   beta like alpha.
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
%     w            kernel width
%     conj_select  exactly 2 selects the conjugate kernel conj(kappa);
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
%     [A, B] = cgk_eval_aug2(real(alpha), imag(alpha), real(beta), ...
%                            imag(beta), real(C), imag(C), ...
%                            real(x), imag(x), 2, 0)
%     % A = 1.5372, B = -1.6563
%
%   See also CGK_EVAL_AUG1, CGK_EVAL_AUG3, CGK_EVAL.

function varargout = cgk_eval_aug2(varargin)
  error('kafmex:notCompiled', ...
        ['cgk_eval_aug2 is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
