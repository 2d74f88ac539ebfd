function base = rls_family_kind(kind)
% RLS_FAMILY_KIND  The base kind of the KRLS-T, fixed-budget kernel RLS and
% linear RLS kinds: 'krlst' ('krlst', 'cxkrlst'), 'fbkrls' ('fbkrls',
% 'cxfbkrls') or 'rls' ('rls', 'crls'); '' for any other kind or value.
  base = '';
  if ~(ischar(kind) && size(kind, 1) == 1)
    return;
  end
  switch kind
    case {'krlst', 'cxkrlst'}
      base = 'krlst';
    case {'fbkrls', 'cxfbkrls'}
      base = 'fbkrls';
    case {'rls', 'crls'}
      base = 'rls';
  end
end
