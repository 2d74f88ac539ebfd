function part = rls_family_part(base)
% RLS_FAMILY_PART  The untrained state of one real filter of the kernel
% kinds 'krlst' and 'fbkrls' (BASE), in the field order of the engine:
%   'krlst'   centres (M-by-n), q = inv(K + jitter * I), sigma (the
%             posterior covariance), kmat (K, the centres' kernel matrix),
%             all n-by-n; mu (the posterior mean, n-by-1); nums, dens (the
%             signal power nums / dens)
%   'fbkrls'  centres (M-by-n), targets and alpha (n-by-1), kinv =
%             inv(K + regularization * I) (n-by-n)
%   [] for 'rls'.
  switch base
    case 'krlst'
      part = struct('centres', zeros(0, 0), 'q', zeros(0, 0), 'sigma', zeros(0, 0), ...
                    'kmat', zeros(0, 0), 'mu', zeros(0, 1), 'nums', 0, 'dens', 0);
    case 'fbkrls'
      part = struct('centres', zeros(0, 0), 'targets', zeros(0, 1), 'alpha', zeros(0, 1), ...
                    'kinv', zeros(0, 0));
    otherwise
      part = [];
  end
end
