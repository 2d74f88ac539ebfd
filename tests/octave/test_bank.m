function test_bank()
% A bank of filters, kafmex_train(F, X, D) and kafmex_predict(F, X) with F
% a cell array: each filter's outputs, errors, variances and state are bit
% for bit what it gives alone, for every kind, with shared and per-filter
% data, fresh and trained filters, at KAFMEX_THREADS 1, 2, 7 and unset
% (and with the workers forced on at every size, so that a filter alone
% takes the pool and its kernel RLS team while in the bank it does not);
% every filter and pair is checked before any training, a refusal naming
% the filter; progress reports the bank as a whole.
  old_threads = getenv('KAFMEX_THREADS');
  old_min = getenv('KAFMEX_PARALLEL_MIN');
  warning('off', 'kafmex:kafmex_train:diverged');
  warning('off', 'kafmex:kafmex_train:illConditioned');
  warning('off', 'kafmex:kafmex_train:smallJitter');

  [F, X, d, Xc, dc] = mixed_bank();
  counts = {'1', '2', '7', ''};
  for forced = [false, true]
    if forced
      setenv('KAFMEX_PARALLEL_MIN', '0');
    else
      unsetenv('KAFMEX_PARALLEL_MIN');
    end
    % Each filter alone at one thread: what the bank must give.
    setenv('KAFMEX_THREADS', '1');
    [want, data] = alone(F, X, d, Xc, dc);
    for c = 1:numel(counts)
      if isempty(counts{c})
        unsetenv('KAFMEX_THREADS');
      else
        setenv('KAFMEX_THREADS', counts{c});
      end
      label = sprintf('threads %s, workers %s', ifelse(isempty(counts{c}), 'unset', counts{c}), ...
                      ifelse(forced, 'forced', 'default'));
      % Per-filter data, then shared data (the real filters on X).
      [Y, E, G, V] = kafmex_train(F, data.X, data.d);
      check_true(same_as(want, Y, E, G, V), ['per-filter data, ', label]);
      real_ones = data.real;
      [Y, E, G, V] = kafmex_train(F(real_ones), X, d);
      check_true(same_as(subset(want, real_ones), Y, E, G, V), ['shared data, ', label]);
      % The trained filters trained on, and evaluated.
      [Y2, E2, G2, V2] = kafmex_train(want.F, data.X, data.d);
      check_true(same_as(want.again, Y2, E2, G2, V2), ['trained filters, ', label]);
      [P, PV] = kafmex_predict(want.F, data.X);
      check_true(isequaln(P, want.predicted) && isequaln(PV, want.predicted_v), ...
                 ['kafmex_predict of the bank, ', label]);
    end
  end
  unsetenv('KAFMEX_PARALLEL_MIN');
  unsetenv('KAFMEX_THREADS');

  % The shapes of a bank: a column of filters gives columns of results; an
  % empty bank gives empty results; a filter with no samples returns as
  % it was; a user's own field is kept.
  f = kafmex_filter('klms', 'width', 1, 'step', 0.5);
  f.note = 'mine';
  g = kafmex_filter('krlst', 'width', 1, 'budget', 8);
  [Y, E, G, V] = kafmex_train({f; g}, {X(:, 1:20); zeros(4, 0)}, {d(1:20); zeros(1, 0)});
  [y1, e1, g1] = kafmex_train(f, X(:, 1:20), d(1:20));
  check_true(isequal(size(Y), [2, 1]) && isequal(Y{1}, y1) && isequal(E{1}, e1) ...
             && isequal(G{1}, g1) && isequal(G{1}.note, 'mine') && isempty(V{1}), ...
             'a column bank, a user field kept');
  check_true(isequal(G{2}, kafmex_filter('krlst', 'width', 1, 'budget', 8)) && isempty(Y{2}), ...
             'a filter with no samples returns as it was');
  [Y, E, G] = kafmex_train({}, X, d);
  check_true(isempty(Y) && isempty(E) && isempty(G) && iscell(Y), 'an empty bank');

  % Every filter and pair checked first: a refusal keeps its identifier,
  % names the filter, and nothing trains (the progress handle is never
  % called).
  setenv('KAFMEX_PROGRESS_INTERVAL', '0');
  good = kafmex_filter('klms', 'width', 1, 'step', 0.5);
  broken = kafmex_filter('krls', 'width', 1);
  [~, ~, broken] = kafmex_train(broken, X(:, 1:10), d(1:10));
  broken.kinv = broken.kinv(1:end - 1, :);
  [~, ~, trained] = kafmex_train(good, X(:, 1:10), d(1:10));
  cases = {
    {{good, good, 'klms'}, X, d, 'kafmex:kafmex_train:notFilter', 'F{3}:', 'a bank member that is not a filter'}
    {{good, broken}, X, d, 'kafmex:kafmex_train:badFilter', 'F{2}:', 'a damaged state'}
    {{good, trained}, {X, X(1:3, :)}, {d, d}, 'kafmex:kafmex_train:rows', 'F{2}:', 'the rows of X{2}'}
    {{good, good}, {X, X}, {d, d(1:end - 1)}, 'kafmex:kafmex_train:targets', 'F{2}:', 'the targets of D{2}'}
    {{good, good}, {X, complex(X, X)}, {d, d}, 'kafmex:kafmex_train:complexData', 'F{2}:', 'complex X{2} for a real filter'}
    {{good, good}, {X, X}, d, 'kafmex:kafmex_train:badData', '', 'X a cell and D not'}
    {{good, good}, {X}, {d}, 'kafmex:kafmex_train:badData', '', 'X a cell of another size'}
    {{good, setfield(good, 'step', -1)}, X, d, 'kafmex:kafmex_train:badValue', 'F{2}:', 'a step out of range'}
  };
  for k = 1:numel(cases)
    c = cases{k};
    try
      kafmex_train(c{1}, c{2}, c{3}, 'progress', @(r) error('kafmex:test:trained', 'trained'));
      check_true(false, [c{6}, ': no error']);
    catch err
      check_true(strcmp(err.identifier, c{4}) && (isempty(c{5}) || strncmp(err.message, c{5}, numel(c{5}))), ...
                 sprintf('%s: %s (%s)', c{6}, err.message, err.identifier));
    end
  end
  check_error(@() kafmex_predict({good, good}, {X}), 'kafmex:kafmex_predict:badData', ...
              'kafmex_predict: X of another size than F');
  try
    kafmex_predict({trained, trained}, {X, X(1:3, :)});
    check_true(false, 'kafmex_predict: no error for the rows of X{2}');
  catch err
    check_true(strcmp(err.identifier, 'kafmex:kafmex_predict:rows') && strncmp(err.message, 'F{2}:', 5), ...
               ['kafmex_predict names the filter: ', err.message]);
  end

  % Progress reports the bank as a whole: the samples of every filter.
  progress_log('reset');
  kafmex_train(F(data.real), X, d, 'progress', @progress_log);
  log = progress_log('get');
  total = size(X, 2) * sum(data.real);
  check_true(~isempty(log) && log(end).done == total && log(end).total == total ...
             && all(diff([log.done]) > 0), ...
             sprintf('progress of the bank: %d reports, the last at %d of %d', numel(log), ...
                     ifelse(isempty(log), 0, log(end).done), total));
  unsetenv('KAFMEX_PROGRESS_INTERVAL');

  setenv('KAFMEX_THREADS', old_threads);
  setenv('KAFMEX_PARALLEL_MIN', old_min);
end

function [F, X, d, Xc, dc] = mixed_bank()
% Filters of every kind, each on data of its own: kernel RLS grows past
% 150 centres (a team when alone with the workers forced on).
  rand('seed', 7);
  randn('seed', 7);
  n = 400;
  M = 4;
  X = randn(M, n);
  d = sin(sum(X, 1)) + 0.01 * randn(1, n);
  Xc = complex(randn(M, n), randn(M, n)) / sqrt(2);
  dc = Xc(1, :) .* conj(Xc(2, :)) + 0.1 * Xc(3, :);
  F = {kafmex_filter('klms', 'width', 2, 'step', 0.5), ...
       kafmex_filter('klms', 'width', 2, 'step', 0.5, 'novelty', [0.3, 0.05]), ...
       kafmex_filter('klms', 'width', 2, 'step', 0.5, 'quantize', 0.8), ...
       kafmex_filter('knlms', 'width', 2, 'step', 0.3, 'coherence', 0.6), ...
       kafmex_filter('krls', 'width', 2, 'ald', 1e-4), ...
       kafmex_filter('swkrls', 'width', 2, 'window', 60), ...
       kafmex_filter('krlst', 'width', 2, 'budget', 40, 'forgetting', 0.99), ...
       kafmex_filter('fbkrls', 'width', 2, 'budget', 40), ...
       kafmex_filter('rls', 'forgetting', 0.99), ...
       kafmex_filter('cxklms', 'width', 2, 'step', 0.5), ...
       kafmex_filter('cklms', 'width', 2, 'step', 0.5, 'kernel', 'conj'), ...
       kafmex_filter('wlklms', 'width', 2, 'step', 0.5, 'form', 3), ...
       kafmex_filter('cxknlms', 'width', 2, 'step', 0.3, 'coherence', 0.6), ...
       kafmex_filter('cxkrls', 'width', 2, 'ald', 1e-3), ...
       kafmex_filter('cxswkrls', 'width', 2, 'window', 30), ...
       kafmex_filter('cxkrlst', 'width', 2, 'budget', 30), ...
       kafmex_filter('cxfbkrls', 'width', 2, 'budget', 30), ...
       kafmex_filter('crls')};
end

function [want, data] = alone(F, X, d, Xc, dc)
% Each filter trained alone on its data, then trained on and evaluated.
  count = numel(F);
  data.X = cell(1, count);
  data.d = cell(1, count);
  data.real = false(1, count);
  want = struct('Y', {cell(1, count)}, 'E', {cell(1, count)}, 'F', {cell(1, count)}, ...
                'V', {cell(1, count)}, 'again', [], 'predicted', {cell(1, count)}, ...
                'predicted_v', {cell(1, count)});
  again = struct('Y', {cell(1, count)}, 'E', {cell(1, count)}, 'F', {cell(1, count)}, ...
                 'V', {cell(1, count)});
  for i = 1:count
    f = F{i};
    data.real(i) = any(strcmp(f.kind, {'klms', 'knlms', 'krls', 'swkrls', 'krlst', 'fbkrls', 'rls'}));
    if data.real(i)
      data.X{i} = X;
      data.d{i} = d;
    else
      data.X{i} = Xc;
      data.d{i} = dc;
    end
    krlst = any(strcmp(f.kind, {'krlst', 'cxkrlst'}));
    [want.Y{i}, want.E{i}, want.F{i}, want.V{i}] = train_one(f, data.X{i}, data.d{i}, krlst);
    [again.Y{i}, again.E{i}, again.F{i}, again.V{i}] = ...
        train_one(want.F{i}, data.X{i}, data.d{i}, krlst);
    if krlst
      [want.predicted{i}, want.predicted_v{i}] = kafmex_predict(want.F{i}, data.X{i});
    else
      want.predicted{i} = kafmex_predict(want.F{i}, data.X{i});
    end
  end
  want.again = again;
end

function [y, e, f, v] = train_one(f, X, d, krlst)
  v = [];
  if krlst
    [y, e, f, v] = kafmex_train(f, X, d);
  else
    [y, e, f] = kafmex_train(f, X, d);
  end
end

function ok = same_as(want, Y, E, G, V)
  ok = isequal(size(Y), size(want.Y));
  for i = 1:numel(want.Y)
    ok = ok && isequaln(Y{i}, want.Y{i}) && isequaln(E{i}, want.E{i}) ...
         && isequaln(G{i}, want.F{i}) && isequaln(V{i}, want.V{i});
  end
end

function s = subset(want, keep)
  s = struct('Y', {want.Y(keep)}, 'E', {want.E(keep)}, 'F', {want.F(keep)}, 'V', {want.V(keep)});
end

function log = progress_log(r)
% Keeps the reports it is called with.
  persistent reports;
  if ischar(r)
    if strcmp(r, 'reset')
      reports = [];
    end
    log = reports;
    return;
  end
  if isempty(reports)
    reports = r;
  else
    reports(end + 1) = r;
  end
  log = reports;
end

function out = ifelse(c, a, b)
  if c
    out = a;
  else
    out = b;
  end
end
