% CHANNEL_EQUALIZATION  Nonlinear channel equalization of complex signals
% with complex, widely linear and complexified kernel LMS filters.
%
% The setup of the nonlinear channel equalization experiments of the
% complex kernel adaptive filtering literature (complex kernel LMS and its
% augmented, widely linear form, IEEE Trans. Signal Processing 2011 and
% IEEE Trans. Neural Networks and Learning Systems 2012):
%
%   input        s(n) = 0.70 (sqrt(1 - rho^2) X(n) + i rho Y(n)),
%                X, Y independent standard Gaussian;
%                rho = sqrt(2)/2: circular input, rho = 0.1: non-circular
%   channel      t(n) = (-0.9 + 0.8i) s(n) + (0.6 - 0.7i) s(n-1)
%                q(n) = t(n) + (0.1 + 0.15i) t(n)^2 + (0.06 + 0.05i) t(n)^3
%                r(n) = q(n) + white circular Gaussian noise at 16 dB SNR
%   equalizer    regressor x(n) = (r(n+D), ..., r(n+D-L+1)), L = 5, D = 2,
%                target s(n); 5000 samples per run, 20 runs averaged
%   kernel       width w = 5 in the exp(-d^2 / w^2) form
%
% Filters, each trained on the a priori error e(n) = s(n) - y(n):
%   CLMS      linear complex LMS, y = w' * x, w <- w + mu conj(e) x
%   CKLMS     kafmex_filter('cklms'): complex Gaussian kernel   (cgk_eval)
%   WL-1/2/3  kafmex_filter('wlklms') in its three forms, widely linear
%                                             (cgk_eval_aug1/aug2/aug3)
%   CxKLMS    kafmex_filter('cxklms'): real Gaussian kernel on the stacked
%             real and imaginary parts, complex coefficients (pairk_probe)
% The kernel filters of all runs of each input train as one bank of filters,
% kafmex_train(F, X, D) with F a cell array (five filters by 20 runs) in
% one call, each filter with the bits it has when trained alone.
% The complex-kernel filters use the conjugate kernel, exp(-sum (x -
% conj c)^2 / w^2), holomorphic in the input x as the channel inverse
% nearly is, and divide each new coefficient by kappa(x, x) =
% exp(4 sum Im(x)^2 / w^2), which is not 1 as for the real kernel. With
% alpha = beta, WL-3 (one width division) computes what CKLMS computes.
% Step sizes: CLMS mu = 1/200, the best of 1/25 ... 1/400 in trial runs and
% within 0.1 dB of the least-squares linear equalizer fitted to each whole
% run in hindsight; kernel filters mu = 1/2 (1/4, 3/4 and 1 were worse).
% Novelty test: x(n) becomes a centre when its distance to every centre
% exceeds 0.5 and |e(n)| exceeds 0.2.
%
% Limiters, the same for every filter, as a practical receiver has them:
% the complex Gaussian kernel is unbounded, |kappa(c, x)| =
% exp((|Im c + Im x|^2 - |Re c - Re x|^2) / w^2), and the cubic channel
% term gives the received signal rare large samples, at which the
% complex-kernel filters' outputs would be far off (with non-circular input
% these rare errors dominated their mean MSE in trial runs, +6 to +33 dB,
% while their median stayed below the linear filter's). So the received
% signal's real and imaginary parts are clipped to 3 standard deviations
% of each part (a receiver's full-scale range, set per run as a gain
% control would), which bounds every kernel value, and every filter's
% output is clipped to 3 standard deviations of the source's parts (the
% filters' 'limit'); e(n) is taken after it. The limiters help the linear
% filter too (0.3 and 0.7 dB in trial runs).
%
% The table gives, per filter and rho, the steady-state MSE: the mean of
% |e(n)|^2 over the last 1000 samples of all runs, in dB (the signal power
% 0.49 is -3.1 dB, what a filter that outputs 0 scores), the median of the
% same |e(n)|^2, and the mean dictionary size. The full run stops with an
% error unless every kernel filter's MSE is at least 1 dB below CLMS for
% both rho; the short run (KAFMEX_EXAMPLE_QUICK) only requires them below.
% Each filter tracks its norm as its dictionary grows (kafmex_train, with
% the prefix sums at the new centres as cross vectors); after the first run
% of each rho the tracked norms are checked against the norms from scratch
% (pairk_norm; cgk_norm_step over the whole dictionary from r = 0 with a
% zero cross vector) to a relative difference of at most 1e-10.
%
% Environment: KAFMEX_EXAMPLE_QUICK=1 runs 2 runs of 2000 samples (for CI);
% the learning-curve PNG goes to KAFMEX_OUTPUT_DIR, or else to the current
% folder if it is writable, or else to the temporary folder.

n_samples = 5000;
n_runs = 20;
quick = strcmp(getenv('KAFMEX_EXAMPLE_QUICK'), '1');
if quick
  n_samples = 2000;
  n_runs = 2;
end
L = 5;                      % regressor length
D = 2;                      % equalizer delay
w = 5;                      % kernel width, exp(-d^2 / w^2)
snr_db = 16;
mu_clms = 1/200;
NORM_BOUND = 1e-10;
LIMIT_SIGMAS = 3;           % input and output limiters: 3 standard deviations per part
steady = 1000;              % samples at the end that make the steady state
rhos = [sqrt(2)/2, 0.1];
rho_names = {'circular (rho = 0.707)', 'non-circular (rho = 0.1)'};
filters = {'CLMS', 'CKLMS', 'WL-1', 'WL-2', 'WL-3', 'CxKLMS'};
plugins = {'(linear)', 'cgk_eval', 'cgk_eval_aug1', 'cgk_eval_aug2', 'cgk_eval_aug3', 'pairk_probe'};
kinds = {'', 'cklms', 'wlklms', 'wlklms', 'wlklms', 'cxklms'};
kind_options = {{}, {'kernel', 'conj', 'normalize', true}, ...
                {'form', 1, 'kernel', 'conj', 'normalize', true}, ...
                {'form', 2, 'kernel', 'conj', 'normalize', true}, ...
                {'form', 3, 'kernel', 'conj', 'normalize', true}, {}};
n_filters = numel(filters);

if exist('rng', 'file') || exist('rng', 'builtin')
  rng(20110);
else
  randn('state', 20110); %#ok<RAND>
end

curves = zeros(n_filters, n_samples, numel(rhos));
steady_sq = zeros(n_filters, steady * n_runs, numel(rhos));   % for the median
dict_sizes = zeros(n_filters, numel(rhos));
norm_report = zeros(n_filters, 3, numel(rhos));   % tracked, from scratch, rel. diff
t_start = tic;
for ir = 1:numel(rhos)
  rho = rhos(ir);
  out_limit = LIMIT_SIGMAS * 0.70 * [sqrt(1 - rho^2), rho];
  clip = @(y) complex(min(max(real(y), -out_limit(1)), out_limit(1)), ...
                      min(max(imag(y), -out_limit(2)), out_limit(2)));
  % The runs' data, in the generator's order, and the linear filter.
  Xs = cell(1, n_runs);
  ds = cell(1, n_runs);
  err_clms = zeros(n_runs, n_samples);
  for run = 1:n_runs
    % Signal, channel, noise and the receiver's input limiter.
    n_total = n_samples + L + D;
    s = 0.70 * (sqrt(1 - rho^2) * randn(1, n_total) + 1i * rho * randn(1, n_total));
    t = (-0.9 + 0.8i) * s + (0.6 - 0.7i) * [0, s(1:end-1)];
    q = t + (0.1 + 0.15i) * t.^2 + (0.06 + 0.05i) * t.^3;
    noise_power = mean(abs(q).^2) / 10^(snr_db / 10);
    r = q + sqrt(noise_power / 2) * (randn(1, n_total) + 1i * randn(1, n_total));
    r_max = LIMIT_SIGMAS * sqrt([mean(real(r).^2), mean(imag(r).^2)]);
    r = complex(min(max(real(r), -r_max(1)), r_max(1)), min(max(imag(r), -r_max(2)), r_max(2)));

    % Regressors, one per column: sample n of the run is index k = n + L
    % (the first L samples are the channel's start-up).
    k = (1:n_samples) + L;
    X = r((k + D) - (0:L - 1).');
    d = s(k);
    Xs{run} = X;
    ds{run} = d;

    w_lin = zeros(L, 1);
    for n = 1:n_samples
      e = d(n) - clip(w_lin' * X(:, n));
      w_lin = w_lin + mu_clms * conj(e) * X(:, n);
      err_clms(run, n) = e;
    end
  end

  % The kernel filters of every run as one bank, each with the bits it has
  % alone: row f - 1 holds filter f, column j the filters of run j.
  bank = cell(n_filters - 1, n_runs);
  for f = 2:n_filters
    bank(f - 1, :) = {kafmex_filter(kinds{f}, 'width', w, 'step', 1/2, 'novelty', [0.5, 0.2], ...
                                    'limit', out_limit, kind_options{f}{:})};
  end
  [~, errs, bank] = kafmex_train(bank, repmat(Xs, n_filters - 1, 1), repmat(ds, n_filters - 1, 1));

  for run = 1:n_runs
    err = [err_clms(run, :); vertcat(errs{:, run})];
    for f = 2:n_filters
      filt = bank{f - 1, run};
      dict_sizes(f, ir) = dict_sizes(f, ir) + filt.n_centres / n_runs;
      if run == 1
        % The tracked norm against the norm from scratch.
        m = filt.n_centres;
        if strcmp(kinds{f}, 'cxklms')
          scratch = pairk_norm(filt.coef_re, filt.coef_im, filt.centres, m, w);
        else
          scratch = cgk_norm_step(filt.coef_re(1:m), filt.coef_im(1:m), filt.centres, ...
                                  filt.centres_im, zeros(1, m), zeros(1, m), 1, m, 0, 0, w);
          if strcmp(kinds{f}, 'wlklms')
            scratch = sqrt(2 * scratch^2);      % the alpha and the equal beta expansion
          end
        end
        norm_report(f, :, ir) = [filt.norm, scratch, abs(filt.norm - scratch) / scratch];
      end
    end
    curves(:, :, ir) = curves(:, :, ir) + abs(err).^2 / n_runs;
    steady_sq(:, (run - 1) * steady + (1:steady), ir) = abs(err(:, end - steady + 1:end)).^2;
  end
end
elapsed = toc(t_start);

% Table.
fprintf('\nNonlinear channel equalization, %d samples, %d runs, L = %d, D = %d, kernel width %g, SNR %g dB\n', ...
        n_samples, n_runs, L, D, w, snr_db);
fprintf(['Steady-state error in dB over the last %d samples of every run: MSE (mean of |e|^2)\n' ...
         'and median of |e|^2; mean dictionary size\n\n'], steady);
fprintf('  %-8s %-14s', 'filter', 'plug-in');
fprintf('  %-36s', rho_names{:});
fprintf('\n  %-8s %-14s', '', '');
for ir = 1:numel(rhos)
  fprintf('  %9s %9s %9s      ', 'MSE', 'median', 'centres');
end
fprintf('\n');
steady_db = zeros(n_filters, numel(rhos));
for f = 1:n_filters
  fprintf('  %-8s %-14s', filters{f}, plugins{f});
  for ir = 1:numel(rhos)
    steady_db(f, ir) = 10 * log10(mean(curves(f, end - steady + 1:end, ir)));
    median_db = 10 * log10(median(steady_sq(f, :, ir)));
    centres = sprintf('%9.0f', dict_sizes(f, ir));
    if f == 1
      centres = sprintf('%9s', '-');
    end
    fprintf('  %9.2f %9.2f %s      ', steady_db(f, ir), median_db, centres);
  end
  fprintf('\n');
end

fprintf('\nNorm tracking (first run): tracked by kafmex_train vs from scratch, relative bound %g\n\n', ...
        NORM_BOUND);
worst = 0;
for ir = 1:numel(rhos)
  for f = 2:n_filters
    rep = norm_report(f, :, ir);
    fprintf('  %-26s %-8s tracked %.12g  from scratch %.12g  rel. diff %.2e\n', rho_names{ir}, ...
            filters{f}, rep(1), rep(2), rep(3));
    worst = max(worst, rep(3));
  end
end
fprintf('\n(%.0f s)\n', elapsed);

% Learning curves, smoothed over 200 samples for reading.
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
fig = figure('visible', 'off', 'position', [0, 0, 1100, 450], 'paperpositionmode', 'auto');
span = 200;
styles = {'k-', 'b-', 'r-', 'm--', 'g:', 'c-'};
for ir = 1:numel(rhos)
  subplot(1, numel(rhos), ir);
  hold on;
  for f = 1:n_filters
    smooth = filter(ones(1, span) / span, 1, curves(f, :, ir));
    plot(span:n_samples, 10 * log10(smooth(span:end)), styles{f}, 'LineWidth', 1.5);
  end
  hold off;
  grid on;
  xlabel('sample n');
  ylabel('MSE (dB)');
  title(sprintf('%s, %d runs, %d-sample mean', rho_names{ir}, n_runs, span));
  if ir == 1
    legend(filters, 'Location', 'northeast');
  end
end
png = fullfile(out_dir, 'channel_equalization.png');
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

if ~(worst <= NORM_BOUND)
  error('kafmex:example:normTracking', ...
        'A tracked norm differs from its from-scratch value by %.2e (bound %g).', ...
        worst, NORM_BOUND);
end
margin = 1;                 % dB below the linear baseline, full run
if quick
  margin = 0;               % 2 runs of 2000 samples: below it
end
gain = steady_db(1, :) - steady_db(2:end, :);   % dB below CLMS, per kernel filter and rho
if ~all(gain(:) >= margin)
  [f, ir] = find(gain < margin, 1);
  error('kafmex:example:kernelGain', ...
        '%s is %.2f dB below the linear baseline for %s (required: %g dB).', ...
        filters{f + 1}, gain(f, ir), rho_names{ir}, margin);
end
