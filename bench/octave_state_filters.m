function rows = octave_state_filters(out_dir)
% OCTAVE_STATE_FILTERS  The toolbox's filters on the Lorenz and Mackey-Glass series: error and time per sample.
%   OCTAVE_STATE_FILTERS() trains each filter of the table below with
%   KAFMEX_TRAIN, one call for the whole series, at KAFMEX_THREADS 1 and at
%   the default thread count (KAFMEX_THREADS unset), and prints its
%   steady-state error, its centres and its time per sample (wall and CPU
%   of the Octave process, best of three calls). The series, embeddings,
%   filters and parameters are those of OCTAVE_RECURSIONS (the M
%   references); the outputs at one thread and at the default count are
%   checked to be the same bits. OCTAVE_STATE_FILTERS(OUT_DIR) also writes
%   the table to OUT_DIR/octave_state_filters.tsv. Needs bench/ and the
%   built toolbox on the path.
%
%   Example (from the source tree, after cmake --workflow --preset octave):
%     octave-cli --path bench --path build/octave/kafmex --eval octave_state_filters

  n = 5000;
  tail = 1000;
  series = {
    'Lorenz',       lorenz_series(n + 6),            6
    'Mackey-Glass', mackey_glass_series(n + 11, 6),  11
  };
  w_mg = 0.6 * sqrt(2);
  % series, filter, kafmex_filter's arguments
  filters = {
    1, 'KLMS',    {'klms', 'width', 10, 'step', 0.05}
    1, 'QKLMS',   {'klms', 'width', 10, 'step', 0.2, 'quantize', 1}
    1, 'KNLMS',   {'knlms', 'width', 10, 'step', 0.5, 'coherence', 0.9, 'regularization', 1e-4}
    1, 'KRLS',    {'krls', 'width', 8, 'ald', 2e-4}
    1, 'SW-KRLS', {'swkrls', 'width', 20, 'window', 150, 'regularization', 1e-5}
    2, 'KLMS',    {'klms', 'width', w_mg, 'step', 0.5}
    2, 'QKLMS',   {'klms', 'width', w_mg, 'step', 0.5, 'quantize', 0.3}
    2, 'KNLMS',   {'knlms', 'width', w_mg, 'step', 0.5, 'coherence', 0.9, 'regularization', 1e-4}
    2, 'KRLS',    {'krls', 'width', w_mg, 'ald', 5e-3}
    2, 'SW-KRLS', {'swkrls', 'width', w_mg, 'window', 300, 'regularization', 1e-2}
  };
  old = getenv('KAFMEX_THREADS');
  rows = {};
  fprintf('%-13s %-8s %-44s %8s %9s %10s %10s %10s %10s %6s\n', 'series', 'filter', 'settings', ...
          'centres', 'dB', 'us 1 thr', 'cpu 1 thr', 'us dflt', 'cpu dflt', 'same');
  warning('off', 'kafmex:kafmex_train:diverged');
  for k = 1:size(filters, 1)
    [s, name, args] = filters{k, :};
    x = series{s, 2};
    E = series{s, 3};
    U = x((E:-1:1).' + (0:n - 1));
    d = x(E + 1:E + n);
    f0 = kafmex_filter(args{:});
    times = zeros(2, 2);
    y = {};
    for t = 1:2
      if t == 1
        setenv('KAFMEX_THREADS', '1');
      else
        unsetenv('KAFMEX_THREADS');
      end
      best = [Inf, Inf];
      for round = 1:3
        c0 = cputime;
        t0 = tic;
        [y{t}, e, f] = kafmex_train(f0, U, d);
        best = min(best, [toc(t0), cputime - c0]);
      end
      times(t, :) = best / n * 1e6;
    end
    db = 10 * log10(mean(e(end - tail + 1:end) .^ 2));
    same = isequal(y{1}, y{2});
    label = strjoin(cellfun(@num2str, args(2:end), 'UniformOutput', false), ' ');
    fprintf('%-13s %-8s %-44s %8d %9.2f %10.2f %10.2f %10.2f %10.2f %6d\n', series{s, 1}, name, label, ...
            f.n_centres, db, times(1, 1), times(1, 2), times(2, 1), times(2, 2), same);
    rows(end + 1, :) = {series{s, 1}, name, label, f.n_centres, db, times(1, 1), times(1, 2), ...
                        times(2, 1), times(2, 2), same};
  end
  restore_env('KAFMEX_THREADS', old);
  if nargin > 0
    write_tsv(fullfile(out_dir, 'octave_state_filters.tsv'), ...
              'series\tfilter\tsettings\tcentres\tdb\tus_1_thread\tcpu_us_1_thread\tus_default\tcpu_us_default\tsame_bits', ...
              '%s\t%s\t%s\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%d\n', rows);
  end
end
