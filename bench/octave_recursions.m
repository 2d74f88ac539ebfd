function octave_recursions(out_dir)
% OCTAVE_RECURSIONS  Steady-state errors of the kernel adaptive filters on the Lorenz and Mackey-Glass series.
%   OCTAVE_RECURSIONS() trains each filter of the table below on each
%   series with the plain M references of tests/octave (REFERENCE_QKLMS,
%   REFERENCE_KNLMS, REFERENCE_KRLS, REFERENCE_SWKRLS) and prints its
%   steady-state error and time. With TRAIN_RECURSIONS on the path (the
%   test gateway of the Octave build, build/octave/test-mex) it also runs
%   the core's recursions of KNLMS, KRLS and SW-KRLS, one call for the
%   whole series, and prints their error, their time per sample (wall and
%   CPU, best of three calls) and their largest difference from the
%   reference's outputs. OCTAVE_RECURSIONS(OUT_DIR) also writes the table
%   to OUT_DIR/octave_recursions.tsv. Needs bench/ and tests/octave on the
%   path.
%
%   Series (5000 samples each, one-step prediction):
%     Lorenz        LORENZ_SERIES: the x component, RK4 with step 0.01, not
%                   rescaled; input u_n = (x_{n-1}, ..., x_{n-6}) (embedding 6)
%     Mackey-Glass  MACKEY_GLASS_SERIES: delay 30, RK4 with step 0.1,
%                   sampled every 6, not rescaled; embedding 11
%   Steady-state error: 10*log10(mean(e.^2)) over the last 1000 samples, e
%   the a priori errors, in the series' own units.
%
%   Filters (kernel width w throughout):
%     KLMS    every sample a centre, coefficient step * e_n
%     QKLMS   quantized with q
%     KNLMS   coherence mu0, step eta, regularization eps
%     KRLS    ALD threshold nu
%     SW-KRLS window L, regularization c
%
%   Example (from the source tree, after cmake --workflow --preset octave):
%     octave-cli --path bench --path tests/octave --path build/octave/test-mex \
%                --eval octave_recursions

  n = 5000;
  tail = 1000;
  series = {
    'Lorenz',       lorenz_series(n + 6),            6
    'Mackey-Glass', mackey_glass_series(n + 11, 6),  11
  };
  w_mg = 0.6 * sqrt(2);
  % series, filter, parameters (in the order of the references' arguments
  % after the width), width
  filters = {
    1, 'KLMS',    [0.05, -1],          10
    1, 'QKLMS',   [0.2, 1],            10
    1, 'KNLMS',   [0.5, 0.9, 1e-4],    10
    1, 'KRLS',    2e-4,                8
    1, 'SW-KRLS', [150, 1e-5],         20
    2, 'KLMS',    [0.5, -1],           w_mg
    2, 'QKLMS',   [0.5, 0.3],          w_mg
    2, 'KNLMS',   [0.5, 0.9, 1e-4],    w_mg
    2, 'KRLS',    5e-3,                w_mg
    2, 'SW-KRLS', [300, 1e-2],         w_mg
  };
  core = exist('train_recursions') == 3;

  rows = {};
  fprintf('%-13s %-8s %-34s %8s %10s %10s %10s %12s %12s %10s\n', 'series', 'filter', 'parameters', ...
          'centres', 'ref dB', 'ref us', 'core dB', 'core us', 'core cpu us', 'rel diff');
  for k = 1:size(filters, 1)
    [s, name, p, w] = filters{k, :};
    x = series{s, 2};
    E = series{s, 3};
    U = x((E:-1:1).' + (0:n - 1));
    d = x(E + 1:E + n);
    tic;
    switch name
      case {'KLMS', 'QKLMS'}
        r = reference_qklms('klms', U, d, w, p(1), p(2));
        label = sprintf('step %g', p(1));
        if p(2) >= 0
          label = sprintf('%s, q %g', label, p(2));
        end
        kind = '';
      case 'KNLMS'
        r = reference_knlms(U, d, w, p(1), p(2), p(3));
        label = sprintf('eta %g, mu0 %g, eps %g', p(1), p(2), p(3));
        kind = 'knlms';
        core_p = [w, p];
      case 'KRLS'
        r = reference_krls(U, d, w, p);
        label = sprintf('nu %g', p);
        kind = 'krls';
        core_p = [w, p];
      case 'SW-KRLS'
        r = reference_swkrls(U, d, w, p(1), p(2));
        label = sprintf('L %d, c %g', p(1), p(2));
        kind = 'swkrls';
        core_p = [w, p];
    end
    ref_us = toc / n * 1e6;
    label = sprintf('w %.4g, %s', w, label);
    ref_db = steady_db(r.e, tail);
    centres = size(r.centres, 2);
    core_db = NaN;  core_us = NaN;  core_cpu = NaN;  rel = NaN;
    if core && ~isempty(kind)
      [y, room] = core_run(kind, core_p, U, d);
      core_db = steady_db(d - y, tail);
      rel = max(abs(y - r.y)) / max(abs(r.y));
      core_us = Inf;  core_cpu = Inf;
      for round = 1:3
        c0 = cputime;
        tic;
        [~, ~, ~, ~] = train_recursions(kind, core_p, U, d, [], [], room);
        core_us = min(core_us, toc / n * 1e6);
        core_cpu = min(core_cpu, (cputime - c0) / n * 1e6);
      end
    end
    fprintf('%-13s %-8s %-34s %8d %10.2f %10.1f %10.2f %12.2f %12.2f %10.2e\n', series{s, 1}, name, ...
            label, centres, ref_db, ref_us, core_db, core_us, core_cpu, rel);
    rows(end + 1, :) = {series{s, 1}, name, label, centres, ref_db, ref_us, core_db, core_us, core_cpu, rel};
  end

  if nargin > 0
    write_tsv(fullfile(out_dir, 'octave_recursions.tsv'), ...
              'series\tfilter\tparameters\tcentres\tref_db\tref_us_per_sample\tcore_db\tcore_us_per_sample\tcore_cpu_us_per_sample\tmax_rel_diff', ...
              '%s\t%s\t%s\t%d\t%.2f\t%.1f\t%.2f\t%.2f\t%.2f\t%.2e\n', rows);
  end
end

function db = steady_db(e, tail)
  db = 10 * log10(mean(e(end - tail + 1:end).^2));
end

function [y, room] = core_run(kind, p, U, d)
% The core's recursion over the whole series, its memory doubled from
% room for 64 centres whenever a call stops for want of room; returns the
% outputs and the room that holds the final dictionary.
  room = 64;
  state = [];
  y = zeros(1, 0);
  done = 0;
  while done < numel(d)
    [y_k, ~, state, taken] = train_recursions(kind, p, U(:, done + 1:end), d(done + 1:end), [], state, room);
    y = [y, y_k];
    done = done + taken;
    if done < numel(d)
      room = 2 * room;
    end
  end
  room = max(numel(state.coef_re), 1);
end
