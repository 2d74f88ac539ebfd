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
  made = kernel_settings(f);
  base = rls_family_kind(f.kind);
  own = fieldnames(made).';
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
  was = f.kernel_settings;
  names = fieldnames(made);
  if ~(isstruct(was) && isscalar(was) && all(isfield(was, names)))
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
             'change the %s.'], names{k}, names{k}, strjoin(names.', ', '));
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
