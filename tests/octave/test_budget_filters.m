function test_budget_filters()
% The kinds krlst, fbkrls, rls and their complex kinds through KAFMEX_TRAIN
% and KAFMEX_PREDICT: each recursion against its plain M reference
% (reference_krlst.m, reference_fbkrls.m, reference_rls.m), in one call
% and in chunks (the same bits), at KAFMEX_THREADS 1, 2, 7 (the same
% bits), and on teams of the worker pool at 1, 2, 7 and unset; the 'cx'
% kernel kinds against two real filters on the stacked
% parts; KAFMEX_PREDICT's mean and variance against the next a priori ones
% (forgetting below 1 too); the pruning of the newest centre, jitter 0
% included; the fresh filters; the refused options, edits and calls.
  rand('seed', 33);  randn('seed', 33);
  M = 3;
  n = 300;
  X_real = 0.7 * randn(M, n);
  d_real = sin(X_real(1, :)) .* X_real(2, :) + 0.05 * randn(1, n);
  X_cx = 0.6 * (randn(M, n) + 1i * randn(M, n));
  d_cx = X_cx(1, :) .* X_cx(2, :) + 0.3 * conj(X_cx(3, :)) + 0.05 * (randn(1, n) + 1i * randn(1, n));

  % kind, options, bound. The engine's sums run in index order, Octave's
  % products in its BLAS's order. At width 1 the centres' K + jI has a
  % condition number of about 4e2 and the two agree within 1e-12; at
  % widths 1.5 and 3 it is about 3e3 to 5e3, and 300 rank-one updates and
  % prunings of Q (whose entries reach 1 / jitter) amplify the rounding
  % differences to about 1e-10: 1e-9 there.
  cases = {
    'krlst',  {'width', 1, 'budget', 40, 'forgetting', 1, 'noise', 1e-2, 'jitter', 1e-6}, 1e-12
    'krlst',  {'width', 1, 'budget', 40, 'forgetting', 0.99, 'noise', 1e-2, 'jitter', 1e-6}, 1e-12
    'krlst',  {'width', 1.5, 'budget', 40, 'forgetting', 1, 'noise', 1e-2, 'jitter', 1e-6}, 1e-9
    'krlst',  {'width', 3, 'budget', 500, 'forgetting', 0.999, 'noise', 1e-3, 'jitter', 1e-2}, 1e-9
    'fbkrls', {'width', 1, 'budget', 40, 'regularization', 1e-2}, 1e-12
    'fbkrls', {'width', 1.5, 'budget', 40, 'regularization', 1e-2}, 1e-11
    'fbkrls', {'width', 1.5, 'budget', 1, 'regularization', 0.5}, 1e-12
    'rls',    {'forgetting', 0.99, 'regularization', 1e-2}, 1e-12
    'rls',    {'forgetting', 1, 'regularization', 1e-4}, 1e-12
    'crls',   {'forgetting', 0.98, 'regularization', 1e-2}, 1e-12
  };
  old_threads = getenv('KAFMEX_THREADS');
  restore = onCleanup(@() restore_env('KAFMEX_THREADS', old_threads));
  for c = 1:size(cases, 1)
    [kind, opts, tol] = cases{c, :};
    o = struct(opts{:});
    label = sprintf('%s %s', kind, strjoin(cellfun(@num2str, opts, 'UniformOutput', false), ' '));
    if strcmp(kind, 'crls')
      X = X_cx;  d = d_cx;
    else
      X = X_real;  d = d_real;
    end
    f0 = kafmex_filter(kind, opts{:});
    v = [];
    if strcmp(kind, 'krlst')
      [y, e, f, v] = kafmex_train(f0, X, d);
    else
      [y, e, f] = kafmex_train(f0, X, d);
    end
    check_true(isequal(e, d - y), [label ': errors d - y']);
    switch kind
      case 'krlst'
        r = reference_krlst(X, d, o.width, o.budget, o.forgetting, o.noise, o.jitter);
        p = f.parts;
        check_true(isequal(p.centres, r.centres) && f.n_centres == size(r.centres, 2), ...
                   sprintf('%s: the reference''s dictionary (%d centres)', label, f.n_centres));
        check_close(y, r.y, tol, [label ': a priori outputs']);
        check_true(isnan(v(1)) && ~any(isnan(v(2:end))), [label ': variance NaN before the first sample only']);
        check_close(v(2:end), r.v(2:end), tol, [label ': a priori variances']);
        check_close(p.q, r.Q, tol, [label ': Q']);
        check_close(p.mu, r.mu, tol, [label ': mu']);
        check_close(p.sigma, r.Sigma, tol, [label ': Sigma']);
        check_close(p.kmat, r.K, 1e-15, [label ': K']);
        % The kernel values are 'klms''s (REALK_PROBE's), bit for bit.
        m = size(p.centres, 2);
        kj = zeros(m, 1);
        j = min(3, m);
        for i = 1:m
          kj(i) = realk_probe(double(1:m == i), p.centres, p.centres(:, j), m, o.width);
        end
        check_true(isequal(kj, p.kmat(:, j)), [label ': K''s values are realk_probe''s, bit for bit']);
        check_close([p.nums, p.dens], [r.nums, r.dens], tol, [label ': nums, dens']);
      case 'fbkrls'
        r = reference_fbkrls(X, d, o.width, o.budget, o.regularization);
        p = f.parts;
        check_true(isequal(p.centres, r.centres) && isequal(p.targets, r.targets(:)) ...
                   && f.n_centres == min(o.budget, n), [label ': the reference''s dictionary']);
        check_close(y, r.y, tol, [label ': a priori outputs']);
        check_close(p.kinv, r.Kinv, tol, [label ': Kinv']);
        check_close(p.alpha, r.alpha, tol, [label ': alpha']);
      otherwise
        r = reference_rls(X, d, o.forgetting, o.regularization);
        check_close(y, r.y, tol, [label ': a priori outputs']);
        if strcmp(kind, 'crls')
          check_close(complex(f.weights_re, f.weights_im), r.w, tol, [label ': w']);
          check_close(complex(f.p_re, f.p_im), r.P, tol, [label ': P']);
        else
          check_close(f.weights_re, r.w, tol, [label ': w']);
          check_close(f.p_re, r.P, tol, [label ': P']);
        end
    end

    % In chunks: the bits of one call; kafmex_predict's mean and variance
    % those of the next a priori ones, bit for bit.
    cut = 137;
    [y1, ~, f1] = kafmex_train(f0, X(:, 1:cut), d(1:cut));
    [y2, ~, f2] = kafmex_train(f1, X(:, cut + 1:end), d(cut + 1:end));
    check_true(isequal([y1, y2], y) && isequal(f2, f), [label ': two calls = one call']);
    if strcmp(kind, 'krlst')
      [yp, vp] = kafmex_predict(f1, X(:, cut + 1:cut + 3));
      [~, ~, ~, v2] = kafmex_train(f1, X(:, cut + 1:end), d(cut + 1:end));
      check_true(isequal(yp(1), y(cut + 1)) && isequal(vp(1), v(cut + 1)) ...
                 && isequal(v2, v(cut + 1:end)), ...
                 [label ': kafmex_predict mean and variance = the next a priori ones, bit for bit']);
    else
      yp = kafmex_predict(f1, X(:, cut + 1:cut + 3));
      check_true(isequal(yp(1), y(cut + 1)), ...
                 [label ': kafmex_predict = the next a priori output, bit for bit']);
    end
    check_true(isequal(kafmex_predict(f, X(:, 1:4)), kafmex_predict(f, X(:, 1:4))), ...
               [label ': kafmex_predict repeats']);

    % Every thread count: the same bits.
    same = true;
    for t = {'1', '2', '7'}
      setenv('KAFMEX_THREADS', t{1});
      [y_t, ~, f_t] = kafmex_train(f0, X, d);
      same = same && isequal(y_t, y) && isequal(f_t, f);
    end
    restore_env('KAFMEX_THREADS', old_threads);
    check_true(same, [label ': KAFMEX_THREADS 1, 2, 7: the same bits']);
  end

  % The 'cx' kernel kinds: two real filters on the stacked parts, one on
  % the real and one on the imaginary targets, bit for bit.
  cx_cases = {
    'krlst',  {'width', 2, 'budget', 30, 'forgetting', 0.995, 'noise', 1e-2}
    'fbkrls', {'width', 2, 'budget', 30, 'regularization', 1e-2}
  };
  Xs = [real(X_cx); imag(X_cx)];
  for c = 1:size(cx_cases, 1)
    [base, opts] = cx_cases{c, :};
    kind = ['cx' base];
    f0 = kafmex_filter(kind, opts{:});
    fr0 = kafmex_filter(base, opts{:});
    if strcmp(base, 'krlst')
      [y, ~, f, v] = kafmex_train(f0, X_cx, d_cx);
      [y_re, ~, f_re, v_re] = kafmex_train(fr0, Xs, real(d_cx));
      [y_im, ~, f_im, v_im] = kafmex_train(fr0, Xs, imag(d_cx));
      check_true(all(isnan([v(1), v_re(1), v_im(1)])) && isequal(v(2:end), v_re(2:end) + v_im(2:end)), ...
                 [kind ': variance v_re + v_im']);
      [yp, vp] = kafmex_predict(f, X_cx(:, 1:5));
      [yp_re, vp_re] = kafmex_predict(f_re, Xs(:, 1:5));
      [yp_im, vp_im] = kafmex_predict(f_im, Xs(:, 1:5));
      check_true(isequal(yp, complex(yp_re, yp_im)) && isequal(vp, vp_re + vp_im), ...
                 [kind ': kafmex_predict of two real filters']);
    else
      [y, ~, f] = kafmex_train(f0, X_cx, d_cx);
      [y_re, ~, f_re] = kafmex_train(fr0, Xs, real(d_cx));
      [y_im, ~, f_im] = kafmex_train(fr0, Xs, imag(d_cx));
      check_true(isequal(kafmex_predict(f, X_cx(:, 1:5)), ...
                         complex(kafmex_predict(f_re, Xs(:, 1:5)), kafmex_predict(f_im, Xs(:, 1:5)))), ...
                 [kind ': kafmex_predict of two real filters']);
    end
    check_true(isequal(y, complex(y_re, y_im)) && isequal(f.parts(1), f_re.parts) ...
               && isequal(f.parts(2), f_im.parts) && isequal(f.n_centres, [f_re.n_centres, f_im.n_centres]), ...
               [kind ': two real filters, bit for bit']);
    check_true(~isequal(f.parts(1).centres, f.parts(2).centres), ...
               [kind ': each part with its own dictionary']);
  end

  % The steps on a team of the worker pool, each member on its own panels
  % of Q, Sigma, K and Kinv (teams forced at every size, and at the default
  % threshold), with pruning in every sample past the budget: training and
  % prediction the same bits at KAFMEX_THREADS 1, 2, 7 and unset.
  pool_cases = {
    'krlst',    {'width', 1.5, 'budget', 60, 'forgetting', 0.99, 'noise', 1e-2, 'jitter', 1e-6}
    'krlst',    {'width', 1.5, 'budget', 60, 'forgetting', 1, 'noise', 1e-2, 'jitter', 1e-6}
    'fbkrls',   {'width', 1.5, 'budget', 60, 'regularization', 1e-2}
    'cxkrlst',  {'width', 2, 'budget', 45, 'forgetting', 0.995, 'noise', 1e-2}
    'cxfbkrls', {'width', 2, 'budget', 45, 'regularization', 1e-2}
  };
  old_min = getenv('KAFMEX_PARALLEL_MIN');
  restore_min = onCleanup(@() restore_env('KAFMEX_PARALLEL_MIN', old_min));
  for c = 1:size(pool_cases, 1)
    [kind, opts] = pool_cases{c, :};
    if strncmp(kind, 'cx', 2)
      X = X_cx;  d = d_cx;
    else
      X = X_real;  d = d_real;
    end
    f0 = kafmex_filter(kind, opts{:});
    setenv('KAFMEX_THREADS', '1');
    [y, ~, f] = kafmex_train(f0, X, d);
    [yp, vp] = predict_both(f, X(:, 1:20));
    same = all(f.n_centres == f0.budget);
    for forced = [true, false]
      if forced
        setenv('KAFMEX_PARALLEL_MIN', '0');
      else
        restore_env('KAFMEX_PARALLEL_MIN', old_min);
      end
      for t = {'1', '2', '7', ''}
        restore_env('KAFMEX_THREADS', t{1});
        [y_t, ~, f_t] = kafmex_train(f0, X, d);
        [yp_t, vp_t] = predict_both(f_t, X(:, 1:20));
        same = same && isequal(y_t, y) && isequal(f_t, f) && isequal(yp_t, yp) && isequal(vp_t, vp);
      end
    end
    restore_env('KAFMEX_THREADS', old_threads);
    restore_env('KAFMEX_PARALLEL_MIN', old_min);
    check_true(same, [kind ' budget ' num2str(f0.budget) ', pruned: KAFMEX_THREADS 1, 2, 7, unset, workers forced and not: the same bits']);
  end

  % The newest centre leaves when gamma2 < jitter, which only rounding
  % brings about (with an exact Q, gamma2 >= jitter): a jitter far below
  % the rounding of Q, on a wide kernel over close inputs, keeps most
  % samples out of the dictionary, with the warning of its identifier
  % (there gamma2 < jitter / 10 too).
  U = cumsum(0.01 * randn(4, 400), 2);
  f = kafmex_filter('krlst', 'width', 50, 'jitter', 1e-14, 'budget', 50);
  state = warning('off', 'kafmex:kafmex_train:smallJitter');
  [y, ~, g, v] = kafmex_train(f, U, sin(U(1, :)));
  warning(state);
  check_true(g.n_centres < 20 && all(isfinite(y)) && all(isfinite(v(2:end))), ...
             sprintf('jitter 1e-14: the newest centre leaves (%d centres of 400), all finite', g.n_centres));
  state = warning('error', 'kafmex:kafmex_train:smallJitter');
  check_error(@() kafmex_train(f, U, sin(U(1, :))), 'kafmex:kafmex_train:smallJitter', ...
              'jitter too small: warned with its identifier');
  warning(state);
  % Jitter 0 over repeated inputs: gamma2 reaches 0, and nothing divides
  % by it.
  Xr = repmat(X_real(:, 1:20), 1, 3);
  f = kafmex_filter('krlst', 'width', 1.5, 'budget', 100, 'forgetting', 1, 'jitter', 0);
  [y, ~, g, v] = kafmex_train(f, Xr, repmat(d_real(1:20), 1, 3));
  check_true(all(isfinite(y)) && all(isfinite(v(2:end))) && all(isfinite(g.parts.q(:))) ...
             && g.n_centres < 60, sprintf('jitter 0, repeated inputs: all finite (%d centres)', g.n_centres));

  % Untrained filters: 0, variance NaN.
  [y0, v0] = kafmex_predict(kafmex_filter('krlst'), X_real(:, 1:3));
  check_true(isequal(y0, zeros(1, 3)) && all(isnan(v0)), 'untrained krlst: 0, variance NaN');
  [y0, v0] = kafmex_predict(kafmex_filter('cxkrlst'), X_cx(:, 1:3));
  check_true(isequal(y0, complex(zeros(1, 3), zeros(1, 3))) && all(isnan(v0)), ...
             'untrained cxkrlst: 0, variance NaN');
  check_true(isequal(kafmex_predict(kafmex_filter('fbkrls'), X_real(:, 1:3)), zeros(1, 3)) ...
             && isequal(kafmex_predict(kafmex_filter('rls'), X_real(:, 1:3)), zeros(1, 3)) ...
             && isequal(kafmex_predict(kafmex_filter('crls'), X_cx(:, 1:3)), complex(zeros(1, 3), zeros(1, 3))), ...
             'untrained fbkrls, rls, crls: 0');

  % The fresh filters: the defaults of the help.
  fresh = {
    'krlst',    struct('width', 4, 'budget', 100, 'forgetting', 0.999, 'noise', 1e-2, 'jitter', 1e-6)
    'cxkrlst',  struct('width', 4, 'budget', 100, 'forgetting', 0.999, 'noise', 1e-2, 'jitter', 1e-6)
    'fbkrls',   struct('width', 4, 'budget', 100, 'regularization', 1e-2)
    'cxfbkrls', struct('width', 4, 'budget', 100, 'regularization', 1e-2)
    'rls',      struct('forgetting', 0.99, 'regularization', 1e-4)
    'crls',     struct('forgetting', 0.99, 'regularization', 1e-4)
  };
  for c = 1:size(fresh, 1)
    [kind, want] = fresh{c, :};
    f = kafmex_filter(kind);
    names = fieldnames(want);
    ok = strcmp(f.kind, kind) && f.dim == 0 && f.target_scale == 0;
    for k = 1:numel(names)
      ok = ok && isequal(f.(names{k}), want.(names{k})) && isequal(f.kernel_settings.(names{k}), want.(names{k}));
    end
    check_true(ok && ~isfield(f, 'track_norm'), [kind ': the fresh filter''s defaults']);
  end

  % Options refused by kafmex_filter: kind, options, identifier.
  bad = 'kafmex:kafmex_filter:badValue';
  unknown = 'kafmex:kafmex_filter:unknownOption';
  refusals = {
    'krlst',    {'budget', 0},              bad
    'krlst',    {'budget', 2.5},            bad
    'cxkrlst',  {'budget', Inf},            bad
    'krlst',    {'forgetting', 0},          bad
    'krlst',    {'forgetting', 1.001},      bad
    'krlst',    {'forgetting', NaN},        bad
    'krlst',    {'noise', 0},               bad
    'krlst',    {'noise', Inf},             bad
    'cxkrlst',  {'jitter', -1e-9},          bad
    'krlst',    {'jitter', Inf},            bad
    'krlst',    {'width', 0},               bad
    'fbkrls',   {'budget', -1},             bad
    'fbkrls',   {'regularization', 0},      bad
    'cxfbkrls', {'regularization', Inf},    bad
    'rls',      {'forgetting', -0.5},       bad
    'crls',     {'forgetting', [0.9, 0.9]}, bad
    'rls',      {'regularization', 0},      bad
    'crls',     {'regularization', -1},     bad
    'krlst',    {'regularization', 1},      unknown
    'krlst',    {'track_norm', false},      unknown
    'krlst',    {'ald', 0.1},               unknown
    'fbkrls',   {'forgetting', 0.9},        unknown
    'fbkrls',   {'noise', 0.1},             unknown
    'cxfbkrls', {'jitter', 0.1},            unknown
    'rls',      {'width', 2},               unknown
    'rls',      {'budget', 10},             unknown
    'crls',     {'noise', 0.1},             unknown
    'krls',     {'budget', 10},             unknown
    'swkrls',   {'forgetting', 0.9},        unknown
    'klms',     {'jitter', 0.1},            unknown
  };
  for c = 1:size(refusals, 1)
    [kind, opts, id] = refusals{c, :};
    check_error(@() kafmex_filter(kind, opts{:}), id, sprintf('kafmex_filter(''%s'', %s)', kind, ...
                strjoin(cellfun(@num2str, opts, 'UniformOutput', false), ', ')));
  end

  % Edits between calls refused (every option belongs to the state), and
  % the calls these kinds do not take.
  [~, ~, fk] = kafmex_train(kafmex_filter('krlst', 'budget', 10), X_real(:, 1:30), d_real(1:30));
  [~, ~, fb] = kafmex_train(kafmex_filter('cxfbkrls', 'budget', 10), X_cx(:, 1:30), d_cx(1:30));
  [~, ~, fr] = kafmex_train(kafmex_filter('crls'), X_cx(:, 1:30), d_cx(1:30));
  edits = {
    fk, 'budget', 11,             'kafmex:kafmex_train:editedFilter'
    fk, 'forgetting', 0.9,        'kafmex:kafmex_train:editedFilter'
    fk, 'noise', 0.5,             'kafmex:kafmex_train:editedFilter'
    fk, 'jitter', 1e-3,           'kafmex:kafmex_train:editedFilter'
    fk, 'width', 3,               'kafmex:kafmex_train:editedFilter'
    fk, 'kind', 'fbkrls',         'kafmex:kafmex_train:editedFilter'
    fb, 'regularization', 1,      'kafmex:kafmex_train:editedFilter'
    fb, 'budget', 'ten',          'kafmex:kafmex_train:editedFilter'
    fr, 'forgetting', 0.5,        'kafmex:kafmex_train:editedFilter'
    fr, 'regularization', 1,      'kafmex:kafmex_train:editedFilter'
    fk, 'kind', 'klms',           'kafmex:kafmex_train:editedFilter'
    fr, 'kind', 'cxkrls',         'kafmex:kafmex_train:editedFilter'
    kafmex_filter('klms'), 'kind', 'krlst', 'kafmex:kafmex_train:editedFilter'
  };
  for c = 1:size(edits, 1)
    [g, name, value, id] = edits{c, :};
    g.(name) = value;
    if real_data(g.kernel_settings.kind)
      X = X_real(:, 31:40);  d = d_real(31:40);
    else
      X = X_cx(:, 31:40);  d = d_cx(31:40);
    end
    check_error(@() kafmex_train(g, X, d), id, sprintf('%s with %s edited', g.kernel_settings.kind, name));
  end
  g = fk;
  g.noise = 1;
  check_error(@() kafmex_predict(g, X_real(:, 1:3)), 'kafmex:kafmex_predict:editedFilter', ...
              'kafmex_predict refuses an edited noise');
  g = rmfield(fk, 'parts');
  check_error(@() kafmex_train(g, X_real(:, 1:3), d_real(1:3)), 'kafmex:kafmex_train:notFilter', ...
              'krlst without its parts is no filter');
  g = fb;
  g.parts = g.parts(1);
  check_error(@() kafmex_predict(g, X_cx(:, 1:3)), 'kafmex:kafmex_predict:badFilter', ...
              'cxfbkrls with one part: a damaged filter');
  g = fk;
  g.parts.q = zeros(2, 2);
  check_error(@() kafmex_train(g, X_real(:, 1:3), d_real(1:3)), 'kafmex:kafmex_train:badFilter', ...
              'krlst with Q of the wrong size: a damaged filter, refused before the engine');
  no_variance = {
    @() train4(fb, X_cx(:, 1:3), d_cx(1:3)),                 'kafmex:kafmex_train:noVariance'
    @() train4(fr, X_cx(:, 1:3), d_cx(1:3)),                 'kafmex:kafmex_train:noVariance'
    @() train4(kafmex_filter('klms'), X_real(:, 1:3), d_real(1:3)), 'kafmex:kafmex_train:noVariance'
    @() predict2(fb, X_cx(:, 1:3)),                          'kafmex:kafmex_predict:noVariance'
    @() predict2(kafmex_filter('krls'), X_real(:, 1:3)),     'kafmex:kafmex_predict:noVariance'
  };
  for c = 1:size(no_variance, 1)
    check_error(no_variance{c, 1}, no_variance{c, 2}, sprintf('variance asked of a filter without one (%d)', c));
  end

  % Data refused for the new kinds.
  Xn = X_real(:, 1:10);  Xn(2, 7) = NaN;
  dn = d_real(1:10);  dn(4) = Inf;
  for kind = {'krlst', 'fbkrls', 'rls'}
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
  Xn = X_cx(:, 1:10);  Xn(1, 3) = complex(0, NaN);
  dn = d_cx(1:10);  dn(5) = complex(1, -Inf);
  for kind = {'cxkrlst', 'cxfbkrls', 'crls'}
    f = kafmex_filter(kind{1});
    check_error(@() kafmex_train(f, Xn, d_cx(1:10)), 'kafmex:kafmex_train:nonFiniteData', [kind{1} ': NaN input']);
    check_error(@() kafmex_train(f, X_cx(:, 1:10), dn), 'kafmex:kafmex_train:nonFiniteTargets', [kind{1} ': Inf target']);
  end
  [~, ~, g] = kafmex_train(kafmex_filter('rls'), X_real(:, 1:10), d_real(1:10));
  check_error(@() kafmex_train(g, X_real(1:2, 1:10), d_real(1:10)), 'kafmex:kafmex_train:rows', ...
              'rls: other rows after training');
  check_error(@() kafmex_predict(g, X_real(1:2, 1:3)), 'kafmex:kafmex_predict:rows', ...
              'rls: kafmex_predict of other rows');
  engine_refusals(fk, fb, fr, X_real, d_real);
end

function engine_refusals(fk, fb, fr, X_real, d_real)
% The engine's named calls refuse, with their identifiers, every input
% they cannot have been meant to take (kafmex_train and kafmex_predict
% never pass one): the engine, copied under its own name into a folder on
% the path, called directly.
  folder = tempname();
  mkdir(folder);
  private = fullfile(fileparts(which('kafmex_train')), 'private');
  copyfile(fullfile(private, ['kafmex_engine.' mexext()]), folder);
  addpath(folder);
  back = onCleanup(@() remove_folder(folder));
  pk = fk.parts;
  pb = fb.parts(1);
  X = X_real(:, 1:5);
  d = d_real(1:5);
  Xs = [X; X];
  bad = 'kafmex:kafmex_engine:badFilter';
  calls = {
    @() kafmex_engine('train_budget', fk, pk, X, d),                      ''
    @() kafmex_engine('predict_budget', fb, pb, Xs),                      ''
    @() kafmex_engine('train_rls', fr, real(X_real(:, 1:3) + 0), zeros(3, 3), d(1:3), d(1:3)), ''
    @() kafmex_engine('train_budget', fk, pk, X),                         'kafmex:kafmex_engine:nargin'
    @() kafmex_engine('train_budget', fk, rmfield(pk, 'sigma'), X, d),    bad
    @() kafmex_engine('train_budget', fk, setfield(pk, 'q', pk.q(:, 1:end - 1)), X, d), bad
    @() kafmex_engine('train_budget', fk, setfield(pk, 'mu', pk.mu.'), X, d), bad
    @() kafmex_engine('train_budget', fk, setfield(pk, 'kmat', complex(pk.kmat)), X, d), bad
    @() kafmex_engine('train_budget', fk, setfield(pk, 'sigma', sparse(pk.sigma)), X, d), bad
    @() kafmex_engine('train_budget', fk, setfield(pk, 'centres', single(pk.centres)), X, d), bad
    @() kafmex_engine('train_budget', fk, setfield(pk, 'dens', -1), X, d), bad
    @() kafmex_engine('train_budget', fk, setfield(pk, 'nums', [1, 2]), X, d), bad
    @() kafmex_engine('train_budget', fk, [pk, pk], X, d),                bad
    @() kafmex_engine('train_budget', setfield(fk, 'budget', 2.5), pk, X, d), bad
    @() kafmex_engine('train_budget', setfield(fk, 'budget', 5), pk, X, d), bad
    @() kafmex_engine('train_budget', setfield(fk, 'forgetting', 0), pk, X, d), bad
    @() kafmex_engine('train_budget', setfield(fk, 'noise', NaN), pk, X, d), bad
    @() kafmex_engine('train_budget', setfield(fk, 'jitter', -1), pk, X, d), bad
    @() kafmex_engine('train_budget', setfield(fk, 'width', Inf), pk, X, d), bad
    @() kafmex_engine('train_budget', setfield(fk, 'kind', 'krls'), pk, X, d), bad
    @() kafmex_engine('train_budget', rmfield(fk, 'noise'), pk, X, d),   bad
    @() kafmex_engine('train_budget', fk, pk, X(1:2, :), d),              bad
    @() kafmex_engine('train_budget', fk, pk, X, d(1:4)),                 'kafmex:kafmex_engine:sizeMismatch'
    @() kafmex_engine('train_budget', fk, pk, complex(X), d),             'kafmex:kafmex_engine:complex'
    @() kafmex_engine('train_budget', fk, pk, zeros(0, 5), d),            'kafmex:kafmex_engine:badData'
    @() kafmex_engine('train_budget', fb, setfield(pb, 'kinv', 1), Xs, d), bad
    @() kafmex_engine('train_budget', setfield(fb, 'regularization', 0), pb, Xs, d), bad
    @() kafmex_engine('predict_budget', fk, setfield(pk, 'q', []), X),    bad
    @() kafmex_engine('train_rls', setfield(fr, 'p_im', zeros(2, 2)), X_real(:, 1:3), zeros(3, 3), d(1:3), d(1:3)), bad
    @() kafmex_engine('train_rls', setfield(fr, 'weights_re', fr.weights_re.'), X_real(:, 1:3), zeros(3, 3), d(1:3), d(1:3)), bad
    @() kafmex_engine('train_rls', fr, X_real(:, 1:3), zeros(3, 2), d(1:3), d(1:3)), 'kafmex:kafmex_engine:sizeMismatch'
    @() kafmex_engine('train_rls', fr, X_real(:, 1:3), zeros(3, 3), d(1:3), d(1:2)), 'kafmex:kafmex_engine:sizeMismatch'
    @() kafmex_engine('train_rls', setfield(fr, 'kind', 'klms'), X_real(:, 1:3), zeros(3, 3), d(1:3), d(1:3)), bad
    @() kafmex_engine('predict_rls', setfield(fr, 'forgetting', 2), X_real(:, 1:3), zeros(3, 3)), bad
    @() kafmex_engine('predict_rls', fr, X_real(1:2, 1:3), zeros(2, 3)), 'kafmex:kafmex_engine:sizeMismatch'
    @() kafmex_engine(1, fr, X_real(1:2, 1:3), zeros(2, 3)),              'kafmex:kafmex_engine:'
    @() kafmex_engine('no_such_call', 1),                                 'kafmex:kafmex_engine:'
  };
  for c = 1:size(calls, 1)
    [fn, id] = calls{c, :};
    try
      out = fn();
      got = '';
    catch err
      got = err.identifier;
    end
    if isempty(id)
      ok = isempty(got);
    elseif id(end) == ':'
      ok = strncmp(got, id, numel(id));
    else
      ok = strcmp(got, id);
    end
    check_true(ok, sprintf('engine call %d: %s (got "%s")', c, ...
                           ifelse_text(isempty(id), 'taken', ['refused, ' id]), got));
  end
end

function text = ifelse_text(cond, a, b)
  if cond
    text = a;
  else
    text = b;
  end
end

function train4(f, X, d)
  [~, ~, ~, ~] = kafmex_train(f, X, d);
end

function predict2(f, X)
  [~, ~] = kafmex_predict(f, X);
end

function remove_folder(folder)
  rmpath(folder);
  clear('kafmex_engine');
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

function ok = real_data(kind)
  ok = any(strcmp(kind, {'krlst', 'fbkrls', 'rls'}));
end

function [y, v] = predict_both(f, X)
% kafmex_predict's mean, and its variance for the kinds that give one.
  v = [];
  if any(strcmp(f.kind, {'krlst', 'cxkrlst'}))
    [y, v] = kafmex_predict(f, X);
  else
    y = kafmex_predict(f, X);
  end
end

function restore_env(name, value)
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end
