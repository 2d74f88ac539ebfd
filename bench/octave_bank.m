function result = octave_bank(out_dir)
% OCTAVE_BANK  A bank of 48 mixed filters in one KAFMEX_TRAIN call against a loop of single calls, at one thread and the default count.
%   OCTAVE_BANK() trains 48 filters, eight runs (each on data of its own
%   seed, 4000 samples) of each of six kinds: kernel LMS ('klms', with a
%   novelty test), complex kernel LMS ('cklms', on complex data),
%   quantized kernel LMS ('klms' with 'quantize'), kernel NLMS ('knlms'),
%   kernel RLS ('krls') and sliding-window kernel RLS ('swkrls'), with
%   settings that give them dictionaries of a few hundred to a few
%   thousand centres, in four ways:
%     loop_1        one KAFMEX_TRAIN call per filter, one after another,
%                   at KAFMEX_THREADS=1
%     loop_default  the same loop, KAFMEX_THREADS unset (the default count)
%     bank_1        one KAFMEX_TRAIN call with the cell array of the 48
%                   filters and cell arrays of their inputs and targets,
%                   at KAFMEX_THREADS=1
%     bank_default  that call at the default count
%   taken in turn over three rounds, the fastest of each kept: wall
%   seconds (tic, toc) and CPU seconds of the process, every thread of it
%   (cputime). It checks that the four give the same outputs, errors and
%   trained filters (isequal), and prints the processors (nproc), the load
%   before and after (/proc/loadavg), P the processors free before the run
%   (nproc less the one-minute load, at least 1) and the ratios with their
%   goals:
%     loop_1 wall / bank_default wall        at least 0.6 P
%     loop_default wall / bank_default wall  at least 2
%     bank_default CPU / loop_1 CPU          at most 1.25
%   RESULT is a struct of these figures. OCTAVE_BANK(OUT_DIR) also writes
%   OUT_DIR/octave_bank.tsv. Needs bench/ and the built toolbox on the
%   path.
%
%   Example (from the source tree, after cmake --workflow --preset octave):
%     octave-cli --path bench --path build/octave/kafmex --eval octave_bank

  n = 4000;
  M = 5;
  n_runs = 8;
  rounds = 3;
  % label, kafmex_filter's arguments, complex data
  kinds = {
    'KLMS',    {'klms', 'width', 3, 'step', 0.5, 'novelty', [0.5, 0.05]},  false
    'CKLMS',   {'cklms', 'width', 5, 'step', 0.5, 'novelty', [0.5, 0.1]},  true
    'QKLMS',   {'klms', 'width', 3, 'step', 0.5, 'quantize', 0.8},         false
    'KNLMS',   {'knlms', 'width', 2, 'step', 0.5, 'coherence', 0.8},       false
    'KRLS',    {'krls', 'width', 4, 'ald', 0.002},                         false
    'SW-KRLS', {'swkrls', 'width', 4, 'window', 300, 'regularization', 0.1}, false
  };
  n_kinds = size(kinds, 1);

  % The data of each run: an AR(1) input of unit power per element and a
  % nonlinear target with a little noise; the complex runs on the complex
  % channel of kafmex_filter's help.
  filters = cell(n_kinds, n_runs);
  X = cell(n_kinds, n_runs);
  d = cell(n_kinds, n_runs);
  for k = 1:n_kinds
    for run = 1:n_runs
      randn('state', 1000 * k + run);
      filters{k, run} = kafmex_filter(kinds{k, 2}{:});
      if kinds{k, 3}
        U = (ar_input(n, M) + 1i * ar_input(n, M)) / sqrt(2);
        d{k, run} = U(1, :) .* U(2, :) - 0.5 * U(3, :) .^ 2 + 0.3 * U(4, :) ...
                    + 0.05 * (randn(1, n) + 1i * randn(1, n)) / sqrt(2);
      else
        U = ar_input(n, M);
        d{k, run} = tanh(U(1, :) + 0.5 * U(2, :)) - 0.2 * U(3, :) .^ 2 + 0.1 * U(4, :) .* U(5, :) ...
                    + 0.05 * randn(1, n);
      end
      X{k, run} = U;
    end
  end

  n_processors = nproc();
  load_before = load_average();
  P = max(1, n_processors - load_before);
  saved = getenv('KAFMEX_THREADS');
  ways = {'loop_1', 'loop_default', 'bank_1', 'bank_default'};
  wall = inf(1, 4);
  cpu = inf(1, 4);
  outputs = cell(1, 4);
  filter_seconds = inf(size(filters));    % each filter's wall seconds in loop_1
  for r = 1:rounds
    for w = 1:4
      if mod(w, 2) == 1
        setenv('KAFMEX_THREADS', '1');
      else
        unsetenv('KAFMEX_THREADS');
      end
      c0 = cputime;
      t0 = tic;
      if w <= 2
        Y = cell(size(filters));
        E = cell(size(filters));
        F = cell(size(filters));
        for i = 1:numel(filters)
          t1 = tic;
          [Y{i}, E{i}, F{i}] = kafmex_train(filters{i}, X{i}, d{i});
          if w == 1
            filter_seconds(i) = min(filter_seconds(i), toc(t1));
          end
        end
      else
        [Y, E, F] = kafmex_train(filters, X, d);
      end
      wall(w) = min(wall(w), toc(t0));
      cpu(w) = min(cpu(w), cputime - c0);
      outputs{w} = {Y, E, F};
    end
  end
  restore_env('KAFMEX_THREADS', saved);
  load_after = load_average();

  same = true;
  for w = 2:4
    same = same && isequal(outputs{w}, outputs{1});
  end
  F = outputs{1}{3};
  e = outputs{1}{2};
  printf('%d filters, %d runs of %d samples each (M = %d); the dictionaries after the run:\n', ...
         numel(filters), n_runs, n, M);
  for k = 1:n_kinds
    centres = cellfun(@(f) f.n_centres, F(k, :));
    db = mean(cellfun(@(e, d) 10 * log10(mean(abs(e(end - 999:end)) .^ 2) / mean(abs(d) .^ 2)), ...
                      e(k, :), d(k, :)));
    printf('  %-8s %-58s centres %5d to %5d, %6.1f dB, %6.3f s a filter at 1 thread\n', ...
           kinds{k, 1}, strjoin(cellfun(@text_of, kinds{k, 2}, 'UniformOutput', false), ' '), ...
           min(centres), max(centres), db, mean(filter_seconds(k, :)));
  end
  printf('processors %d, load %.2f before and %.2f after the run, P = %.2f free\n', n_processors, ...
         load_before, load_after, P);
  for w = 1:4
    printf('  %-13s %8.3f s wall %8.3f s CPU\n', ways{w}, wall(w), cpu(w));
  end
  printf('the same outputs, errors and filters all four ways: %d\n', same);
  ratios = [wall(1) / wall(4), wall(2) / wall(4), cpu(4) / cpu(1), cpu(3) / cpu(1)];
  printf('  loop_1 / bank_default wall        %6.2f  (goal >= 0.6 P = %.2f)\n', ratios(1), 0.6 * P);
  printf('  loop_default / bank_default wall  %6.2f  (goal >= 2)\n', ratios(2));
  printf('  bank_default CPU / loop_1 CPU     %6.2f  (goal <= 1.25)\n', ratios(3));
  printf('  bank_1 CPU / loop_1 CPU           %6.2f\n', ratios(4));
  result = struct('nproc', n_processors, 'load_before', load_before, 'load_after', load_after, 'P', P, ...
                  'wall', wall, 'cpu', cpu, 'same', same, 'ratios', ratios);
  if nargin > 0
    rows = [ways.', num2cell(wall.'), num2cell(cpu.')];
    rows(end + 1, :) = {'loop_1_over_bank_default_wall', ratios(1), 0.6 * P};
    rows(end + 1, :) = {'loop_default_over_bank_default_wall', ratios(2), 2};
    rows(end + 1, :) = {'bank_default_cpu_over_loop_1_cpu', ratios(3), 1.25};
    write_tsv(fullfile(out_dir, 'octave_bank.tsv'), 'what\ts_wall_or_ratio\ts_cpu_or_goal', ...
              '%s\t%.4f\t%.4f\n', rows);
    fid = fopen(fullfile(out_dir, 'octave_bank.tsv'), 'a');
    fprintf(fid, 'nproc\t%d\t%d\nload_before_after\t%.2f\t%.2f\nsame_bits\t%d\t%d\n', n_processors, ...
            n_processors, load_before, load_after, same, same);
    fclose(fid);
  end
end

function U = ar_input(n, M)
% Regressors of an AR(1) process of unit power: column j holds the M
% samples up to sample j, newest first.
  x = filter(1, [1, -0.8], randn(1, n + M - 1)) * sqrt(1 - 0.8^2);
  U = x((M:-1:1).' + (0:n - 1));
end

function value = load_average()
% The one-minute load average (NaN where /proc/loadavg is not readable).
  value = NaN;
  fid = fopen('/proc/loadavg', 'r');
  if fid >= 0
    value = fscanf(fid, '%f', 1);
    fclose(fid);
  end
end

function text = text_of(value)
  if ischar(value)
    text = value;
  else
    text = mat2str(value);
  end
end
