function r = reference_knlms(X, d, w, eta, mu0, epsilon)
% REFERENCE_KNLMS  Kernel NLMS with the coherence criterion, written from its recursion.
%   R = REFERENCE_KNLMS(X, D, W, ETA, MU0, EPSILON) trains on the columns
%   x_n of X with targets D(n), in order. Complex X (the complexified
%   filter) is taken as the real columns [real(x_n); imag(x_n)]; complex
%   targets give complex coefficients. With k(c, x) = exp(-||c - x||^2/W^2):
%     y_n = sum_i alpha_i k(c_i, x_n) over the centres before x_n (0 for
%     the first sample), e_n = d_n - y_n;
%     x_1 becomes the first centre, a later x_n a new one when
%     max_i |k(c_i, x_n)| <= MU0, each with coefficient 0;
%     then, k the kernel values of x_n against every centre (the new one
%     included): alpha <- alpha + ETA / (EPSILON + k.' * k) * e_n * k.
%   R.y and R.e are the a priori outputs and errors (shaped as D),
%   R.centres the final dictionary (one centre per column), R.alpha its
%   coefficients (a column).
  if ~isreal(X)
    X = [real(X); imag(X)];
  end
  y = zeros(size(d));
  e = zeros(size(d));
  C = X(:, 1);
  alpha = 0;
  for n = 1:size(X, 2)
    x = X(:, n);
    if n > 1
      k = reference_gauss(C, x, w);
      y(n) = k.' * alpha;
      if max(abs(k)) <= mu0
        C = [C, x];
        alpha = [alpha; 0];
      end
    end
    e(n) = d(n) - y(n);
    k = reference_gauss(C, x, w);
    alpha = alpha + eta / (epsilon + k.' * k) * e(n) * k;
  end
  r = struct('y', y, 'e', e, 'centres', C, 'alpha', alpha);
end
