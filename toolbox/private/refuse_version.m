function refuse_version(v, who)
% REFUSE_VERSION  Raises kafmex:WHO:notFilter for a filter's field version
% V that is not 4, this release's: a whole number above 4 was written by a
% later release; any other value by none.
  not_filter = ['kafmex:' who ':notFilter'];
  if isa(v, 'double') && isscalar(v) && isreal(v) && v == fix(v) && v > 4 && v < Inf
    error(not_filter, ['The filter''s field ''version'' is %d: it was made by a later release ' ...
                       'of kafmex than this one (version 4); train it with that release.'], v);
  end
  error(not_filter, ['The first input is not a filter of kafmex_filter: its field ''version'' ' ...
                     'is not one that a release of kafmex_filter writes (4).']);
end
