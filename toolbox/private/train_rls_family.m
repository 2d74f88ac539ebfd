function [y, e, f, v] = train_rls_family(f, X, d, progress)
% TRAIN_RLS_FAMILY  KAFMEX_TRAIN's recursion for KRLS-T, fixed-budget
% kernel RLS and linear RLS.
%   [Y, E, F, V] = TRAIN_RLS_FAMILY(F, X, D, PROGRESS) takes what
%   KAFMEX_TRAIN has checked (F through CHECK_FILTER, X of F.dim rows once
%   trained, D of one target per column, both finite; PROGRESS [], true or
%   a handle) and trains in the compiled engine ('train_budget',
%   'train_rls'), which takes each real filter's state and returns it after
%   the samples. V holds KRLS-T's a priori predictive variances (the
%   variance KAFMEX_PREDICT would give at x_n just before sample n; NaN
%   before the first sample); for the other kinds it is not formed.
%   The 'cx' kernel kinds train two real filters on the stacked inputs
%   [real(X); imag(X)], one on real(D) and one on imag(D): Y = y_re + i
%   y_im, V = v_re + v_im. A long run goes to the engine in blocks of
%   about a quarter of a second each (the blocks give the bits of one
%   call), so that an interrupt is taken soon and the caller's filter
%   stays as it was.
  d_shape = size(d);
  n = numel(d);
  cx = ~real_kind(f.kind);
  base = rls_family_kind(f.kind);
  X = full(double(X));
  d = full(double(d(:).'));
  M = size(X, 1);
  if n == 0
    y = zeros(d_shape);
    e = y;
    v = y;
    return;
  end
  f.dim = M;
  if strcmp(base, 'rls')
    [y, f] = train_rls_blocks(f, X, d, cx, progress);
    v = [];
  else
    if cx
      X = [real(X); imag(X)];
      targets = {real(d), imag(d)};
    else
      targets = {d};
    end
    parts = f.parts;
    % The state leaves the struct while the engine works on it, so that it
    % is not copied when the struct changes.
    f.parts = [];
    outputs = zeros(numel(parts), n);
    variances = zeros(numel(parts), n);
    small = 0;
    small_first = 0;
    block = budget_block(f, size(X, 1));
    if ~isempty(progress)
      progress = report_progress('start', progress, n);
    end
    % Each block trains every part on its samples, part by part: the parts
    % are independent, so the bits are those of one call per part.
    first = 1;
    while first <= n
      last = min(n, first + block - 1);
      cols = first:last;
      centres = 0;
      for k = 1:numel(parts)
        out = kafmex_engine('train_budget', f, parts(k), X(:, cols), targets{k}(cols));
        parts(k) = out.part;
        centres = centres + size(out.part.centres, 2);
        outputs(k, cols) = out.y;
        if strcmp(base, 'krlst')
          variances(k, cols) = out.v;
          if out.small > 0 && (small_first == 0 || first - 1 + out.small_first < small_first)
            small_first = first - 1 + out.small_first;
          end
          small = small + out.small;
        end
      end
      if ~isempty(progress)
        if cx
          progress = report_progress(progress, last, centres, outputs(1, :), outputs(2, :), ...
                                     targets{1}, targets{2});
        else
          progress = report_progress(progress, last, centres, outputs, [], d, []);
        end
      end
      first = last + 1;
    end
    f.parts = parts;
    counts = zeros(1, numel(parts));
    for k = 1:numel(parts)
      counts(k) = size(parts(k).centres, 2);
    end
    f.n_centres = counts;
    if cx
      y = complex(outputs(1, :), outputs(2, :));
      v = variances(1, :) + variances(2, :);
    else
      y = outputs;
      v = variances;
    end
    if small > 0
      warning('kafmex:kafmex_train:smallJitter', ...
              ['kafmex_train: at %d samples of this call (the first: sample %d), the part of ' ...
               'an input outside the dictionary''s span fell below jitter / 10: the jitter ' ...
               'is too small for the rounding of Q. Make the filter with a larger ' ...
               '''jitter''.'], small, small_first);
    end
    if strcmp(base, 'fbkrls')
      % Kinv = inv(K + c * I): the part whose Kinv has the smallest
      % residual 1 / Kinv(i, i) is the one the conditioning rule reads.
      worst = 1;
      least = Inf;
      for k = 1:numel(parts)
        r = min(1 ./ diag(parts(k).kinv));
        if ~(r >= least)
          worst = k;
          least = r;
        end
      end
      warn_conditioning(struct('kind', f.kind, 'kinv', parts(worst).kinv));
      v = [];
    else
      v = reshape(v, d_shape);
    end
  end
  y = reshape(y, d_shape);
  e = reshape(d, d_shape) - y;
  f = warn_divergence(f, y, e, reshape(d, d_shape));
end

function [y, f] = train_rls_blocks(f, X, d, cx, progress)
% Linear RLS in the engine, in blocks; w = 0 and P = I / c before the
% first sample.
  n = numel(d);
  M = size(X, 1);
  if isempty(f.weights_re)
    f.weights_re = zeros(M, 1);
    f.p_re = eye(M) / f.regularization;
    if cx
      f.weights_im = zeros(M, 1);
      f.p_im = zeros(M, M);
    end
  end
  if cx
    X_re = real(X);
    X_im = imag(X);
    d_re = real(d);
    d_im = imag(d);
  else
    X_re = X;
    X_im = [];
    d_re = d;
    d_im = [];
  end
  y_re = zeros(1, n);
  y_im = zeros(1, n * cx);
  costs = engine_costs();
  block = max(1, floor(costs.block_ns / (costs.rls_ns_per_element * M^2 * (1 + 3 * cx) ...
                                         + costs.rls_ns_per_sample)));
  if ~isempty(progress)
    progress = report_progress('start', progress, n);
  end
  first = 1;
  while first <= n
    last = min(n, first + block - 1);
    cols = first:last;
    part_im = [];
    dpart_im = [];
    if cx
      part_im = X_im(:, cols);
      dpart_im = d_im(cols);
    end
    out = kafmex_engine('train_rls', f, X_re(:, cols), part_im, d_re(cols), dpart_im);
    y_re(cols) = out.y_re;
    f.weights_re = out.weights_re;
    f.p_re = out.p_re;
    if cx
      y_im(cols) = out.y_im;
      f.weights_im = out.weights_im;
      f.p_im = out.p_im;
    end
    if ~isempty(progress)
      progress = report_progress(progress, last, 0, y_re, y_im, d_re, d_im);
    end
    first = last + 1;
  end
  if cx
    y = complex(y_re, y_im);
  else
    y = y_re;
  end
end

function count = budget_block(f, rows)
% Samples of about a quarter of a second of one core at the most centres a
% part holds: its passes over the matrices and its kernel values.
  costs = engine_costs();
  m = f.budget + 1;
  if strcmp(rls_family_kind(f.kind), 'krlst')
    per_element = costs.krlst_ns_per_element;
  else
    per_element = costs.fbkrls_ns_per_element;
  end
  count = max(1, floor(costs.block_ns / (per_element * m^2 ...
                                         + (costs.budget_value_ns + costs.budget_value_ns_per_row * rows) * m)));
end
