function test_state_filters()
% The kinds knlms, krls, swkrls, their 'cx' kinds and the option
% 'quantize' of the kernel LMS kinds, through KAFMEX_TRAIN and
% KAFMEX_PREDICT: against the plain M references written from their
% recursions (reference_*.m), in one call and in chunks (the same bits),
% at KAFMEX_THREADS 1, 2, 7 and unset with the workers forced on (the
% same bits), the 'cx' kinds against two real filters on the stacked
% parts, KAFMEX_PREDICT against the learnt expansion, the norm against the
% norm plug-ins; then the fresh filters, the refused options and edits,
% the data refusals and the divergence warning.
  rand('seed', 11);  randn('seed', 11);
  M = 3;
  n = 400;
  X_real = 0.7 * randn(M, n);
  d_real = sin(X_real(1, :)) .* X_real(2, :) + 0.05 * randn(1, n);
  X_cx = 0.6 * (randn(M, n) + 1i * randn(M, n));
  d_cx = X_cx(1, :) .* X_cx(2, :) + 0.3 * conj(X_cx(3, :)) + 0.05 * (randn(1, n) + 1i * randn(1, n));
  X_test = 0.7 * randn(M, 25);
  X_test_cx = 0.6 * (randn(M, 25) + 1i * randn(M, 25));

  % kind, options, bound on outputs and state. 1e-12 but for the real
  % sliding window: the engine's sums run in index order, Octave's
  % products in its BLAS's order, and on three real rows (inputs closer
  % together than the six stacked rows) Kinv's condition number, about
  % 1.5e3, amplifies those differences through 400 updates and downdates.
  cases = {
    'knlms',    {'width', 1.2, 'step', 0.5, 'coherence', 0.6, 'regularization', 1e-3}, 1e-12
    'cxknlms',  {'width', 1.2, 'step', 0.5, 'coherence', 0.6, 'regularization', 1e-3}, 1e-12
    'krls',     {'width', 2, 'ald', 0.1},                                            1e-12
    'cxkrls',   {'width', 2, 'ald', 0.1},                                            1e-12
    'swkrls',   {'width', 1.2, 'window', 40, 'regularization', 1e-2},                1e-11
    'cxswkrls', {'width', 1.2, 'window', 40, 'regularization', 1e-2},                1e-12
  };
  old_threads = getenv('KAFMEX_THREADS');
  old_min = getenv('KAFMEX_PARALLEL_MIN');
  restore = onCleanup(@() restore_env(old_threads, old_min));
  for c = 1:size(cases, 1)
    [kind, opts, tol] = cases{c, :};
    cx = strncmp(kind, 'cx', 2);
    base = kind(1 + 2 * cx:end);
    if cx
      X = X_cx;  d = d_cx;  Xt = X_test_cx;
    else
      X = X_real;  d = d_real;  Xt = X_test;
    end
    o = struct(opts{:});
    f0 = kafmex_filter(kind, opts{:});
    [y, e, f] = kafmex_train(f0, X, d);
    ref = reference(base, X, d, o);

    check_true(isequal(f.centres, stacked(ref.centres)) && f.n_centres == size(ref.centres, 2), ...
               sprintf('%s: the reference''s dictionary (%d centres)', kind, f.n_centres));
    check_close(y, ref.y, tol, [kind ': a priori outputs against the reference']);
    check_true(isequal(e, d - y), [kind ': errors d - y']);
    check_close(joined(f.coef_re, f.coef_im), ref.alpha.', tol, [kind ': coefficients']);
    switch base
      case 'krls'
        check_close(f.kinv, ref.Kinv, tol, [kind ': Kinv']);
        check_close(f.p, ref.P, tol, [kind ': P']);
      case 'swkrls'
        check_close(f.kinv, ref.Kinv, tol, [kind ': Kinv']);
        check_true(isequal(joined(f.targets_re, f.targets_im), ref.targets(:).'), ...
                   [kind ': the window''s targets']);
    end

    % In chunks, and one sample per call, the bits of one call.
    [y1, ~, f1] = kafmex_train(f0, X(:, 1:173), d(1:173));
    [y2, ~, f2] = kafmex_train(f1, X(:, 174:end), d(174:end));
    check_true(isequal([y1, y2], y) && isequal(f2, f), [kind ': two calls = one call']);
    check_true(isequal(kafmex_predict(f1, X(:, 174)), y(174)), ...
               [kind ': kafmex_predict = the next a priori output, bit for bit']);
    [y_one, ~, f_one] = kafmex_train(f0, X(:, 1:60), d(1:60));
    g = f0;
    y_each = zeros(size(y_one));
    for k = 1:60
      [y_each(k), ~, g] = kafmex_train(g, X(:, k), d(k));
    end
    check_true(isequal(y_each, y_one) && isequal(g, f_one), [kind ': one sample per call = one call']);

    % Every thread count, the workers forced on at every size, and the
    % default threshold: the same bits.
    same = true;
    for forced = [true, false]
      if forced
        setenv('KAFMEX_PARALLEL_MIN', '0');
      else
        unsetenv('KAFMEX_PARALLEL_MIN');
      end
      for t = {'1', '2', '7', ''}
        if isempty(t{1})
          unsetenv('KAFMEX_THREADS');
        else
          setenv('KAFMEX_THREADS', t{1});
        end
        [y_t, ~, f_t] = kafmex_train(f0, X, d);
        same = same && isequal(y_t, y) && isequal(f_t, f);
      end
    end
    restore_env(old_threads, old_min);
    check_true(same, [kind ': KAFMEX_THREADS 1, 2, 7, unset, workers forced and not: the same bits']);

    % kafmex_predict: the learnt expansion sum_i alpha_i k(c_i, x).
    K = zeros(f.n_centres, size(Xt, 2));
    for j = 1:size(Xt, 2)
      K(:, j) = reference_gauss(f.centres, stacked(Xt(:, j)), o.width);
    end
    check_close(kafmex_predict(f, Xt), joined(f.coef_re, f.coef_im) * K, 1e-12, ...
                [kind ': kafmex_predict = the learnt expansion']);
    check_close(kafmex_predict(f, X(:, 1:5)), kafmex_predict(f, X(:, 1:5)), 0, ...
                [kind ': kafmex_predict repeats']);

    % The norm, from scratch after each call: the norm plug-ins'.
    if cx
      want = pairk_norm(f.coef_re, f.coef_im, f.centres, f.n_centres, o.width);
    else
      want = realk_norm(f.coef_re, f.centres, f.n_centres, o.width);
    end
    check_close(f.norm, want, 1e-14, [kind ': norm = the norm plug-in''s']);
    [~, ~, f_off] = kafmex_train(kafmex_filter(kind, opts{:}, 'track_norm', false), X, d);
    check_true(isnan(f_off.norm) && isequal(f_off.coef_re, f.coef_re), ...
               [kind ': without norm tracking the norm is NaN, the filter the same']);

    % A 'cx' filter: two real filters on the stacked parts, bit for bit.
    if cx
      [y_re, ~, f_re] = kafmex_train(kafmex_filter(base, opts{:}), stacked(X), real(d));
      [y_im, ~, f_im] = kafmex_train(kafmex_filter(base, opts{:}), stacked(X), imag(d));
      check_true(isequal(y, complex(y_re, y_im)) && isequal(f.centres, f_re.centres) ...
                 && isequal(f.centres, f_im.centres) && isequal(f.coef_re, f_re.coef_re) ...
                 && isequal(f.coef_im, f_im.coef_re), [kind ': two real filters, bit for bit']);
    end
  end

  % Quantized kernel LMS of the four kinds against its reference.
  qcases = {
    'klms',   {}
    'cxklms', {}
    'cklms',  {'kernel', 'plain', 'normalize', true}
    'cklms',  {'kernel', 'conj', 'normalize', false, 'width', 4}
    'wlklms', {'form', 1, 'kernel', 'plain', 'normalize', false, 'width', 4}
    'wlklms', {'form', 3, 'kernel', 'conj', 'normalize', true}
  };
  step = 0.3;
  q = 0.9;
  for c = 1:size(qcases, 1)
    [kind, opts] = qcases{c, :};
    w = 2;
    at = find(strcmp(opts, 'width'));
    if ~isempty(at)
      w = opts{at + 1};
      opts(at:at + 1) = [];
    end
    if strcmp(kind, 'klms')
      X = X_real;  d = d_real;
    else
      X = X_cx;  d = d_cx;
    end
    label = sprintf('quantized %s %s', kind, strjoin(cellfun(@num2str, opts, 'UniformOutput', false), ' '));
    f0 = kafmex_filter(kind, 'width', w, 'step', step, 'quantize', q, opts{:});
    [y, ~, f] = kafmex_train(f0, X, d);
    r = reference_qklms(kind, X, d, w, step, q, opts{:});
    m = size(r.centres, 2);
    check_true(f.n_centres == m && m < n / 2, sprintf('%s: %d centres of %d samples, as the reference', ...
                                                      label, f.n_centres, n));
    if strcmp(kind, 'cxklms')
      centres = f.centres(1:2 * M, 1:m);
      check_true(isequal(centres, stacked(r.centres)), [label ': the reference''s centres']);
    elseif strcmp(kind, 'klms')
      check_true(isequal(f.centres(:, 1:m), r.centres), [label ': the reference''s centres']);
    else
      check_true(isequal(complex(f.centres(:, 1:m), f.centres_im(:, 1:m)), r.centres), ...
                 [label ': the reference''s centres']);
    end
    check_close(y, r.y, 1e-12, [label ': a priori outputs against the reference']);
    coef = f.coef_re(1:m);
    if ~strcmp(kind, 'klms')
      coef = complex(coef, f.coef_im(1:m));
    end
    check_close(coef, r.coef, 1e-12, [label ': coefficients']);
    [y1, ~, f1] = kafmex_train(f0, X(:, 1:150), d(1:150));
    [y2, ~, f2] = kafmex_train(f1, X(:, 151:end), d(151:end));
    check_true(isequal([y1, y2], y) && isequal(f2.coef_re(1:m), f.coef_re(1:m)) ...
               && isequal(f2.norm, f.norm) && f2.n_centres == m, [label ': two calls = one call']);
    check_close(kafmex_predict(f, X(:, 1:20)), kafmex_predict(f2, X(:, 1:20)), 0, ...
                [label ': kafmex_predict of the chunked filter']);
    % The tracked norm follows the merges: the norm plug-ins' of the final
    % expansion (the tracking's own rounding over 400 steps aside).
    switch kind
      case 'klms'
        check_close(f.norm, realk_norm(f.coef_re, f.centres, m, w), 1e-12, [label ': tracked norm']);
      case 'cxklms'
        check_close(f.norm, pairk_norm(f.coef_re, f.coef_im, f.centres, m, w), 1e-12, ...
                    [label ': tracked norm']);
    end
  end
  check_true(isempty(kafmex_filter('klms').quantize), 'quantize is [] by default');
  [y_q, ~, f_q] = kafmex_train(kafmex_filter('klms', 'quantize', 1e-300), X_real, d_real);
  [y_p, ~, f_p] = kafmex_train(kafmex_filter('klms'), X_real, d_real);
  check_true(isequal(y_q, y_p) && isequal(f_q.coef_re(1:n), f_p.coef_re(1:n)) && isequal(f_q.norm, f_p.norm), ...
             'quantize below every distance: the plain kernel LMS');

  % Fresh filters: the defaults and the empty state of the help.
  fresh = {
    'knlms',    {'width', 2, 'step', 0.5, 'coherence', 0.5, 'regularization', 1e-4}, {}
    'cxknlms',  {'width', 2, 'step', 0.5, 'coherence', 0.5, 'regularization', 1e-4}, {}
    'krls',     {'width', 4, 'ald', 0.1},  {'kinv', zeros(0, 0), 'p', zeros(0, 0)}
    'cxkrls',   {'width', 4, 'ald', 0.1},  {'kinv', zeros(0, 0), 'p', zeros(0, 0)}
    'swkrls',   {'width', 4, 'window', 200, 'regularization', 0.1}, ...
                {'kinv', zeros(0, 0), 'targets_re', zeros(1, 0), 'targets_im', zeros(1, 0)}
    'cxswkrls', {'width', 4, 'window', 200, 'regularization', 0.1}, ...
                {'kinv', zeros(0, 0), 'targets_re', zeros(1, 0), 'targets_im', zeros(1, 0)}
  };
  for c = 1:size(fresh, 1)
    [kind, settings, state] = fresh{c, :};
    f = kafmex_filter(kind);
    s = struct(settings{:});
    made = struct('kind', kind, 'width', s.width);
    if isfield(s, 'window')
      made.window = s.window;
      made.regularization = s.regularization;
    end
    expected = struct('kind', kind, settings{:}, 'track_norm', true, 'dim', 0, 'n_centres', 0, ...
                      'norm', 0, 'centres', zeros(0, 0), 'coef_re', zeros(1, 0), ...
                      'coef_im', zeros(1, 0), state{:}, 'kernel_settings', made, 'target_scale', 0, 'version', 4);
    check_true(isequal(sort(fieldnames(f)), sort(fieldnames(expected))) ...
               && isequal(orderfields(f), orderfields(expected)), [kind ': the fresh filter of the help']);
    if strncmp(kind, 'cx', 2)
      y0 = kafmex_predict(f, X_cx(:, 1:3));
    else
      y0 = kafmex_predict(f, X_real(:, 1:3));
    end
    check_true(isequal(y0, zeros(1, 3)) && isreal(y0) ~= strncmp(kind, 'cx', 2), ...
               [kind ': an untrained filter predicts 0']);
  end

  % Options refused by kafmex_filter: kind, options, identifier.
  bad = 'kafmex:kafmex_filter:badValue';
  unknown = 'kafmex:kafmex_filter:unknownOption';
  refusals = {
    'knlms',    {'coherence', 0},              bad
    'knlms',    {'coherence', 1.01},           bad
    'cxknlms',  {'coherence', NaN},            bad
    'knlms',    {'regularization', -1e-9},     bad
    'knlms',    {'regularization', Inf},       bad
    'knlms',    {'step', 0},                   bad
    'krls',     {'ald', 0},                    bad
    'cxkrls',   {'ald', Inf},                  bad
    'krls',     {'ald', [0.1, 0.2]},           bad
    'swkrls',   {'window', 0},                 bad
    'swkrls',   {'window', 2.5},               bad
    'cxswkrls', {'window', Inf},               bad
    'swkrls',   {'regularization', -1},        bad
    'swkrls',   {'width', 0},                  bad
    'klms',     {'quantize', 0},               bad
    'cxklms',   {'quantize', -1},              bad
    'cklms',    {'quantize', [1, 2]},          bad
    'wlklms',   {'quantize', Inf},             bad
    'klms',     {'quantize', 1, 'novelty', [0.1, 0.1]}, bad
    'krls',     {'step', 0.5},                 unknown
    'krls',     {'regularization', 0.1},       unknown
    'knlms',    {'window', 10},                unknown
    'knlms',    {'ald', 0.1},                  unknown
    'swkrls',   {'coherence', 0.5},            unknown
    'krls',     {'novelty', [1, 1]},           unknown
    'knlms',    {'quantize', 1},               unknown
    'cxkrls',   {'limit', 1},                  unknown
    'krls',     {'kernel', 'conj'},            unknown
    'klms',     {'coherence', 0.5},            unknown
    'klms',     {'window', 10},                unknown
  };
  for c = 1:size(refusals, 1)
    [kind, opts, id] = refusals{c, :};
    check_error(@() kafmex_filter(kind, opts{:}), id, sprintf('kafmex_filter(''%s'', %s)', kind, ...
                strjoin(cellfun(@num2str, opts, 'UniformOutput', false), ', ')));
  end
  check_error(@() kafmex_filter('nlms'), 'kafmex:kafmex_filter:unknownKind', 'an unknown kind');

  % Edits between calls: the settings that may change are checked as
  % kafmex_filter checks them, the recorded ones refused.
  [~, ~, fk] = kafmex_train(kafmex_filter('krls', 'width', 2), X_real(:, 1:50), d_real(1:50));
  [~, ~, fs] = kafmex_train(kafmex_filter('cxswkrls', 'window', 20), X_cx(:, 1:50), d_cx(1:50));
  [~, ~, fn] = kafmex_train(kafmex_filter('knlms'), X_real(:, 1:50), d_real(1:50));
  [~, ~, fq] = kafmex_train(kafmex_filter('klms', 'quantize', 1), X_real(:, 1:50), d_real(1:50));
  edits = {
    fk, 'ald', -1,               'kafmex:kafmex_train:badValue'
    fk, 'width', 3,              'kafmex:kafmex_train:editedFilter'
    fk, 'kind', 'cxkrls',        'kafmex:kafmex_train:editedFilter'
    fs, 'window', 21,            'kafmex:kafmex_train:editedFilter'
    fs, 'regularization', 0.2,   'kafmex:kafmex_train:editedFilter'
    fn, 'coherence', 2,          'kafmex:kafmex_train:badValue'
    fn, 'regularization', -1,    'kafmex:kafmex_train:badValue'
    fn, 'step', -1,              'kafmex:kafmex_train:badValue'
    fn, 'track_norm', 2,         'kafmex:kafmex_train:badValue'
    fq, 'quantize', 0,           'kafmex:kafmex_train:badValue'
    fq, 'novelty', [0.1, 0.1],   'kafmex:kafmex_train:badValue'
  };
  for c = 1:size(edits, 1)
    [g, name, value, id] = edits{c, :};
    g.(name) = value;
    X = X_real(:, 51:60);  d = d_real(51:60);
    if strncmp(g.kernel_settings.kind, 'cx', 2)
      X = X_cx(:, 51:60);  d = d_cx(51:60);
    end
    check_error(@() kafmex_train(g, X, d), id, sprintf('%s with %s edited', g.kernel_settings.kind, name));
  end
  g = fs;
  g.window = 21;
  check_error(@() kafmex_predict(g, X_cx(:, 1:3)), 'kafmex:kafmex_predict:editedFilter', ...
              'kafmex_predict refuses an edited window');
  g = fk;
  g.ald = 0.5;
  [~, ~, g] = kafmex_train(g, X_real(:, 51:60), d_real(51:60));
  check_true(g.ald == 0.5 && g.n_centres >= fk.n_centres, 'krls: ald may change between calls');
  g = fk;
  g = rmfield(g, 'p');
  check_error(@() kafmex_train(g, X_real(:, 1:3), d_real(1:3)), 'kafmex:kafmex_train:notFilter', ...
              'krls without P is no filter');

  % Data refused, divergence warned, for the new kinds too.
  Xn = X_real(:, 1:10);  Xn(2, 7) = NaN;
  dn = d_real(1:10);  dn(4) = Inf;
  for kind = {'knlms', 'krls', 'swkrls'}
    f = kafmex_filter(kind{1});
    check_error(@() kafmex_train(f, Xn, d_real(1:10)), 'kafmex:kafmex_train:nonFiniteData', [kind{1} ': NaN input']);
    check_error(@() kafmex_train(f, X_real(:, 1:10), dn), 'kafmex:kafmex_train:nonFiniteTargets', [kind{1} ': Inf target']);
    check_error(@() kafmex_train(f, X_cx(:, 1:10), d_real(1:10)), 'kafmex:kafmex_train:complexData', ...
                [kind{1} ': complex inputs']);
    check_error(@() kafmex_train(f, X_real(:, 1:10), d_cx(1:10)), 'kafmex:kafmex_train:badTargets', ...
                [kind{1} ': complex targets']);
    check_error(@() kafmex_predict(f, X_cx(:, 1:3)), 'kafmex:kafmex_predict:complexData', ...
                [kind{1} ': kafmex_predict of complex inputs']);
  end
  state = warning('error', 'kafmex:kafmex_train:diverged');
  for kind = {'knlms', 'cxknlms'}
    if strcmp(kind{1}, 'knlms')
      X = X_real;  d = d_real;
    else
      X = X_cx;  d = d_cx;
    end
    check_error(@() kafmex_train(kafmex_filter(kind{1}, 'step', 3), X, d), ...
                'kafmex:kafmex_train:diverged', [kind{1} ' with step 3 diverges, warned']);
  end
  warning(state);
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

function r = reference(base, X, d, o)
  switch base
    case 'knlms'
      r = reference_knlms(X, d, o.width, o.step, o.coherence, o.regularization);
    case 'krls'
      r = reference_krls(X, d, o.width, o.ald);
    case 'swkrls'
      r = reference_swkrls(X, d, o.width, o.window, o.regularization);
  end
end
