function r = reference_rls(X, d, lambda, c)
% REFERENCE_RLS  Linear RLS with a forgetting factor, written from its recursion.
%   R = REFERENCE_RLS(X, D, LAMBDA, C) trains on the columns x of X (real
%   or complex) with targets D, in order: w = 0, P = I / C; for each x:
%   y = x.' w, e = d - y, g = P conj(x) / (LAMBDA + x.' P conj(x)),
%   w <- w + g e, P <- (P - g x.' P) / LAMBDA. R.y (a row), R.w, R.P.
  M = size(X, 1);
  n = size(X, 2);
  w = zeros(M, 1);
  P = eye(M) / c;
  y = zeros(1, n);
  if ~(isreal(X) && isreal(d))
    y = complex(y, y);
  end
  for t = 1:n
    x = X(:, t);
    y(t) = x.' * w;
    e = d(t) - y(t);
    g = P * conj(x) / (lambda + x.' * P * conj(x));
    w = w + g * e;
    P = (P - g * (x.' * P)) / lambda;
  end
  r = struct('y', y, 'w', w, 'P', P);
end
