% CGK_EVAL  Complex kernel LMS filter output at one input vector.
%   [A, B] = CGK_EVAL(a, b, C_re, C_im, x_re, x_im, w, conj_select)
%   evaluates the complex Gaussian kernel expansion
%
%       f(x) = sum_i conj(alpha_i) * kappa(c_i, x),
%       kappa(c, x) = exp(-sum_k (c_k - conj(x_k))^2 / w^2),
%
%   and returns its real part A and imaginary part B: f(x) = A + 1i*B.
%
%   Arguments:
%     a, b         1-by-N real and imaginary parts of the coefficients alpha;
%                  N is the number of columns of a
%     C_re, C_im   M-by-N (or wider) real and imaginary parts of the
%                  dictionary, one centre per column; M = rows of C_re
%     x_re, x_im   real and imaginary parts of the input x, vectors of M
%                  elements (or more) each
%     w            kernel width
%     conj_select  exactly 2 selects the conjugate kernel conj(kappa);
%                  any other value the plain one
%
%   Outputs:
%     A, B         real and imaginary part of f(x)
%
%   Conventions of the complex-kernel family (CGK_*):
%     - Complex arrays travel as two real ones, real part first:
%       a = real(alpha), b = imag(alpha), C_re = real(C), x_im = imag(x).
%     - The coefficients enter conjugated. For y = sum_i v_i*kappa(c_i, x)
%       pass alpha = conj(v), i.e. a = real(v), b = -imag(v).
%     - conj_select = 2 puts conj(kappa) in place of kappa in every term.
%       Here f is then conj(sum_i alpha_i*kappa(c_i, x)): with the conjugate
%       kernel, sum_i alpha_i*kappa(c_i, x) = A - 1i*B.
%     - kappa divides by w^2: w = sigma*sqrt(2) for a kernel written with
%       2*sigma^2 (w = sigma for one written with sigma^2). CGK_EVAL_AUG3
%       divides by w once: give it the square of that width.
%     - a must be a row: a column or a matrix is refused, since its columns
%       would be taken for the centres. x_re and x_im must be vectors, and
%       every scalar one real value; a matrix for x, a vector or a complex
%       value for a scalar are refused, never reduced to their first part.
%     - Ask for every output ([A, B] = ...): a call without an assignment
%       asks for none and is refused.
%   Every array is a real, full double array. Sums run over the centres in
%   index order, so results are reproducible to the last bit.
%
%   Example:
%     C = [0.5+0i, 1-0.5i; -1+0.5i, 0+0.25i];  x = [0.25i; 0.5];
%     alpha = [1+0.5i, -0.5+2i];
%     [A, B] = cgk_eval(real(alpha), imag(alpha), real(C), imag(C), ...
%                       real(x), imag(x), 2, 0)
%     % A = 0.5503, B = -1.6510, f = A + 1i*B
%
%   See also CGK_EVAL_AUG1, CGK_EVAL_AUG2, CGK_EVAL_AUG3, CGK_PROBE,
%   CGK_NORM_STEP.

function varargout = cgk_eval(varargin)
  error('kafmex:notCompiled', ...
        ['cgk_eval is not compiled for this host. Build kafmex: in MATLAB ' ...
         'or Octave run kafmex_build from the toolbox folder, or with ' ...
         'CMake: cmake --workflow --preset matlab (or octave). Then add ' ...
         'the folder of the built files to the path.']);
end
