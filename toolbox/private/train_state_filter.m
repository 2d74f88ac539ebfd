function [y, e, f] = train_state_filter(f, X, d, progress)
% TRAIN_STATE_FILTER  KAFMEX_TRAIN's recursion for the kinds whose state is
% more than a dictionary: kernel NLMS, kernel RLS, sliding-window kernel
% RLS and their 'cx' kinds.
%   [Y, E, F] = TRAIN_STATE_FILTER(F, X, D, PROGRESS) takes what
%   KAFMEX_TRAIN has checked (F, X of F.dim rows, D of one target per
%   column, both finite and full doubles; PROGRESS [], true or a handle)
%   and trains in the compiled engine, which takes the filter's state
%   (centres, coefficients, Kinv, P, the window's targets) and returns it
%   after the samples. A long run goes to it in blocks of about a quarter
%   of a second, timed from the block before, and of at most about a
%   second should every sample become a centre (so that an interrupt is
%   taken soon); the blocks give the bits of one call, and the norm is
%   formed from scratch after the last block.
  kinds = {'knlms', 'krls', 'swkrls', 'cxknlms', 'cxkrls', 'cxswkrls'};
  which = find(strcmp(f.kind, kinds));
  kind = 1 + mod(which - 1, 3);
  cx = which > 3;
  step = 0;  coherence = 0;  regularization = 0;  nu = 0;  window = 0;
  kinv = [];  p = [];  t_re = [];  t_im = [];
  switch kind
    case 1
      step = f.step;
      coherence = f.coherence;
      regularization = f.regularization;
    case 2
      nu = f.ald;
      kinv = f.kinv;
      p = f.p;
    case 3
      regularization = f.regularization;
      window = f.window;
      kinv = f.kinv;
      t_re = f.targets_re;
      t_im = f.targets_im;
  end
  settings = struct('kind', kinds{kind}, 'cx', cx, 'track', false, 'width', f.width, ...
                    'step', step, 'coherence', coherence, 'regularization', regularization, ...
                    'ald', nu, 'window', window);
  d_shape = size(d);
  n = numel(d);
  if cx
    X = [real(X); imag(X)];
    d_re = real(d(:)).';
    d_im = imag(d(:)).';
  else
    d_re = d(:).';
    d_im = [];
  end
  C = f.centres;
  a = f.coef_re;
  b = f.coef_im;
  % The state leaves the struct while the engine works on it, so that the
  % engine's inputs are not copied when the struct changes.
  f.centres = [];  f.coef_re = [];  f.coef_im = [];
  y_re = zeros(1, n);
  y_im = zeros(1, n * cx);
  if ~isempty(progress)
    progress = report_progress('start', progress, n);
  end
  first = 1;
  pace = [];
  while first <= n
    last = block_end(kind, size(X, 1), size(C, 2), window, first, n, pace);
    cols = first:last;
    m = size(C, 2);
    t0 = tic;
    settings.track = f.track_norm && last == n;
    part_im = [];
    if cx
      part_im = d_im(cols);
    end
    % The engine checks the state's arrays against each other before any
    % work; where it refuses them, the full check names the field.
    try
      [yr, yi, C, a, b, kinv, p, t_re, t_im, r] = kafmex_engine('train_state', settings, C, a, b, ...
                                                                kinv, p, t_re, t_im, X(:, cols), ...
                                                                d_re(cols), part_im);
    catch err
      name_damage(f, C, a, b, kinv, p, t_re, t_im, err);
    end
    pace = [toc(t0), numel(cols), m, size(C, 2)];
    y_re(cols) = yr;
    if cx
      y_im(cols) = yi;
    end
    if ~isempty(progress)
      progress = report_progress(progress, last, size(C, 2), y_re, y_im, d_re, d_im);
    end
    first = last + 1;
  end
  f.centres = C;
  f.coef_re = a;
  f.coef_im = b;
  switch kind
    case 2
      f.kinv = kinv;
      f.p = p;
    case 3
      f.kinv = kinv;
      f.targets_re = t_re;
      f.targets_im = t_im;
  end
  f.n_centres = size(C, 2);
  f.norm = r;
  if ~(r < Inf) && f.track_norm
    f = finite_norm(f, 0);
  end
  if cx
    y = complex(y_re, y_im);
  else
    y = y_re;
  end
  y = reshape(y, d_shape);
  e = d - y;
  f = warn_divergence(f, y, e, d);
  warn_conditioning(f);
end

function name_damage(f, C, a, b, kinv, p, t_re, t_im, err)
% Raises kafmex:kafmex_train:badFilter naming the field of F (its state
% given apart) that the engine refused; any other error as it is.
  if strncmp(err.identifier, 'kafmex:kafmex_engine:', 21)
    f.centres = C;  f.coef_re = a;  f.coef_im = b;
    if isfield(f, 'kinv')
      f.kinv = kinv;
    end
    if isfield(f, 'p')
      f.p = p;
    end
    if isfield(f, 'targets_re')
      f.targets_re = t_re;
      f.targets_im = t_im;
    end
    check_filter_state(f, 'kafmex_train', false);
  end
  rethrow(err);
end

function last = block_end(kind, rows, m, window, first, n, pace)
% The last sample of the block from FIRST: about a quarter of a second of
% work with the dictionary as it is, and at most a second should every
% sample of the block become a centre (the window's size bounds it for the
% sliding window), at the engine's estimated cost per sample of one core
% scaled by PACE, the last block's wall time against its estimated cost
% (PACE = [seconds, samples, centres before, centres after]; [] for the
% first block, whose worst case is held to the quarter second); at least
% one sample. The costs and bounds are the engine's (engine_costs).
  count = n - first + 1;
  if count > 1
    costs = engine_costs();
    expected = costs.block_ns;
    worst = costs.block_most_ns;
    scale = 1;
    if isempty(pace)
      worst = expected;
    else
      was = pace(2) * sample_cost(costs, kind, rows, window, (pace(3) + pace(4)) / 2);
      if was > 0
        scale = max(pace(1) * 1e9 / was, costs.block_pace_least);
      end
    end
  end
  while count > 1
    if scale * worst_cost(costs, kind, rows, window, m, count) <= worst && ...
       scale * count * sample_cost(costs, kind, rows, window, m) <= expected
      break;
    end
    count = ceil(count / 2);
  end
  last = first + count - 1;
end

function cost = worst_cost(costs, kind, rows, window, m, count)
% The estimated cost of COUNT samples from M centres if every one becomes
% a centre: the sum of the costs at m + 1, ..., m + count centres (for the
% sliding window COUNT times the cost at the most it holds).
  if kind == 3
    cost = count * sample_cost(costs, kind, rows, window, m + count);
    return;
  end
  s1 = count * m + count * (count + 1) / 2;
  s2 = count * m^2 + m * count * (count + 1) + count * (count + 1) * (2 * count + 1) / 6;
  cost = (costs.klms_real_ns + costs.klms_real_ns_per_row * rows) * s1;
  if kind == 2
    cost = cost + costs.krls_ns_per_element * s2;
  end
end

function cost = sample_cost(costs, kind, rows, window, top)
% The engine's estimated nanoseconds of one core for a sample with TOP
% centres: its kernel values, and kernel RLS's and the sliding window's
% passes over their matrices.
  if kind == 3
    top = min(top, window);
  end
  cost = top * (costs.klms_real_ns + costs.klms_real_ns_per_row * rows);
  if kind == 2
    cost = cost + costs.krls_ns_per_element * top^2;
  elseif kind == 3
    cost = cost + costs.swkrls_ns_per_element * top^2;
  end
end
