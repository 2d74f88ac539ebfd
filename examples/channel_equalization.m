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
%   CLMS      linear complex LMS, y = w' * x (w' the conjugate transpose),
%             w <- w + mu conj(e) x
%   CKLMS     complex kernel LMS with the complex Gaussian kernel,
%             y = sum conj(alpha_i) kappa(c_i, x)              (cgk_eval)
%   WL-1/2/3  widely linear complex kernel LMS, y = sum conj(alpha_i) kappa
%             + conj(beta_i) (second term)      (cgk_eval_aug1/aug2/aug3)
%   CxKLMS    complexified kernel LMS: real Gaussian kernel on the stacked
%             real and imaginary parts, complex coefficients   (pairk_eval)
% The complex-kernel filters use the conjugate kernel (conj_select = 2),
% kappa(c, x) conjugated = exp(-sum (x - conj c)^2 / w^2), which is
% holomorphic in the input x, as the channel inverse nearly is.
% Step sizes: CLMS mu = 1/200, the best of 1/25, 1/50, 1/100, 1/200 and
% 1/400 in trial runs and within 0.1 dB of the least-squares linear
% equalizer fitted to each whole run in hindsight, so the baseline is
% about the best a linear equalizer of this length does here; kernel
% filters mu = 1/2 (1/4, 3/4 and 1 were worse in trial runs).
% A kernel filter appends x(n) as a new centre when x(n) passes the
% novelty test: its distance to every centre exceeds NOVELTY_DISTANCE and
% |e(n)| exceeds NOVELTY_ERROR; otherwise the filter is left as it is.
% The new coefficient is mu e (CxKLMS) or, for the complex-kernel filters,
% mu conj(e) / kappa(x, x) (alpha and beta alike, halved in the widely
% linear forms), normalized because kappa(x, x) = exp(4 sum Im(x)^2 / w^2)
% is not 1 as for the real Gaussian kernel.
% cgk_eval_aug3 divides by its width once: it is given w^2 so that it
% evaluates the same kernel as the others. Its output depends on alpha +
% beta alone, so with alpha = beta it computes what CKLMS computes.
%
% Limiters, the same for every filter, as a practical receiver has them:
% the complex Gaussian kernel is unbounded, |kappa(c, x)| =
% exp((|Im c + Im x|^2 - |Re c - Re x|^2) / w^2), and the cubic channel
% term gives the received signal rare large samples. Without limiters the
% complex-kernel filters' outputs at those samples are far off, and with
% non-circular input these rare errors dominate their mean MSE (+6 to
% +33 dB in trial runs, while their median stays 1.5 to 3 dB below the
% linear filter's). So (1) the received signal goes through an input
% limiter, the receiver's full-scale range: real and imaginary parts of
% r are clipped to LIMIT_SIGMAS standard deviations of each part (set
% per run from the received power, as a gain control would), which
% bounds every kernel value; and (2) every filter's output goes through an
% output limiter to the source's plausible range, real and imaginary parts
% clipped to LIMIT_SIGMAS standard deviations of the parts of s; the error
% e(n) that trains the filter and enters the table is taken after it.
% The input limiter clips about 2% of the received samples (the cubic
% term makes their tails heavy); 0.5% of the source samples lie outside
% the output range. The limiters help the linear filter too: in trial
% runs CLMS gained 0.3 dB (circular) and 0.7 dB (non-circular) from them.
%
% The table gives, per filter and rho, the steady-state MSE: the mean of
% |e(n)|^2 over the last 1000 samples of all runs, in dB (lower is
% better; the signal power 0.49 is -3.1 dB, so a filter that outputs 0
% scores -3.1 dB), the median of the same |e(n)|^2, and the mean
% dictionary size. The full run stops with an error unless every kernel
% filter's MSE is at least 1 dB below the CLMS baseline for both rho; the
% short CI run (KAFMEX_EXAMPLE_QUICK) only requires them to be below it.
%
% Norm tracking: as the dictionary grows, each kernel filter's RKHS norm
% is updated with the norm-update plug-ins. The cross vector of an update
% is the old filter's prefix sum at the new centre (cgk_probe for
% cgk_norm_step, pairk_probe for pairk_norm_step, realk_probe for
% realk_norm_step on the real part of the CxKLMS coefficients), so the
% tracked norm equals the from-scratch one up to rounding. At the end of
% the first run of each rho the tracked norms are checked against
% pairk_norm, realk_norm, and one cgk_norm_step over the whole dictionary
% from r = 0 with a zero cross vector, to a relative difference of at
% most NORM_BOUND; the script stops with an error otherwise.
%
% Environment: KAFMEX_EXAMPLE_QUICK=1 runs 2 runs of 2000 samples (for CI),
% KAFMEX_OUTPUT_DIR is where the learning-curve PNG goes (default: the
% current folder, which run() makes the examples folder).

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
mu_clms = 1/200;           % tuned: within 0.1 dB of the least-squares linear equalizer
mu_kernel = 1/2;
NOVELTY_DISTANCE = 0.5;
NOVELTY_ERROR = 0.2;
NORM_BOUND = 1e-10;
LIMIT_SIGMAS = 3;           % input and output limiters: 3 standard deviations per part
steady = 1000;              % samples at the end that make the steady state
rhos = [sqrt(2)/2, 0.1];
rho_names = {'circular (rho = 0.707)', 'non-circular (rho = 0.1)'};
filters = {'CLMS', 'CKLMS', 'WL-1', 'WL-2', 'WL-3', 'CxKLMS'};
n_filters = numel(filters);

out_dir = getenv('KAFMEX_OUTPUT_DIR');
if isempty(out_dir)
  out_dir = pwd;
end
if exist('rng', 'file') || exist('rng', 'builtin')
  rng(20110);
else
  randn('state', 20110); %#ok<RAND>
end

curves = zeros(n_filters, n_samples, numel(rhos));
steady_sq = zeros(n_filters, steady * n_runs, numel(rhos));   % for the median
dict_sizes = zeros(n_filters, numel(rhos));
norm_report = zeros(3, 3, numel(rhos));   % rows: cgk, pairk, realk; cols: tracked, scratch, rel. diff
t_start = tic;
for ir = 1:numel(rhos)
  rho = rhos(ir);
  % Output limiter of every filter: real and imaginary parts clipped to
  % LIMIT_SIGMAS standard deviations of the source's parts.
  re_max = LIMIT_SIGMAS * 0.70 * sqrt(1 - rho^2);
  im_max = LIMIT_SIGMAS * 0.70 * rho;
  limit = @(y) complex(min(max(real(y), -re_max), re_max), min(max(imag(y), -im_max), im_max));
  for run = 1:n_runs
    % Signal, channel and noise.
    n_total = n_samples + L + D;
    s = 0.70 * (sqrt(1 - rho^2) * randn(1, n_total) + 1i * rho * randn(1, n_total));
    t = (-0.9 + 0.8i) * s + (0.6 - 0.7i) * [0, s(1:end-1)];
    q = t + (0.1 + 0.15i) * t.^2 + (0.06 + 0.05i) * t.^3;
    noise_power = mean(abs(q).^2) / 10^(snr_db / 10);
    r = q + sqrt(noise_power / 2) * (randn(1, n_total) + 1i * randn(1, n_total));
    % Input limiter (the receiver's full-scale range, set by its gain
    % control): real and imaginary parts of r clipped to LIMIT_SIGMAS
    % standard deviations of each part.
    r_re_max = LIMIT_SIGMAS * sqrt(mean(real(r).^2));
    r_im_max = LIMIT_SIGMAS * sqrt(mean(imag(r).^2));
    r = complex(min(max(real(r), -r_re_max), r_re_max), min(max(imag(r), -r_im_max), r_im_max));

    % Filter states. Dictionaries hold one centre per column; the
    % complexified one stacks real over imaginary parts.
    w_lin = zeros(L, 1);
    Cr = repmat({zeros(L, n_samples)}, 1, 4);   % CKLMS, WL-1, WL-2, WL-3
    Ci = repmat({zeros(L, n_samples)}, 1, 4);
    ar = repmat({zeros(1, n_samples)}, 1, 4);   % alpha (= beta), split
    ai = repmat({zeros(1, n_samples)}, 1, 4);
    used = zeros(1, 5);     % dictionary sizes: CKLMS, WL-1, WL-2, WL-3, CxKLMS
    P = zeros(2 * L, n_samples);
    pa = zeros(1, n_samples);
    pb = zeros(1, n_samples);
    norm_cgk = 0;  norm_pairk = 0;  norm_realk = 0;
    err = zeros(n_filters, n_samples);

    for n = 1:n_samples
      % Regressor (r(n+D), ..., r(n+D-L+1)); the first L samples of s and
      % r are the channel's start-up, so sample n of the run is index n+L.
      k = n + L;
      x = r(k + D:-1:k + D - L + 1).';
      xr = real(x);  xi = imag(x);
      d = s(k);

      % Linear baseline.
      e = d - limit(w_lin' * x);
      w_lin = w_lin + mu_clms * conj(e) * x;
      err(1, n) = e;

      % Complex and widely linear kernel filters.
      for f = 1:4
        m = used(f);
        a = ar{f}(1:m);  b = ai{f}(1:m);
        switch f
          case 1
            [A, B] = cgk_eval(a, b, Cr{f}, Ci{f}, xr, xi, w, 2);
          case 2
            [A, B] = cgk_eval_aug1(a, b, a, b, Cr{f}, Ci{f}, xr, xi, w, 2);
          case 3
            [A, B] = cgk_eval_aug2(a, b, a, b, Cr{f}, Ci{f}, xr, xi, w, 2);
          case 4
            [A, B] = cgk_eval_aug3(a, b, a, b, Cr{f}, Ci{f}, xr, xi, w^2, 2);
        end
        e = d - limit(A + 1i * B);
        err(f + 1, n) = e;
        kxx = exp(4 * sum(xi.^2) / w^2);
        novel = m == 0 || (abs(e) > NOVELTY_ERROR && ...
                min(sum((Cr{f}(:, 1:m) - xr).^2 + (Ci{f}(:, 1:m) - xi).^2, 1)) > NOVELTY_DISTANCE^2);
        if novel
          % Normalized by the new centre's kernel value with itself,
          % kappa(x, x) = exp(4 sum Im(x)^2 / w^2) >= 1, and by the two
          % coefficient vectors of the widely linear forms.
          c_new = mu_kernel * conj(e) / (kxx * (1 + (f > 1)));
          if f == 1
            % The cross vector of the norm update: the old filter's doubled
            % prefix sum at the new centre, as (real, imaginary) parts.
            [u, v] = cgk_probe(a, b, Cr{f}, Ci{f}, xr, xi, m, w, 2);
          end
          Cr{f}(:, m + 1) = xr;  Ci{f}(:, m + 1) = xi;
          ar{f}(m + 1) = real(c_new);  ai{f}(m + 1) = imag(c_new);
          used(f) = m + 1;
          if f == 1
            norm_cgk = cgk_norm_step(real(c_new), imag(c_new), Cr{f}, Ci{f}, u, v, ...
                                     m + 1, m + 1, norm_cgk, 0, w);
          end
        end
      end

      % Complexified kernel filter: y = sum alpha_i k(c_i, x) with the real
      % Gaussian kernel; pairk_eval's two sums give its real and imaginary
      % parts as (S+ + S-)/2 and (S+ - S-)/2.
      m = used(5);
      xs = [xr; xi];
      [Sp, Sm] = pairk_eval(pa(1:m), pb(1:m), P, xs, w);
      e = d - limit((Sp + Sm) / 2 + 1i * (Sp - Sm) / 2);
      err(6, n) = e;
      novel = m == 0 || (abs(e) > NOVELTY_ERROR && ...
              min(sum((P(:, 1:m) - xs).^2, 1)) > NOVELTY_DISTANCE^2);
      if novel
        c_new = mu_kernel * e;
        [u, v] = pairk_probe(pa(1:m), pb(1:m), P, xs, m, w);
        z = realk_probe(pa(1:m), P(:, 1:m), xs, m, w);
        P(:, m + 1) = xs;
        norm_pairk = pairk_norm_step(real(c_new), imag(c_new), P, u, v, ...
                                     m + 1, m + 1, norm_pairk, w);
        norm_realk = realk_norm_step(real(c_new), P, z, m + 1, m + 1, norm_realk, w);
        pa(m + 1) = real(c_new);
        pb(m + 1) = imag(c_new);
        used(5) = m + 1;
      end
    end

    curves(:, :, ir) = curves(:, :, ir) + abs(err).^2 / n_runs;
    steady_sq(:, (run - 1) * steady + (1:steady), ir) = abs(err(:, end - steady + 1:end)).^2;
    dict_sizes(:, ir) = dict_sizes(:, ir) + [0, used].' / n_runs;

    if run == 1
      % The tracked norms against the from-scratch ones.
      m = used(1);
      scratch_cgk = cgk_norm_step(ar{1}(1:m), ai{1}(1:m), Cr{1}(:, 1:m), Ci{1}(:, 1:m), ...
                                  zeros(1, m), zeros(1, m), 1, m, 0, 0, w);
      m = used(5);
      scratch_pairk = pairk_norm(pa(1:m), pb(1:m), P(:, 1:m), m, w);
      scratch_realk = realk_norm(pa(1:m), P(:, 1:m), m, w);
      tracked = [norm_cgk; norm_pairk; norm_realk];
      scratch = [scratch_cgk; scratch_pairk; scratch_realk];
      norm_report(:, :, ir) = [tracked, scratch, abs(tracked - scratch) ./ scratch];
    end
  end
end
elapsed = toc(t_start);

% Table.
fprintf('\nNonlinear channel equalization, %d samples, %d runs, L = %d, D = %d, kernel width %g, SNR %g dB\n', ...
        n_samples, n_runs, L, D, w, snr_db);
fprintf(['Steady-state error in dB over the last %d samples of every run: MSE (mean of |e|^2)\n' ...
         'and median of |e|^2; mean dictionary size\n\n'], steady);
fprintf('  %-8s %-14s', 'filter', 'plug-in');
for ir = 1:numel(rhos)
  fprintf('  %-36s', rho_names{ir});
end
fprintf('\n  %-8s %-14s', '', '');
for ir = 1:numel(rhos)
  fprintf('  %9s %9s %9s      ', 'MSE', 'median', 'centres');
end
fprintf('\n');
plugins = {'(linear)', 'cgk_eval', 'cgk_eval_aug1', 'cgk_eval_aug2', 'cgk_eval_aug3', 'pairk_eval'};
steady_db = zeros(n_filters, numel(rhos));
for f = 1:n_filters
  fprintf('  %-8s %-14s', filters{f}, plugins{f});
  for ir = 1:numel(rhos)
    steady_db(f, ir) = 10 * log10(mean(curves(f, end - steady + 1:end, ir)));
    median_db = 10 * log10(median(steady_sq(f, :, ir)));
    if f == 1
      fprintf('  %9.2f %9.2f %9s      ', steady_db(f, ir), median_db, '-');
    else
      fprintf('  %9.2f %9.2f %9.0f      ', steady_db(f, ir), median_db, dict_sizes(f, ir));
    end
  end
  fprintf('\n');
end

fprintf('\nNorm tracking (first run), tracked by updates vs from scratch, relative bound %g\n\n', NORM_BOUND);
checks = {'cgk_probe + cgk_norm_step', 'cgk_norm_step over all, r = 0'; ...
          'pairk_probe + pairk_norm_step', 'pairk_norm'; ...
          'realk_probe + realk_norm_step', 'realk_norm'};
worst = 0;
for ir = 1:numel(rhos)
  for c = 1:3
    rep = norm_report(c, :, ir);
    fprintf('  %-26s %-30s %.12g  %-30s %.12g  rel. diff %.2e\n', rho_names{ir}, ...
            checks{c, 1}, rep(1), checks{c, 2}, rep(2), rep(3));
    worst = max(worst, rep(3));
  end
end
fprintf('\n(%.0f s)\n', elapsed);

% Learning curves, smoothed over 200 samples for reading.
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
  print(fig, png, '-dpngcairo', '-r100');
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
