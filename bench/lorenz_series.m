function x = lorenz_series(n, h)
% LORENZ_SERIES  The x component of the Lorenz system, sampled every step.
%   X = LORENZ_SERIES(N) is a 1-by-N series: the x coordinate of
%     dx/dt = sigma (y - x),  dy/dt = x (rho - z) - y,  dz/dt = x y - beta z
%   with sigma = 10, rho = 28, beta = 8/3, integrated by the classical
%   fourth-order Runge-Kutta method with step H (default 0.01) from
%   (1, 1, 1), one sample per step, the first 5000 steps (a transient)
%   dropped. Not rescaled: the series keeps its own range, about -20 to 20
%   (standard deviation about 7.9).
  if nargin < 2
    h = 0.01;
  end
  sigma = 10;  rho = 28;  beta = 8 / 3;
  f = @(s) [sigma * (s(2) - s(1)); s(1) * (rho - s(3)) - s(2); s(1) * s(2) - beta * s(3)];
  drop = 5000;
  s = [1; 1; 1];
  x = zeros(1, n);
  for k = 1:drop + n
    k1 = f(s);
    k2 = f(s + h / 2 * k1);
    k3 = f(s + h / 2 * k2);
    k4 = f(s + h * k3);
    s = s + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
    if k > drop
      x(k - drop) = s(1);
    end
  end
end
