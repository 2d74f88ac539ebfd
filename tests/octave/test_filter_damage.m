function test_filter_damage()
% Damaged filters: a trained filter of each kind with one state field
% broken (its class, size or value against the others) is refused by
% kafmex_train (the filter call and the own path alike) and by
% kafmex_predict before any work, with kafmex:<function>:badFilter and a
% message naming the field; no other function's error reaches the user.
  rand('seed', 5);  randn('seed', 5);
  X_real = 0.7 * randn(2, 60);
  d_real = sin(X_real(1, :)) .* X_real(2, :);
  X_cx = 0.6 * complex(randn(2, 60), randn(2, 60));
  d_cx = X_cx(1, :) .* X_cx(2, :);
  % kind, options
  kinds = {
    'klms',     {}
    'cxklms',   {}
    'cklms',    {}
    'wlklms',   {'form', 3}
    'klms',     {'quantize', 0.5}
    'knlms',    {'coherence', 0.9}
    'cxknlms',  {'coherence', 0.9}
    'krls',     {'width', 1, 'ald', 0.01}
    'cxkrls',   {'width', 1, 'ald', 0.01}
    'swkrls',   {'window', 30}
    'cxswkrls', {'window', 30}
  };
  % field, damage (a function of the trained filter), which kinds: 'all',
  % 'lms' (the kernel LMS kinds), 'state' (the others), or a kind list
  damages = {
    'n_centres',    @(f) f.n_centres + 1,                 'state'
    'n_centres',    @(f) f.n_centres + 1000,              'all'
    'n_centres',    @(f) f.n_centres - 1,                 'state'
    'n_centres',    @(f) 2.5,                             'all'
    'n_centres',    @(f) -1,                              'all'
    'n_centres',    @(f) int32(f.n_centres),              'all'
    'n_centres',    @(f) [],                              'all'
    'dim',          @(f) 0,                               'all'
    'dim',          @(f) 1.5,                             'all'
    'dim',          @(f) NaN,                             'all'
    'norm',         @(f) -1,                              'all'
    'norm',         @(f) [1, 2],                          'all'
    'norm',         @(f) 1i,                              'all'
    'norm',         @(f) 'a',                             'all'
    'norm_alpha',   @(f) -1,                              'lms'
    'target_scale', @(f) -1,                              'all'
    'target_scale', @(f) NaN,                             'all'
    'target_scale', @(f) Inf,                             'all'
    'centres',      @(f) f.centres.',                     'all'
    'centres',      @(f) num2cell(f.centres),             'all'
    'centres',      @(f) single(f.centres),               'all'
    'centres',      @(f) complex(f.centres, 0),           'all'
    'centres',      @(f) sparse(f.centres),               'all'
    'centres',      @(f) f.centres(:, 1:end - 1),         'all'
    'centres',      @(f) f.centres(1:end - 1, :),         'all'
    'centres',      @(f) put(f.centres, 1, NaN),          'all'
    'centres',      @(f) reshape(f.centres, size(f.centres, 1), [], 1, 1, 1) + zeros(1, 1, 2), 'all'
    'centres_im',   @(f) f.centres_im(1:end - 1, :),      {'cklms', 'wlklms'}
    'centres_im',   @(f) put(f.centres_im, 1, Inf),       {'cklms', 'wlklms'}
    'centres_im',   @(f) ones(2, 3),                      {'klms', 'cxklms'}
    'coef_re',      @(f) num2cell(f.coef_re),             'all'
    'coef_re',      @(f) f.coef_re.',                     'all'
    'coef_re',      @(f) f.coef_re(1:end - 1),            'all'
    'coef_re',      @(f) single(f.coef_re),               'all'
    'coef_im',      @(f) ones(1, 3),                      {'klms', 'knlms', 'krls', 'swkrls'}
    'coef_im',      @(f) f.coef_im(1:end - 1),            {'cxklms', 'cklms', 'wlklms', 'cxknlms', 'cxkrls', 'cxswkrls'}
    'kinv',         @(f) f.kinv(1:end - 1, 1:end - 1),    {'krls', 'cxkrls', 'swkrls', 'cxswkrls'}
    'kinv',         @(f) single(f.kinv),                  {'krls', 'swkrls'}
    'kinv',         @(f) complex(f.kinv, 0),              {'cxkrls', 'cxswkrls'}
    'kinv',         @(f) [],                              {'krls', 'swkrls'}
    'p',            @(f) f.p(:, 1:end - 1),               {'krls', 'cxkrls'}
    'p',            @(f) {f.p},                           {'krls'}
    'targets_re',   @(f) f.targets_re(1:end - 1),         {'swkrls', 'cxswkrls'}
    'targets_re',   @(f) put(f.targets_re, 2, NaN),       {'swkrls'}
    'targets_im',   @(f) f.targets_re,                    {'swkrls'}
    'targets_im',   @(f) f.targets_im.',                  {'cxswkrls'}
    'width',        @(f) -1,                              'all'
    'width',        @(f) Inf,                             'all'
    'form',         @(f) 7,                               {'wlklms'}
    'window',       @(f) 2.5,                             {'swkrls', 'cxswkrls'}
    'regularization', @(f) -1,                            {'swkrls', 'cxswkrls'}
  };
  lms_kinds = {'klms', 'cxklms', 'cklms', 'wlklms'};
  tried = 0;
  for c = 1:size(kinds, 1)
    [kind, opts] = kinds{c, :};
    if any(strcmp(kind, {'klms', 'knlms', 'krls', 'swkrls'}))
      X = X_real;  d = d_real;
    else
      X = X_cx;  d = d_cx;
    end
    [~, ~, trained] = kafmex_train(kafmex_filter(kind, opts{:}), X(:, 1:40), d(1:40));
    lms = any(strcmp(kind, lms_kinds));
    for k = 1:size(damages, 1)
      [field, damage, which] = damages{k, :};
      if ischar(which)
        applies = strcmp(which, 'all') || (strcmp(which, 'lms') == lms);
      else
        applies = any(strcmp(kind, which));
      end
      if ~applies
        continue;
      end
      f = trained;
      f.(field) = damage(trained);
      if isfield(f.kernel_settings, field)
        % A recorded setting damaged along with its record.
        f.kernel_settings.(field) = f.(field);
      end
      label = sprintf('%s %s: %s damaged (%s)', kind, strjoin(cellfun(@num2str, opts, ...
                      'UniformOutput', false), ' '), field, func2str(damage));
      calls = {
        'kafmex_train',   @() kafmex_train(f, X(:, 41:45), d(41:45))
        'kafmex_train',   @() kafmex_train(f, X(:, 41:45), d(41:45), 'progress', false)
        'kafmex_predict', @() kafmex_predict(f, X(:, 41:45))
      };
      for j = 1:size(calls, 1)
        [who, call] = calls{j, :};
        try
          call();
          check_true(false, sprintf('%s: %s refuses it', label, who));
        catch err
          check_true(strcmp(err.identifier, ['kafmex:' who ':badFilter']) ...
                     && ~isempty(strfind(err.message, field)), ...
                     sprintf('%s: %s refuses it naming the field (%s: %s)', label, who, ...
                             err.identifier, err.message));
        end
      end
      tried = tried + 1;
    end
    % The undamaged filter trains and predicts.
    [~, ~, g] = kafmex_train(trained, X(:, 41:45), d(41:45));
    check_true(g.n_centres >= trained.n_centres || strncmp(kind, 'sw', 2) || strncmp(kind, 'cxsw', 4), ...
               [kind ': the undamaged filter trains']);
  end
  check_true(tried > 200, sprintf('%d damages tried', tried));
end

function a = put(a, k, value)
  a(k) = value;
end
