function f = check_rls_family(f, who)
% CHECK_RLS_FAMILY  A KRLS-T, fixed-budget kernel RLS or linear RLS filter
% as KAFMEX_TRAIN and KAFMEX_PREDICT take it (CHECK_FILTER's part for these
% kinds).
%   F = CHECK_RLS_FAMILY(F, WHO) returns F with its kind as a character
%   row, or raises kafmex:WHO:notFilter (a field of the kind missing, or
%   parts not a struct of the kind's fields, one per real filter) or
%   kafmex:WHO:editedFilter (a setting differs from the record
%   kernel_settings made with the filter: every option of these kinds
%   belongs to their state). The engine checks every array's class and
%   size itself before any work.
  f.kind = string_to_char(f.kind);
  was = [];
  if isfield(f, 'kernel_settings')
    was = f.kernel_settings;
  end
  if ~(isstruct(was) && isscalar(was) && isfield(was, 'kind') && ischar(was.kind) ...
       && ~isempty(rls_family_kind(was.kind)))
    error(['kafmex:' who ':notFilter'], 'The first input is not a filter of kafmex_filter.');
  end
  if ~strcmp(f.kind, was.kind)
    error(['kafmex:' who ':editedFilter'], ...
          ['The filter''s kind is ''%s'', but it was made as ''%s''. Its state belongs to ' ...
           'the kind it was made with: make a new filter with kafmex_filter.'], f.kind, was.kind);
  end
  base = rls_family_kind(f.kind);
  switch base
    case 'krlst'
      names = {'kind', 'width', 'budget', 'forgetting', 'noise', 'jitter'};
    case 'fbkrls'
      names = {'kind', 'width', 'budget', 'regularization'};
    otherwise
      names = {'kind', 'forgetting', 'regularization'};
  end
  own = names;
  if strcmp(base, 'rls')
    own = [own, {'weights_re', 'p_re'}];
    if ~real_kind(f.kind)
      own = [own, {'weights_im', 'p_im'}];
    end
  else
    own = [own, {'parts', 'n_centres'}];
  end
  fields = [own, {'dim', 'kernel_settings', 'target_scale'}];
  if ~all(isfield(f, fields))
    error(['kafmex:' who ':notFilter'], 'The first input is not a filter of kafmex_filter.');
  end
  if ~all(isfield(was, names))
    error(['kafmex:' who ':notFilter'], 'The first input is not a filter of kafmex_filter.');
  end
  for k = 1:numel(names)
    value = f.(names{k});
    recorded = was.(names{k});
    if ischar(recorded)
      same = ischar(value) && strcmp(value, recorded);
    else
      same = isnumeric(value) && isscalar(value) && isnumeric(recorded) && isscalar(recorded) ...
             && value == recorded;
    end
    if ~same
      error(['kafmex:' who ':editedFilter'], ...
            ['The filter''s %s differs from the %s it was made with. Its state belongs to ' ...
             'the settings it was made with: make a new filter with kafmex_filter to ' ...
             'change the %s.'], names{k}, names{k}, strjoin(names, ', '));
    end
  end
  if ~strcmp(base, 'rls')
    parts = f.parts;
    want = fieldnames(rls_family_part(base));
    if ~(isstruct(parts) && isequal(size(parts), [1, 1 + ~real_kind(f.kind)]) ...
         && isequal(sort(fieldnames(parts)), sort(want)))
      error(['kafmex:' who ':notFilter'], 'The first input is not a filter of kafmex_filter.');
    end
  end
end
