function r = reference_qklms(kind, X, d, w, step, q, varargin)
% REFERENCE_QKLMS  Quantized kernel LMS of the four kernel LMS kinds, written from the recursion.
%   R = REFERENCE_QKLMS(KIND, X, D, W, STEP, Q) trains a KIND filter
%   ('klms', 'cxklms', 'cklms' or 'wlklms', as KAFMEX_FILTER's help defines
%   them) of width W and step STEP on the columns x_n of X with targets
%   D(n), in order, quantized with Q.
%   R = REFERENCE_QKLMS(..., 'kernel', 'conj', 'normalize', true, 'form', F)
%   sets those options of the complex-kernel kinds ('plain', false and 2
%   by default).
%   y_n is the filter's output at x_n before sample n, e_n = d_n - y_n, and
%   the sample's new coefficient is
%     'klms', 'cxklms'  step * e_n
%     'cklms'           step * conj(e_n) / g
%     'wlklms'          alpha = beta = step * conj(e_n) / (2 * g)
%   with g = kappa(x_n, x_n) = exp(4 * sum Im(x_n)^2 / W^2) when
%   normalizing and 1 otherwise. The nearest centre c_j to x_n (Euclidean
%   distance over the real and imaginary parts, the first one on ties): if
%   the dictionary is empty or ||x_n - c_j|| > Q, x_n becomes a new centre
%   with that coefficient; otherwise the coefficient is added to c_j's.
%   With Q < 0 every sample becomes a centre: the plain kernel LMS.
%   R.y, R.e are the a priori outputs and errors (shaped as D); R.centres
%   the final dictionary (one centre per column, complex for the complex
%   kinds), R.coef its coefficients alpha (a row; beta equals alpha).
  o = struct('kernel', 'plain', 'normalize', false, 'form', 2);
  for k = 1:2:numel(varargin)
    o.(varargin{k}) = varargin{k + 1};
  end
  y = zeros(size(d));
  e = zeros(size(d));
  C = zeros(size(X, 1), 0);
  coef = zeros(1, 0);
  for n = 1:size(X, 2)
    x = X(:, n);
    y(n) = output(kind, o, C, coef, x, w);
    e(n) = d(n) - y(n);
    g = 1;
    if o.normalize
      g = exp(4 * sum(imag(x).^2) / w^2);
    end
    switch kind
      case {'klms', 'cxklms'}
        c_new = step * e(n);
      case 'cklms'
        c_new = step * conj(e(n)) / g;
      case 'wlklms'
        c_new = step * conj(e(n)) / (2 * g);
    end
    [dist, j] = min(sqrt(sum(real(C - x).^2 + imag(C - x).^2, 1)));
    if isempty(coef) || dist > q
      C = [C, x];
      coef = [coef, c_new];
    else
      coef(j) = coef(j) + c_new;
    end
  end
  r = struct('y', y, 'e', e, 'centres', C, 'coef', coef);
end

function y = output(kind, o, C, coef, x, w)
% The kind's output at x: sum a_i k(c_i, x) for the real kernel (on the
% real and imaginary parts for 'cxklms'); for the complex Gaussian kernel
% kappa(c, x) = exp(-sum (c - conj(x)).^2 / w^2) (or its conjugate)
% sum conj(alpha_i) kappa_i ('cklms'), sum conj(alpha_i) (kappa_i +
% conj(kappa_i)) ('wlklms' forms 1, 2) or sum conj(2 alpha_i) kappa_i (form 3).
  if isempty(coef)
    y = 0;
    return;
  end
  switch kind
    case {'klms', 'cxklms'}
      y = coef * exp(-sum(real(C - x).^2 + imag(C - x).^2, 1).' / w^2);
    otherwise
      kappa = exp(-sum((C - conj(x)).^2, 1).' / w^2);
      if strcmp(o.kernel, 'conj')
        kappa = conj(kappa);
      end
      if strcmp(kind, 'cklms')
        y = conj(coef) * kappa;
      elseif o.form == 3
        y = conj(2 * coef) * kappa;
      else
        y = conj(coef) * (kappa + conj(kappa));
      end
  end
end
