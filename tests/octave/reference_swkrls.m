function r = reference_swkrls(X, d, w, L, c)
% REFERENCE_SWKRLS  Sliding-window kernel RLS, written from its recursion.
%   R = REFERENCE_SWKRLS(X, D, W, L, C) trains on the columns x_n of X with
%   targets D(n), in order. Complex X (the complexified filter) is taken as
%   the real columns [real(x_n); imag(x_n)]; complex targets give complex
%   coefficients. With k(c, x) = exp(-||c - x||^2 / W^2), the centres are
%   the last L inputs and the window's targets the last L targets:
%     y_n = b.' * alpha, b the kernel values of x_n against the window
%     before x_n joins (0 for the first sample, whose window is empty);
%     x_n and d_n join: g = 1 / (k(x_n, x_n) + C - b.' * Kinv * b),
%       Kinv <- [Kinv + g * (Kinv * b) * (Kinv * b).', -g * Kinv * b;
%                -g * (Kinv * b).', g]
%     (for the first sample Kinv = 1 / (k(x_1, x_1) + C)); when the window
%     holds L + 1, the oldest leaves: with Kinv = [e, f.'; f, G],
%     Kinv <- G - f * f.' / e; then alpha = Kinv * (the window's targets).
%   R.y, R.e are the a priori outputs and errors (shaped as D); R.centres
%   the final window (oldest first), R.targets its targets, R.alpha its
%   coefficients and R.Kinv the final matrix.
  if ~isreal(X)
    X = [real(X); imag(X)];
  end
  y = zeros(size(d));
  x = X(:, 1);
  C = x;
  t = d(1);
  Kinv = 1 / (reference_gauss(x, x, w) + c);
  alpha = Kinv * t;
  for n = 2:size(X, 2)
    x = X(:, n);
    b = reference_gauss(C, x, w);
    y(n) = b.' * alpha;
    g = 1 / (reference_gauss(x, x, w) + c - b.' * Kinv * b);
    kb = Kinv * b;
    Kinv = [Kinv + g * (kb * kb.'), -g * kb;
            -g * kb.', g];
    C = [C, x];
    t = [t; d(n)];
    if size(C, 2) > L
      e0 = Kinv(1, 1);
      f = Kinv(2:end, 1);
      Kinv = Kinv(2:end, 2:end) - f * f.' / e0;
      C = C(:, 2:end);
      t = t(2:end);
    end
    alpha = Kinv * t;
  end
  r = struct('y', y, 'e', d - y, 'centres', C, 'targets', t, 'alpha', alpha, 'Kinv', Kinv);
end
