function varargout = rls_family_steps(step, varargin)
% RLS_FAMILY_STEPS  The training in the engine of KRLS-T, fixed-budget
% kernel RLS and linear RLS, in steps that one filter and a bank of
% filters share.
%   T = RLS_FAMILY_STEPS('start', F, X, D) takes what KAFMEX_TRAIN has
%   checked (F through CHECK_FILTER, X of F.dim rows once trained, D of
%   one target per column, both finite; at least one sample) and returns
%   the training T: the state out of the filter (the 'cx' kernel kinds:
%   two real filters, one per part, on the stacked inputs [real(X);
%   imag(X)], one on real(D) and one on imag(D)), the data and the outputs
%   so far.
%   CALLS = RLS_FAMILY_STEPS('calls', T, COLS) are the engine calls of the
%   samples COLS (the next of the run, in order): one 'train_budget' per
%   part, or one 'train_rls', each a cell {name, arguments...}.
%   T = RLS_FAMILY_STEPS('absorb', T, COLS, OUTS) takes their outputs
%   (OUTS{k} the outputs of call k, a cell of its one output).
%   CENTRES = RLS_FAMILY_STEPS('centres', T) counts the centres of every
%   part (0 for linear RLS).
%   [Y, E, F, V] = RLS_FAMILY_STEPS('finish', T) is the trained filter with
%   the outputs, errors and KRLS-T's variances shaped as D (V is [] for
%   the other kinds), and the warnings.
%   The parts are independent and calls on consecutive COLS give the bits
%   of one call on all of them.
  switch step
    case 'start'
      varargout{1} = start(varargin{:});
    case 'calls'
      varargout{1} = engine_calls(varargin{:});
    case 'absorb'
      varargout{1} = absorb(varargin{:});
    case 'centres'
      varargout{1} = centres(varargin{:});
    case 'finish'
      [varargout{1:4}] = finish(varargin{:});
  end
end

function t = start(f, X, d)
  n = numel(d);
  cx = ~real_kind(f.kind);
  base = rls_family_kind(f.kind);
  d_shape = size(d);
  X = full(double(X));
  d = full(double(d(:).'));
  M = size(X, 1);
  f.dim = M;
  t = struct();
  t.f = f;
  t.base = base;
  t.cx = cx;
  t.n = n;
  t.d_shape = d_shape;
  t.d = d;
  t.parts = [];
  t.X = [];
  t.X_im = [];
  t.targets = {};
  t.outputs = [];
  t.variances = [];
  t.small = 0;
  t.small_first = 0;
  if strcmp(base, 'rls')
    % Linear RLS: w = 0 and P = I / c before the first sample.
    if isempty(f.weights_re)
      f.weights_re = zeros(M, 1);
      f.p_re = eye(M) / f.regularization;
      if cx
        f.weights_im = zeros(M, 1);
        f.p_im = zeros(M, M);
      end
    end
    t.f = f;
    if cx
      t.X = real(X);
      t.X_im = imag(X);
      t.targets = {real(d), imag(d)};
    else
      t.X = X;
      t.targets = {d};
    end
    t.outputs = zeros(1 + cx, n);
    return;
  end
  if cx
    t.X = [real(X); imag(X)];
    t.targets = {real(d), imag(d)};
  else
    t.X = X;
    t.targets = {d};
  end
  % The state leaves the struct while the engine works on it, so that it
  % is not copied when the struct changes.
  t.parts = f.parts;
  t.f.parts = [];
  t.outputs = zeros(numel(t.parts), n);
  t.variances = zeros(numel(t.parts), n);
end

function calls = engine_calls(t, cols)
  if strcmp(t.base, 'rls')
    part_im = [];
    dpart_im = [];
    if t.cx
      part_im = t.X_im(:, cols);
      dpart_im = t.targets{2}(cols);
    end
    calls = {{'train_rls', t.f, t.X(:, cols), part_im, t.targets{1}(cols), dpart_im}};
    return;
  end
  calls = cell(1, numel(t.parts));
  for k = 1:numel(t.parts)
    calls{k} = {'train_budget', t.f, t.parts(k), t.X(:, cols), t.targets{k}(cols)};
  end
end

function t = absorb(t, cols, outs)
  if strcmp(t.base, 'rls')
    out = outs{1}{1};
    t.outputs(1, cols) = out.y_re;
    t.f.weights_re = out.weights_re;
    t.f.p_re = out.p_re;
    if t.cx
      t.outputs(2, cols) = out.y_im;
      t.f.weights_im = out.weights_im;
      t.f.p_im = out.p_im;
    end
    return;
  end
  first = cols(1);
  for k = 1:numel(t.parts)
    out = outs{k}{1};
    t.parts(k) = out.part;
    t.outputs(k, cols) = out.y;
    if strcmp(t.base, 'krlst')
      t.variances(k, cols) = out.v;
      if out.small > 0 && (t.small_first == 0 || first - 1 + out.small_first < t.small_first)
        t.small_first = first - 1 + out.small_first;
      end
      t.small = t.small + out.small;
    end
  end
end

function count = centres(t)
  count = 0;
  for k = 1:numel(t.parts)
    count = count + size(t.parts(k).centres, 2);
  end
end

function [y, e, f, v] = finish(t)
  f = t.f;
  d = reshape(t.d, t.d_shape);
  v = [];
  if strcmp(t.base, 'rls')
    if t.cx
      y = complex(t.outputs(1, :), t.outputs(2, :));
    else
      y = t.outputs;
    end
  else
    parts = t.parts;
    f.parts = parts;
    counts = zeros(1, numel(parts));
    for k = 1:numel(parts)
      counts(k) = size(parts(k).centres, 2);
    end
    f.n_centres = counts;
    if t.cx
      y = complex(t.outputs(1, :), t.outputs(2, :));
      v = t.variances(1, :) + t.variances(2, :);
    else
      y = t.outputs;
      v = t.variances;
    end
    if t.small > 0
      warning('kafmex:kafmex_train:smallJitter', ...
              ['kafmex_train: at %d samples of this call (the first: sample %d), the part of ' ...
               'an input outside the dictionary''s span fell below jitter / 10: the jitter ' ...
               'is too small for the rounding of Q. Make the filter with a larger ' ...
               '''jitter''.'], t.small, t.small_first);
    end
    if strcmp(t.base, 'fbkrls')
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
      v = reshape(v, t.d_shape);
    end
  end
  y = reshape(y, t.d_shape);
  e = d - y;
  f = warn_divergence(f, y, e, d);
end
