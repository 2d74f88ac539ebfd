function f = finite_norm(f, was)
% FINITE_NORM  A filter's norm where its sums overflow: the same norm from
% scaled coefficients.
%   F = FINITE_NORM(F, WAS) takes a trained filter whose norm (or
%   norm_alpha) came out Inf or NaN in a call that started from the norm
%   WAS (0 for the kinds whose norm is formed from scratch). When WAS is
%   finite (a norm no longer tracked stays NaN), the norm is tracked and
%   every coefficient is finite, the norm itself is finite (below sqrt(2 * n_centres) *
%   max |coefficient| times the kernel's bound) and only a sum of squares
%   overflowed: it is formed again from scratch, from the coefficients
%   divided by s, a power of two near their largest magnitude (exact), by
%   the kind's norm plug-in (REALK_NORM, PAIRK_NORM, or CGK_NORM_STEP over
%   the whole dictionary), and multiplied by s. Ordinary data never comes
%   here, so its norm keeps the bits of the recursion. A diverged filter
%   (coefficients not finite) keeps its NaN or Inf.
  if ~(f.track_norm && was < Inf)
    return;
  end
  m = f.n_centres;
  a = f.coef_re(1:m);
  b = f.coef_im(1:min(m, end));
  if ~(all(isfinite(a)) && all(isfinite(b))) || m == 0
    return;
  end
  s = 2 ^ nextpow2(max([abs(a), abs(b)]));
  if s == 0
    return;
  end
  a = a / s;
  b = b / s;
  w = f.width;
  switch f.kind
    case {'klms', 'knlms', 'krls', 'swkrls'}
      r = realk_norm(a, f.centres, m, w);
    case {'cxklms', 'cxknlms', 'cxkrls', 'cxswkrls'}
      r = pairk_norm(a, b, f.centres, m, w);
    otherwise
      r = cgk_norm_step(a, b, f.centres(:, 1:m), f.centres_im(:, 1:m), zeros(1, m), ...
                        zeros(1, m), 1, m, 0, 0, w);
  end
  if strcmp(f.kind, 'wlklms')
    % The alpha expansion's norm; norm = sqrt(2) * norm_alpha as the
    % recursion forms it, without the square.
    f.norm_alpha = s * r;
    f.norm = sqrt(2) * (s * r);
  else
    f.norm = s * r;
  end
end
