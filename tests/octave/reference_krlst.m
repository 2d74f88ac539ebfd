function r = reference_krlst(X, d, w, M, lambda, sn2, jit)
% REFERENCE_KRLST  KRLS-T with a forgetting factor and a budget, written from its recursion.
%   R = REFERENCE_KRLST(X, D, W, M, LAMBDA, SN2, JIT) trains on the real
%   columns x_n of X with real targets D(n), in order, with the kernel
%   k(c, x) = exp(-||c - x||^2 / W^2), budget M, forgetting LAMBDA, noise
%   SN2 and jitter JIT. First sample: kxx = k(x, x) + JIT, Q = 1 / kxx,
%   mu = d kxx / (kxx + SN2), Sigma = kxx - kxx^2 / (kxx + SN2), nums =
%   d^2 / (kxx + SN2), dens = 1. Later samples:
%     1. Sigma <- LAMBDA Sigma + (1 - LAMBDA)(K + JIT I), mu <- sqrt(LAMBDA) mu;
%     2. kt, ktt = k(x, x) + JIT, q = Q kt, yhat = q' mu, gamma2 =
%        max(ktt - kt' q, 0), h = Sigma q, sf2 = max(gamma2 + q' h, 0),
%        sy2 = SN2 + sf2;
%     3. Q <- [Q 0; 0 0] + p p' / gamma2 with p = [q; -1], mu <- [mu; yhat]
%        + ((d - yhat) / sy2) p2 with p2 = [h; sf2], Sigma <- [Sigma h; h'
%        sf2] - p2 p2' / sy2, x joins;
%     4. nums <- nums + LAMBDA (d - yhat)^2 / sy2, dens <- dens + LAMBDA;
%     5. when more than M centres or gamma2 < JIT: the newest leaves if
%        gamma2 < JIT, else the first r of smallest |(Q mu)_r / Q_rr|; if r
%        is the newest Q is as before step 3, otherwise Q <- Q(-r,-r) -
%        Q(-r,r) Q(r,-r) / Q(r,r); mu, Sigma, K and the centres lose r.
%   The a priori output and variance of each sample are those of the
%   state before step 1: y = q' mu, v = s02 (SN2 + sf2), s02 = nums /
%   dens, sf2 = max(k(x, x) + JIT + kt' (Q Sigma Q - Q) kt, 0) (NaN before
%   the first sample). R.y, R.v (rows), R.centres, R.Q, R.mu, R.Sigma, R.K,
%   R.nums, R.dens the final state.
  n = size(X, 2);
  y = zeros(1, n);
  v = NaN(1, n);
  kern = @(C, x) exp(-sum((C - x) .^ 2, 1).' / w^2);
  x = X(:, 1);
  kxx = kern(x, x) + jit;
  Q = 1 / kxx;
  mu = d(1) * kxx / (kxx + sn2);
  Sigma = kxx - kxx^2 / (kxx + sn2);
  nums = d(1)^2 / (kxx + sn2);
  dens = 1;
  C = x;
  K = kern(x, x);
  for t = 2:n
    x = X(:, t);
    kt = kern(C, x);
    ktt = kern(x, x) + jit;
    q = Q * kt;
    y(t) = q' * mu;
    v(t) = nums / dens * (sn2 + max(ktt + kt' * (Q * Sigma * Q - Q) * kt, 0));
    m = size(C, 2);
    Sigma = lambda * Sigma + (1 - lambda) * (K + jit * eye(m));
    mu = sqrt(lambda) * mu;
    yhat = q' * mu;
    gamma2 = max(ktt - kt' * q, 0);
    h = Sigma * q;
    sf2 = max(gamma2 + q' * h, 0);
    sy2 = sn2 + sf2;
    Q_before = Q;
    if gamma2 > 0
      p = [q; -1];
      Q = [Q, zeros(m, 1); zeros(1, m), 0] + p * p' / gamma2;
    end
    p2 = [h; sf2];
    mu = [mu; yhat] + ((d(t) - yhat) / sy2) * p2;
    Sigma = [Sigma, h; h', sf2] - p2 * p2' / sy2;
    C = [C, x];
    K = [K, kt; kt', kern(x, x)];
    nums = nums + lambda * (d(t) - yhat)^2 / sy2;
    dens = dens + lambda;
    if m + 1 > M || gamma2 < jit || gamma2 == 0
      if gamma2 < jit || gamma2 == 0
        r = m + 1;
      else
        [~, r] = min(abs((Q * mu) ./ diag(Q)));
      end
      keep = [1:r - 1, r + 1:m + 1];
      if r == m + 1
        Q = Q_before;
      else
        Q = Q(keep, keep) - Q(keep, r) * Q(r, keep) / Q(r, r);
      end
      mu = mu(keep);
      Sigma = Sigma(keep, keep);
      K = K(keep, keep);
      C = C(:, keep);
    end
  end
  r = struct('y', y, 'v', v, 'centres', C, 'Q', Q, 'mu', mu, 'Sigma', Sigma, 'K', K, ...
             'nums', nums, 'dens', dens);
end
