function test_filter_copy()
% kafmex_filter(f) and kafmex_filter(f, name, value, ...): a fresh,
% untrained filter of f's kind and settings, of this release's version,
% what kafmex_filter(kind, its options) gives, the options named on top
% with kafmex_filter's checks; f checked as kafmex_train checks it, a
% damaged one refused with the same identifiers; the caller's own fields
% kept.
  t = 1:60;
  X_real = [sin(0.7 * t); cos(1.3 * t + 0.2); sin(0.31 * t + 1)];
  d_real = sin(X_real(1, :) + X_real(2, :) .^ 2) + 0.1 * cos(3.1 * t);
  X_cx = complex(X_real, [cos(0.9 * t + 1); sin(1.7 * t); cos(0.45 * t)]) / sqrt(2);
  d_cx = X_cx(1, :) .* X_cx(2, :) + 0.3 * conj(X_cx(3, :)) + 0.05i * sin(2.3 * t);

  % kind, options it is made with, an option changed in the copy (its
  % name in another case) and the value, a value of it refused
  cases = {
    'klms',     {'width', 1.5, 'step', 0.4, 'novelty', [0.1, 0.01], 'limit', 2, 'track_norm', false}, 'Step', 0.2, 0
    'klms',     {'quantize', 0.5, 'width', 2},                            'QUANTIZE', 0.3,     -1
    'cxklms',   {'width', 2, 'limit', [1, 0.5]},                          'Width', 3,          Inf
    'cklms',    {'kernel', 'plain', 'normalize', false, 'width', 4},      'Kernel', 'CONJ',    'real'
    'cklms',    {'quantize', 0.6, 'step', 0.3},                           'Normalize', false,  2
    'wlklms',   {'form', 3, 'novelty', [0.2, 0.02]},                      'FORM', 1,           4
    'knlms',    {'width', 1.2, 'coherence', 0.7, 'regularization', 1e-3, 'step', 0.3}, 'Coherence', 0.5, 1.5
    'cxknlms',  {'coherence', 0.6},                                       'Regularization', 0.01, -1
    'krls',     {'ald', 0.05, 'width', 1.5, 'track_norm', false},         'ALD', 0.01,         0
    'cxkrls',   {'width', 2},                                             'Track_Norm', false, 3
    'swkrls',   {'window', 12, 'regularization', 0.05},                   'Window', 20,        2.5
    'cxswkrls', {'window', 10},                                           'Regularization', 0.2, 0
    'krlst',    {'budget', 15, 'forgetting', 0.99, 'noise', 1e-3, 'jitter', 1e-5}, 'Budget', 30, 0
    'cxkrlst',  {'budget', 12},                                           'Noise', 1e-2,       0
    'fbkrls',   {'budget', 15, 'regularization', 0.1},                    'Regularization', 0.2, 0
    'cxfbkrls', {'budget', 10, 'width', 3},                               'wIdTh', 2,          -2
    'rls',      {'forgetting', 0.95, 'regularization', 1e-2},             'Forgetting', 1,     1.5
    'crls',     {'regularization', 1e-3},                                 'forgetting', 0.9,   0
  };
  for k = 1:size(cases, 1)
    [kind, opts, name, value, bad] = cases{k, :};
    label = sprintf('%s (%s)', kind, strjoin(cellfun(@text_of, opts, 'UniformOutput', false), ', '));
    fresh = kafmex_filter(kind, opts{:});
    if real_kind(kind)
      X = X_real;  d = d_real;
    else
      X = X_cx;  d = d_cx;
    end
    [~, ~, trained] = kafmex_train(fresh, X, d);
    % isequaln: without norm tracking the norm is NaN.
    check_true(~isequaln(trained, fresh) && trained.dim == 3, [label ': trained']);
    copy = kafmex_filter(trained);
    check_true(isequaln(copy, fresh), [label ': the copy of the trained filter is a fresh one']);
    check_true(isequaln(kafmex_filter(fresh), fresh), [label ': the copy of a fresh filter is itself']);
    [~, ~, again] = kafmex_train(copy, X, d);
    check_true(isequaln(again, trained), [label ': trains as a fresh one']);

    % A setting changed on the way, its name in another case.
    changed = kafmex_filter(trained, name, value);
    check_true(isequaln(changed, kafmex_filter(kind, opts{:}, lower(name), value)), ...
               sprintf('%s: %s changed to %s', label, name, text_of(value)));
    % A value refused as kafmex_filter refuses it, with its message.
    expected = caught(@() kafmex_filter(kind, opts{:}, lower(name), bad));
    got = caught(@() kafmex_filter(trained, name, bad));
    check_true(strcmp(got.identifier, 'kafmex:kafmex_filter:badValue') ...
               && strcmp(got.identifier, expected.identifier) && strcmp(got.message, expected.message), ...
               sprintf('%s: %s %s refused: %s (%s)', label, name, text_of(bad), got.message, got.identifier));
  end

  % Options: unknown ones, one of another kind's, a name without value, a
  % name that is not text (numbered as the caller wrote it), and quantize
  % with novelty.
  [~, ~, lms] = kafmex_train(kafmex_filter('klms', 'novelty', [0.1, 0.01]), X_real, d_real);
  [~, ~, rls] = kafmex_train(kafmex_filter('rls'), X_real, d_real);
  % call, identifier or message end, what
  refused = {
    @() kafmex_filter(lms, 'widht', 2),            'kafmex:kafmex_filter:unknownOption', 'an unknown option'
    @() kafmex_filter(lms, 'ald', 0.1),            'kafmex:kafmex_filter:unknownOption', 'an option of another kind'
    @() kafmex_filter(rls, 'Width', 2),            'Option ''width'' does not apply to a ''rls'' filter.', 'rls has no width'
    @() kafmex_filter(lms, 'step', 0.1, 'width'),  'Option ''width'' has no value.', 'a name without value'
    @() kafmex_filter(lms, 'step', 0.1, 7, 2),     'Option names are strings (argument 4 is not one).', 'argument 4 not a name'
    @() kafmex_filter(lms, 'quantize', 0.5),       'kafmex:kafmex_filter:badValue', 'quantize with the novelty of f'
  };
  for k = 1:size(refused, 1)
    if strncmp(refused{k, 2}, 'kafmex:', 7)
      check_error(refused{k, 1}, refused{k, 2}, refused{k, 3});
    else
      got = caught(refused{k, 1});
      check_true(strcmp(got.message, refused{k, 2}), sprintf('%s: "%s"', refused{k, 3}, got.message));
    end
  end
  both = kafmex_filter(lms, 'Novelty', [], 'quantize', 0.5);
  check_true(isequal(both, kafmex_filter('klms', 'novelty', [], 'quantize', 0.5)), ...
             'novelty [] and quantize on the way');
  % Later options replace earlier ones, as in kafmex_filter(kind, ...).
  check_true(isequal(kafmex_filter(lms, 'step', 0.1, 'STEP', 0.3), ...
                     kafmex_filter('klms', 'novelty', [0.1, 0.01], 'step', 0.3)), 'the last of two steps');

  % Damaged filters: refused as kafmex_train refuses them, the identifier
  % under kafmex_filter's name and the same message.
  [~, ~, krls] = kafmex_train(kafmex_filter('krls', 'ald', 0.05), X_real, d_real);
  [~, ~, krlst] = kafmex_train(kafmex_filter('cxkrlst', 'budget', 12), X_cx, d_cx);
  % filter, its mnemonic, what
  damaged = {
    [lms, lms],                               'notFilter',    'a struct array'
    rmfield(krls, 'kinv'),                    'notFilter',    'krls without kinv'
    with(krls, 'novelty', []),                'notFilter',    'krls with a field of klms'
    with(krlst, 'version', 5),                'notFilter',    'a later version'
    with(lms, 'width', 2),                    'editedFilter', 'klms with its width edited'
    with(krlst, 'budget', 20),                'editedFilter', 'cxkrlst with its budget edited'
    with(lms, 'centres', lms.centres(:, 1:end - 1)), 'badFilter', 'klms without its room'
    with(krls, 'kinv', krls.kinv(2:end, :)),  'badFilter',    'krls, kinv not square'
    with(krlst, 'n_centres', 3),              'badFilter',    'cxkrlst, one n_centres'
    with(lms, 'limit', -1),                   'badValue',     'klms, a negative limit'
    with(lms, 'step', -1),                    'badValue',     'klms, a negative step'
    with(krls, 'ald', 0),                     'badValue',     'krls, ald 0'
  };
  for k = 1:size(damaged, 1)
    [f, mnemonic, what] = damaged{k, :};
    X = X_real;  d = d_real;
    if isfield(f(1), 'kind') && ~real_kind(f(1).kind)
      X = X_cx;  d = d_cx;
    end
    train_error = caught(@() kafmex_train(f, X, d));
    got = caught(@() kafmex_filter(f));
    check_true(strcmp(got.identifier, ['kafmex:kafmex_filter:' mnemonic]) ...
               && strcmp(train_error.identifier, ['kafmex:kafmex_train:' mnemonic]) ...
               && strcmp(got.message, train_error.message), ...
               sprintf('%s: refused as kafmex_train refuses it: %s (%s)', what, got.message, got.identifier));
  end
  % A stored value that an option named replaces is not checked.
  check_true(isequal(kafmex_filter(with(lms, 'step', -1), 'step', 0.5), ...
                     kafmex_filter('klms', 'novelty', [0.1, 0.01])), 'a bad step replaced');
  check_true(isequal(kafmex_filter(with(lms, 'limit', -1), 'limit', []), ...
                     kafmex_filter('klms', 'novelty', [0.1, 0.01], 'limit', [])), 'a bad limit replaced');
  check_error(@() kafmex_filter(struct('kind', 'klms')), 'kafmex:kafmex_filter:notFilter', ...
              'a struct of a kind alone');

  % The caller's own fields are kept, after the filter's, in their order.
  noted = lms;
  noted.note = 'run 3';
  noted.run = {1, 'a'};
  copy = kafmex_filter(noted, 'step', 0.25);
  fresh = kafmex_filter('klms', 'novelty', [0.1, 0.01], 'step', 0.25);
  names = fieldnames(copy);
  check_true(isequal(names, [fieldnames(fresh); {'note'; 'run'}]) ...
             && isequal(rmfield(copy, {'note', 'run'}), fresh) && strcmp(copy.note, 'run 3') ...
             && isequal(copy.run, {1, 'a'}), 'the caller''s note and run kept, after the filter''s fields');
  noted = with(krlst, 'note', 'budget kind');
  copy = kafmex_filter(noted);
  check_true(isequal(rmfield(copy, 'note'), kafmex_filter('cxkrlst', 'budget', 12)) ...
             && strcmp(copy.note, 'budget kind'), 'a KRLS-T filter''s note kept');

  % Option names and the kind field as MATLAB strings (a stand-in class).
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, 'string_standin'));
  restore = onCleanup(@() rmpath(fullfile(here, 'string_standin')));
  stringed = with(lms, 'kind', string('klms'));
  check_true(isequal(kafmex_filter(stringed, string('STEP'), 0.3), ...
                     kafmex_filter('klms', 'novelty', [0.1, 0.01], 'step', 0.3)), 'string kind and option name');

  % Filters of the earlier releases (fixtures/, made by make_release_fixture
  % with these cases): each copies to this release's version, a fresh
  % filter of the options it was made with and of its release's defaults
  % of the others (release e3d892f: the complex kernel 'plain', not
  % normalized).
  made_with = {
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
  releases = {'e3d892f', 'cd3bbc3', '366cef7'};
  complex_kernel = {{'kernel', 'plain', 'normalize', false}, {}, {}};
  count = 0;
  for r = 1:numel(releases)
    s = load(fullfile(here, 'fixtures', sprintf('release_%s.v7.mat', releases{r})));
    for k = 1:numel(s.labels)
      row = strcmp(made_with(:, 1), s.labels{k});
      f = s.filters{k};
      label = sprintf('%s %s', releases{r}, s.labels{k});
      check_true(any(row) && ~isfield(f, 'version') && f.n_centres > 0, [label ': a saved, trained filter']);
      if ~any(row)
        continue;
      end
      [~, kind, opts] = made_with{row, :};
      if any(strcmp(kind, {'cklms', 'wlklms'}))
        opts = [complex_kernel{r}, opts];
      end
      copy = kafmex_filter(f);
      check_true(isequaln(copy, kafmex_filter(kind, opts{:})) && copy.version == 4, ...
                 [label ': copies to a fresh filter of this release']);
      if strcmp(kind, 'klms')
        check_true(isequaln(kafmex_filter(f, 'width', 2.5), kafmex_filter(kind, opts{:}, 'width', 2.5)), ...
                   [label ': copies with another width']);
      end
      count = count + 1;
    end
  end
  check_true(count == 8 + 8 + 16, sprintf('%d saved filters copied', count));
end

function err = caught(fn)
% The error FN raises (identifier and message empty when none).
  err = struct('identifier', '', 'message', '');
  try
    fn();
  catch e
    err = struct('identifier', e.identifier, 'message', e.message);
  end
end

function f = with(f, name, value)
  f.(name) = value;
end

function r = real_kind(kind)
  r = any(strcmp(kind, {'klms', 'knlms', 'krls', 'swkrls', 'krlst', 'fbkrls', 'rls'}));
end

function text = text_of(value)
  if ischar(value)
    text = ['''' value ''''];
  else
    text = mat2str(value);
  end
end
