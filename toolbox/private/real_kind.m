function r = real_kind(kind)
% REAL_KIND  Whether a filter of KIND takes real inputs and targets and
%   gives real outputs (the kinds without a complex counterpart's prefix).
  r = any(strcmp(kind, {'klms', 'knlms', 'krls', 'swkrls', 'krlst', 'fbkrls', 'rls'}));
end
