function refuse_fields(f, want, kind, release, who)
% REFUSE_FIELDS  Raises kafmex:WHO:notFilter when the struct F has not the
% fields WANT of a KIND filter of RELEASE (FILTER_FIELDS), naming the
% first field missing, or the first field besides them that kafmex_filter
% makes for another kind (a filter of the user's may carry fields of its
% own besides, which are kept; a field of another kind's is refused, as
% the toolbox would read it as that kind's). Returns when F has them.
  not_filter = ['kafmex:' who ':notFilter'];
  names = fieldnames(f);
  missing = setdiff(want, names);
  if ~isempty(missing)
    error(not_filter, ['The first input is not a filter of kafmex_filter: it has no field ' ...
                       '''%s'', which every ''%s'' filter of its release (%d) has.'], ...
          first_of(want, missing), kind, release);
  end
  if numel(names) == numel(want)
    return;
  end
  foreign = intersect(setdiff(names, want), filter_fields('', 4));
  if ~isempty(foreign)
    error(not_filter, ['The first input is not a filter of kafmex_filter: it has a field ''%s'', ' ...
                       'which kafmex_filter makes for other kinds, not for a ''%s'' filter.'], ...
          first_of(names, foreign), kind);
  end
end

function name = first_of(order, some)
% The first of SOME in the order of ORDER.
  k = find(ismember(order, some), 1);
  name = order{k};
end
