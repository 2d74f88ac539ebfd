function test_threads()
% Every plug-in gives the same bits at every KAFMEX_THREADS (1, 2, 3, 8
% and unset), with the workers forced on at every size
% (KAFMEX_PARALLEL_MIN 0) and at the default threshold on calls that are
% large enough, on centre counts that do and do not divide by the chunks;
% setenv between calls takes effect at the next call. Then `clear mex` and
% `clear all` while the workers are alive, right after a call and a little
% later, leave Octave working with the same results.
  % clear all empties every function's persistent data, the check tally's
  % too: those checks come first and leave their results in the
  % environment.
  setenv('KAFMEX_TEST_CLEARED', '');
  setenv('KAFMEX_PARALLEL_MIN', '0');
  for pause_s = [0, 0, 0.005, 0.05, 1.0]
    clear_all_check(pause_s);
  end
  cleared = getenv('KAFMEX_TEST_CLEARED');
  unsetenv('KAFMEX_TEST_CLEARED');
  unsetenv('KAFMEX_PARALLEL_MIN');
  unsetenv('KAFMEX_THREADS');
  check_true(isequal(cleared, '11111'), ...
             ['cgk_eval after clear all 0, 0, 0.005, 0.05, 1 s after a call: ', cleared]);

  old_threads = getenv('KAFMEX_THREADS');
  old_min = getenv('KAFMEX_PARALLEL_MIN');
  table = kafmex_plugin_table();
  names = {table.name};
  counts = {'1', '2', '3', '8', ''};
  for k = 1:numel(names)
    name = names{k};
    is_norm = ~isempty(strfind(name, 'norm'));
    if is_norm
      sizes = {[1, 13, 37, 64, 0], [150, 1]};
    else
      sizes = {[1, 7, 37, 203, 1000], [20001, 1]};
    end
    for forced = [true, false]
      ns = sizes{2 - forced};
      if forced
        setenv('KAFMEX_PARALLEL_MIN', '0');
      else
        unsetenv('KAFMEX_PARALLEL_MIN');
      end
      for n = ns(ns > 0)
        for m = [1, 5]
          args = plugin_args(name, n, m);
          nout = numel_outputs(name);
          setenv('KAFMEX_THREADS', '1');
          want = cell(1, nout);
          [want{:}] = feval(name, args{:});
          ok = true;
          for c = 1:numel(counts)
            if isempty(counts{c})
              unsetenv('KAFMEX_THREADS');
            else
              setenv('KAFMEX_THREADS', counts{c});
            end
            got = cell(1, nout);
            [got{:}] = feval(name, args{:});
            for o = 1:nout
              ok = ok && isequal(typecast(got{o}, 'uint64'), typecast(want{o}, 'uint64'));
            end
          end
          check_true(ok, sprintf('%s n=%d m=%d workers %s: same bits at every count', ...
                                 name, n, m, ifelse(forced, 'forced', 'default')));
        end
      end
    end
  end

  % Unloading with live workers: right after a call (spinning), after a
  % few milliseconds (asleep), after the idle time (ended).
  setenv('KAFMEX_PARALLEL_MIN', '0');
  for pause_s = [0, 0, 0.005, 0.05, 1.0]
    clear_mex_check(pause_s);
  end

  % An empty value reads as unset.
  setenv('KAFMEX_THREADS', old_threads);
  setenv('KAFMEX_PARALLEL_MIN', old_min);
end

% One call with eight threads, `clear mex` pause_s later, then the same
% call with the workers and without them.
function clear_mex_check(pause_s)
  setenv('KAFMEX_THREADS', '8');
  args = plugin_args('cgk_eval', 2000, 3);
  [A, B] = cgk_eval(args{:});
  pause(pause_s);
  clear mex;
  [A, B] = cgk_eval(args{:});
  setenv('KAFMEX_THREADS', '1');
  [A1, B1] = cgk_eval(args{:});
  check_true(isequal(typecast([A, B], 'uint64'), typecast([A1, B1], 'uint64')), ...
             sprintf('cgk_eval after clear mex %g s after a call', pause_s));
end

% The same with clear all, which also clears this function's variables;
% the outcome is appended to KAFMEX_TEST_CLEARED ('1' when the same).
function clear_all_check(pause_s)
  setenv('KAFMEX_THREADS', '8');
  args = plugin_args('cgk_eval', 2000, 3);
  [A, B] = cgk_eval(args{:});
  pause(pause_s);
  clear all;
  args = plugin_args('cgk_eval', 2000, 3);
  setenv('KAFMEX_THREADS', '8');
  [A, B] = cgk_eval(args{:});
  setenv('KAFMEX_THREADS', '1');
  [A1, B1] = cgk_eval(args{:});
  same = isequal(typecast([A, B], 'uint64'), typecast([A1, B1], 'uint64'));
  setenv('KAFMEX_TEST_CLEARED', [getenv('KAFMEX_TEST_CLEARED'), char('0' + same)]);
end


function v = ifelse(c, a, b)
  if c
    v = a;
  else
    v = b;
  end
end

function n = numel_outputs(name)
  table = kafmex_plugin_table();
  n = table(strcmp({table.name}, name)).n_out;
end

% Seeded inputs of one plug-in over n centres of m components; the window
% of a step norm starts at column 2.
function args = plugin_args(name, n, m)
  rand('seed', 7 + n + 100 * m);
  randn('seed', 11 + n + 100 * m);
  cols = n + 2;
  C_re = randn(m, cols);  C_im = randn(m, cols);
  x_re = randn(m, 1);  x_im = randn(m, 1);
  a = randn(1, cols);  b = randn(1, cols);  p = randn(1, cols);  q = randn(1, cols);
  u = randn(1, cols);  v = randn(1, cols);
  w = 2 * sqrt(sqrt(m + 1)) * (0.5 + abs(randn()));
  sel = 2 * mod(n, 2);
  an = a(1:n);  bn = b(1:n);
  switch name
    case 'cgk_eval'
      args = {an, bn, C_re(:, 1:n), C_im(:, 1:n), x_re, x_im, w, sel};
    case {'cgk_eval_aug1', 'cgk_eval_aug2', 'cgk_eval_aug3'}
      args = {an, bn, p(1:n), q(1:n), C_re(:, 1:n), C_im(:, 1:n), x_re, x_im, w, sel};
    case 'cgk_probe'
      args = {an, bn, C_re(:, 1:n), C_im(:, 1:n), x_re, x_im, n + 3, w, sel};
    case 'cgk_norm_step'
      args = {an, bn, C_re, C_im, u(1:n), v(1:n), 2, n + 1, 0.7, sel, w};
    case 'pairk_eval'
      args = {an, bn, C_re(:, 1:n), x_re, w};
    case 'pairk_probe'
      args = {an, bn, C_re(:, 1:n), x_re, n + 3, w};
    case 'pairk_norm'
      args = {an, bn, C_re(:, 1:n), n, w};
    case 'pairk_norm_step'
      args = {an, bn, C_re, u(1:n), v(1:n), 2, n + 1, 0.7, w};
    case 'realk_probe'
      args = {an, C_re(:, 1:n), x_re, n, w};
    case 'realk_norm'
      args = {an, C_re(:, 1:n), n, w};
    case 'realk_norm_step'
      args = {an, C_re, u(1:n), 2, n + 1, 0.7, w};
    otherwise
      error('kafmex:test:noArgs', 'No thread-test inputs for plug-in %s.', name);
  end
end
