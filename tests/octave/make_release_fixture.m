function make_release_fixture(folder, release)
% MAKE_RELEASE_FIXTURE  Saved filters of the kafmex on the path, and what
% it gives when it continues training them.
%   MAKE_RELEASE_FIXTURE(FOLDER, RELEASE) trains filters of every kind and
%   option this kafmex has (of the list below) on 25 samples, then
%   continues each on 15 more, and saves FOLDER/release_RELEASE.v7.mat
%   (save -v7) and FOLDER/release_RELEASE.binary.mat (save -binary), each
%   holding the same variables:
%     labels    the cases' names
%     filters   the filters after the 25 samples, as this kafmex saves them
%     after     the filters after the 15 more
%     y, e      the a priori outputs and errors of the 15 samples
%     y_test    kafmex_predict of the filters after, at X_test
%     X_real, d_real, X_cx, d_cx, X_test_real, X_test_cx   the data
%   Run by make_release_fixtures.sh with a release's own toolbox on the
%   path; it calls nothing but kafmex_filter, kafmex_train and
%   kafmex_predict, which every release has.
  M = 2;
  t = (1:40);
  % Data from formulas, not from a generator whose sequence may change.
  X_real = [sin(0.7 * t); cos(1.3 * t + 0.2)];
  d_real = sin(X_real(1, :) + X_real(2, :) .^ 2) + 0.1 * cos(3.1 * t);
  X_cx = complex(X_real, [cos(0.9 * t + 1); sin(1.7 * t)]) / sqrt(2);
  d_cx = X_cx(1, :) .* X_cx(2, :) + 0.3 * conj(X_cx(2, :)) + 0.05i * sin(2.3 * t);
  X_test_real = [0.3, -0.2, 0.9; -0.5, 0.1, 0.4];
  X_test_cx = complex(X_test_real, [0.2, 0.6, -0.3; -0.1, 0.5, 0.05]);
  % label, kind, options
  cases = {
    'klms',             'klms',     {'width', 1.5, 'step', 0.5}
    'klms novelty',     'klms',     {'width', 1.5, 'step', 0.4, 'novelty', [0.3, 0.05]}
    'klms limit, no norm', 'klms',  {'width', 1, 'step', 0.5, 'limit', 0.5, 'track_norm', false}
    'cxklms',           'cxklms',   {'width', 2, 'step', 0.5}
    'cklms conj',       'cklms',    {'width', 3, 'step', 0.5, 'kernel', 'conj', 'normalize', true}
    'cklms plain',      'cklms',    {'width', 4, 'step', 0.3, 'kernel', 'plain', 'normalize', false, ...
                                     'limit', [1, 0.8]}
    'wlklms form 1',    'wlklms',   {'width', 3, 'step', 0.5, 'form', 1}
    'wlklms form 3',    'wlklms',   {'width', 3, 'step', 0.5, 'form', 3, 'novelty', [0.2, 0.02]}
    'klms quantized',   'klms',     {'width', 1.5, 'step', 0.5, 'quantize', 0.4}
    'cklms quantized',  'cklms',    {'width', 3, 'step', 0.5, 'quantize', 0.5}
    'knlms',            'knlms',    {'width', 1.2, 'step', 0.5, 'coherence', 0.7, 'regularization', 1e-3}
    'cxknlms',          'cxknlms',  {'width', 1.2, 'step', 0.5, 'coherence', 0.7}
    'krls',             'krls',     {'width', 1.5, 'ald', 0.05}
    'cxkrls',           'cxkrls',   {'width', 1.5, 'ald', 0.05}
    'swkrls',           'swkrls',   {'width', 1.5, 'window', 12, 'regularization', 0.05}
    'cxswkrls',         'cxswkrls', {'width', 1.5, 'window', 12}
  };
  labels = {};
  filters = {};
  after = {};
  y = {};
  e = {};
  y_test = {};
  for k = 1:size(cases, 1)
    [label, kind, opts] = cases{k, :};
    try
      f0 = kafmex_filter(kind, opts{:});
    catch
      continue;   % a kind or option this release does not have
    end
    if any(strcmp(kind, {'klms', 'knlms', 'krls', 'swkrls'}))
      X = X_real;  d = d_real;  Xt = X_test_real;
    else
      X = X_cx;  d = d_cx;  Xt = X_test_cx;
    end
    [~, ~, f] = kafmex_train(f0, X(:, 1:25), d(1:25));
    [y2, e2, f2] = kafmex_train(f, X(:, 26:40), d(26:40));
    labels{end + 1} = label;
    filters{end + 1} = f;
    after{end + 1} = f2;
    y{end + 1} = y2;
    e{end + 1} = e2;
    y_test{end + 1} = kafmex_predict(f2, Xt);
  end
  variables = {'release', 'labels', 'filters', 'after', 'y', 'e', 'y_test', 'X_real', 'd_real', ...
               'X_cx', 'd_cx', 'X_test_real', 'X_test_cx'};
  save('-v7', fullfile(folder, ['release_' release '.v7.mat']), variables{:});
  save('-binary', fullfile(folder, ['release_' release '.binary.mat']), variables{:});
  fprintf('release %s: %d filters (%s)\n', release, numel(labels), strjoin(labels, ', '));
end
