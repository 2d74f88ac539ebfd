% LEADERBOARD  One-step prediction of the Lorenz and Mackey-Glass series by
% KRLS-T, fixed-budget kernel RLS, ALD kernel RLS, sliding-window kernel
% RLS and linear RLS: error and time per sample.
%
% The series are made here (the benchmarks' own series, bench/):
%   Lorenz        the x coordinate of dx/dt = 10 (y - x), dy/dt = x (28 - z)
%                 - y, dz/dt = x y - 8/3 z, classical Runge-Kutta with step
%                 0.01 from (1, 1, 1), the first 5000 steps dropped; 10000
%                 samples, embedding 6 (the input is the 6 samples before
%                 the target)
%   Mackey-Glass  dx/dt = 0.2 x(t - 30) / (1 + x(t - 30)^10) - 0.1 x(t),
%                 Runge-Kutta with step 0.1 from x = 1.2, sampled every 6
%                 time units after 1000; 5000 samples, embedding 11
% Neither is rescaled (Lorenz about -20 to 20, Mackey-Glass 0.2 to 1.4).
% The kernel is k(c, x) = exp(-||c - x||^2 / w^2); a Gaussian of standard
% deviation s, exp(-d^2 / (2 s^2)), is w = s sqrt(2): s = 32 (Lorenz) and
% s = 0.6 (Mackey-Glass). Settings:
%   Lorenz        KRLS-T    budget 100, forgetting 1, noise 1e-6
%                 FB-KRLS   budget 100, regularization 1e-6
%                 ALD-KRLS  ald 1e-4
%                 RLS       forgetting 0.99, regularization 1e-6
%   Mackey-Glass  KRLS-T    budget 200, forgetting 1, noise 1e-5
%                 FB-KRLS   budget 200, regularization 1e-6
%                 ALD-KRLS  ald 5e-3
%                 SW-KRLS   window 200, regularization 1e-4
%                 RLS       forgetting 0.99, regularization 1e-6
% (KRLS-T's jitter is its default, 1e-6.) The error is the MSE, in dB,
% over every sample after the 1000th, each predicted before the filter
% trains on it (kafmex_train's a priori outputs). The figures are for
% these series; a series made otherwise (another step, transient or
% scale) gives other digits.
%
% Time per sample: kafmex_train on the whole series in one call, the best
% of three, wall and CPU seconds of this process, at KAFMEX_THREADS=1 and
% at the default thread count (the outputs of both are checked to be the
% same bits); then the nine filters as one bank of filters, kafmex_train
% with a cell array of them, in one call (checked to give the bits of the
% single calls). The run stops with an error when a kernel filter is not
% below linear RLS on Mackey-Glass. On this Lorenz series, sampled every
% 0.01 time units, linear RLS predicts far better than every kernel
% filter: its samples are close to a polynomial in the six before.
%
% Environment: KAFMEX_EXAMPLE_QUICK=1 runs 3000 Lorenz and 2000
% Mackey-Glass samples, one timing each (for CI).

quick = strcmp(getenv('KAFMEX_EXAMPLE_QUICK'), '1');
n_lorenz = 10000;
n_mg = 5000;
rounds = 3;
if quick
  n_lorenz = 3000;
  n_mg = 2000;
  rounds = 1;
end
skip = 1000;

% Lorenz: the x coordinate, one sample per Runge-Kutta step.
h = 0.01;
lorenz = @(s) [10 * (s(2) - s(1)); s(1) * (28 - s(3)) - s(2); s(1) * s(2) - 8 / 3 * s(3)];
s = [1; 1; 1];
x_lorenz = zeros(1, n_lorenz + 6);
for k = 1:5000 + numel(x_lorenz)
  k1 = lorenz(s);
  k2 = lorenz(s + h / 2 * k1);
  k3 = lorenz(s + h / 2 * k2);
  k4 = lorenz(s + h * k3);
  s = s + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
  if k > 5000
    x_lorenz(k - 5000) = s(1);
  end
end

% Mackey-Glass with delay 30: the delayed value at a half step is the
% mean of its two grid neighbours.
h = 0.1;
lag = 300;
every = 60;
drop = 10000;
steps = drop + (n_mg + 11) * every;
g = @(x, xd) 0.2 * xd / (1 + xd^10) - 0.1 * x;
z = 1.2 * ones(1, lag + 1 + steps);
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
x_mg = z(lag + 1 + drop + (every:every:(n_mg + 11) * every));

w_lorenz = 32 * sqrt(2);
w_mg = 0.6 * sqrt(2);
% series, embedding, filter, kafmex_filter's arguments
runs = {
  'Lorenz', 6, 'KRLS-T',   {'krlst', 'width', w_lorenz, 'budget', 100, 'forgetting', 1, 'noise', 1e-6}
  'Lorenz', 6, 'FB-KRLS',  {'fbkrls', 'width', w_lorenz, 'budget', 100, 'regularization', 1e-6}
  'Lorenz', 6, 'ALD-KRLS', {'krls', 'width', w_lorenz, 'ald', 1e-4}
  'Lorenz', 6, 'RLS',      {'rls', 'forgetting', 0.99, 'regularization', 1e-6}
  'Mackey-Glass', 11, 'KRLS-T',   {'krlst', 'width', w_mg, 'budget', 200, 'forgetting', 1, 'noise', 1e-5}
  'Mackey-Glass', 11, 'FB-KRLS',  {'fbkrls', 'width', w_mg, 'budget', 200, 'regularization', 1e-6}
  'Mackey-Glass', 11, 'ALD-KRLS', {'krls', 'width', w_mg, 'ald', 5e-3}
  'Mackey-Glass', 11, 'SW-KRLS',  {'swkrls', 'width', w_mg, 'window', 200, 'regularization', 1e-4}
  'Mackey-Glass', 11, 'RLS',      {'rls', 'forgetting', 0.99, 'regularization', 1e-6}
};

old_threads = getenv('KAFMEX_THREADS');
results = zeros(size(runs, 1), 5);
n_rows = size(runs, 1);
bank = cell(1, n_rows);       % every filter, its inputs, targets and outputs
bank_X = cell(1, n_rows);
bank_d = cell(1, n_rows);
bank_y = cell(1, n_rows);
bank_n = zeros(1, n_rows);
fprintf('%-13s %-9s %9s %11s %11s %11s %11s\n', 'series', 'filter', 'MSE dB', 'us 1 thr', ...
        'cpu 1 thr', 'us dflt', 'cpu dflt');
for r = 1:size(runs, 1)
  [name, E, label, args] = runs{r, :};
  if strcmp(name, 'Lorenz')
    series = x_lorenz;
    n = n_lorenz;
  else
    series = x_mg;
    n = n_mg;
  end
  U = series((E:-1:1).' + (0:n - 1));
  d = series(E + 1:E + n);
  f0 = kafmex_filter(args{:});
  y = {};
  times = zeros(2, 2);
  for t = 1:2
    if t == 1
      setenv('KAFMEX_THREADS', '1');
    else
      unsetenv('KAFMEX_THREADS');
    end
    best = [Inf, Inf];
    for round = 1:rounds
      c0 = cputime;
      t0 = tic;
      [y{t}, e] = kafmex_train(f0, U, d);
      best = min(best, [toc(t0), cputime - c0]);
    end
    times(t, :) = best * 1e6 / n;
  end
  if isempty(old_threads)
    unsetenv('KAFMEX_THREADS');
  else
    setenv('KAFMEX_THREADS', old_threads);
  end
  if ~isequal(y{1}, y{2})
    error('kafmex:leaderboard:threads', '%s on %s: other bits at another thread count.', label, name);
  end
  bank{r} = f0;
  bank_X{r} = U;
  bank_d{r} = d;
  bank_y{r} = y{1};
  bank_n(r) = n;
  mse_db = 10 * log10(mean(e(skip + 1:end) .^ 2));
  results(r, :) = [mse_db, times(1, :), times(2, :)];
  fprintf('%-13s %-9s %9.1f %11.1f %11.1f %11.1f %11.1f\n', name, label, mse_db, times(1, 1), ...
          times(1, 2), times(2, 1), times(2, 2));
end

% The whole board as one bank of filters (kafmex_train on a cell array,
% each filter with the bits it has when trained alone), against the single
% calls one after another (the sums of the table's times).
one_by_one = [bank_n * results(:, 2:3), bank_n * results(:, 4:5)] / 1e6;
bank_times = zeros(2, 2);
for t = 1:2
  if t == 1
    setenv('KAFMEX_THREADS', '1');
  else
    unsetenv('KAFMEX_THREADS');
  end
  best = [Inf, Inf];
  for round = 1:rounds
    c0 = cputime;
    t0 = tic;
    y_bank = kafmex_train(bank, bank_X, bank_d);
    best = min(best, [toc(t0), cputime - c0]);
  end
  bank_times(t, :) = best;
  if ~isequal(y_bank, bank_y)
    error('kafmex:leaderboard:bank', 'The bank of filters gives other bits than the single calls.');
  end
end
if isempty(old_threads)
  unsetenv('KAFMEX_THREADS');
else
  setenv('KAFMEX_THREADS', old_threads);
end
fprintf(['The %d filters as one bank: %.3f s wall, %.3f s CPU at 1 thread, %.3f s wall, ' ...
         '%.3f s CPU at the default count\n(one after another: %.3f s, %.3f s at 1 thread, ' ...
         '%.3f s, %.3f s at the default count; the same bits)\n'], n_rows, bank_times(1, :), ...
        bank_times(2, :), one_by_one);

mg_rows = strcmp(runs(:, 1), 'Mackey-Glass');
linear = results(mg_rows & strcmp(runs(:, 3), 'RLS'), 1);
kernel = results(mg_rows & ~strcmp(runs(:, 3), 'RLS'), 1);
if ~all(kernel < linear)
  error('kafmex:leaderboard:linear', 'On Mackey-Glass, a kernel filter is not below linear RLS.');
end
