function rows = octave_krls_team(out_dir, rounds, ald, width, threads)
% OCTAVE_KRLS_TEAM  Kernel RLS on the Mackey-Glass series at several thread counts: time per sample.
%   OCTAVE_KRLS_TEAM() trains the kernel RLS filter of OCTAVE_STATE_FILTERS
%   (width 0.6 sqrt(2), ald 5e-3, 294 centres) on the 5000 samples of the
%   Mackey-Glass series with KAFMEX_TRAIN, one call for the whole series,
%   at KAFMEX_THREADS 1, 2, 3, 4, 6, 8 and unset (the default count), and
%   prints the wall and CPU time per sample of each (the CPU of the Octave
%   process, all its threads) in the call of least wall time, and the
%   median wall time. The counts take turns, one call each per round, so
%   that a busy spell of the machine falls on all of them alike; the
%   outputs of every call are checked to be the bits of the first.
%   OCTAVE_KRLS_TEAM(OUT_DIR) also writes the table to
%   OUT_DIR/octave_krls_team.tsv; OCTAVE_KRLS_TEAM(OUT_DIR, ROUNDS) takes
%   ROUNDS rounds (5 by default; OUT_DIR may be '' to write nothing).
%   OCTAVE_KRLS_TEAM(OUT_DIR, ROUNDS, ALD, WIDTH, THREADS) sets the ALD
%   threshold, the width and the counts (0: unset); with ALD 6e-3 and WIDTH
%   0.3 sqrt(2) the dictionary grows to about 1 500 centres. The number of
%   centres is printed.
%   Needs bench/ and the built toolbox on the path.
%
%   Example (from the source tree, after cmake --workflow --preset octave):
%     octave-cli --path bench --path build/octave/kafmex --eval octave_krls_team

  if nargin < 2
    rounds = 5;
  end
  if nargin < 3
    ald = 5e-3;
  end
  if nargin < 4
    width = 0.6 * sqrt(2);
  end
  if nargin < 5
    threads = [1, 2, 3, 4, 6, 8, 0];  % 0: unset
  end
  n = 5000;
  E = 11;
  x = mackey_glass_series(n + E, 6);
  U = x((E:-1:1).' + (0:n - 1));
  d = x(E + 1:E + n);
  f0 = kafmex_filter('krls', 'width', width, 'ald', ald);
  old = getenv('KAFMEX_THREADS');
  wall = zeros(numel(threads), rounds);
  cpu = zeros(numel(threads), rounds);
  y0 = [];
  for r = 1:rounds
    for k = 1:numel(threads)
      if threads(k) == 0
        unsetenv('KAFMEX_THREADS');
      else
        setenv('KAFMEX_THREADS', num2str(threads(k)));
      end
      c0 = cputime;
      t0 = tic;
      [y, ~, trained] = kafmex_train(f0, U, d);
      wall(k, r) = toc(t0) / n * 1e6;
      cpu(k, r) = (cputime - c0) / n * 1e6;
      if isempty(y0)
        y0 = y;
      elseif ~isequal(y, y0)
        restore_env('KAFMEX_THREADS', old);
        error('octave_krls_team: the outputs at KAFMEX_THREADS %d differ', threads(k));
      end
    end
  end
  restore_env('KAFMEX_THREADS', old);
  rows = {};
  fprintf('%d centres\n', trained.n_centres);
  fprintf('%-8s %10s %10s %10s\n', 'threads', 'us', 'cpu us', 'median us');
  for k = 1:numel(threads)
    [best, at] = min(wall(k, :));
    label = num2str(threads(k));
    if threads(k) == 0
      label = 'default';
    end
    fprintf('%-8s %10.2f %10.2f %10.2f\n', label, best, cpu(k, at), median(wall(k, :)));
    rows(end + 1, :) = {label, best, cpu(k, at), median(wall(k, :))};
  end
  if nargin > 0 && ~isempty(out_dir)
    write_tsv(fullfile(out_dir, 'octave_krls_team.tsv'), 'threads\tus\tcpu_us\tmedian_us', ...
              '%s\t%.2f\t%.2f\t%.2f\n', rows);
  end
end
