function r = reference_krls(X, d, w, nu)
% REFERENCE_KRLS  Kernel RLS with approximate linear dependence, written from its recursion.
%   R = REFERENCE_KRLS(X, D, W, NU) trains on the columns x_n of X with
%   targets D(n), in order. Complex X (the complexified filter) is taken as
%   the real columns [real(x_n); imag(x_n)]; complex targets give complex
%   coefficients. With k(c, x) = exp(-||c - x||^2 / W^2):
%     sample 1: centre x_1, Kinv = 1 / k(x_1, x_1), alpha = d_1 / k(x_1, x_1),
%       P = 1, y_1 = 0;
%     later: k the kernel values of x_n against the centres, a = Kinv * k,
%       delta = k(x_n, x_n) - k.' * a, y_n = k.' * alpha, e_n = d_n - y_n;
%       if delta > NU, x_n becomes a centre:
%         Kinv <- [delta * Kinv + a * a.', -a; -a.', 1] / delta,
%         P <- [P, 0; 0, 1], alpha <- [alpha - a * e_n / delta; e_n / delta];
%       otherwise q = P * a / (1 + a.' * P * a), P <- P - q * (a.' * P),
%         alpha <- alpha + Kinv * q * e_n.
%   R.y, R.e are the a priori outputs and errors (shaped as D); R.centres
%   the final dictionary (one centre per column), R.alpha its coefficients
%   (a column), R.Kinv and R.P the final matrices.
  if ~isreal(X)
    X = [real(X); imag(X)];
  end
  y = zeros(size(d));
  e = zeros(size(d));
  x = X(:, 1);
  C = x;
  kxx = reference_gauss(x, x, w);
  Kinv = 1 / kxx;
  alpha = d(1) / kxx;
  P = 1;
  e(1) = d(1);
  for n = 2:size(X, 2)
    x = X(:, n);
    k = reference_gauss(C, x, w);
    a = Kinv * k;
    delta = reference_gauss(x, x, w) - k.' * a;
    y(n) = k.' * alpha;
    e(n) = d(n) - y(n);
    if delta > nu
      m = size(C, 2);
      C = [C, x];
      Kinv = [delta * Kinv + a * a.', -a; -a.', 1] / delta;
      P = [P, zeros(m, 1); zeros(1, m), 1];
      alpha = [alpha - a * e(n) / delta; e(n) / delta];
    else
      q = P * a / (1 + a.' * P * a);
      P = P - q * (a.' * P);
      alpha = alpha + Kinv * q * e(n);
    end
  end
  r = struct('y', y, 'e', e, 'centres', C, 'alpha', alpha, 'Kinv', Kinv, 'P', P);
end
