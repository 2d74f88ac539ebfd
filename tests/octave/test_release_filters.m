function test_release_filters()
% Filters saved by the earlier releases (fixtures/release_<commit>.*.mat,
% made by each release's own code with make_release_fixtures.sh, in
% Octave's -v7 and -binary formats): each trains on with the bits that
% release gave when it continued, predicts what it predicted, and comes
% back upgraded to this release's fields; structs that no release made are
% refused, the message naming the field.
  here = fileparts(mfilename('fullpath'));
  releases = {'e3d892f', 'cd3bbc3', '366cef7'};
  formats = {'v7', 'binary'};
  count = 0;
  for r = 1:numel(releases)
    for fmt = 1:numel(formats)
      file = fullfile(here, 'fixtures', sprintf('release_%s.%s.mat', releases{r}, formats{fmt}));
      s = load(file);
      for k = 1:numel(s.labels)
        label = sprintf('%s (%s) %s', releases{r}, formats{fmt}, s.labels{k});
        f = s.filters{k};
        was = s.after{k};
        if real_case(f.kind)
          X = s.X_real;  d = s.d_real;  Xt = s.X_test_real;
        else
          X = s.X_cx;  d = s.d_cx;  Xt = s.X_test_cx;
        end
        check_true(~isfield(f, 'version'), [label ': saved without a version']);
        [y, e, g] = kafmex_train(f, X(:, 26:40), d(26:40));
        check_true(isequal(y, s.y{k}) && isequal(e, s.e{k}), [label ': continues with the release''s bits']);
        check_true(same_state(g, was), [label ': the release''s state after']);
        if ~isfield(f, 'target_scale')
          % Filled as that release behaved: its own kernel settings, and
          % the divergence scale from the targets of the call on.
          check_true(isequal(g.kernel_settings, kernel_record(f)) ...
                     && g.target_scale == max(abs(d(26:40))), [label ': kernel_settings and target_scale filled']);
        end
        if ~isfield(f, 'quantize') && isfield(f, 'novelty')
          check_true(isequal(g.quantize, zeros(1, 0)), [label ': quantize none']);
        end
        check_true(isequal(kafmex_predict(g, Xt), s.y_test{k}), [label ': predicts as the release']);
        fresh = kafmex_filter(f.kind);
        check_true(isequal(fieldnames(g), fieldnames(fresh)) && g.version == 4, ...
                   [label ': comes back with this release''s fields, version 4']);
        % In two calls, and predicted before any training: the same.
        [y1, ~, g1] = kafmex_train(f, X(:, 26:31), d(26:31));
        [y2, ~, g2] = kafmex_train(g1, X(:, 32:40), d(32:40));
        check_true(isequal([y1, y2], s.y{k}) && same_state(g2, was), [label ': in two calls']);
        check_true(isequal(kafmex_predict(f, X(:, 26)), y(1)), [label ': predicts its next output']);
        count = count + 1;
      end
    end
  end
  check_true(count == 2 * (8 + 8 + 16), sprintf('%d saved filters continued', count));

  % Structs that no release made: refused by kafmex_train and
  % kafmex_predict before any work, the message naming the field.
  r1 = load(fullfile(here, 'fixtures', 'release_e3d892f.v7.mat'));
  r2 = load(fullfile(here, 'fixtures', 'release_cd3bbc3.v7.mat'));
  r3 = load(fullfile(here, 'fixtures', 'release_366cef7.v7.mat'));
  klms1 = r1.filters{1};
  klms2 = r2.filters{1};
  krls3 = r3.filters{strcmp(r3.labels, 'krls')};
  [~, ~, now4] = kafmex_train(kafmex_filter('klms'), r1.X_real(:, 1:5), r1.d_real(1:5));
  % filter, field the message names, what
  strangers = {
    rmfield(klms2, 'kernel_settings'),      'kernel_settings', 'release 2 without kernel_settings'
    rmfield(klms2, 'target_scale'),         'target_scale',    'release 2 without target_scale'
    with(klms1, 'quantize', zeros(1, 0)),   'kernel_settings', 'release 1 with quantize'
    rmfield(klms1, 'norm_alpha'),           'norm_alpha',      'release 1 without norm_alpha'
    rmfield(krls3, 'p'),                    'p',               'krls without p'
    with(krls3, 'novelty', []),             'novelty',         'krls with novelty'
    with(now4, 'kinv', []),                 'kinv',            'a field of another kind''s'
    with(kafmex_filter('krlst'), 'limit', 1), 'limit',         'krlst with a limit'
    with(kafmex_filter('rls'), 'p_im', []), 'p_im',            'rls with the p_im of crls'
    rmfield(kafmex_filter('fbkrls'), 'version'), 'version',    'fbkrls without a version'
    with(kafmex_filter('crls'), 'version', 3), 'version',      'crls of a version before its kind'
    with(kafmex_filter('cxkrlst'), 'version', 5), 'version',   'cxkrlst of a later version'
    with(kafmex_filter('krlst'), 'version', int8(4)), 'version', 'krlst, version an int8'
    rmfield(kafmex_filter('cxfbkrls'), 'parts'), 'parts',      'cxfbkrls without parts'
    rmfield(now4, 'quantize'),              'quantize',        'version 4 without quantize'
    with(now4, 'version', 5),               'version',         'a later version'
    with(now4, 'version', 3),               'version',         'version 3 written'
    with(now4, 'version', '4'),             'version',         'version as text'
    with(now4, 'version', [4, 4]),          'version',         'version a row'
    with(now4, 'kind', 'klms2'),            'kind',            'an unknown kind, the record too'
    rmfield(now4, 'kind'),                  'kind',            'no kind'
  };
  unknown = find(strcmp(strangers(:, 3), 'an unknown kind, the record too'));
  strangers{unknown, 1}.kernel_settings.kind = 'klms2';
  for k = 1:size(strangers, 1)
    [f, field, what] = strangers{k, :};
    for who = {'kafmex_train', 'kafmex_predict'}
      try
        if strcmp(who{1}, 'kafmex_train')
          kafmex_train(f, r1.X_real(:, 6:9), r1.d_real(6:9));
        else
          kafmex_predict(f, r1.X_real(:, 6:9));
        end
        check_true(false, sprintf('%s: %s refuses it', what, who{1}));
      catch err
        check_true(strcmp(err.identifier, ['kafmex:' who{1} ':notFilter']) ...
                   && ~isempty(strfind(err.message, ['''' field ''''])), ...
                   sprintf('%s: %s refuses it naming %s (%s: %s)', what, who{1}, field, ...
                           err.identifier, err.message));
      end
    end
  end
  own_fields(r1, now4);
end

function own_fields(r1, now4)
% Fields of the caller's own besides (a note): kept by kafmex_train, and
% the filter trains and predicts with the bits it has without them, for
% every kind (the kernel LMS kinds through kafmex_train's own path, the
% engine's filter call taking only kafmex_filter's fields), a saved
% filter of release 1 too (upgraded, the note kept after its fields).
  rand('seed', 8);  randn('seed', 8);
  X_real = 0.7 * randn(2, 40);
  d_real = sin(X_real(1, :)) .* X_real(2, :);
  X_cx = 0.6 * complex(randn(2, 40), randn(2, 40));
  d_cx = X_cx(1, :) .* X_cx(2, :);
  kinds = {'klms', 'cxklms', 'cklms', 'wlklms', 'knlms', 'cxknlms', 'krls', 'cxkrls', 'swkrls', ...
           'cxswkrls', 'krlst', 'cxkrlst', 'fbkrls', 'cxfbkrls', 'rls', 'crls'};
  filters = cellfun(@kafmex_filter, kinds, 'UniformOutput', false);
  filters{end + 1} = r1.filters{1};
  filters{end + 1} = now4;
  for k = 1:numel(filters)
    f = filters{k};
    if real_case(f.kind) || any(strcmp(f.kind, {'krlst', 'fbkrls', 'rls'}))
      X = X_real;  d = d_real;
    else
      X = X_cx;  d = d_cx;
    end
    [~, ~, f] = kafmex_train(f, X(:, 1:20), d(1:20));
    g = f;
    g.note = 'run 3';
    g.runs = {1, 'two'};
    [y0, e0, f0] = kafmex_train(f, X(:, 21:40), d(21:40));
    [y1, e1, f1] = kafmex_train(g, X(:, 21:40), d(21:40));
    names = fieldnames(f1);
    check_true(isequal(y1, y0) && isequal(e1, e0) && strcmp(f1.note, 'run 3') ...
               && isequal(f1.runs, {1, 'two'}) && isequal(names(end - 1:end), {'note'; 'runs'}) ...
               && isequal(rmfield(f1, {'note', 'runs'}), f0) ...
               && isequal(kafmex_predict(g, X(:, 21:25)), kafmex_predict(f, X(:, 21:25))), ...
               sprintf('%s with fields of the caller''s: the same bits, the fields kept', f.kind));
  end
  old = r1.filters{1};
  old.note = 'saved in 2025';
  [y0, ~, g0] = kafmex_train(r1.filters{1}, r1.X_real(:, 26:40), r1.d_real(26:40));
  [y1, ~, g1] = kafmex_train(old, r1.X_real(:, 26:40), r1.d_real(26:40));
  names = fieldnames(g1);
  check_true(isequal(y1, y0) && strcmp(names{end}, 'note') && isequal(rmfield(g1, 'note'), g0) ...
             && g1.version == 4, 'a release-1 filter with a note: upgraded, the note kept after its fields');
end

function made = kernel_record(f)
  made = struct('kind', f.kind, 'width', f.width, 'kernel', f.kernel, 'form', f.form, ...
                'normalize', f.normalize);
end

function ok = real_case(kind)
  ok = any(strcmp(kind, {'klms', 'knlms', 'krls', 'swkrls'}));
end

function f = with(f, name, value)
  f.(name) = value;
end

function ok = same_state(g, was)
% The state fields of the filter WAS, as far as its release kept them:
% the used part of the room, the matrices, the counts and norms.
  m = was.n_centres;
  ok = g.n_centres == m && isequal(g.dim, was.dim) && isequaln(g.norm, was.norm) ...
       && isequal(g.centres(:, 1:m), was.centres(:, 1:m)) && isequal(g.coef_re(1:m), was.coef_re(1:m));
  if ~isempty(was.coef_im)
    ok = ok && isequal(g.coef_im(1:m), was.coef_im(1:m));
  end
  names = {'norm_alpha', 'kinv', 'p', 'targets_re', 'targets_im', 'target_scale'};
  for k = 1:numel(names)
    if isfield(was, names{k})
      ok = ok && isequaln(g.(names{k}), was.(names{k}));
    end
  end
  if isfield(was, 'centres_im') && ~isempty(was.centres_im)
    ok = ok && isequal(g.centres_im(:, 1:m), was.centres_im(:, 1:m));
  end
end
