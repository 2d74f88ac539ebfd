function check_training_data(X, d)
% CHECK_TRAINING_DATA  Refuses inputs X and targets D that are not finite.
%   A NaN or Inf would enter the filter for good: a NaN at one sample
%   makes every later output NaN, an Inf leaves the norm NaN. Raises
%   kafmex:kafmex_train:nonFiniteData or :nonFiniteTargets, naming the
%   first such element.
  if all(isfinite(X(:))) && all(isfinite(d(:)))
    return;
  end
  [row, col] = find(~isfinite(X), 1);
  if ~isempty(col)
    error('kafmex:kafmex_train:nonFiniteData', ...
          'X(%d, %d) is not finite (NaN or Inf): the inputs must be finite numbers.', row, col);
  end
  k = find(~isfinite(d), 1);
  if ~isempty(k)
    error('kafmex:kafmex_train:nonFiniteTargets', ...
          'D(%d) is not finite (NaN or Inf): the targets must be finite numbers.', k);
  end
end
