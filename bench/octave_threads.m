function octave_threads(out_dir)
% OCTAVE_THREADS  What the worker threads give and cost, called from Octave.
%   OCTAVE_THREADS(out_dir) writes into out_dir:
%   - octave_threads.tsv: evaluators and prefix sums at N = 50 to 50000
%     centres and the norms at n = 100, 300 and 1000 window centres
%     (M = 5), each with KAFMEX_THREADS = 1, 2, 4, 8 and unset (the
%     default), the counts taken in turn over seven rounds and the fastest
%     of each kept: microseconds per call, CPU microseconds per call (every
%     thread of the process) and the speed-up over one thread. Every
%     call's outputs are checked to be the same bits at every count.
%   - octave_lean_loop.tsv: the lean kernel LMS loop, 5000 realk_probe
%     calls with the dictionary growing to 5000 centres (M = 5), at 1, 2,
%     4 and the default count, fastest of five runs taken in turn: wall and
%     CPU seconds.
%   - octave_gap_loop.tsv: loops of 1000 calls at a fixed N with the lean
%     loop's Octave work between them, 1 thread against the default: wall
%     and CPU microseconds per call.
%   - octave_idle.tsv: the process's CPU seconds in the second that starts
%     one second after the last of 100 calls at the default count; and,
%     after a call at the default count, the CPU per call of calls at
%     KAFMEX_THREADS=4 against their wall time.
  saved = getenv('KAFMEX_THREADS');
  saved_min = getenv('KAFMEX_PARALLEL_MIN');
  unsetenv('KAFMEX_PARALLEL_MIN');
  scaling(out_dir);
  lean_loop(out_dir);
  gap_loop(out_dir);
  idle(out_dir);
  restore_env('KAFMEX_THREADS', saved);
  restore_env('KAFMEX_PARALLEL_MIN', saved_min);
end

function scaling(out_dir)
  counts = {'1', '2', '4', '8', ''};
  cases = {'cgk_eval', 50; 'cgk_eval', 1000; 'cgk_eval', 4000; 'cgk_eval', 10000; ...
           'cgk_probe', 1000; 'cgk_probe', 10000; ...
           'realk_probe', 50; 'realk_probe', 1000; 'realk_probe', 10000; ...
           'realk_probe', 50000; 'pairk_eval', 1000; 'pairk_eval', 10000; ...
           'realk_norm', 100; 'realk_norm', 300; 'realk_norm', 1000; ...
           'pairk_norm', 1000; 'cgk_norm_step', 1000};
  M = 5;
  f = fopen(fullfile(out_dir, 'octave_threads.tsv'), 'w');
  fprintf(f, ['plugin\tN\tM\tus_1\tus_2\tus_4\tus_8\tus_default\tcpu_us_1\tcpu_us_2\t', ...
              'cpu_us_4\tcpu_us_8\tcpu_us_default\tx_2\tx_4\tx_8\tx_default\tsame_bits\n']);
  for k = 1:rows(cases)
    name = cases{k, 1};  N = cases{k, 2};
    args = make_args(name, N, M);
    % At least some 50 ms a measurement: the system charges processor time
    % to threads in clock ticks.
    reps = max(3, round(1e7 / N));
    if ~isempty(strfind(name, 'norm'))
      reps = max(3, round(2e7 / N^2));
    end
    best = inf(1, numel(counts));
    cpu = inf(1, numel(counts));
    outs = cell(1, numel(counts));
    for r = 1:7
      for c = 1:numel(counts)
        set_count(counts{c});
        [o1, o2] = call(name, args);
        outs{c} = [o1, o2];
        [t, u] = time_calls(name, args, reps);
        best(c) = min(best(c), t);
        cpu(c) = min(cpu(c), u);
      end
    end
    same = true;
    for c = 2:numel(counts)
      same = same && isequal(typecast(outs{c}, 'uint64'), typecast(outs{1}, 'uint64'));
    end
    x = best(1) ./ best(2:end);
    fprintf(f, ['%s\t%d\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t', ...
                '%.2f\t%.2f\t%.2f\t%.2f\t%d\n'], name, N, M, 1e6 * best, 1e6 * cpu, x, same);
    printf(['%-14s N = %5d: %9.2f us at 1 thread; x %.2f (2), %.2f (4), %.2f (8), %.2f ', ...
            '(default); cpu/wall default %.2f; same bits %d\n'], ...
           name, N, 1e6 * best(1), x, cpu(end) / best(end), same);
    fflush(stdout);
  end
  fclose(f);
end

% The lean kernel LMS of the Octave comparison (klms_lean_plugin).
function lean_loop(out_dir)
  counts = {'1', '2', '4', ''};
  randn('seed', 1);
  T = 5000; E = 5; eta = 0.2; w = 1.0;
  x = filter(1, [1 -0.8], randn(1, T + E));
  x = x / std(x);
  wall = inf(1, numel(counts));
  cpu = inf(1, numel(counts));
  for r = 1:5
    for c = 1:numel(counts)
      set_count(counts{c});
      c0 = cputime;  t0 = tic;
      klms_lean_plugin(x, T, E, eta, w);
      wall(c) = min(wall(c), toc(t0));
      cpu(c) = min(cpu(c), cputime - c0);
    end
  end
  f = fopen(fullfile(out_dir, 'octave_lean_loop.tsv'), 'w');
  fprintf(f, 'threads\ts_wall\ts_cpu\twall_over_1\tcpu_over_1\n');
  for c = 1:numel(counts)
    fprintf(f, '%s\t%.4f\t%.4f\t%.2f\t%.2f\n', label(counts{c}), wall(c), cpu(c), ...
            wall(c) / wall(1), cpu(c) / cpu(1));
    printf('lean loop, KAFMEX_THREADS=%-7s %.3f s wall (%.2f of 1 thread), %.3f s CPU (%.2f)\n', ...
           label(counts{c}), wall(c), wall(c) / wall(1), cpu(c), cpu(c) / cpu(1));
  end
  fclose(f);
  fflush(stdout);
end

% Loops of 1000 calls at a fixed N, each followed by the lean loop's own
% Octave work (an update of a coefficient from the output).
function gap_loop(out_dir)
  f = fopen(fullfile(out_dir, 'octave_gap_loop.tsv'), 'w');
  fprintf(f, 'plugin\tN\tM\tus_1\tcpu_us_1\tus_default\tcpu_us_default\tx_default\tcpu_x_default\n');
  M = 5;  w = 2;
  cases = {'realk_probe', 5000; 'realk_probe', 10000; 'realk_probe', 20000; ...
           'realk_probe', 50000; 'cgk_eval', 1000; 'cgk_eval', 2000; 'cgk_eval', 4000; ...
           'cgk_eval', 10000};
  for k = 1:rows(cases)
    name = cases{k, 1};  N = cases{k, 2};
    randn('seed', 1);
    D = randn(M, N + 1000);  Di = randn(M, N + 1000);
    a = randn(1, N + 1000) / N;  b = a;
    wall = inf(1, 2);  cpu = inf(1, 2);
    for r = 1:5
      for c = 1:2
        set_count({'1', ''}{c});
        c0 = cputime;  t0 = tic;
        if strcmp(name, 'realk_probe')
          for n = 1:1000
            y = realk_probe(a, D, D(:, n), N, w);
            a(n) = 0.2 * (0.5 - y);
          end
        else
          for n = 1:1000
            [y, z] = cgk_eval(a(1:N), b(1:N), D(:, 1:N), Di(:, 1:N), D(:, n), Di(:, n), w, 0);
            a(n) = 0.2 * (0.5 - y);
          end
        end
        wall(c) = min(wall(c), toc(t0) / 1000);
        cpu(c) = min(cpu(c), (cputime - c0) / 1000);
      end
    end
    fprintf(f, '%s\t%d\t%d\t%.1f\t%.1f\t%.1f\t%.1f\t%.2f\t%.2f\n', name, N, M, 1e6 * wall(1), ...
            1e6 * cpu(1), 1e6 * wall(2), 1e6 * cpu(2), wall(1) / wall(2), cpu(2) / cpu(1));
    printf('gap loop %-12s N = %5d: %7.1f us (%7.1f CPU) at 1 thread, %7.1f us (%7.1f CPU) default: x%.2f for x%.2f CPU\n', ...
           name, N, 1e6 * wall(1), 1e6 * cpu(1), 1e6 * wall(2), 1e6 * cpu(2), ...
           wall(1) / wall(2), cpu(2) / cpu(1));
    fflush(stdout);
  end
  fclose(f);
end

function idle(out_dir)
  args = make_args('cgk_eval', 10000, 5);
  set_count('');
  time_calls('cgk_eval', args, 100);
  pause(1);
  c0 = cputime;
  pause(1);
  idle_cpu = cputime - c0;
  % A call at the default count, then calls at 4 threads: the workers that
  % they do not take sleep.
  time_calls('cgk_eval', args, 3);
  set_count('4');
  [t, u] = time_calls('cgk_eval', args, 200);
  f = fopen(fullfile(out_dir, 'octave_idle.tsv'), 'w');
  fprintf(f, 'what\tvalue\n');
  fprintf(f, 'cpu_s_in_second_after_1s_idle\t%.4f\n', idle_cpu);
  fprintf(f, 'threads_4_after_default_cpu_over_wall\t%.2f\n', u / t);
  fclose(f);
  printf('CPU in the second from 1 s to 2 s after the last call: %.4f s\n', idle_cpu);
  printf('calls at KAFMEX_THREADS=4 after one at the default: CPU %.2f times their wall time\n', ...
         u / t);
  set_count('');
end

function s = label(count)
  s = count;
  if isempty(count)
    s = 'default';
  end
end

function set_count(value)
  restore_env('KAFMEX_THREADS', value);
end

% Seconds and CPU seconds (every thread) per call of `reps` calls written
% out as a user writes them: the loop is compiled once by eval, and each
% call names the plug-in and its arguments directly (a call through feval,
% a cell list or a helper function costs Octave several microseconds of its
% own).
function [t, u] = time_calls(name, args, reps)
  vars = sprintf('v%d, ', 1:numel(args));
  vars = vars(1:end - 2);
  for k = 1:numel(args)
    eval(sprintf('v%d = args{%d};', k, k));
  end
  if any(strcmp(name, {'realk_probe', 'realk_norm', 'pairk_norm', 'cgk_norm_step'}))
    outs = 'o1';
  else
    outs = '[o1, o2]';
  end
  % One call right before the clock starts: the workers are then as a
  % training loop keeps them, awake, whatever the setting-up cost.
  call = sprintf('%s = %s(%s);', outs, name, vars);
  eval(sprintf(['%s c0 = cputime; tic; for q = 1:reps, %s end; t = toc / reps; ', ...
                'u = (cputime - c0) / reps;'], call, call));
end

% Two outputs for every plug-in (the second 0 for one-output plug-ins).
function [o1, o2] = call(name, args)
  switch name
    case {'realk_probe', 'realk_norm', 'pairk_norm', 'cgk_norm_step'}
      o1 = feval(name, args{:});  o2 = 0;
    otherwise
      [o1, o2] = feval(name, args{:});
  end
end

function args = make_args(name, N, M)
  randn('seed', 1);
  C_re = randn(M, N);  C_im = randn(M, N);
  x_re = randn(M, 1);  x_im = randn(M, 1);
  a = randn(1, N) / N;  b = randn(1, N) / N;
  w = 2 * sqrt(sqrt(M + 1));
  switch name
    case 'cgk_eval'
      args = {a, b, C_re, C_im, x_re, x_im, w, 0};
    case 'cgk_probe'
      args = {a, b, C_re, C_im, x_re, x_im, N, w, 0};
    case 'realk_probe'
      args = {a, C_re, x_re, N, w};
    case 'pairk_eval'
      args = {a, b, C_re, x_re, w};
    case 'realk_norm'
      args = {a, C_re, N, w};
    case 'pairk_norm'
      args = {a, b, C_re, N, w};
    case 'cgk_norm_step'
      args = {a, b, C_re, C_im, a, b, 1, N, 0.5, 0, w};
  end
end
