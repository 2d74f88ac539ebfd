function varargout = klms_steps(step, varargin)
% KLMS_STEPS  A kernel LMS filter's training in the engine, in steps that
% one filter and a bank of filters share.
%   T = KLMS_STEPS('start', F, X, D) takes what KAFMEX_TRAIN has checked
%   (F of a kernel LMS kind, quantized or not; X of F.dim rows, D one
%   target per column, finite full doubles, at least one sample) and
%   returns the training T: the filter's working arrays, grown to hold
%   every sample as a centre, its settings for the engine's 'train_klms',
%   the data split into parts, and the outputs so far.
%   CALL = KLMS_STEPS('call', T, COLS) is the engine call {'train_klms',
%   settings, arrays...} of the samples COLS (the next of the run, in
%   order), for kafmex_engine(CALL{:}) or a bank's 'train_bank'.
%   T = KLMS_STEPS('absorb', T, COLS, OUT) takes the call's outputs OUT
%   (a cell of its 7) into T: the outputs, the new centres and
%   coefficients, the norm.
%   [Y, E, F] = KLMS_STEPS('finish', T) is the trained filter, once every
%   sample is absorbed, with the outputs and errors of the run shaped as
%   D, its room trimmed, its norm made finite where its sums overflowed,
%   and the divergence warning.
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
  w = f.width;
  m = f.n_centres;
  M = size(X, 1);
  n = size(X, 2);
  kind = find(strcmp(f.kind, {'klms', 'cxklms', 'cklms', 'wlklms'}));
  has_novelty = ~isempty(f.novelty);
  r = f.norm;
  form = 0;
  w_eval = w;
  if kind == 4
    form = f.form;
    r = f.norm_alpha;
    if form == 3
      % AUG3 divides by its width once: w^2 gives the kernel of width w.
      w_eval = w^2;
    end
  end
  lim = [0, 0];
  if ~isempty(f.limit)
    lim = [f.limit(1), f.limit(end)];
  end
  nov = [0, 0];
  if has_novelty
    nov = [f.novelty(1)^2, f.novelty(2)];
  end
  settings = struct('kind', f.kind, 'form', form, 'conj', strcmp(f.kernel, 'conj'), ...
                    'normalize', f.normalize, 'track', f.track_norm, 'limit', ~isempty(f.limit), ...
                    'limit_re', lim(1), 'limit_im', lim(2), 'novelty', has_novelty, ...
                    'dist2', nov(1), 'err_min', nov(2), 'width', w, 'width_eval', w_eval, ...
                    'width_sq', w^2, 'step', f.step, 'norm', r, 'centres', m, ...
                    'quantize', f.quantize);

  % The working arrays leave the struct: Octave copies an array that is
  % written while another variable holds it, so this copy happens at most
  % once per run (when the caller keeps its filter). They grow once, by
  % doubling, to hold every new centre.
  C = f.centres;  f.centres = [];
  Ci = f.centres_im;  f.centres_im = [];
  a = f.coef_re;  f.coef_re = [];
  b = f.coef_im;  f.coef_im = [];
  if m + n > size(C, 2)
    room = max(m + n, 2 * size(C, 2));
    C = grow(C, M * (1 + (kind == 2)), m, room);
    a = grow(a, 1, m, room);
    if kind > 1
      b = grow(b, 1, m, room);
    end
    if kind > 2
      Ci = grow(Ci, M, m, room);
    end
  end
  X_im = [];
  d_im = [];
  if kind == 1
    X_re = X;
    d_re = d;
  else
    d_re = real(d);
    d_im = imag(d);
    if kind == 2
      X_re = [real(X); imag(X)];
    else
      X_re = real(X);
      X_im = imag(X);
    end
  end
  quantized = ~isempty(f.quantize);
  if ~has_novelty && ~quantized
    % Every sample becomes the next centre.
    C(:, m + 1:m + n) = X_re;
    if kind > 2
      Ci(:, m + 1:m + n) = X_im;
    end
  end
  t = struct();
  t.f = f;
  t.settings = settings;
  t.kind = kind;
  t.form = form;
  t.quantized = quantized;
  t.n = n;
  t.r_was = r;
  t.d = d;
  t.C = C;
  t.Ci = Ci;
  t.a = a;
  t.b = b;
  t.X_re = X_re;
  t.X_im = X_im;
  t.d_re = d_re(:).';
  t.d_im = d_im(:).';
  t.y_re = zeros(1, n);
  t.y_im = zeros(1, n * (kind > 1));
end

function call = engine_call(t, cols)
  s = t.settings;
  if numel(cols) == t.n
    call = {'train_klms', s, t.C, t.Ci, t.a, t.b, t.X_re, t.X_im, t.d_re, t.d_im};
    return;
  end
  part_im = [];
  dpart_im = [];
  if t.kind > 2
    part_im = t.X_im(:, cols);
  end
  if t.kind > 1
    dpart_im = t.d_im(cols);
  end
  call = {'train_klms', s, t.C, t.Ci, t.a, t.b, t.X_re(:, cols), part_im, t.d_re(cols), dpart_im};
end

function t = absorb(t, cols, out)
  [yr, yi, cr, ci, keep, k, r] = out{:};
  m = t.settings.centres;
  t.y_re(cols) = yr;
  if t.kind > 1
    t.y_im(cols) = yi;
  end
  if t.quantized
    t.a(1:m + k) = cr(1:m + k);
    if t.kind > 1
      t.b(1:m + k) = ci(1:m + k);
    end
  end
  if k > 0
    if t.settings.novelty || t.quantized
      keep = keep(1:k) + (cols(1) - 1);
      t.C(:, m + 1:m + k) = t.X_re(:, keep);
      if t.kind > 2
        t.Ci(:, m + 1:m + k) = t.X_im(:, keep);
      end
    end
    if ~t.quantized
      t.a(m + 1:m + k) = cr(1:k);
      if t.kind > 1
        t.b(m + 1:m + k) = ci(1:k);
      end
    end
    m = m + k;
  end
  t.settings.norm = r;
  t.settings.centres = m;
end

function [y, e, f] = finish(t)
  f = t.f;
  r = t.settings.norm;
  if t.kind == 1
    y = t.y_re;
    f.norm = r;
  else
    y = complex(t.y_re, t.y_im);
    if t.form > 0
      f.norm_alpha = r;
      f.norm = sqrt(r * r + r * r);
    else
      f.norm = r;
    end
  end
  f.n_centres = t.settings.centres;
  f.centres = t.C;
  f.centres_im = t.Ci;
  f.coef_re = t.a;
  f.coef_im = t.b;
  f = trim_room(f);
  if ~(f.norm < Inf) && f.track_norm
    f = finite_norm(f, t.r_was);
  end
  d = t.d;
  y = reshape(y, size(d));
  e = d - y;
  f = warn_divergence(f, y, e, d);
end

function A = grow(A, rows, used, room)
% The first USED columns of A in a ROWS-by-ROOM array of zeros.
  B = zeros(rows, room);
  if used > 0
    B(:, 1:used) = A(:, 1:used);
  end
  A = B;
end
