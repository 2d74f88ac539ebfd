function test_filter_checks()
% What the ready-made filters refuse, allow and say: option values at
% their boundaries, kafmex_filter without a kind, inputs and targets that
% are not finite, a filter whose kernel settings were edited; the
% settings that may change between calls (step, limit, novelty,
% track_norm) and their own refusals; the divergence warning.
  bad = 'kafmex:kafmex_filter:badValue';
  no = {};                      % refused
  % kind, option, value, the value stored, or no
  values = {
    'klms',   'step',       0,            no
    'klms',   'step',       -0,           no
    'klms',   'step',       -0.5,         no
    'klms',   'step',       Inf,          no
    'klms',   'step',       NaN,          no
    'klms',   'step',       zeros(1, 0),  no
    'klms',   'step',       [0.5, 0.5],   no
    'klms',   'step',       0.5i,         no
    'klms',   'step',       '1',          no
    'klms',   'step',       1e-300,       1e-300
    'klms',   'step',       single(2),    2
    'klms',   'width',      0,            no
    'klms',   'width',      -0,           no
    'klms',   'width',      -1,           no
    'klms',   'width',      Inf,          no
    'klms',   'width',      NaN,          no
    'klms',   'width',      zeros(0, 0),  no
    'klms',   'width',      [1, 2],       no
    'klms',   'width',      realmin,      realmin
    'klms',   'width',      int8(2),      2
    'klms',   'novelty',    [0, 0],       [0, 0]
    'klms',   'novelty',    [-0; 0.1],    [0, 0.1]
    'klms',   'novelty',    [-0.1, 0],    no
    'klms',   'novelty',    [0, -0.1],    no
    'klms',   'novelty',    [Inf, 0],     no
    'klms',   'novelty',    [0, Inf],     no
    'klms',   'novelty',    [NaN, 0],     no
    'klms',   'novelty',    0.5,          no
    'klms',   'novelty',    [1, 2, 3],    no
    'klms',   'novelty',    zeros(0, 0),  zeros(1, 0)
    'klms',   'novelty',    {},           no
    'klms',   'limit',      0,            no
    'klms',   'limit',      -0,           no
    'klms',   'limit',      -1,           no
    'klms',   'limit',      NaN,          no
    'klms',   'limit',      [1, 1],       no
    'klms',   'limit',      Inf,          Inf
    'klms',   'limit',      zeros(0, 0),  zeros(1, 0)
    'cxklms', 'limit',      2,            [2, 2]
    'cxklms', 'limit',      [1; Inf],     [1, Inf]
    'cxklms', 'limit',      [1, 0],       no
    'cxklms', 'limit',      [1, NaN],     no
    'cxklms', 'limit',      [1, 2, 3],    no
    'klms',   'track_norm', 2,            no
    'klms',   'track_norm', NaN,          no
    'klms',   'track_norm', zeros(0, 0),  no
    'klms',   'track_norm', [1, 1],       no
    'klms',   'track_norm', 0,            false
    'cklms',  'normalize',  -1,           no
    'cklms',  'normalize',  NaN,          no
    'cklms',  'normalize',  zeros(0, 0),  no
    'cklms',  'normalize',  1,            true
    'wlklms', 'form',       0,            no
    'wlklms', 'form',       -0,           no
    'wlklms', 'form',       4,            no
    'wlklms', 'form',       2.5,          no
    'wlklms', 'form',       Inf,          no
    'wlklms', 'form',       NaN,          no
    'wlklms', 'form',       zeros(0, 0),  no
    'wlklms', 'form',       [1, 2],       no
    'wlklms', 'form',       3,            3
    'cklms',  'kernel',     'real',       no
    'cklms',  'kernel',     3,            no
    'cklms',  'kernel',     ['conj'; 'conj'], no
    'cklms',  'kernel',     'PLAIN',      'plain'
  };
  for k = 1:size(values, 1)
    [kind, name, value, stored] = values{k, :};
    label = sprintf('%s %s %s', kind, name, show(value));
    if iscell(stored)
      check_error(@() kafmex_filter(kind, name, value), bad, [label ' refused']);
    else
      f = kafmex_filter(kind, name, value);
      check_true(isequal(f.(name), stored) && strcmp(class(f.(name)), class(stored)), ...
                 [label ' accepted as ' show(stored)]);
    end
  end

  check_error(@() kafmex_filter(), 'kafmex:kafmex_filter:missingKind', 'kafmex_filter()');
  check_error(@() kafmex_filter('klms', 'step'), 'kafmex:kafmex_filter:missingValue', 'no value');
  check_error(@() kafmex_filter('klms', 'kernel', 'conj'), 'kafmex:kafmex_filter:unknownOption', ...
              'kernel for klms');

  % Inputs and targets that are not finite: refused before any training,
  % the message names the first one, the caller's filter is as it was.
  [X, d] = training_problem('cx_channel', 200, 2);
  [~, ~, trained] = kafmex_train(kafmex_filter('cklms'), X(:, 1:50), d(1:50));
  X_real = real(X);
  d_real = real(d);
  [~, ~, trained_real] = kafmex_train(kafmex_filter('klms'), X_real(:, 1:50), d_real(1:50));
  % filter, X, d, element made non-finite (X: row, column; d: index), value, identifier
  spoilt = {
    trained,      X,      d,      [2, 100], NaN,             'kafmex:kafmex_train:nonFiniteData'
    trained,      X,      d,      [4, 7],   Inf,             'kafmex:kafmex_train:nonFiniteData'
    trained,      X,      d,      [1, 200], complex(0, -Inf), 'kafmex:kafmex_train:nonFiniteData'
    trained,      X,      d,      100,      NaN,             'kafmex:kafmex_train:nonFiniteTargets'
    trained,      X,      d,      1,        complex(Inf, 0), 'kafmex:kafmex_train:nonFiniteTargets'
    trained_real, X_real, d_real, [3, 100], -Inf,            'kafmex:kafmex_train:nonFiniteData'
    trained_real, X_real, d_real, 100,      NaN,             'kafmex:kafmex_train:nonFiniteTargets'
  };
  for k = 1:size(spoilt, 1)
    [f, Xs, ds, at, value, id] = spoilt{k, :};
    if numel(at) == 2
      Xs(at(1), at(2)) = value;
      where = sprintf('X(%d, %d)', at(1), at(2));
    else
      ds(at) = value;
      where = sprintf('D(%d)', at);
    end
    before = f;
    check_error(@() kafmex_train(f, Xs, ds), id, sprintf('%s = %s refused', where, num2str(value)));
    try
      kafmex_train(f, Xs, ds);
    catch err
      check_true(strncmp(err.message, [where ' '], numel(where) + 1), ...
                 sprintf('the message names %s: %s', where, err.message));
    end
    check_true(isequal(f, before), sprintf('%s: the filter is as it was', where));
  end

  % Kernel settings edited in the struct: refused by kafmex_train and
  % kafmex_predict, trained or not (they belong to the centres,
  % coefficients and norm).
  fresh = kafmex_filter('cklms');
  % filter, field, value
  edits = {
    trained,      'width',     4
    trained,      'width',     -5
    trained,      'kind',      'wlklms'
    trained,      'kernel',    'plain'
    trained,      'normalize', false
    trained,      'form',      3
    trained_real, 'width',     1
    trained_real, 'kind',      'cxklms'
    fresh,        'width',     0
  };
  for k = 1:size(edits, 1)
    [f, field, value] = edits{k, :};
    f.(field) = value;
    Xk = X;
    if strcmp(f.kernel_settings.kind, 'klms')
      Xk = X_real;
    end
    label = sprintf('%s with %s edited', f.kernel_settings.kind, field);
    check_error(@() kafmex_train(f, Xk(:, 51:60), d(51:60)), 'kafmex:kafmex_train:editedFilter', ...
                [label ': kafmex_train']);
    check_error(@() kafmex_predict(f, Xk(:, 51:60)), 'kafmex:kafmex_predict:editedFilter', ...
                [label ': kafmex_predict']);
  end
  f = trained;
  f.width = 4;
  f.width = 5;
  check_true(isequal(kafmex_train(f, X(:, 51:60), d(51:60)), kafmex_train(trained, X(:, 51:60), d(51:60))), ...
             'a width set back to its own value trains');

  % A step schedule: a changed step trains, as the klms textbook
  % recursion with that step from the sample on.
  w = 3;
  steps = [0.5 * ones(1, 60), 0.2 * ones(1, 40), 0.05 * ones(1, 100)];
  f = kafmex_filter('klms');
  [y1, ~, f] = kafmex_train(f, X_real(:, 1:60), d_real(1:60));
  f.step = 0.2;
  [y2, ~, f] = kafmex_train(f, X_real(:, 61:100), d_real(61:100));
  f.step = 0.05;
  [y3, ~, f] = kafmex_train(f, X_real(:, 101:200), d_real(101:200));
  y_book = zeros(1, 200);
  e_book = zeros(1, 200);
  for k = 1:200
    for i = 1:k - 1
      y_book(k) = y_book(k) + steps(i) * e_book(i) * exp(-sum((X_real(:, i) - X_real(:, k)).^2) / w^2);
    end
    e_book(k) = d_real(k) - y_book(k);
  end
  y = [y1, y2, y3];
  check_true(max(abs(y - y_book)) <= 1e-12 * max(abs(y_book)), 'a step schedule trains as the recursion');
  check_true(abs(f.norm - realk_norm(f.coef_re, f.centres, f.n_centres, w)) <= 1e-10 * f.norm, ...
             'a step schedule: the tracked norm');

  % Settings set between calls in another form than kafmex_filter stores:
  % taken as kafmex_filter takes them.
  f = trained;
  f.step = single(0.5);
  f.limit = 0.1;
  f.track_norm = 1;
  g = trained;
  g.limit = [0.1, 0.1];
  [y_other, ~, f] = kafmex_train(f, X(:, 51:80), d(51:80));
  [y_same, ~, g] = kafmex_train(g, X(:, 51:80), d(51:80));
  check_true(isequal(y_other, y_same) && isequal(f, g), 'settings in another form set between calls');

  % A limiter and a novelty test set between calls.
  f = trained;
  f.limit = [0.1, 0.05];
  y_limited = kafmex_train(f, X(:, 51:80), d(51:80));
  check_true(all(abs(real(y_limited)) <= 0.1 & abs(imag(y_limited)) <= 0.05) ...
             && isequal(kafmex_predict(f, X(:, 51)), y_limited(1)), 'a limit set between calls');
  f = trained;
  f.novelty = [100, 0];
  [~, ~, g] = kafmex_train(f, X(:, 51:80), d(51:80));
  check_true(g.n_centres == trained.n_centres, 'a novelty test set between calls');

  % Norm tracking turned off between calls: the norm is NaN from then on.
  f = trained;
  f.track_norm = false;
  [~, ~, g] = kafmex_train(f, X(:, 51:60), d(51:60));
  check_true(isnan(g.norm) && isnan(g.norm_alpha), 'track_norm turned off: norm NaN');
  g.track_norm = true;
  [~, ~, g] = kafmex_train(g, X(:, 61:70), d(61:70));
  check_true(isnan(g.norm), 'track_norm turned on again: norm still NaN');

  % The settings that may change are checked as kafmex_filter checks them.
  % field, value
  changes = {'step', 0; 'step', -0; 'step', -0.5; 'step', Inf; 'step', NaN; 'step', zeros(0, 0); ...
             'step', [0.1, 0.1]; 'step', {}; 'limit', -1; 'limit', [1, 2, 3]; 'limit', {}; ...
             'novelty', [1, NaN]; 'novelty', 1; 'novelty', {}; 'track_norm', 2; 'track_norm', {}};
  for k = 1:size(changes, 1)
    f = trained;
    f.(changes{k, 1}) = changes{k, 2};
    label = sprintf('%s set to %s between calls', changes{k, 1}, show(changes{k, 2}));
    check_error(@() kafmex_train(f, X(:, 51:60), d(51:60)), 'kafmex:kafmex_train:badValue', label);
  end

  % Divergence: the plain complex kernel at width 1 with step 3 on the
  % channel grows far beyond the targets. One warning per call, naming
  % the first sample by the rule of the help.
  [X, d] = training_problem('cx_channel', 400, 3);
  f = kafmex_filter('cklms', 'kernel', 'plain', 'width', 1, 'step', 3);
  lastwarn('');
  text = evalc('[y, e, g] = kafmex_train(f, X, d);');
  [message, id] = lastwarn();
  check_true(strcmp(id, 'kafmex:kafmex_train:diverged'), sprintf('diverging filter warns (%s)', id));
  check_true(numel(strfind(text, 'the filter diverged')) == 1, 'one warning per call');
  first = find(~isfinite(y) | abs(e) > 100 * cummax(abs(d)), 1);
  check_true(~isempty(first) && ~isempty(strfind(message, sprintf(' at sample %d ', first))), ...
             sprintf('the warning names sample %d: %s', first, message));
  check_value(g.target_scale, max(abs(d)), 0, 'target_scale after the call');
  saved = warning('error', 'kafmex:kafmex_train:diverged');
  check_error(@() kafmex_train(f, X, d), 'kafmex:kafmex_train:diverged', ...
              'warning(''error'', id) makes it an error');
  warning(saved);

  % An output that is not finite: a trained filter at an input whose
  % imaginary parts overflow the complex kernel, named as such; the
  % targets' scale of the earlier call carries over.
  f = kafmex_filter('cklms', 'kernel', 'plain', 'width', 1);
  [~, ~, f] = kafmex_train(f, X(:, 1:5) / 4, d(1:5) / 4);
  far = X(:, 6:8) / 4;
  far(:, 2) = 30i;
  lastwarn('');
  evalc('y = kafmex_train(f, far, zeros(1, 3));');
  [message, id] = lastwarn();
  check_true(~isfinite(y(2)) && strcmp(id, 'kafmex:kafmex_train:diverged') ...
             && ~isempty(strfind(message, 'output at sample 2 of this call is not finite')), ...
             sprintf('a non-finite output is named: %s', message));
end

function text = show(value)
% A value for a label.
  if ischar(value)
    text = ['''' value(:).' ''''];
  elseif iscell(value)
    text = 'a cell';
  else
    text = mat2str(value(:).');
  end
end
