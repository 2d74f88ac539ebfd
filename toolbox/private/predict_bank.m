function [Y, V] = predict_bank(F, X)
% PREDICT_BANK  KAFMEX_PREDICT of a cell array of filters.
%   [Y, V] = PREDICT_BANK(F, X) evaluates every filter of F at X, one
%   matrix for every filter, or at X{i}, a cell array of the size of F,
%   and returns cell arrays of that size: Y{i} the outputs, V{i} KRLS-T's
%   variances ([] for the other kinds). Every filter and input is checked
%   first, as KAFMEX_PREDICT checks them: a refusal keeps its identifier,
%   names the filter (F{i}: ...) and evaluates nothing.
  shape = size(F);
  per_filter = iscell(X);
  if per_filter && ~isequal(size(X), shape)
    error('kafmex:kafmex_predict:badData', ...
          'X must be one matrix for every filter or a cell array of the size of F (%s).', ...
          size_text(shape));
  end
  count = numel(F);
  variances = false(1, count);
  for i = 1:count
    Xi = X;
    if per_filter
      Xi = X{i};
    end
    try
      f = F{i};
      if iscell(f)
        error('kafmex:kafmex_predict:notFilter', 'A filter of a bank is a struct, not a cell.');
      end
      % The checks of one filter, on none of its inputs (a matrix keeps its
      % rows): KAFMEX_PREDICT checks everything before it evaluates.
      probe = Xi;
      if isnumeric(Xi) && ndims(Xi) == 2
        probe = Xi(:, []);
      end
      kafmex_predict(f, probe);
      variances(i) = strcmp(rls_family_kind(string_to_char(f.kind)), 'krlst');
    catch err
      error(err.identifier, 'F{%d}: %s', i, err.message);
    end
  end
  Y = cell(shape);
  V = cell(shape);
  for i = 1:count
    Xi = X;
    if per_filter
      Xi = X{i};
    end
    if variances(i) && nargout > 1
      [Y{i}, V{i}] = kafmex_predict(F{i}, Xi);
    else
      Y{i} = kafmex_predict(F{i}, Xi);
    end
  end
end
