function test_filter_edges()
% The filters at their edges: admission rules exactly on their thresholds
% (novelty, quantization ties, coherence, ALD on one thread and on a
% team), a call that exactly fills the room, the room a filter keeps, norms
% of huge targets, the ill-conditioning warning, divergence advice that
% fits each kind, progress reports, option names in any case (every
% family of kinds), and the settings refused between calls.
  far = 1e3;   % inputs this far apart have kernel value 0 exactly

  % Kernel LMS novelty [dist, err]: a sample joins when |e| > err and its
  % distance to every centre exceeds dist. On the thresholds it does not.
  % The second input is far from the first (y = 0, e = d), or at a
  % distance exactly dist (the squares exact), or the first repeated.
  % second input, its target, novelty, joins
  nov = {
    [far; 0],  0.25,              [1, 0.25],  false
    [far; 0],  0.25 + eps(0.25),  [1, 0.25],  true
    [far; 0],  0,                 [0, 0],     false
    [3; 4],    100,               [5, 0.1],   false
    [3; 4],    100,               [5 - eps(5), 0.1], true
    [0; 0],    100,               [0, 0],     false
    [0; 0],    100,               [0, 0.1],   false
  };
  for k = 1:size(nov, 1)
    [x2, d2, thresholds, joins] = nov{k, :};
    f = kafmex_filter('klms', 'width', 3, 'novelty', thresholds);
    X = [[0; 0], x2];
    [~, ~, g] = kafmex_train(f, X, [1, d2]);
    [~, ~, h] = kafmex_train(f, X, [1, d2], 'progress', false);
    label = sprintf('novelty %s, input %s, target %.17g', mat2str(thresholds), mat2str(x2.'), d2);
    check_true(g.n_centres == 1 + joins && h.n_centres == g.n_centres, ...
               sprintf('%s: %d centres (filter call and own path)', label, g.n_centres));
  end

  % Quantized kernel LMS: a sample as near to two centres takes the
  % earlier one.
  f = kafmex_filter('klms', 'width', 1, 'step', 0.5, 'quantize', 1.5);
  [~, e, g] = kafmex_train(f, [0, 2, 1; 0, 0, 0], [1, 2, 3]);
  check_true(g.n_centres == 2 && g.coef_re(1) == 0.5 * e(1) + 0.5 * e(3) && g.coef_re(2) == 0.5 * e(2), ...
             'quantize: a tie merges into the earlier centre');

  % Kernel NLMS: a sample joins when max |k| <= coherence; coherence 1
  % admits a repeated input (k = 1).
  f = kafmex_filter('knlms', 'coherence', 1);
  [~, ~, g] = kafmex_train(f, [0.3, 0.3, 0.3; 0.1, 0.1, 0.1], [1, 2, 3]);
  check_true(g.n_centres == 3, 'knlms coherence 1: a repeated input joins');
  f = kafmex_filter('knlms', 'coherence', 0.999);
  [~, ~, g] = kafmex_train(f, [0.3, 0.3, 0.3; 0.1, 0.1, 0.1], [1, 2, 3]);
  check_true(g.n_centres == 1, 'knlms coherence below 1: a repeated input does not join');
  g.coherence = 0;
  check_error(@() kafmex_train(g, [0.3; 0.1], 1), 'kafmex:kafmex_train:badValue', 'an edited coherence of 0');

  % ALD: a sample joins when delta > ald. Far from every centre, delta =
  % k(x, x) - 0 = 1 exactly: with ald 1 it does not, just below it does,
  % on one thread and with the workers forced on (a team from some 150
  % centres), the same.
  n_far = 260;
  X = [far * (1:n_far), far * (n_far + 1); zeros(1, n_far + 1)];
  d = [sin(1:n_far), 0.5];
  old_threads = getenv('KAFMEX_THREADS');
  old_min = getenv('KAFMEX_PARALLEL_MIN');
  restore = onCleanup(@() restore_env(old_threads, old_min));
  for nu = [1, 1 - eps(1) / 2]
    counts = [];
    for threads = {'1', '7'}
      setenv('KAFMEX_THREADS', threads{1});
      setenv('KAFMEX_PARALLEL_MIN', '0');
      f = kafmex_filter('krls', 'width', 1, 'ald', 0.5);
      [~, ~, g] = kafmex_train(f, X(:, 1:n_far), d(1:n_far));
      g.ald = nu;
      [y, ~, h] = kafmex_train(g, X(:, end), d(end));
      counts(end + 1) = h.n_centres;
      results{numel(counts)} = {y, h};
    end
    restore_env(old_threads, old_min);
    want = n_far + (nu < 1);
    check_true(all(counts == want) && isequal(results{1}, results{2}), ...
               sprintf('ald %.17g, delta 1: %d centres on one thread and seven', nu, want));
  end

  % A call that exactly fills the room: the room as it was, on the filter
  % call and on the own path.
  [~, ~, f] = kafmex_train(kafmex_filter('klms'), randn(2, 3), randn(1, 3));
  [~, ~, f] = kafmex_train(f, randn(2, 2), randn(1, 2));   % 5 centres in a room of 6
  room = size(f.centres, 2);
  [~, ~, g] = kafmex_train(f, randn(2, room - f.n_centres), zeros(1, room - f.n_centres));
  [~, ~, h] = kafmex_train(f, randn(2, room - f.n_centres), zeros(1, room - f.n_centres), 'progress', false);
  check_true(room > f.n_centres && g.n_centres == room && size(g.centres, 2) == room ...
             && size(h.centres, 2) == room && size(g.coef_re, 2) == room, ...
             sprintf('a call that fills the room of %d keeps it', room));

  % The room a filter keeps: at most 2 * n_centres + 16 columns.
  randn('seed', 4);
  X = randn(2, 20000);
  d = sin(X(1, :));
  kept = {
    'novelty',  kafmex_filter('klms', 'novelty', [0.5, 0.05])
    'quantize', kafmex_filter('klms', 'quantize', 1)
    'cklms quantize', kafmex_filter('cklms', 'quantize', 1)
  };
  for k = 1:size(kept, 1)
    [~, ~, g] = kafmex_train(kept{k, 2}, X, d);
    check_true(size(g.centres, 2) <= 2 * g.n_centres + 16 && numel(g.coef_re) == size(g.centres, 2) ...
               && size(g.centres_im, 2) == size(g.centres, 2) * ~isempty(g.centres_im), ...
               sprintf('%s: room %d for %d centres', kept{k, 1}, size(g.centres, 2), g.n_centres));
  end
  g = kafmex_filter('klms');
  worst = 0;
  for k = 1:200
    [~, ~, g] = kafmex_train(g, X(:, k), d(k));
    worst = max(worst, size(g.centres, 2) - 2 * g.n_centres);
  end
  check_true(worst <= 16, 'one sample per call: the room within 2 * n_centres + 16');

  % Norms of huge targets: finite, the norm of the same filter scaled.
  X = randn(3, 200);
  d = sin(X(1, :)) .* X(2, :);
  Xc = complex(X, 0.5 * randn(3, 200));
  dc = complex(d, 0.3 * d);
  for kind = {'klms', 'cxklms', 'cklms', 'wlklms', 'knlms', 'krls', 'swkrls', 'cxkrls'}
    if any(strcmp(kind{1}, {'klms', 'knlms', 'krls', 'swkrls'}))
      Xk = X;  dk = d;
    else
      Xk = Xc;  dk = dc;
    end
    [~, ~, g] = kafmex_train(kafmex_filter(kind{1}), Xk, dk);
    [~, ~, h] = kafmex_train(kafmex_filter(kind{1}), Xk, 1e155 * dk);
    check_true(isfinite(h.norm) && abs(h.norm / (1e155 * g.norm) - 1) < 1e-10, ...
               sprintf('%s: the norm of targets 1e155 * d is %.6g, 1e155 times %.6g', kind{1}, ...
                       h.norm, g.norm));
  end

  % Ill-conditioning: warned once a call, by its own identifier, for a
  % tiny ald and a tiny regularization on a repeated input; not for the
  % defaults.
  randn('seed', 3);
  X = randn(4, 3000);
  d = sin(X(1, :)) + X(2, :) .* X(3, :);
  x = [0.3, 0.7, 0.3, 0.9, 1.1];
  calls = {
    'krls ald 1e-8',        kafmex_filter('krls', 'ald', 1e-8), X, d, true
    'krls default',         kafmex_filter('krls'), X, d, false
    'swkrls c 1e-12',       kafmex_filter('swkrls', 'window', 10, 'regularization', 1e-12), x, sin(3 * x), true
    'swkrls default',       kafmex_filter('swkrls', 'window', 10), x, sin(3 * x), false
    'fbkrls c 1e-12',       kafmex_filter('fbkrls', 'budget', 10, 'regularization', 1e-12), x, sin(3 * x), true
    'cxfbkrls c 1e-12',     kafmex_filter('cxfbkrls', 'budget', 10, 'regularization', 1e-12), complex(x, 0), sin(3 * x), true
    'fbkrls default',       kafmex_filter('fbkrls', 'budget', 10), x, sin(3 * x), false
  };
  state = warning('off', 'kafmex:kafmex_train:diverged');
  for k = 1:size(calls, 1)
    [what, f, Xk, dk, warns] = calls{k, :};
    lastwarn('');
    text = evalc('kafmex_train(f, Xk, dk);');
    [~, id] = lastwarn();
    check_true(strcmp(id, 'kafmex:kafmex_train:illConditioned') == warns ...
               && numel(strfind(text, 'ill-conditioned')) == warns, ...
               sprintf('%s: warned %d (%s)', what, warns, id));
  end
  warning(state);

  % The sliding window's regularization 0 is refused (a repeated input
  % would make its kernel matrix singular); knlms keeps 0.
  check_error(@() kafmex_filter('swkrls', 'regularization', 0), 'kafmex:kafmex_filter:badValue', ...
              'swkrls regularization 0');
  check_error(@() kafmex_filter('cxswkrls', 'regularization', -0), 'kafmex:kafmex_filter:badValue', ...
              'cxswkrls regularization -0');
  check_true(kafmex_filter('knlms', 'regularization', 0).regularization == 0, 'knlms regularization 0');

  % Divergence advice that fits the kind: linear RLS with forgetting 0.5
  % on inputs whose second element is 0 for 1150 samples (P(2, 2) grows
  % to Inf), fixed-budget kernel RLS with a regularization of 1e-300.
  X = randn(2, 300);
  d = 3 * sin(X(1, :));
  Xr = randn(2, 1200);
  Xr(2, 1:1150) = 0;
  dr = 3 * sin(Xr(1, :));
  advice = {
    kafmex_filter('knlms', 'step', 3), 'regularization', X, d
    kafmex_filter('cklms', 'kernel', 'plain', 'width', 1, 'step', 3), 'wider kernel', complex(X, randn(2, 300)), d
    kafmex_filter('rls', 'forgetting', 0.5), 'forgetting factor nearer 1', Xr, dr
    kafmex_filter('crls', 'forgetting', 0.5), 'forgetting factor nearer 1', complex(Xr, 0), dr
    kafmex_filter('fbkrls', 'regularization', 1e-300, 'width', 10), 'larger regularization', X, d
    kafmex_filter('cxfbkrls', 'regularization', 1e-300, 'width', 10), 'smaller budget', complex(X, 0), d
  };
  for k = 1:size(advice, 1)
    [f, ~, Xk, d] = advice{k, :};
    lastwarn('');
    evalc('kafmex_train(f, Xk, d);');
    [text, id] = lastwarn();
    check_true(strcmp(id, 'kafmex:kafmex_train:diverged') && ~isempty(strfind(text, advice{k, 2})), ...
               sprintf('%s diverges, advised: %s', f.kind, text));
  end

  % Option names in any case: kind, options in other cases, the same
  % options in lower case.
  cases = {
    'klms',     {'Width', 2, 'STEP', 0.25},                   {'width', 2, 'step', 0.25}
    'krlst',    {'Budget', 20, 'NOISE', 1e-3, 'Jitter', 1e-5}, {'budget', 20, 'noise', 1e-3, 'jitter', 1e-5}
    'cxkrlst',  {'FORGETTING', 0.99, 'Width', 3},              {'forgetting', 0.99, 'width', 3}
    'fbkrls',   {'Regularization', 0.1, 'BUDGET', 15},         {'regularization', 0.1, 'budget', 15}
    'crls',     {'Forgetting', 0.9, 'REGULARIZATION', 1e-2},   {'forgetting', 0.9, 'regularization', 1e-2}
  };
  for k = 1:size(cases, 1)
    [kind, named, lower_named] = cases{k, :};
    f = kafmex_filter(kind, named{:});
    check_true(isequal(f, kafmex_filter(kind, lower_named{:})), ...
               sprintf('kafmex_filter(''%s'') option names in capitals', kind));
    X = randn(2, 20);
    if kind(1) == 'c'
      X = complex(X, randn(2, 20));
    end
    d = sin(X(1, :));
    [y1, ~, g1] = kafmex_train(f, X, d, 'Progress', false);
    [y2, ~, g2] = kafmex_train(f, X, d, 'PROGRESS', false);
    [y3, ~, g3] = kafmex_train(f, X, d);
    check_true(isequal(y1, y3) && isequal(y2, y3) && isequal(g1, g3) && isequal(g2, g3), ...
               sprintf('%s: kafmex_train''s ''Progress'' in any case', kind));
  end

  % Progress: about one report a second, the first after a second. With
  % the interval 0 a report after every block: a struct for a handle of
  % one input, whose facts match the outputs; two inputs get (done, n).
  X = randn(2, 12000);
  d = sin(X(1, :));
  setenv('KAFMEX_PROGRESS_INTERVAL', '0');
  f = kafmex_filter('krls', 'ald', 0.3);
  note_report();
  [~, e, g] = kafmex_train(f, X, d, 'progress', @(r) note_report(r));
  reports = note_report();
  blocks = numel(reports);
  done = [reports.done];
  fields_ok = all(isfield(reports, {'done', 'total', 'elapsed', 'remaining', 'centres', 'error_db', 'samples'}));
  from = [1, done(1:end - 1) + 1];
  error_ok = true;
  for k = 1:blocks
    error_ok = error_ok && reports(k).error_db == 10 * log10(mean(e(from(k):done(k)) .^ 2)) ...
               && reports(k).samples == done(k) - from(k) + 1 && reports(k).total == 12000;
  end
  check_true(fields_ok && blocks >= 2 && done(end) == 12000 && all(diff(done) > 0) && error_ok ...
             && reports(end).centres == g.n_centres && reports(end).remaining == 0 ...
             && all([reports.elapsed] >= 0) && all(diff([reports.elapsed]) >= 0), ...
             sprintf('interval 0: a report after each of %d blocks, its facts those of the outputs', blocks));
  text = evalc('kafmex_train(f, X(:, 1:30), d(1:30), ''progress'', true);');
  check_true(~isempty(regexp(text, ['kafmex_train: 30 of 30 samples, [0-9.]+ s, about 0\.0 s left, ' ...
                                    '[0-9]+ centres, recent error -?[0-9.]+ dB'], 'once')), ...
             ['a line of progress: ' text]);
  note_pair();
  kafmex_train(f, X(:, 1:30), d(1:30), 'progress', @(k, total) note_pair(k, total));
  check_true(isequal(note_pair(), [30, 30]), 'a handle of two inputs: (done, n)');
  % The same reports from KRLS-T, FB-KRLS and linear RLS (the 'cx' kernel
  % kinds: both parts' centres), and the same bits as without them.
  for kind = {'krlst', 'cxfbkrls', 'rls', 'crls'}
    Xk = X(:, 1:300);
    if kind{1}(1) == 'c'
      Xk = complex(Xk, X(:, 301:600));
    end
    dk = sin(Xk(1, :));
    f = kafmex_filter(kind{1});
    note_report();
    [y, e, g] = kafmex_train(f, Xk, dk, 'progress', @(r) note_report(r));
    reports = note_report();
    [y0, ~, g0] = kafmex_train(f, Xk, dk);
    centres = 0;
    if isfield(g, 'n_centres')
      centres = sum(g.n_centres);
    end
    last = reports(end);
    check_true(isequal(y, y0) && isequal(g, g0) && last.done == 300 && last.total == 300 ...
               && last.centres == centres && last.remaining == 0 ...
               && last.error_db == 10 * log10(mean(abs(e(end - last.samples + 1:end)) .^ 2)), ...
               sprintf('%s: progress reports, their facts those of the outputs', kind{1}));
  end
  unsetenv('KAFMEX_PROGRESS_INTERVAL');
  % The default: at most one report per second of the run (and one at its
  % end), the first after a second.
  note_report();
  started = tic();
  kafmex_train(kafmex_filter('swkrls', 'window', 1000), randn(2, 16000), randn(1, 16000), ...
               'progress', @(r) note_report(r));
  took = toc(started);
  reports = note_report();
  times = [];
  if ~isempty(reports)
    times = [reports.elapsed];
  end
  check_true(numel(reports) <= floor(took) + 1 ...
             && (isempty(times) || (times(1) >= 1 && all(diff(times(1:end - 1)) >= 1))), ...
             sprintf('%d reports in %.1f s, the first after a second, each a second after the one before', ...
                     numel(reports), took));
end

function out = note_report(r)
% Collects the reports; no argument: returns them and starts again.
  persistent got;
  if nargin == 0
    out = got;
    got = [];
    return;
  end
  if isempty(got)
    got = r;
  else
    got(end + 1) = r;
  end
end

function out = note_pair(k, total)
  persistent got;
  if nargin == 0
    out = got;
    got = [];
    return;
  end
  got = [k, total];
end

function restore_env(threads, min_work)
  set_or_unset('KAFMEX_THREADS', threads);
  set_or_unset('KAFMEX_PARALLEL_MIN', min_work);
end

function set_or_unset(name, value)
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end
