function octave_threads(out_dir)
% OCTAVE_THREADS  Thread scaling of the plug-ins called from Octave.
%   OCTAVE_THREADS(out_dir) times evaluators and prefix sums at N = 50,
%   1000 and 10000 centres and the norms at n = 100 and 1000 window
%   centres (M = 5), each with KAFMEX_THREADS = 1, 2, 4, 8 and unset (the
%   default), the counts taken in turn over seven rounds and the fastest of
%   each kept, and writes octave_threads.tsv (microseconds per call and the
%   speed-up over one thread) into out_dir. Every call's outputs are
%   checked to be the same bits at every count.
  saved = getenv('KAFMEX_THREADS');
  counts = {'1', '2', '4', '8', ''};
  cases = {'cgk_eval', 50; 'cgk_eval', 1000; 'cgk_eval', 10000; ...
           'cgk_probe', 1000; 'cgk_probe', 10000; ...
           'realk_probe', 50; 'realk_probe', 1000; 'realk_probe', 10000; ...
           'pairk_eval', 1000; 'pairk_eval', 10000; ...
           'realk_norm', 100; 'realk_norm', 1000; ...
           'pairk_norm', 1000; 'cgk_norm_step', 1000};
  M = 5;
  f = fopen(fullfile(out_dir, 'octave_threads.tsv'), 'w');
  fprintf(f, 'plugin\tN\tM\tus_1\tus_2\tus_4\tus_8\tus_default\tx_2\tx_4\tx_8\tx_default\tsame_bits\n');
  for k = 1:rows(cases)
    name = cases{k, 1};  N = cases{k, 2};
    args = make_args(name, N, M);
    reps = max(3, round(1e6 / N));
    if ~isempty(strfind(name, 'norm'))
      reps = max(3, round(2e6 / N^2));
    end
    best = inf(1, numel(counts));
    outs = cell(1, numel(counts));
    for r = 1:7
      for c = 1:numel(counts)
        set_count(counts{c});
        [o1, o2] = call(name, args);
        outs{c} = [o1, o2];
        best(c) = min(best(c), time_calls(name, args, reps));
      end
    end
    same = true;
    for c = 2:numel(counts)
      same = same && isequal(typecast(outs{c}, 'uint64'), typecast(outs{1}, 'uint64'));
    end
    us = 1e6 * best;
    x = best(1) ./ best(2:end);
    fprintf(f, '%s\t%d\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%d\n', ...
            name, N, M, us, x, same);
    printf('%-14s N = %5d: %9.2f us at 1 thread; x %.2f (2), %.2f (4), %.2f (8), %.2f (default); same bits %d\n', ...
           name, N, us(1), x, same);
  end
  fclose(f);
  set_count(saved);
end

function set_count(value)
  if isempty(value)
    unsetenv('KAFMEX_THREADS');
  else
    setenv('KAFMEX_THREADS', value);
  end
end

% Seconds per call of `reps` calls written out as a user writes them: the
% loop is compiled once by eval, and each call names the plug-in and its
% arguments directly (a call through feval, a cell list or a helper
% function costs Octave several microseconds of its own).
function t = time_calls(name, args, reps)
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
  eval(sprintf('%s tic; for q = 1:reps, %s end; t = toc / reps;', call, call));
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
