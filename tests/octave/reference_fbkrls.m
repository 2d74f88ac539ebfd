function r = reference_fbkrls(X, d, w, M, c)
% REFERENCE_FBKRLS  Fixed-budget kernel RLS, written from its recursion.
%   R = REFERENCE_FBKRLS(X, D, W, M, C) trains on the real columns x_n of X
%   with real targets D(n), in order, with k(c, x) = exp(-||c - x||^2 /
%   W^2), budget M and regularization C. Each sample: y = k' alpha (0 with
%   no centres); x and d join with b the kernel values against the old
%   centres and dd = k(x, x) + C: Kinv = 1 / dd when empty, otherwise g =
%   1 / (dd - b' Kinv b), f = -(Kinv b) g, Kinv <- [Kinv - (Kinv b) f', f;
%   f', g]; alpha = Kinv t; with more than M centres, r the first of
%   smallest |alpha_r| / Kinv_rr: Kinv <- G - f f' / e (e = Kinv_rr, f
%   column r without e, G Kinv without row and column r), centre r and its
%   target leave, alpha = Kinv t. R.y (a row), R.centres, R.targets,
%   R.Kinv, R.alpha the final state.
  n = size(X, 2);
  y = zeros(1, n);
  kern = @(C, x) exp(-sum((C - x) .^ 2, 1).' / w^2);
  C = zeros(size(X, 1), 0);
  t = zeros(0, 1);
  Kinv = zeros(0, 0);
  alpha = zeros(0, 1);
  for s = 1:n
    x = X(:, s);
    dd = kern(x, x) + c;
    if isempty(t)
      Kinv = 1 / dd;
    else
      b = kern(C, x);
      y(s) = b' * alpha;
      u = Kinv * b;
      g = 1 / (dd - b' * u);
      f = -u * g;
      Kinv = [Kinv - u * f', f; f', g];
    end
    C = [C, x];
    t = [t; d(s)];
    alpha = Kinv * t;
    if numel(t) > M
      [~, r] = min(abs(alpha) ./ diag(Kinv));
      keep = [1:r - 1, r + 1:numel(t)];
      e = Kinv(r, r);
      f = Kinv(keep, r);
      Kinv = Kinv(keep, keep) - f * f' / e;
      C = C(:, keep);
      t = t(keep);
      alpha = Kinv * t;
    end
  end
  r = struct('y', y, 'centres', C, 'targets', t, 'Kinv', Kinv, 'alpha', alpha);
end
