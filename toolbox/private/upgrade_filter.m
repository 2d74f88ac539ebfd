function f = upgrade_filter(f, who)
% UPGRADE_FILTER  A filter of any release of KAFMEX_FILTER in the fields of
% this one (version 4), or refused.
%   F = UPGRADE_FILTER(F, WHO) takes a struct that CHECK_FILTER did not
%   find to be of version 4 with its fields. The releases of the filter
%   struct, told apart by their fields:
%     1  the kernel LMS kinds, without kernel_settings and target_scale
%        (that release took the settings a filter held as its kernel and
%        warned of no divergence)
%     2  with kernel_settings and target_scale, without quantize
%     3  with quantize, and the kinds 'knlms', 'krls', 'swkrls' and their
%        'cx' kinds
%     4  with version
%   An earlier release's filter gains what it lacks as that release
%   behaved: kernel_settings its own kernel settings, target_scale 0 (the
%   divergence warning's scale starts from the next call's targets),
%   quantize none, version 4; its state is left as it is, and trains on
%   with that release's bits. Any other struct is refused with
%   kafmex:WHO:notFilter, the message naming the field that no release
%   has so (a field missing, one besides, the version, the kind).
%   Returns F with its fields in the order KAFMEX_FILTER makes them.
  not_filter = ['kafmex:' who ':notFilter'];
  if ~(isstruct(f) && isscalar(f))
    error(not_filter, 'The first input is not a filter of kafmex_filter (not a 1-by-1 struct).');
  end
  if ~isfield(f, 'kind')
    error(not_filter, 'The first input is not a filter of kafmex_filter: it has no field ''kind''.');
  end
  % The fields are those of the kind the filter was made as (an edited
  % kind is CHECK_FILTER's to name against the recorded one).
  kinds = {'klms', 'cxklms', 'cklms', 'wlklms', 'knlms', 'cxknlms', 'krls', 'cxkrls', 'swkrls', ...
           'cxswkrls'};
  kind = [];
  if isfield(f, 'kernel_settings')
    made = f.kernel_settings;
    if isstruct(made) && isscalar(made) && isfield(made, 'kind') && ischar(made.kind) ...
       && any(strcmp(made.kind, kinds))
      kind = made.kind;
    end
  end
  if isempty(kind)
    kind = string_to_char(f.kind);
    if ~(ischar(kind) && size(kind, 1) == 1 && any(strcmp(kind, kinds)))
      error(not_filter, ['The first input is not a filter of kafmex_filter: its field ''kind'' ' ...
                         'is not one of kafmex_filter''s kinds.']);
    end
  end
  want = filter_fields(kind, 4);
  if isfield(f, 'version') && isa(f.version, 'double') && isequal(f.version, 4) ...
     && numfields(f) == numel(want) ...
     && all(isfield(f, want))
    return;
  end
  lms = any(strcmp(kind, kinds(1:4)));
  names = fieldnames(f);
  if isfield(f, 'version')
    v = f.version;
    if ~(isa(v, 'double') && isscalar(v) && isreal(v) && v == fix(v) && v >= 4)
      error(not_filter, ['The first input is not a filter of kafmex_filter: its field ''version'' ' ...
                         'is not one that a release of kafmex_filter writes (4).']);
    end
    if v > 4
      error(not_filter, ['The filter''s field ''version'' is %d: it was made by a later release ' ...
                         'of kafmex than this one (version 4); train it with that release.'], v);
    end
    release = 4;
  elseif ~lms || isfield(f, 'quantize')
    release = 3;
  elseif isfield(f, 'kernel_settings') || isfield(f, 'target_scale')
    release = 2;
  else
    release = 1;
  end
  want = filter_fields(kind, release);
  missing = setdiff(want, names);
  if ~isempty(missing)
    error(not_filter, ['The first input is not a filter of kafmex_filter: it has no field ' ...
                       '''%s'', which every ''%s'' filter of its release (%d) has.'], ...
          first_of(want, missing), kind, release);
  end
  extra = setdiff(names, want);
  if ~isempty(extra)
    error(not_filter, ['The first input is not a filter of kafmex_filter: it has a field ''%s'', ' ...
                       'which no release of kafmex_filter makes for a ''%s'' filter.'], ...
          first_of(names, extra), kind);
  end
  if release < 2
    f.kernel_settings = kernel_settings(f);
    f.target_scale = 0;
  end
  if release < 3
    f.quantize = zeros(1, 0);
  end
  f.version = 4;
  f = orderfields(f, filter_fields(kind, 4));
end

function name = first_of(order, some)
% The first of SOME in the order of ORDER.
  k = find(ismember(order, some), 1);
  name = order{k};
end

function names = filter_fields(kind, release)
% The fields of a KIND filter of RELEASE, in the order KAFMEX_FILTER makes
% them.
  switch kind
    case {'knlms', 'cxknlms'}
      names = {'kind', 'width', 'step', 'coherence', 'regularization', 'track_norm', 'dim', ...
               'n_centres', 'norm', 'centres', 'coef_re', 'coef_im'};
    case {'krls', 'cxkrls'}
      names = {'kind', 'width', 'ald', 'track_norm', 'dim', 'n_centres', 'norm', 'centres', ...
               'coef_re', 'coef_im', 'kinv', 'p'};
    case {'swkrls', 'cxswkrls'}
      names = {'kind', 'width', 'window', 'regularization', 'track_norm', 'dim', 'n_centres', ...
               'norm', 'centres', 'coef_re', 'coef_im', 'kinv', 'targets_re', 'targets_im'};
    otherwise
      names = {'kind', 'width', 'step', 'novelty', 'quantize', 'limit', 'track_norm', 'kernel', ...
               'normalize', 'form', 'dim', 'n_centres', 'norm', 'centres', 'centres_im', ...
               'coef_re', 'coef_im', 'norm_alpha'};
      if release < 3
        names(strcmp(names, 'quantize')) = [];
      end
  end
  if release >= 2
    names = [names, {'kernel_settings', 'target_scale'}];
  end
  if release >= 4
    names = [names, {'version'}];
  end
end
