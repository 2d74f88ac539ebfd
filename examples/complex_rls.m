% COMPLEX_RLS  The channel of channel_equalization.m equalized by the
% complexified kernel filters beyond kernel LMS: quantized kernel LMS,
% kernel NLMS, kernel RLS, sliding-window kernel RLS, KRLS-T and
% fixed-budget kernel RLS on complex data, beside complex LMS and RLS.
%
% The channel, the circular input (rho = sqrt(2)/2), the noise at 16 dB SNR,
% the regressor (L = 5, D = 2) and the target s(n) are those of
% channel_equalization.m, without its limiters. Filters, each trained on
% the a priori error e(n) = s(n) - y(n), the real Gaussian kernel on the
% stacked real and imaginary parts with complex coefficients:
%   CLMS       linear complex LMS, mu = 1/200 (the other example's)
%   CxKLMS     kafmex_filter('cxklms'), width 5, step 1/2, novelty [0.5, 0.2]
%   Q-CxKLMS   the same with 'quantize', 2 instead of the novelty test
%   CxKNLMS    kafmex_filter('cxknlms'), width 4, step 1/2, coherence 0.7,
%              regularization 1e-3
%   CxKRLS     kafmex_filter('cxkrls'), width 5, ald 0.05
%   CxSW-KRLS  kafmex_filter('cxswkrls'), width 5, window 300,
%              regularization 0.3
%   CxKRLS-T   kafmex_filter('cxkrlst'), width 5, budget 200, forgetting 1,
%              noise 0.1 (two real filters of 200 centres each)
%   CxFB-KRLS  kafmex_filter('cxfbkrls'), width 5, budget 200,
%              regularization 0.3
%   CRLS       kafmex_filter('crls'), linear complex RLS, forgetting 0.999,
%              regularization 1e-2
% (settings from a few trial runs on this channel). The table gives each
% filter's steady-state MSE (the mean of |e(n)|^2 over the last 1000
% samples of every run, in dB; the signal power 0.49 is -3.1 dB) and its
% mean dictionary size; the figure the learning curves. The filters but
% CLMS of every run train as one bank of filters, kafmex_train(F, X, D)
% with F a cell array, in one call (its wall and CPU seconds are printed),
% each filter with the bits it has when trained alone.
% The run stops with an error unless every kernel filter but CxKNLMS ends
% below CLMS. Kernel NLMS, its few hundred centres updated together with
% one normalized step, learns this channel slowly: in trial runs of widths
% 2 to 5, steps 1/2 and 1 and coherence 0.3 to 0.9 it ended between 1 dB
% above and 0.5 dB below CLMS; kernel RLS gets there with a similar
% dictionary.
%
% Environment: KAFMEX_EXAMPLE_QUICK=1 runs 2 runs of 2000 samples (for CI);
% the PNG goes to KAFMEX_OUTPUT_DIR, or else to the current folder if it is
% writable, or else to the temporary folder.

n_samples = 5000;
n_runs = 5;
if strcmp(getenv('KAFMEX_EXAMPLE_QUICK'), '1')
  n_samples = 2000;
  n_runs = 2;
end
L = 5;
D = 2;
rho = sqrt(2) / 2;
steady = 1000;
names = {'CLMS', 'CxKLMS', 'Q-CxKLMS', 'CxKNLMS', 'CxKRLS', 'CxSW-KRLS', 'CxKRLS-T', ...
         'CxFB-KRLS', 'CRLS'};
makers = {{}, ...
          {'cxklms', 'width', 5, 'step', 0.5, 'novelty', [0.5, 0.2]}, ...
          {'cxklms', 'width', 5, 'step', 0.5, 'quantize', 2}, ...
          {'cxknlms', 'width', 4, 'step', 0.5, 'coherence', 0.7, 'regularization', 1e-3}, ...
          {'cxkrls', 'width', 5, 'ald', 0.05}, ...
          {'cxswkrls', 'width', 5, 'window', 300, 'regularization', 0.3}, ...
          {'cxkrlst', 'width', 5, 'budget', 200, 'forgetting', 1, 'noise', 0.1}, ...
          {'cxfbkrls', 'width', 5, 'budget', 200, 'regularization', 0.3}, ...
          {'crls', 'forgetting', 0.999, 'regularization', 1e-2}};
n_filters = numel(names);

if exist('rng', 'file') || exist('rng', 'builtin')
  rng(20111);
else
  randn('state', 20111); %#ok<RAND>
end
curves = zeros(n_filters, n_samples);
centres = zeros(1, n_filters);
Xs = cell(1, n_runs);
ds = cell(1, n_runs);
err_clms = zeros(n_runs, n_samples);
for run = 1:n_runs
  n_total = n_samples + L + D;
  s = 0.70 * (sqrt(1 - rho^2) * randn(1, n_total) + 1i * rho * randn(1, n_total));
  t = (-0.9 + 0.8i) * s + (0.6 - 0.7i) * [0, s(1:end-1)];
  q = t + (0.1 + 0.15i) * t.^2 + (0.06 + 0.05i) * t.^3;
  noise_power = mean(abs(q).^2) / 10^(16 / 10);
  r = q + sqrt(noise_power / 2) * (randn(1, n_total) + 1i * randn(1, n_total));
  k = (1:n_samples) + L;
  X = r((k + D) - (0:L - 1).');
  d = s(k);
  Xs{run} = X;
  ds{run} = d;

  w_lin = zeros(L, 1);
  e = zeros(1, n_samples);
  for n = 1:n_samples
    e(n) = d(n) - w_lin' * X(:, n);
    w_lin = w_lin + (1/200) * conj(e(n)) * X(:, n);
  end
  err_clms(run, :) = e;
end

% Every filter of every run as one bank (row f - 1 filter f, column j the
% filters of run j), each with the bits it has when trained alone.
bank = cell(n_filters - 1, n_runs);
for f = 2:n_filters
  bank(f - 1, :) = {kafmex_filter(makers{f}{:})};
end
c0 = cputime;
t0 = tic;
[~, errs, bank] = kafmex_train(bank, repmat(Xs, n_filters - 1, 1), repmat(ds, n_filters - 1, 1));
bank_seconds = [toc(t0), cputime - c0];
for run = 1:n_runs
  curves(1, :) = curves(1, :) + abs(err_clms(run, :)).^2 / n_runs;
  for f = 2:n_filters
    curves(f, :) = curves(f, :) + abs(errs{f - 1, run}).^2 / n_runs;
    filt = bank{f - 1, run};
    if isfield(filt, 'n_centres')
      % The 'cx' budget kinds: the centres of both real filters.
      centres(f) = centres(f) + sum(filt.n_centres) / n_runs;
    end
  end
end

steady_db = 10 * log10(mean(curves(:, end - steady + 1:end), 2)).';
fprintf('%d runs of %d samples, circular input; steady state: the last %d samples\n', ...
        n_runs, n_samples, steady);
fprintf('%-10s %10s %9s\n', 'filter', 'MSE (dB)', 'centres');
for f = 1:n_filters
  fprintf('%-10s %10.2f %9.0f\n', names{f}, steady_db(f), centres(f));
end
fprintf('The %d kernel and RLS filters of the %d runs as one bank: %.1f s wall, %.1f s CPU\n', ...
        numel(bank), n_runs, bank_seconds(1), bank_seconds(2));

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
span = 200;
styles = {'k-', 'b-', 'c--', 'g-', 'r-', 'm:', 'r--', 'b:', 'k:'};
hold on;
for f = 1:n_filters
  smooth = filter(ones(1, span) / span, 1, curves(f, :));
  plot(span:n_samples, 10 * log10(smooth(span:end)), styles{f}, 'LineWidth', 1.5);
end
hold off;
grid on;
xlabel('sample n');
ylabel('MSE (dB)');
title(sprintf('Complex channel, %d runs, %d-sample mean', n_runs, span));
legend(names, 'Location', 'northeast');
png = fullfile(out_dir, 'complex_rls.png');
if in_octave
  gs_warning = warning('off', 'print:nogs');
  print(fig, png, '-dpngcairo', '-r100');
  warning(gs_warning);
else
  print(fig, png, '-dpng', '-r100');
end
close(fig);
fprintf('Learning curves: %s\n', png);

checked = [2, 3, 5, 6, 7, 8];
if ~all(steady_db(checked) < steady_db(1))
  f = checked(find(steady_db(checked) >= steady_db(1), 1));
  error('kafmex:example:noGain', '%s ends at %.2f dB, not below CLMS (%.2f dB).', ...
        names{f}, steady_db(f), steady_db(1));
end
