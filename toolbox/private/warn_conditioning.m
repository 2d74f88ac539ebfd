function warn_conditioning(f)
% WARN_CONDITIONING  One warning when a kernel RLS filter's state has lost
% what double precision carries.
%   WARN_CONDITIONING(F) takes a 'krls', 'swkrls', 'fbkrls' (or 'cx')
%   filter after a call of KAFMEX_TRAIN (for 'fbkrls' a struct of its kind
%   and one part's kinv). Its Kinv is the inverse of the centres' kernel
%   matrix (for the sliding window and FB-KRLS plus the regularization c), whose
%   diagonal is 1 = k(x, x) (plus c). 1 / Kinv(i, i) is centre i's residual
%   against the other centres, the denominator the recursion divides by
%   when that centre joins last: the ALD test's delta, the window's k(x, x)
%   + c - b.' * Kinv * b. Below CONDITION_FLOOR (1e-10) times k(x, x), the
%   kernel matrix's condition number exceeds 1e10, and Kinv, computed in
%   double precision, keeps fewer than six significant digits: the outputs
%   soon go wrong. Then one warning kafmex:kafmex_train:illConditioned
%   (also for a Kinv that is no longer finite, or whose diagonal is not
%   positive). The rule reads the state after the call; the help of
%   KAFMEX_FILTER gives the bounds of ald and regularization that keep a
%   filter away from it.
  CONDITION_FLOOR = 1e-10;
  if ~isfield(f, 'kinv') || isempty(f.kinv)
    return;
  end
  residual = 1 ./ diag(f.kinv);
  smallest = min(residual);
  if all(residual >= CONDITION_FLOOR)
    return;
  end
  if strncmp(f.kind, 'krls', 4) || strncmp(f.kind, 'cxkrls', 6)
    advice = 'a larger ald (at least 1e-5 for inputs of about unit power)';
  else
    advice = 'a larger regularization (at least 1e-5 for inputs of about unit power)';
  end
  warning('kafmex:kafmex_train:illConditioned', ...
          ['kafmex_train: the filter is ill-conditioned: a centre''s residual against the ' ...
           'others (1 / Kinv(i, i)) is %.3g, below %g times k(x, x), so Kinv keeps fewer than ' ...
           'six significant digits and the outputs can go wrong. Make the filter anew with %s ' ...
           'or a narrower kernel (help kafmex_filter).'], smallest, CONDITION_FLOOR, advice);
end
