function f = rls_family_defaults(f)
% RLS_FAMILY_DEFAULTS  The default options of a KRLS-T, fixed-budget kernel
% RLS or linear RLS filter of kind F.kind (help kafmex_filter), set in F.
  switch rls_family_kind(f.kind)
    case 'krlst'
      f.width = 4;
      f.budget = 100;
      f.forgetting = 0.999;
      f.noise = 1e-2;
      f.jitter = 1e-6;
    case 'fbkrls'
      f.width = 4;
      f.budget = 100;
      f.regularization = 1e-2;
    case 'rls'
      f.forgetting = 0.99;
      f.regularization = 1e-4;
  end
end
