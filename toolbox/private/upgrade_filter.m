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
%   has so (a field missing, a field of another kind's, the version, the
%   kind). Fields of the caller's own besides (a note) are kept.
%   Returns F with its fields in the order KAFMEX_FILTER makes them, the
%   caller's own after them.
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
    elseif isstruct(made) && isscalar(made) && isfield(made, 'kind') ...
           && ~isempty(rls_family_kind(made.kind))
      % Made as KRLS-T, fixed-budget kernel RLS or linear RLS, its kind
      % edited: refused there, naming the kind.
      f = check_rls_family(f, who);
      return;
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
  if isfield(f, 'version')
    v = f.version;
    if ~(isa(v, 'double') && isscalar(v) && isreal(v) && v == 4)
      refuse_version(v, who);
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
  refuse_fields(f, want, kind, release, who);
  if release < 2
    f.kernel_settings = kernel_settings(f);
    f.target_scale = 0;
  end
  if release < 3
    f.quantize = zeros(1, 0);
  end
  f.version = 4;
  % This release's fields in the order KAFMEX_FILTER makes them, then the
  % caller's own, in their order.
  want = filter_fields(kind, 4);
  names = fieldnames(f);
  f = orderfields(f, [want, names(~ismember(names, want)).']);
end
