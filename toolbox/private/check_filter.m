function f = check_filter(f, who, training)
% CHECK_FILTER  A filter of KAFMEX_FILTER as KAFMEX_TRAIN and KAFMEX_PREDICT
% take it: of a release of KAFMEX_FILTER, its settings in range, its
% kernel the one it was made with, its state whole.
%   F = CHECK_FILTER(F, WHO, TRAINING) returns F with its text fields as
%   character rows, upgraded to this release's fields (UPGRADE_FILTER), or
%   raises, with identifiers kafmex:WHO:<mnemonic>,
%     notFilter     F is not a struct with the fields that a release of
%                   KAFMEX_FILTER makes for its kind (UPGRADE_FILTER)
%     editedFilter  a setting of the record kernel_settings made with the
%                   filter (kind, width, and kernel, form and normalize or
%                   window and regularization where the kind has them)
%                   differs from it: the filter's state belongs to them
%     badValue      limit, and with TRAINING true also the settings that
%                   may change between calls (step, novelty, quantize,
%                   coherence, regularization of 'knlms', ald, track_norm),
%                   out of range, or quantize and novelty both set: these
%                   are checked as KAFMEX_FILTER checks them
%     badFilter     a state field's class, size or value does not fit the
%                   others (CHECK_FILTER_STATE)
%   Without norm tracking the norm is NaN, when TRAINING: a norm no longer
%   tracked would otherwise stay at its last value.
%   Every call of KAFMEX_TRAIN and KAFMEX_PREDICT runs this, so the usual
%   case is a few expressions: a setting in the form FILTER_OPTION stores
%   it passes without a call, any other goes through FILTER_OPTION, which
%   refuses it or returns it in that form.
  if isstruct(f) && isscalar(f) && isfield(f, 'kind') && ~isempty(rls_family_kind(string_to_char(f.kind)))
    % KRLS-T, fixed-budget kernel RLS, linear RLS (UPGRADE_FILTER sends
    % one whose kind was edited to another kind here too).
    f = check_rls_family(f, who);
    return;
  end
  % A filter of this release (version 4, its kind's count of fields, which
  % CHECK_SETTINGS finds all present) passes in a few expressions; any
  % other goes through UPGRADE_FILTER.
  if ~(isstruct(f) && isscalar(f) && isfield(f, 'version') && isa(f.version, 'double') ...
       && isscalar(f.version) && f.version == 4 && any(numfields(f) == [15, 17, 21]))
    f = upgrade_filter(f, who);
  end
  f = check_settings(f, who, training);
  check_filter_state(f, who, training && ~isfield(f, 'novelty'));
end

function f = check_settings(f, who, training)
% The fields, the recorded kernel settings and the settings that may
% change between calls.
  fields = {'kind', 'width', 'track_norm', 'dim', 'n_centres', 'norm', 'centres', 'coef_re', ...
            'coef_im', 'kernel_settings', 'target_scale'};
  if ~(isstruct(f) && isscalar(f) && all(isfield(f, fields)))
    not_filter(f, who);
  end
  if ~ischar(f.kind)
    f.kind = string_to_char(f.kind);
  end
  kind = f.kind;
  made = f.kernel_settings;
  if ~(isstruct(made) && isscalar(made) && isfield(made, 'kind') && ischar(made.kind))
    not_filter(f, who);
  end
  if ~strcmp(kind, made.kind)
    edited(f, made, who);
  end
  if any(strcmp(kind, {'knlms', 'cxknlms', 'krls', 'cxkrls', 'swkrls', 'cxswkrls'}))
    f = check_state_filter(f, who, training);
    return;
  end
  lms_fields = {'step', 'novelty', 'limit', 'kernel', 'normalize', 'form', 'centres_im', ...
                'norm_alpha', 'quantize'};
  if ~(all(isfield(f, lms_fields)) && any(strcmp(kind, {'klms', 'cxklms', 'cklms', 'wlklms'})) ...
       && all(isfield(made, {'width', 'kernel', 'form', 'normalize'})))
    not_filter(f, who);
  end
  if ~ischar(f.kernel)
    f.kernel = string_to_char(f.kernel);
  end
  w = f.width;
  form = f.form;
  normalize = f.normalize;
  if ~(strcmp(kind, made.kind) && strcmp(f.kernel, made.kernel) ...
       && isnumeric(w) && isscalar(w) && w == made.width ...
       && isnumeric(form) && isscalar(form) && form == made.form ...
       && (islogical(normalize) || isnumeric(normalize)) && isscalar(normalize) ...
       && normalize == made.normalize)
    edited(f, made, who);
  end

  limit = f.limit;
  parts = 1 + ~strcmp(kind, 'klms');
  if ~(isa(limit, 'double') && isreal(limit) && size(limit, 1) == 1 ...
       && (size(limit, 2) == 0 || (size(limit, 2) == parts && all(limit > 0))))
    f.limit = filter_option(kind, 'limit', limit, who);
  end
  if ~training
    return;
  end
  f = checked_step(f, kind, who);
  novelty = f.novelty;
  if ~(isa(novelty, 'double') && isreal(novelty) && size(novelty, 1) == 1 ...
       && (size(novelty, 2) == 0 || (size(novelty, 2) == 2 && all(novelty >= 0 & novelty < Inf))))
    f.novelty = filter_option(kind, 'novelty', novelty, who);
  end
  q = f.quantize;
  if ~(isa(q, 'double') && isreal(q) && size(q, 1) == 1 ...
       && (size(q, 2) == 0 || (size(q, 2) == 1 && q > 0 && q < Inf)))
    f.quantize = filter_option(kind, 'quantize', q, who);
  end
  if ~(isempty(f.novelty) || isempty(f.quantize))
    error(['kafmex:' who ':badValue'], ...
          'Quantize and novelty both limit the dictionary: set one of them, the other [].');
  end
  f = checked_track_norm(f, kind, who);
  if ~f.track_norm
    f.norm_alpha = NaN;
  end
end

function f = check_state_filter(f, who, training)
% The kinds whose state holds more than a dictionary (kernel NLMS, kernel
% RLS, sliding-window kernel RLS): their fields, their recorded settings,
% and the settings that may change between calls.
  kind = f.kind;
  switch kind
    case {'knlms', 'cxknlms'}
      own = {'step', 'coherence', 'regularization'};
    case {'krls', 'cxkrls'}
      own = {'ald', 'kinv', 'p'};
    otherwise
      own = {'window', 'regularization', 'kinv', 'targets_re', 'targets_im'};
  end
  made = f.kernel_settings;
  if ~(all(isfield(f, own)) && all(isfield(made, fieldnames(kernel_settings(f)))))
    not_filter(f, who);
  end
  w = f.width;
  same = isnumeric(w) && isscalar(w) && w == made.width;
  if same && isfield(made, 'window')
    L = f.window;
    c = f.regularization;
    same = isnumeric(L) && isscalar(L) && L == made.window ...
           && isnumeric(c) && isscalar(c) && c == made.regularization;
  end
  if ~same
    edited(f, made, who);
  end
  if ~training
    return;
  end
  switch kind
    case {'knlms', 'cxknlms'}
      f = checked_step(f, kind, who);
      mu0 = f.coherence;
      if ~(isa(mu0, 'double') && isscalar(mu0) && isreal(mu0) && mu0 > 0 && mu0 <= 1)
        f.coherence = filter_option(kind, 'coherence', mu0, who);
      end
      eps = f.regularization;
      if ~(isa(eps, 'double') && isscalar(eps) && isreal(eps) && eps >= 0 && eps < Inf)
        f.regularization = filter_option(kind, 'regularization', eps, who);
      end
    case {'krls', 'cxkrls'}
      nu = f.ald;
      if ~(isa(nu, 'double') && isscalar(nu) && isreal(nu) && nu > 0 && nu < Inf)
        f.ald = filter_option(kind, 'ald', nu, who);
      end
  end
  f = checked_track_norm(f, kind, who);
end

function f = checked_step(f, kind, who)
  step = f.step;
  if ~(isa(step, 'double') && isscalar(step) && isreal(step) && step > 0 && step < Inf)
    f.step = filter_option(kind, 'step', step, who);
  end
end

function f = checked_track_norm(f, kind, who)
  if ~(islogical(f.track_norm) && isscalar(f.track_norm))
    f.track_norm = filter_option(kind, 'track_norm', f.track_norm, who);
  end
  if ~f.track_norm
    f.norm = NaN;
  end
end

function edited(f, made, who)
% Raises kafmex:WHO:editedFilter, naming the first setting recorded in
% MADE that F does not hold.
  names = fieldnames(made);
  for k = 1:numel(names)
    if ~isfield(f, names{k})
      continue;
    end
    value = f.(names{k});
    was = made.(names{k});
    if ischar(was)
      same = ischar(value) && strcmp(value, was);
    else
      same = (isnumeric(value) || islogical(value)) && isscalar(value) && value == was;
    end
    if ~same
      error(['kafmex:' who ':editedFilter'], ...
            ['The filter''s %s is %s, but it was made with %s. Its centres, coefficients ' ...
             'and norm belong to the settings it was made with: make a new filter with ' ...
             'kafmex_filter to change the %s.'], ...
            names{k}, describe(value), describe(was), strjoin(names.', ', '));
    end
  end
end

function text = describe(value)
% A setting's value for a message.
  if ischar(value)
    text = ['''' value ''''];
  elseif (isnumeric(value) || islogical(value)) && isscalar(value)
    text = num2str(double(value), 15);
  else
    text = ['a ' class(value)];
  end
end

function not_filter(f, who)
% Raises kafmex:WHO:notFilter: UPGRADE_FILTER names the field that no
% release has so; a struct it passes has a record no release makes.
  upgrade_filter(f, who);
  error(['kafmex:' who ':notFilter'], ...
        'The first input is not a filter of kafmex_filter: its kernel_settings is not one it makes.');
end

