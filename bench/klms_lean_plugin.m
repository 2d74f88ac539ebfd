function [err, y] = klms_lean_plugin(x, T, E, eta, w)
% KLMS_LEAN_PLUGIN  The lean kernel LMS loop of the benchmarks: T steps of
%   realk_probe over a dictionary that grows by one centre a step, for a
%   signal x known in advance (embedding E, step size eta, width w).
  % Column n of D holds x(n) ... x(n + E - 1), the E samples before the
  % target x(n + E); the first n - 1 columns are the centres at step n.
  D = x((1:E).' + (0:T - 1));
  a = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    y(n) = realk_probe(a, D, D(:, n), n - 1, w);
    a(n) = eta * (x(n + E) - y(n));
  end
  err = x(E + 1:E + T) - y;
end
