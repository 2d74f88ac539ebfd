function [y, v] = predict_rls_family(f, X)
% PREDICT_RLS_FAMILY  KAFMEX_PREDICT for KRLS-T, fixed-budget kernel RLS and
% linear RLS: the outputs Y (and for KRLS-T the predictive variances V)
% at the columns of X, from the compiled engine ('predict_budget',
% 'predict_rls'), with the bits KAFMEX_TRAIN would give as the a priori
% ones of these inputs next. F is checked, X of F.dim rows once trained.
% An untrained filter outputs 0, with variance NaN.
  X = full(double(X));
  n = size(X, 2);
  cx = ~real_kind(f.kind);
  base = rls_family_kind(f.kind);
  v = [];
  if strcmp(base, 'rls')
    if isempty(f.weights_re)
      y = zeros(1, n);
    elseif cx
      out = kafmex_engine('predict_rls', f, real(X), imag(X));
      y = complex(out.y_re, out.y_im);
    else
      out = kafmex_engine('predict_rls', f, X, []);
      y = out.y_re;
    end
    if cx && isreal(y)
      y = complex(y, zeros(1, n));
    end
    return;
  end
  if cx
    X = [real(X); imag(X)];
  end
  parts = f.parts;
  outputs = zeros(numel(parts), n);
  variances = zeros(numel(parts), n);
  for k = 1:numel(parts)
    out = kafmex_engine('predict_budget', f, parts(k), X);
    outputs(k, :) = out.y;
    if strcmp(base, 'krlst')
      variances(k, :) = out.v;
    end
  end
  if cx
    y = complex(outputs(1, :), outputs(2, :));
    v = variances(1, :) + variances(2, :);
  else
    y = outputs;
    v = variances;
  end
end
