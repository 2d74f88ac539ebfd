% MACKEY_GLASS  One-step prediction of the Mackey-Glass chaotic time series
% with real kernel LMS (realk_probe), against a linear LMS predictor.
%
% The time-series prediction experiment of the original kernel LMS paper
% (IEEE Trans. Signal Processing, 2008):
%
%   series       dx/dt = 0.2 x(t - 30) / (1 + x(t - 30)^10) - 0.1 x(t),
%                delay 30, integrated with step 0.1 and sampled every 6
%                time units, observed with additive white Gaussian noise of
%                standard deviation 0.04
%   predictor    input u(n) = (x(n-7), ..., x(n-1)) (embedding 7),
%                target x(n); 500 training samples, 100 test samples that
%                follow them
%   KLMS         f(u) = sum a_i k(c_i, u), k(c, u) = exp(-|c - u|^2 / w^2)
%                with w = 1; every training input becomes a centre with
%                coefficient mu e(n), mu = 0.5 (no sparsification: the
%                dictionary grows to 500 centres)
%   LMS          y = h' u, h <- h + mu e u, mu = 0.04
%
% Each filter's test MSE (the mean squared error on the 100 test samples,
% the filter frozen) is recorded after every training step; the curves
% are averaged over 10 noise realizations of the same series. The table
% gives the final test MSE in dB and linear: lower is better; the noise
% alone contributes 0.04^2 = 0.0016 (-28 dB).
%
% KLMS is kafmex_filter('klms'), trained one sample at a time with
% kafmex_train and evaluated on the test set with kafmex_predict (both
% realk_probe). Its norm, tracked by kafmex_train with realk_norm_step (the
% cross vector is the old filter's value at the new centre), is compared
% at the end with realk_norm over all centres; their relative difference
% must stay within NORM_BOUND.
%
% Environment: the learning-curve PNG goes to KAFMEX_OUTPUT_DIR, or else
% to the current folder if it is writable, or else to the temporary folder.

tau = 30;  dt = 0.1;  sample_every = 60;      % 6 time units
embed = 7;
n_train = 500;  n_test = 100;
noise_std = 0.04;
w = 1;  mu_klms = 0.5;  mu_lms = 0.04;
n_runs = 10;
NORM_BOUND = 1e-12;

if exist('rng', 'file') || exist('rng', 'builtin')
  rng(2008);
else
  randn('state', 2008); %#ok<RAND>
end

% The series: Euler steps of the delay equation from a constant history,
% a transient of 1000 samples dropped.
n_keep = n_train + n_test + embed;
n_drop = 1000;
n_steps = (n_keep + n_drop) * sample_every;
lag = round(tau / dt);
xs = 1.2 * ones(1, n_steps + lag);
for k = lag + 1:n_steps + lag - 1
  delayed = xs(k - lag);
  xs(k + 1) = xs(k) + dt * (0.2 * delayed / (1 + delayed^10) - 0.1 * xs(k));
end
clean = xs(lag + n_drop * sample_every + (1:sample_every:n_keep * sample_every));

curve_klms = zeros(1, n_train);
curve_lms = zeros(1, n_train);
norm_rel = 0;
for run = 1:n_runs
  x = clean + noise_std * randn(size(clean));
  % Column n: x(n + embed - 1), ..., x(n), the most recent sample first.
  U = x((embed:-1:1).' + (0:n_train + n_test - 1));
  d = x(embed + 1:embed + n_train + n_test);
  U_test = U(:, n_train + 1:end);
  d_test = d(n_train + 1:end);

  klms = kafmex_filter('klms', 'width', w, 'step', mu_klms);
  h = zeros(embed, 1);
  for n = 1:n_train
    % One training step of each filter, then both frozen on the test set.
    [~, ~, klms] = kafmex_train(klms, U(:, n), d(n));
    e_lms = d(n) - h' * U(:, n);
    h = h + mu_lms * e_lms * U(:, n);
    curve_klms(n) = curve_klms(n) + mean((d_test - kafmex_predict(klms, U_test)).^2) / n_runs;
    curve_lms(n) = curve_lms(n) + mean((d_test - h' * U_test).^2) / n_runs;
  end
  scratch = realk_norm(klms.coef_re, klms.centres, klms.n_centres, w);
  norm_rel = max(norm_rel, abs(klms.norm - scratch) / scratch);
  if run == 1
    first = [klms.norm, scratch];
  end
end

fprintf('\nMackey-Glass (delay %d) one-step prediction, embedding %d, %d training and %d test samples,\n', ...
        tau, embed, n_train, n_test);
fprintf('noise std %g, %d runs; test MSE after the last training step\n\n', noise_std, n_runs);
fprintf('  %-6s %-34s %12s %12s\n', 'filter', 'setting', 'test MSE', 'dB');
fprintf('  %-6s %-34s %12.5f %12.2f\n', 'LMS', sprintf('mu = %g', mu_lms), curve_lms(end), 10 * log10(curve_lms(end)));
fprintf('  %-6s %-34s %12.5f %12.2f\n', 'KLMS', sprintf('mu = %g, width %g, %d centres', mu_klms, w, n_train), ...
        curve_klms(end), 10 * log10(curve_klms(end)));
fprintf('\nKLMS norm, first run: tracked by kafmex_train %.12g, realk_norm %.12g\n', first(1), first(2));
fprintf('largest relative difference over all runs %.2e (bound %g)\n', norm_rel, NORM_BOUND);

out_dir = getenv('KAFMEX_OUTPUT_DIR');
if isempty(out_dir)
  out_dir = pwd;
  probe = [tempname(out_dir) '.png'];
  fid = fopen(probe, 'w');
  if fid < 0
    out_dir = tempdir;
  else
    fclose(fid);
    delete(probe);
  end
end
in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if in_octave && isempty(getenv('DISPLAY'))
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
end
fig = figure('visible', 'off', 'position', [0, 0, 800, 450], 'paperpositionmode', 'auto');
semilogy(1:n_train, curve_lms, 'k-', 1:n_train, curve_klms, 'b-', 'LineWidth', 1.5);
grid on;
xlabel('training step');
ylabel('test MSE');
title(sprintf('Mackey-Glass one-step prediction, %d runs', n_runs));
legend({'LMS', 'KLMS'}, 'Location', 'northeast');
png = fullfile(out_dir, 'mackey_glass.png');
if in_octave
  % gnuplot's cairo terminal writes the PNG itself; print's notice that
  % Ghostscript (used for other formats) is missing does not apply.
  gs_warning = warning('off', 'print:nogs');
  print(fig, png, '-dpngcairo', '-r100');
  warning(gs_warning);
else
  print(fig, png, '-dpng', '-r100');
end
close(fig);
fprintf('Learning curves: %s\n', png);

if ~(norm_rel <= NORM_BOUND)
  error('kafmex:example:normTracking', ...
        'The tracked KLMS norm differs from realk_norm by %.2e (bound %g).', norm_rel, NORM_BOUND);
end
if ~(curve_klms(end) < curve_lms(end))
  error('kafmex:example:kernelGain', 'KLMS does not predict better than LMS.');
end
