function [y, v] = kafmex_predict(f, X)
% KAFMEX_PREDICT  Outputs of a kernel adaptive filter at every column of X.
%   Y = KAFMEX_PREDICT(F, X) evaluates the filter F (from KAFMEX_FILTER
%   and KAFMEX_TRAIN) at each column of X and returns the outputs as a
%   1-by-N row, leaving F as it is. They are the outputs that KAFMEX_TRAIN
%   would give as a priori outputs for these inputs next, bit for bit,
%   output limiter included: KAFMEX_FILTER gives each kind's formula. An
%   untrained filter outputs 0.
%   [Y, V] = KAFMEX_PREDICT(F, X) also gives, for a KRLS-T filter ('krlst',
%   'cxkrlst'), the predictive variances V (1-by-N; NaN for an untrained
%   filter), those that KAFMEX_TRAIN would give as a priori variances of
%   these inputs next, bit for bit.
%   Y = KAFMEX_PREDICT(F, X) with F a cell array of filters (a bank, any
%   kinds) evaluates each at X, one matrix for every filter, or at X{i}, a
%   cell array of the size of F, and returns the cell array Y of that
%   size, Y{i} what KAFMEX_PREDICT(F{i}, X{i}) gives; [Y, V] = ... also
%   the variances of the KRLS-T filters (V{i} = [] for the other kinds).
%   Every filter and input is checked before any is evaluated; a refusal
%   keeps its identifier and its message names the filter: F{i}: ...
%
%   Arguments:
%     F    a filter from KAFMEX_FILTER or KAFMEX_TRAIN
%     X    M-by-N inputs, one per column, M = F.dim once F is trained:
%          real for 'klms', 'knlms', 'krls', 'swkrls', 'krlst', 'fbkrls'
%          and 'rls', complex (or real) for the other kinds
%
%   Outputs:
%     Y    1-by-N outputs, complex for the complex kinds
%     V    KRLS-T only: 1-by-N predictive variances
%
%   Errors (identifier, when):
%     kafmex:kafmex_predict:notFilter     F is not a filter that a release
%                                         of KAFMEX_FILTER makes (a saved
%                                         filter of an earlier release is
%                                         one)
%     kafmex:kafmex_predict:badFilter     a state field of F does not fit
%                                         the others (as KAFMEX_TRAIN)
%     kafmex:kafmex_predict:editedFilter  F's kind, width, kernel, form or
%                                         normalize (window or
%                                         regularization of the sliding
%                                         window) differ from those it
%                                         was made with (its expansion
%                                         belongs to those)
%     kafmex:kafmex_predict:badValue      F's limit is out of range
%     kafmex:kafmex_predict:badData       X is not a numeric matrix with
%                                         at least one row
%     kafmex:kafmex_predict:complexData   complex X for a real filter
%     kafmex:kafmex_predict:rows          X has not F.dim rows
%     kafmex:kafmex_predict:noVariance    V asked of a filter that is not
%                                         KRLS-T
%
%   Example:
%     X = 0.5 * (randn(2, 1500) + 1i * randn(2, 1500));
%     d = X(1, :) .* conj(X(2, :));          % not holomorphic in X
%     f = kafmex_filter('cxklms', 'width', 2, 'step', 0.5);
%     [~, ~, f] = kafmex_train(f, X(:, 1:1000), d(1:1000));
%     e_test = d(1001:end) - kafmex_predict(f, X(:, 1001:end));
%     [mean(abs(e_test).^2), mean(abs(d).^2)]   % about 0.01 and 0.25
%
%   See also KAFMEX_FILTER, KAFMEX_TRAIN.

  if nargin ~= 2
    error('kafmex:kafmex_predict:notFilter', 'Two inputs required: the filter and X.');
  end
  if iscell(f)
    [y, v] = predict_bank(f, X);
    return;
  end
  f = check_filter(f, 'kafmex_predict', false);
  family = rls_family_kind(f.kind);
  if nargout > 1 && ~strcmp(family, 'krlst')
    error('kafmex:kafmex_predict:noVariance', ...
          'Only a KRLS-T filter (''krlst'', ''cxkrlst'') gives predictive variances.');
  end
  if ~(isnumeric(X) && ndims(X) == 2 && size(X, 1) >= 1)
    error('kafmex:kafmex_predict:badData', 'X must be a numeric matrix, one input per column.');
  end
  real_filter = real_kind(f.kind);
  if real_filter && ~isreal(X)
    error('kafmex:kafmex_predict:complexData', 'A ''%s'' filter takes real inputs; X is complex.', ...
          f.kind);
  end
  limit = [];
  if isfield(f, 'limit')
    limit = f.limit;
  end
  if f.dim > 0 && size(X, 1) ~= f.dim
    error('kafmex:kafmex_predict:rows', 'X needs %d rows: the filter was trained on inputs of %d.', ...
          f.dim, f.dim);
  end
  if ~isempty(family)
    % KRLS-T, fixed-budget kernel RLS, linear RLS.
    [y, v] = predict_rls_family(f, X);
    return;
  end
  n = size(X, 2);
  m = f.n_centres;
  w = f.width;
  if m == 0
    y = zeros(1, n);
    if ~real_filter
      y = complex(y, y);
    end
    y = clip(y, limit, real_filter);
    return;
  end
  X = full(double(X));
  C = f.centres;
  a = f.coef_re;
  y_re = zeros(1, n);
  y_im = zeros(1, n);
  switch f.kind
    case {'klms', 'knlms', 'krls', 'swkrls'}
      for k = 1:n
        y_re(k) = realk_probe(a, C, X(:, k), m, w);
      end
    case {'cxklms', 'cxknlms', 'cxkrls', 'cxswkrls'}
      b = f.coef_im;
      Xs = [real(X); imag(X)];
      for k = 1:n
        [u, v] = pairk_probe(a, b, C, Xs(:, k), m, w);
        y_re(k) = u / 2;
        y_im(k) = -v / 2;
      end
    otherwise
      Ci = f.centres_im;
      am = a(1:m);
      bm = f.coef_im(1:m);
      X_re = real(X);
      X_im = imag(X);
      cs = 2 * strcmp(f.kernel, 'conj');
      form = 0;
      if strcmp(f.kind, 'wlklms')
        form = f.form;
      end
      for k = 1:n
        xr = X_re(:, k);
        xi = X_im(:, k);
        if form == 0
          [A, B] = cgk_eval(am, bm, C, Ci, xr, xi, w, cs);
        elseif form == 2
          [A, B] = cgk_eval_aug2(am, bm, am, bm, C, Ci, xr, xi, w, cs);
        elseif form == 1
          [A, B] = cgk_eval_aug1(am, bm, am, bm, C, Ci, xr, xi, w, cs);
        else
          [A, B] = cgk_eval_aug3(am, bm, am, bm, C, Ci, xr, xi, w^2, cs);
        end
        y_re(k) = A;
        y_im(k) = B;
      end
  end
  if real_filter
    y = y_re;
  else
    y = complex(y_re, y_im);
  end
  y = clip(y, limit, real_filter);
end

function y = clip(y, limit, real_filter)
% The output limiter: real and imaginary parts clipped to their bounds;
% NaN passes unchanged.
  if isempty(limit)
    return;
  end
  y_re = real(y);
  y_re(y_re > limit(1)) = limit(1);
  y_re(y_re < -limit(1)) = -limit(1);
  if real_filter
    y = y_re;
    return;
  end
  y_im = imag(y);
  y_im(y_im > limit(end)) = limit(end);
  y_im(y_im < -limit(end)) = -limit(end);
  y = complex(y_re, y_im);
end
