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
    'krlst',    {'budget', 30}
    'cxkrlst',  {'budget', 30}
    'fbkrls',   {'budget', 30}
    'cxfbkrls', {'budget', 30}
    'rls',      {}
    'crls',     {}
  };
  % field, damage (a function of the trained filter), which kinds: 'all'
  % (the kinds of a dictionary with coefficients), 'lms' (the kernel LMS
  % kinds), 'state' (the others of 'all'), 'every' (every kind),
  % 'kernel' (every kind but linear RLS), 'budget' (KRLS-T and FB-KRLS),
  % or a kind list. A field parts(k).name damages that field of part k,
  % and the message names parts(k).name.
  budget = {'krlst', 'cxkrlst', 'fbkrls', 'cxfbkrls'};
  krlst = {'krlst', 'cxkrlst'};
  fbkrls = {'fbkrls', 'cxfbkrls'};
  cx_parts = {'cxkrlst', 'cxfbkrls'};
  damages = {
    'n_centres',    @(f) f.n_centres + 1,                 'state'
    'n_centres',    @(f) f.n_centres + 1000,              'all'
    'n_centres',    @(f) f.n_centres - 1,                 'state'
    'n_centres',    @(f) 2.5,                             'all'
    'n_centres',    @(f) -1,                              'all'
    'n_centres',    @(f) int32(f.n_centres),              'all'
    'n_centres',    @(f) [],                              'all'
    'dim',          @(f) 0,                               'every'
    'dim',          @(f) 1.5,                             'every'
    'dim',          @(f) NaN,                             'every'
    'dim',          @(f) f.dim + 1,                       {'krlst', 'cxfbkrls', 'rls', 'crls'}
    'dim',          @(f) int32(f.dim),                    {'cxkrlst', 'fbkrls', 'rls'}
    'norm',         @(f) -1,                              'all'
    'norm',         @(f) [1, 2],                          'all'
    'norm',         @(f) 1i,                              'all'
    'norm',         @(f) 'a',                             'all'
    'norm_alpha',   @(f) -1,                              'lms'
    'target_scale', @(f) -1,                              'every'
    'target_scale', @(f) NaN,                             'every'
    'target_scale', @(f) Inf,                             'every'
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
    'width',        @(f) -1,                              'kernel'
    'width',        @(f) Inf,                             'kernel'
    'form',         @(f) 7,                               {'wlklms'}
    'window',       @(f) 2.5,                             {'swkrls', 'cxswkrls'}
    'regularization', @(f) -1,                            {'swkrls', 'cxswkrls'}
    'regularization', @(f) 0,                             {'fbkrls', 'cxfbkrls', 'rls', 'crls'}
    'regularization', @(f) Inf,                           {'fbkrls', 'rls'}
    'budget',       @(f) max(f.n_centres) - 1,            budget
    'budget',       @(f) 0,                               budget
    'budget',       @(f) 30.5,                            budget
    'budget',       @(f) int32(30),                       budget
    'forgetting',   @(f) 0,                               {'krlst', 'cxkrlst', 'rls', 'crls'}
    'forgetting',   @(f) 1.5,                             {'krlst', 'crls'}
    'noise',        @(f) 0,                               krlst
    'noise',        @(f) Inf,                             {'krlst'}
    'jitter',       @(f) -1,                              krlst
    'jitter',       @(f) Inf,                             {'cxkrlst'}
    'n_centres',    @(f) f.n_centres + 1,                 budget
    'n_centres',    @(f) [f.n_centres, 1],                budget
    'n_centres',    @(f) f.n_centres(1),                  cx_parts
    'n_centres',    @(f) int32(f.n_centres),              budget
    'parts',        @(f) f.parts(1),                      cx_parts
    'parts',        @(f) [f.parts, f.parts],              budget
    'parts',        @(f) rmfield(f.parts, 'centres'),     budget
    'parts',        @(f) {f.parts},                       budget
    'parts',        @(f) [],                              budget
    'parts(1).centres', @(f) put(f.parts(1).centres, 2, NaN), budget
    'parts(1).centres', @(f) single(f.parts(1).centres),  budget
    'parts(1).centres', @(f) complex(f.parts(1).centres, 0), budget
    'parts(1).centres', @(f) f.parts(1).centres(1:end - 1, :), budget
    'parts(1).centres', @(f) f.parts(1).centres(:, 1:end - 1), budget
    'parts(2).centres', @(f) sparse(f.parts(2).centres),  cx_parts
    'parts(1).q',   @(f) f.parts(1).q(1:end - 1, :),      krlst
    'parts(2).q',   @(f) {f.parts(2).q},                  {'cxkrlst'}
    'parts(1).sigma', @(f) complex(f.parts(1).sigma, 0),  krlst
    'parts(1).sigma', @(f) f.parts(1).sigma(:, 1),        {'krlst'}
    'parts(1).kmat', @(f) put(f.parts(1).kmat, 1, 0.5),   krlst
    'parts(1).kmat', @(f) put(f.parts(1).kmat, 2, NaN),   {'krlst'}
    'parts(1).kmat', @(f) single(f.parts(1).kmat),        {'cxkrlst'}
    'parts(1).mu',  @(f) f.parts(1).mu.',                 krlst
    'parts(1).mu',  @(f) [f.parts(1).mu; 0],              {'krlst'}
    'parts(1).nums', @(f) NaN,                            krlst
    'parts(1).nums', @(f) -1,                             {'krlst'}
    'parts(2).dens', @(f) 0,                              {'cxkrlst'}
    'parts(1).dens', @(f) [1, 2],                         {'krlst'}
    'parts(1).targets', @(f) put(f.parts(1).targets, 3, Inf), fbkrls
    'parts(1).targets', @(f) f.parts(1).targets.',        fbkrls
    'parts(1).alpha', @(f) f.parts(1).alpha(1:end - 1),   fbkrls
    'parts(2).alpha', @(f) int8(f.parts(2).alpha),        {'cxfbkrls'}
    'parts(1).kinv', @(f) sparse(f.parts(1).kinv),        fbkrls
    'parts(2).kinv', @(f) f.parts(2).kinv(2:end, 2:end),  {'cxfbkrls'}
    'weights_re',   @(f) f.weights_re.',                  {'rls', 'crls'}
    'weights_re',   @(f) [f.weights_re; 0],               {'rls'}
    'weights_re',   @(f) zeros(0, 1),                     {'rls', 'crls'}
    'p_re',         @(f) single(f.p_re),                  {'rls', 'crls'}
    'p_re',         @(f) f.p_re(:, 1),                    {'rls'}
    'weights_im',   @(f) complex(f.weights_im, 0),        {'crls'}
    'p_im',         @(f) [],                              {'crls'}
    'p_im',         @(f) sparse(f.p_im),                  {'crls'}
  };
  lms_kinds = {'klms', 'cxklms', 'cklms', 'wlklms'};
  tried = 0;
  for c = 1:size(kinds, 1)
    [kind, opts] = kinds{c, :};
    if any(strcmp(kind, {'klms', 'knlms', 'krls', 'swkrls', 'krlst', 'fbkrls', 'rls'}))
      X = X_real;  d = d_real;
    else
      X = X_cx;  d = d_cx;
    end
    [~, ~, trained] = kafmex_train(kafmex_filter(kind, opts{:}), X(:, 1:40), d(1:40));
    lms = any(strcmp(kind, lms_kinds));
    dictionary = ~any(strcmp(kind, [budget, {'rls', 'crls'}]));
    for k = 1:size(damages, 1)
      [field, damage, which] = damages{k, :};
      if ~ischar(which)
        applies = any(strcmp(kind, which));
      elseif strcmp(which, 'every')
        applies = true;
      elseif strcmp(which, 'kernel')
        applies = ~any(strcmp(kind, {'rls', 'crls'}));
      elseif strcmp(which, 'all')
        applies = dictionary;
      else
        applies = dictionary && (strcmp(which, 'lms') == lms);
      end
      if ~applies
        continue;
      end
      f = trained;
      part = regexp(field, '^parts\((\d)\)\.(\w+)$', 'tokens', 'once');
      if isempty(part)
        f.(field) = damage(trained);
      else
        f.parts(str2double(part{1})).(part{2}) = damage(trained);
      end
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
    if dictionary
      check_true(g.n_centres >= trained.n_centres || strncmp(kind, 'sw', 2) || strncmp(kind, 'cxsw', 4), ...
                 [kind ': the undamaged filter trains']);
    else
      check_true(isequal(fieldnames(g), fieldnames(trained)) && g.dim == trained.dim ...
                 && numel(kafmex_predict(g, X(:, 1:3))) == 3, [kind ': the undamaged filter trains']);
    end
  end
  check_true(tried > 400, sprintf('%d damages tried', tried));
end

function a = put(a, k, value)
  a(k) = value;
end
