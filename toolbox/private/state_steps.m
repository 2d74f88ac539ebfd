function varargout = state_steps(step, varargin)
% STATE_STEPS  The training in the engine of a kind whose state is more
% than a dictionary (kernel NLMS, kernel RLS, sliding-window kernel RLS and
% their 'cx' kinds), in steps that one filter and a bank of filters share.
%   T = STATE_STEPS('start', F, X, D) takes what KAFMEX_TRAIN has checked
%   (F, X of F.dim rows, D of one target per column, finite full doubles,
%   at least one sample) and returns the training T: the state out of the
%   filter, the settings of the engine's 'train_state', the data and the
%   outputs so far.
%   CALL = STATE_STEPS('call', T, COLS) is the engine call {'train_state',
%   settings, state..., data} of the samples COLS (the next of the run, in
%   order); the call that ends the run forms the norm from scratch.
%   T = STATE_STEPS('absorb', T, COLS, OUT) takes the call's 10 outputs
%   OUT: the outputs of COLS and the state after them.
%   [Y, E, F] = STATE_STEPS('finish', T) is the trained filter with the
%   outputs and errors shaped as D, the divergence and conditioning
%   warnings.
%   Calls on consecutive COLS give the bits of one call on all of them.
  switch step
    case 'start'
      varargout{1} = start(varargin{:});
    case 'call'
      varargout{1} = engine_call(varargin{:});
    case 'absorb'
      varargout{1} = absorb(varargin{:});
    case 'finish'
      [varargout{1:3}] = finish(varargin{:});
  end
end

function t = start(f, X, d)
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
  t = struct();
  t.f = f;
  t.settings = settings;
  t.kind = kind;
  t.cx = cx;
  t.n = n;
  t.d = d;
  t.X = X;
  t.d_re = d_re;
  t.d_im = d_im;
  t.C = C;
  t.a = a;
  t.b = b;
  t.kinv = kinv;
  t.p = p;
  t.t_re = t_re;
  t.t_im = t_im;
  t.r = NaN;
  t.y_re = zeros(1, n);
  t.y_im = zeros(1, n * cx);
end

function call = engine_call(t, cols)
  s = t.settings;
  s.track = t.f.track_norm && cols(end) == t.n;
  part_im = [];
  if t.cx
    part_im = t.d_im(cols);
  end
  if numel(cols) == t.n
    call = {'train_state', s, t.C, t.a, t.b, t.kinv, t.p, t.t_re, t.t_im, t.X, t.d_re, part_im};
  else
    call = {'train_state', s, t.C, t.a, t.b, t.kinv, t.p, t.t_re, t.t_im, t.X(:, cols), ...
            t.d_re(cols), part_im};
  end
end

function t = absorb(t, cols, out)
  [yr, yi, t.C, t.a, t.b, t.kinv, t.p, t.t_re, t.t_im, t.r] = out{:};
  t.y_re(cols) = yr;
  if t.cx
    t.y_im(cols) = yi;
  end
end

function [y, e, f] = finish(t)
  f = t.f;
  f.centres = t.C;
  f.coef_re = t.a;
  f.coef_im = t.b;
  switch t.kind
    case 2
      f.kinv = t.kinv;
      f.p = t.p;
    case 3
      f.kinv = t.kinv;
      f.targets_re = t.t_re;
      f.targets_im = t.t_im;
  end
  f.n_centres = size(t.C, 2);
  f.norm = t.r;
  if ~(t.r < Inf) && f.track_norm
    f = finite_norm(f, 0);
  end
  if t.cx
    y = complex(t.y_re, t.y_im);
  else
    y = t.y_re;
  end
  d = t.d;
  y = reshape(y, size(d));
  e = d - y;
  f = warn_divergence(f, y, e, d);
  warn_conditioning(f);
end
