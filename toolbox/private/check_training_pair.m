function [f, M, n] = check_training_pair(f, X, d)
% CHECK_TRAINING_PAIR  A filter and its data as KAFMEX_TRAIN takes them.
%   [F, M, N] = CHECK_TRAINING_PAIR(F, X, D) returns the filter through
%   CHECK_FILTER and the rows M and columns N of X, or raises
%   kafmex:kafmex_train:<mnemonic> (KAFMEX_TRAIN's help lists them) when F,
%   X or D is not one that KAFMEX_TRAIN trains: every check before any
%   training.
  f = check_filter(f, 'kafmex_train', true);
  if ~(isnumeric(X) && ndims(X) == 2 && size(X, 1) >= 1)
    error('kafmex:kafmex_train:badData', 'X must be a numeric matrix, one input per column.');
  end
  real_filter = real_kind(f.kind);
  if real_filter && ~isreal(X)
    error('kafmex:kafmex_train:complexData', 'A ''%s'' filter takes real inputs; X is complex.', ...
          f.kind);
  end
  M = size(X, 1);
  n = size(X, 2);
  if f.dim > 0 && M ~= f.dim
    error('kafmex:kafmex_train:rows', 'X needs %d rows: the filter was trained on inputs of %d.', ...
          f.dim, f.dim);
  end
  if ~(isnumeric(d) && (isempty(d) || isvector(d)))
    error('kafmex:kafmex_train:badTargets', 'D must be a numeric vector.');
  end
  if real_filter && ~isreal(d)
    error('kafmex:kafmex_train:badTargets', 'A ''%s'' filter takes real targets; D is complex.', ...
          f.kind);
  end
  if numel(d) ~= n
    error('kafmex:kafmex_train:targets', 'D needs %d elements, one per column of X.', n);
  end
  check_training_data(X, d);
end
