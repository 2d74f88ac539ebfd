function test_kafmex_filters()
% The ready-made filters against the formulas of their help: a priori
% outputs and errors of kafmex_train against a plain Octave recursion of
% each kind's definition, the klms textbook recursion, predictions against
% the learnt expansion, the tracked norm against the norm from scratch,
% training in two calls against one, and the refusals.
  randn('state', 18);
  % The plain complex kernel without normalization, at width 2, grows far
  % beyond these targets: those cases check the recursion all the same,
  % and test_filter_checks the divergence warning they raise.
  saved = warning('off', 'kafmex:kafmex_train:diverged');
  restore = onCleanup(@() warning(saved));
  M = 3;
  n = 160;
  X_real = randn(M, n);
  d_real = sin(sum(X_real, 1)) + 0.1 * randn(1, n);
  X_cx = 0.6 * (randn(M, n) + 1i * randn(M, n));
  d_cx = X_cx(1, :) .* X_cx(2, :) + 0.3 * conj(X_cx(3, :)) + 0.05 * (randn(1, n) + 1i * randn(1, n));

  % kind, options
  cases = {
    'klms',   {}
    'klms',   {'width', 1.5, 'step', 0.5}
    'klms',   {'width', 1.5, 'step', 0.4, 'novelty', [0.9, 0.3], 'limit', 0.9}
    'cxklms', {'width', 2, 'step', 0.5}
    'cxklms', {'width', 2, 'step', 0.3, 'novelty', [0.7, 0.2], 'limit', [0.5, 0.4]}
    'cklms',  {}
    'cklms',  {'width', 2, 'step', 0.5, 'kernel', 'plain', 'normalize', false}
    'cklms',  {'width', 2, 'step', 0.5, 'kernel', 'conj', 'normalize', true}
    'cklms',  {'width', 2.5, 'step', 0.4, 'novelty', [0.6, 0.2], 'limit', 1.2, 'kernel', 'plain', ...
               'normalize', true}
    'wlklms', {}
    'wlklms', {'width', 2, 'step', 0.5, 'form', 1, 'kernel', 'plain', 'normalize', false}
    'wlklms', {'width', 2, 'step', 0.5, 'form', 2, 'kernel', 'conj', 'normalize', true}
    'wlklms', {'width', 2, 'step', 0.5, 'form', 3, 'kernel', 'plain', 'normalize', true}
    'wlklms', {'width', 2.5, 'step', 0.4, 'form', 3, 'kernel', 'conj', 'novelty', [0.6, 0.2], ...
               'limit', [1, 0.7], 'normalize', false}
  };
  for c = 1:size(cases, 1)
    kind = cases{c, 1};
    opts = cases{c, 2};
    label = sprintf('%s %s', kind, options_label(opts));
    if strcmp(kind, 'klms')
      X = X_real;  d = d_real;
    else
      X = X_cx;  d = d_cx;
    end
    f0 = kafmex_filter(kind, opts{:});
    [y, e, f] = kafmex_train(f0, X, d);
    [y_ref, centres, coefs] = direct_training(kind, opts, X, d);
    scale = max(abs(y_ref));
    check_true(isequal(size(y), size(d)) && isequal(size(e), size(d)), [label ': shapes of y and e']);
    check_true(max(abs(y - y_ref)) <= 1e-12 * scale, sprintf('%s: a priori outputs, rel diff %.2e', ...
               label, max(abs(y - y_ref)) / scale));
    check_true(isequal(e, d - y), [label ': e = d - y']);
    m = f.n_centres;
    check_true(m == size(centres, 2), sprintf('%s: %d centres, %d expected', label, m, size(centres, 2)));
    if m ~= size(centres, 2)
      continue;
    end

    % The learnt expansion, read from the fields the help names.
    if strcmp(kind, 'klms')
      learnt_c = f.centres(:, 1:m);
      learnt_a = f.coef_re(1:m);
    elseif strcmp(kind, 'cxklms')
      learnt_c = complex(f.centres(1:M, 1:m), f.centres(M + 1:end, 1:m));
      learnt_a = complex(f.coef_re(1:m), f.coef_im(1:m));
    else
      learnt_c = complex(f.centres(:, 1:m), f.centres_im(:, 1:m));
      learnt_a = complex(f.coef_re(1:m), f.coef_im(1:m));
    end
    check_true(max(abs(learnt_c(:) - centres(:))) == 0, [label ': centres are the novel inputs']);
    check_true(max(abs(learnt_a - coefs)) <= 1e-12 * max(abs(coefs)), [label ': coefficients']);

    % Predictions on a test set: the expansion with the learnt centres and
    % coefficients, limiter included; and exactly the a priori outputs
    % that training on the test set gives next.
    X_test = X(:, 1:20) + 0.1;
    y_pred = kafmex_predict(f, X_test);
    y_exp = expansion(kind, opts, learnt_c, learnt_a, X_test);
    check_true(max(abs(y_pred - y_exp)) <= 1e-12 * max(abs(y_exp)), [label ': predictions']);
    [y_next, ~, ~] = kafmex_train(f, X_test(:, 1), d(1));
    check_true(isequal(y_next, y_pred(1)), [label ': prediction is the next a priori output']);

    % The tracked norm against the norm from scratch.
    r_ref = scratch_norm(kind, opts, learnt_c, learnt_a);
    check_true(abs(f.norm - r_ref) <= 1e-10 * r_ref, sprintf('%s: tracked norm %.15g, from scratch %.15g', ...
               label, f.norm, r_ref));

    % Without norm tracking the same outputs, and no norm.
    [y_untracked, ~, f_untracked] = kafmex_train(kafmex_filter(kind, opts{:}, 'track_norm', false), X, d);
    check_true(isequal(y_untracked, y) && isnan(f_untracked.norm), [label ': track_norm false']);

    % Two calls give what one call gives, bit for bit.
    split = 57;
    [y1, e1, f1] = kafmex_train(f0, X(:, 1:split), d(1:split));
    [y2, e2, f2] = kafmex_train(f1, X(:, split + 1:end), d(split + 1:end));
    check_true(isequal([y1, y2], y) && isequal([e1, e2], e), [label ': two calls, outputs']);
    check_true(f2.n_centres == m && isequal(f2.norm, f.norm) ...
               && isequal(f2.centres(:, 1:m), f.centres(:, 1:m)) ...
               && isequal(f2.coef_re(1:m), f.coef_re(1:m)) ...
               && isequal(f2.coef_im(1:min(m, end)), f.coef_im(1:min(m, end))), ...
               [label ': two calls, filter']);
  end

  % klms without novelty test is the textbook recursion
  % y_n = sum_{i<n} step * e_i * k(x_i, x_n).
  w = 1.2;  step = 0.3;
  [y, e] = kafmex_train(kafmex_filter('klms', 'width', w, 'step', step), X_real, d_real.');
  y_book = zeros(n, 1);
  e_book = zeros(n, 1);
  for k = 1:n
    for i = 1:k - 1
      y_book(k) = y_book(k) + step * e_book(i) * exp(-sum((X_real(:, i) - X_real(:, k)).^2) / w^2);
    end
    e_book(k) = d_real(k) - y_book(k);
  end
  check_true(max(abs(y - y_book)) <= 1e-12 * max(abs(y_book)), 'klms: textbook recursion, column d');
  check_true(isequal(size(e), [n, 1]), 'klms: e shaped as a column d');

  % Refusals.
  f_klms = kafmex_filter('klms');
  [~, ~, trained] = kafmex_train(kafmex_filter('cklms'), X_cx(:, 1:4), d_cx(1:4));
  cases = {
    @() kafmex_filter('lms'),                       'kafmex:kafmex_filter:unknownKind',   'unknown kind'
    @() kafmex_filter(3),                           'kafmex:kafmex_filter:unknownKind',   'kind not a string'
    @() kafmex_filter('klms', 'widht', 1),          'kafmex:kafmex_filter:unknownOption', 'unknown option'
    @() kafmex_filter('klms', 'kernel', 'conj'),    'kafmex:kafmex_filter:unknownOption', 'kernel for klms'
    @() kafmex_filter('cklms', 'form', 1),          'kafmex:kafmex_filter:unknownOption', 'form for cklms'
    @() kafmex_filter('klms', 'width'),             'kafmex:kafmex_filter:missingValue',  'option without value'
    @() kafmex_filter('klms', 'width', -1),         'kafmex:kafmex_filter:badValue',      'negative width'
    @() kafmex_filter('klms', 'width', [1, 2]),     'kafmex:kafmex_filter:badValue',      'two widths'
    @() kafmex_filter('klms', 'step', 1i),          'kafmex:kafmex_filter:badValue',      'complex step'
    @() kafmex_filter('klms', 'novelty', 0.5),      'kafmex:kafmex_filter:badValue',      'one novelty threshold'
    @() kafmex_filter('klms', 'limit', [1, 1]),     'kafmex:kafmex_filter:badValue',      'two limits for klms'
    @() kafmex_filter('wlklms', 'form', 4),         'kafmex:kafmex_filter:badValue',      'form 4'
    @() kafmex_filter('cklms', 'kernel', 'real'),   'kafmex:kafmex_filter:badValue',      'unknown kernel'
    @() kafmex_train(struct('kind', 'klms'), X_real, d_real), 'kafmex:kafmex_train:notFilter', 'train a struct'
    @() kafmex_train(f_klms, X_cx, d_real),         'kafmex:kafmex_train:complexData',    'complex X for klms'
    @() kafmex_train(f_klms, X_real, d_cx),         'kafmex:kafmex_train:badTargets',     'complex d for klms'
    @() kafmex_train(f_klms, 'abc', 1:3),           'kafmex:kafmex_train:badData',        'X a string'
    @() kafmex_train(f_klms, X_real, d_real(1:end - 1)), 'kafmex:kafmex_train:targets',   'd one short'
    @() kafmex_train(f_klms, X_real, [d_real; d_real]), 'kafmex:kafmex_train:badTargets', 'd a matrix'
    @() kafmex_train(trained, X_cx(1:2, :), d_cx),  'kafmex:kafmex_train:rows',           'X rows for a trained filter'
    @() kafmex_predict(trained, X_cx(1:2, :)),      'kafmex:kafmex_predict:rows',         'predict: X rows'
    @() kafmex_predict(f_klms, X_cx),               'kafmex:kafmex_predict:complexData',  'predict: complex X for klms'
    @() kafmex_predict(1, X_real),                  'kafmex:kafmex_predict:notFilter',    'predict: not a filter'
  };
  for c = 1:size(cases, 1)
    check_error(cases{c, 1}, cases{c, 2}, cases{c, 3});
  end

  % Contents.m lists each filter function with the H1 line of its help.
  contents = fileread(which('Contents.m'));
  for name = {'kafmex_filter', 'kafmex_train', 'kafmex_predict'}
    text = fileread(which(name{1}));
    h1 = regexp(text, ['\n% ' upper(name{1}) '  ([^\n]*)'], 'tokens', 'once');
    line = regexp(contents, ['\n%   ' name{1} ' +- ([^\n]*)'], 'tokens', 'once');
    check_true(~isempty(h1) && ~isempty(line) && strcmp(strtrim(line{1}), strtrim(h1{1})), ...
               sprintf('Contents.m lists %s with its H1 line', name{1}));
  end
end

function [y, centres, coefs] = direct_training(kind, opts, X, d)
% The recursion of KAFMEX_FILTER's help, written out with complex
% arithmetic: a priori output, limiter, error, novelty test, new centre.
  o = options(kind, opts);
  n = size(X, 2);
  y = zeros(size(d));
  centres = zeros(size(X, 1), 0);
  coefs = zeros(1, 0);
  for k = 1:n
    x = X(:, k);
    yk = expansion(kind, opts, centres, coefs, x);
    y(k) = yk;
    ek = d(k) - yk;
    if ~isempty(o.novelty) && ~isempty(coefs)
      dist = sqrt(min(sum(abs(centres - x).^2, 1)));
      if ~(abs(ek) > o.novelty(2) && dist > o.novelty(1))
        continue;
      end
    end
    g = 1;
    if o.normalize
      g = exp(4 * sum(imag(x).^2) / o.width^2);
    end
    switch kind
      case {'klms', 'cxklms'}
        c_new = o.step * ek;
      case 'cklms'
        c_new = o.step * conj(ek) / g;
      case 'wlklms'
        c_new = o.step * conj(ek) / (2 * g);
    end
    centres(:, end + 1) = x;
    coefs(end + 1) = c_new;
  end
end

function y = expansion(kind, opts, centres, coefs, X)
% The output of each kind at the columns of X, limiter included.
  o = options(kind, opts);
  w = o.width;
  y = zeros(1, size(X, 2));
  for k = 1:size(X, 2)
    x = X(:, k);
    switch kind
      case 'klms'
        y(k) = sum(coefs .* exp(-sum((centres - x).^2, 1) / w^2));
      case 'cxklms'
        sq = sum((real(centres) - real(x)).^2 + (imag(centres) - imag(x)).^2, 1);
        y(k) = sum(coefs .* exp(-sq / w^2));
      otherwise
        kappa = exp(-sum((centres - conj(x)).^2, 1) / w^2);
        if strcmp(o.kernel, 'conj')
          kappa = conj(kappa);
        end
        if strcmp(kind, 'cklms') || o.form == 3
          % cklms; form 3 with alpha = beta weights kappa by conj(2 alpha)
          mult = 1 + strcmp(kind, 'wlklms');
          y(k) = sum(conj(mult * coefs) .* kappa);
        else
          y(k) = sum(conj(coefs) .* kappa + conj(coefs) .* conj(kappa));
        end
    end
  end
  if ~isempty(o.limit)
    lim = o.limit;
    if numel(lim) == 1
      lim = [lim, lim];
    end
    y_re = min(max(real(y), -lim(1)), lim(1));
    if strcmp(kind, 'klms')
      y = y_re;
    else
      y = complex(y_re, min(max(imag(y), -lim(2)), lim(2)));
    end
  end
end

function r = scratch_norm(kind, opts, centres, coefs)
% The norms the help of KAFMEX_FILTER names, from their definitions.
  o = options(kind, opts);
  w = o.width;
  m = numel(coefs);
  total = 0;
  for i = 1:m
    for j = 1:m
      switch kind
        case 'klms'
          total = total + coefs(i) * coefs(j) * exp(-sum((centres(:, i) - centres(:, j)).^2) / w^2);
        case 'cxklms'
          k = exp(-sum(abs(centres(:, i) - centres(:, j)).^2) / w^2);
          total = total + 2 * k * (imag(coefs(i)) * imag(coefs(j)) + real(coefs(i)) * real(coefs(j)));
        otherwise
          kappa = exp(-sum((centres(:, i) - conj(centres(:, j))).^2) / w^2);
          total = total + 2 * real(conj(coefs(i)) * coefs(j)) * real(kappa);
      end
    end
  end
  if strcmp(kind, 'wlklms')
    total = 2 * total;          % alpha and beta expansions, equal
  end
  r = sqrt(total);
end

function o = options(kind, opts)
% The settings of a filter of KIND made with OPTS: the defaults of
% kafmex_filter's help, then the options.
  o = struct('width', 3, 'step', 0.5, 'novelty', [], 'limit', [], 'kernel', 'plain', ...
             'normalize', false, 'form', 2);
  if any(strcmp(kind, {'cklms', 'wlklms'}))
    o.width = 5;
    o.kernel = 'conj';
    o.normalize = true;
  end
  for k = 1:2:numel(opts)
    o.(opts{k}) = opts{k + 1};
  end
end

function s = options_label(opts)
  s = '';
  for k = 1:2:numel(opts)
    value = opts{k + 1};
    if ~ischar(value)
      value = mat2str(double(value));
    end
    s = [s, sprintf('%s=%s ', opts{k}, value)];
  end
end
