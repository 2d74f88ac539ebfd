function f = check_rls_family(f, who)
% CHECK_RLS_FAMILY  A KRLS-T, fixed-budget kernel RLS or linear RLS filter
% as KAFMEX_TRAIN and KAFMEX_PREDICT take it (CHECK_FILTER's part for these
% kinds).
%   F = CHECK_RLS_FAMILY(F, WHO) returns F with its kind as a character
%   row, or raises
%     kafmex:WHO:notFilter     a field of the kind missing, a field that
%                              kafmex_filter makes for another kind, or
%                              a version other than 4 (these kinds came
%                              with release 4: there is no earlier one to
%                              upgrade), the message naming the field
%     kafmex:WHO:editedFilter  a setting differs from the record
%                              kernel_settings made with the filter (every
%                              option of these kinds belongs to their state)
%     kafmex:WHO:badFilter     a state field's class, size or value does
%                              not fit the others (CHECK_RLS_FAMILY_STATE)
%   Fields of the caller's own besides (a note) are kept.
  f.kind = string_to_char(f.kind);
  was = [];
  if isfield(f, 'kernel_settings')
    was = f.kernel_settings;
  end
  if ~(isstruct(was) && isscalar(was) && isfield(was, 'kind') && ischar(was.kind) ...
       && strcmp(f.kind, was.kind))
    refuse_record(f, was, who);
  end
  kind = f.kind;
  want = filter_fields(kind, 4);
  if ~(numfields(f) == numel(want) && all(isfield(f, want)))
    refuse_fields(f, want, kind, 4, who);
  end
  v = f.version;
  if ~(isa(v, 'double') && isscalar(v) && isreal(v) && v == 4)
    refuse_version(v, who);
  end
  base = rls_family_kind(kind);
  cx = ~real_kind(kind);
  switch base
    case 'krlst'
      names = {'kind', 'width', 'budget', 'forgetting', 'noise', 'jitter'};
    case 'fbkrls'
      names = {'kind', 'width', 'budget', 'regularization'};
    otherwise
      names = {'kind', 'forgetting', 'regularization'};
  end
  if ~all(isfield(was, names))
    error(['kafmex:' who ':notFilter'], ['The first input is not a filter of kafmex_filter: ' ...
                                         'its kernel_settings is not one it makes.']);
  end
  for k = 2:numel(names)
    value = f.(names{k});
    recorded = was.(names{k});
    if ~(isnumeric(value) && isscalar(value) && isnumeric(recorded) && isscalar(recorded) ...
         && value == recorded)
      error(['kafmex:' who ':editedFilter'], ...
            ['The filter''s %s differs from the %s it was made with. Its state belongs to ' ...
             'the settings it was made with: make a new filter with kafmex_filter to ' ...
             'change the %s.'], names{k}, names{k}, strjoin(names, ', '));
    end
  end
  check_rls_family_state(f, who, base, cx);
end

function refuse_record(f, was, who)
% Raises for a record kernel_settings that is not one of a filter of
% F.kind: editedFilter when it records another kind of kafmex_filter's
% (the filter's kind was edited), notFilter otherwise.
  if isstruct(was) && isscalar(was) && isfield(was, 'kind') && ischar(was.kind) ...
     && (~isempty(rls_family_kind(was.kind)) || any(strcmp(was.kind, {'klms', 'cxklms', ...
         'cklms', 'wlklms', 'knlms', 'cxknlms', 'krls', 'cxkrls', 'swkrls', 'cxswkrls'})))
    error(['kafmex:' who ':editedFilter'], ...
          ['The filter''s kind is ''%s'', but it was made as ''%s''. Its state belongs to ' ...
           'the kind it was made with: make a new filter with kafmex_filter.'], ...
          describe_kind(f.kind), was.kind);
  end
  error(['kafmex:' who ':notFilter'], ['The first input is not a filter of kafmex_filter: ' ...
                                       'its kernel_settings is not one it makes.']);
end

function text = describe_kind(kind)
  if ischar(kind)
    text = kind;
  else
    text = ['a ' class(kind)];
  end
end
