function x = mackey_glass_series(n, period)
% MACKEY_GLASS_SERIES  The Mackey-Glass delay equation with delay 30, sampled.
%   X = MACKEY_GLASS_SERIES(N) is a 1-by-N series of
%     dx/dt = 0.2 x(t - 30) / (1 + x(t - 30)^10) - 0.1 x(t)
%   integrated by the classical fourth-order Runge-Kutta method with step
%   0.1 from the constant history x(t) = 1.2, t <= 0 (the delayed value at
%   a half step is the mean of its two neighbouring grid values), sampled
%   every PERIOD time units (default 6), the first 1000 time units (a
%   transient) dropped. Not rescaled: the series keeps its own range,
%   about 0.2 to 1.4 (mean 0.89, standard deviation 0.28).
  if nargin < 2
    period = 6;
  end
  h = 0.1;
  lag = 300;                      % the delay in steps
  every = round(period / h);
  drop = round(1000 / h);
  steps = drop + n * every;
  g = @(x, xd) 0.2 * xd / (1 + xd^10) - 0.1 * x;
  z = 1.2 * ones(1, lag + 1 + steps);       % z(lag + 1) is x(0)
  for k = lag + 1:lag + steps
    xd0 = z(k - lag);
    xd1 = z(k - lag + 1);
    xdh = (xd0 + xd1) / 2;
    x = z(k);
    k1 = g(x, xd0);
    k2 = g(x + h / 2 * k1, xdh);
    k3 = g(x + h / 2 * k2, xdh);
    k4 = g(x + h * k3, xd1);
    z(k + 1) = x + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
  end
  x = z(lag + 1 + drop + (every:every:n * every));
end
