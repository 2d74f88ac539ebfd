function [y, e, f] = reference_train(f, X, d)
% REFERENCE_TRAIN  The sample-by-sample training loop over the plug-ins:
%   kafmex_train as it was before its compiled engine, unchanged (its
%   checks, loop and divergence watch), the reference that the engine is
%   compared with, bit for bit. It calls the toolbox's private helpers:
%   USE_REFERENCE_TRAIN puts it on the path beside copies of them.
%   [Y, E, F] = REFERENCE_TRAIN(F, X, D) as KAFMEX_TRAIN.

  if nargin ~= 3
    error('kafmex:kafmex_train:notFilter', 'Three inputs required: the filter, X and D.');
  end
  f = check_filter(f, 'kafmex_train', true);
  if ~(isnumeric(X) && ndims(X) == 2 && size(X, 1) >= 1)
    error('kafmex:kafmex_train:badData', 'X must be a numeric matrix, one input per column.');
  end
  klms = strcmp(f.kind, 'klms');
  if klms && ~isreal(X)
    error('kafmex:kafmex_train:complexData', 'A ''klms'' filter takes real inputs; X is complex.');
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
  if klms && ~isreal(d)
    error('kafmex:kafmex_train:badTargets', 'A ''klms'' filter takes real targets; D is complex.');
  end
  if numel(d) ~= n
    error('kafmex:kafmex_train:targets', 'D needs %d elements, one per column of X.', n);
  end
  check_training_data(X, d);
  d_shape = size(d);
  if n == 0
    y = zeros(d_shape);
    e = zeros(d_shape);
    return;
  end
  X = full(double(X));
  d = full(double(d));
  f.dim = M;

  w = f.width;
  step = f.step;
  m = f.n_centres;
  has_limit = ~isempty(f.limit);
  has_novelty = ~isempty(f.novelty);
  track_norm = f.track_norm;
  if has_limit
    lim_re = f.limit(1);
    lim_im = f.limit(end);
  end
  if has_novelty
    dist2 = f.novelty(1)^2;
    err_min = f.novelty(2);
  end

  % The working arrays leave the struct for the loop: Octave copies an
  % array that is written while another variable holds it, so this copy
  % happens at most once per call (when the caller keeps its filter), never
  % per sample. They grow once, by doubling, to hold every new centre.
  rows = M;
  if strcmp(f.kind, 'cxklms')
    rows = 2 * M;
  end
  C = f.centres;  f.centres = [];
  Ci = f.centres_im;  f.centres_im = [];
  a = f.coef_re;  f.coef_re = [];
  b = f.coef_im;  f.coef_im = [];
  room = size(C, 2);
  if m + n > room
    room = max(m + n, 2 * room);
    C = grow(C, rows, m, room);
    a = grow(a, 1, m, room);
    if ~klms
      b = grow(b, 1, m, room);
    end
    if ~klms && ~strcmp(f.kind, 'cxklms')
      Ci = grow(Ci, M, m, room);
    end
  end

  switch f.kind
    case 'klms'
      y = zeros(1, n);
      r = f.norm;
      if ~has_novelty
        % Every sample becomes the next centre: the dictionary takes the
        % inputs before the loop, and the prefix length keeps each
        % prediction to the centres before its sample.
        C(:, m + 1:m + n) = X;
      end
      for k = 1:n
        x = X(:, k);
        s = realk_probe(a, C, x, m, w);
        yk = s;
        if has_limit
          if yk > lim_re
            yk = lim_re;
          elseif yk < -lim_re
            yk = -lim_re;
          end
        end
        y(k) = yk;
        ek = d(k) - yk;
        if has_novelty
          if m > 0 && ~(abs(ek) > err_min && min(sum((C(:, 1:m) - x).^2, 1)) > dist2)
            continue;
          end
          C(:, m + 1) = x;
        end
        m = m + 1;
        c = step * ek;
        a(m) = c;
        if track_norm
          % The old filter at the new centre, s, is the cross vector.
          r = realk_norm_step(c, C, s, m, m, r, w);
        end
      end
      f.norm = r;

    case 'cxklms'
      Xs = [real(X); imag(X)];
      d_re = real(d);
      d_im = imag(d);
      y_re = zeros(1, n);
      y_im = zeros(1, n);
      r = f.norm;
      if ~has_novelty
        C(:, m + 1:m + n) = Xs;
      end
      for k = 1:n
        x = Xs(:, k);
        % u - i*v = 2 * y(x): the doubled output, and the cross vector of
        % the norm update.
        [u, v] = pairk_probe(a, b, C, x, m, w);
        yr = u / 2;
        yi = -v / 2;
        if has_limit
          if yr > lim_re
            yr = lim_re;
          elseif yr < -lim_re
            yr = -lim_re;
          end
          if yi > lim_im
            yi = lim_im;
          elseif yi < -lim_im
            yi = -lim_im;
          end
        end
        y_re(k) = yr;
        y_im(k) = yi;
        er = d_re(k) - yr;
        ei = d_im(k) - yi;
        if has_novelty
          if m > 0 && ~(abs(complex(er, ei)) > err_min && min(sum((C(:, 1:m) - x).^2, 1)) > dist2)
            continue;
          end
          C(:, m + 1) = x;
        end
        m = m + 1;
        cr = step * er;
        ci = step * ei;
        a(m) = cr;
        b(m) = ci;
        if track_norm
          r = pairk_norm_step(cr, ci, C, u, v, m, m, r, w);
        end
      end
      y = complex(y_re, y_im);
      f.norm = r;

    otherwise
      % The complex kernel: 'cklms' through cgk_eval, 'wlklms' through the
      % widely linear evaluator of its form, with beta = alpha.
      X_re = real(X);
      X_im = imag(X);
      d_re = real(d);
      d_im = imag(d);
      y_re = zeros(1, n);
      y_im = zeros(1, n);
      cs = 2 * strcmp(f.kernel, 'conj');
      form = 0;
      split = 1;
      w_eval = w;
      r = f.norm;
      if strcmp(f.kind, 'wlklms')
        form = f.form;
        split = 2;
        r = f.norm_alpha;
        if form == 3
          % AUG3 divides by its width once: w^2 gives the kernel of width w.
          w_eval = w^2;
        end
      end
      normalize = f.normalize;
      if ~has_novelty
        C(:, m + 1:m + n) = X_re;
        Ci(:, m + 1:m + n) = X_im;
      end
      for k = 1:n
        xr = X_re(:, k);
        xi = X_im(:, k);
        am = a(1:m);
        bm = b(1:m);
        if m == 0
          A = 0;
          B = 0;
        elseif form == 0
          [A, B] = cgk_eval(am, bm, C, Ci, xr, xi, w, cs);
        elseif form == 2
          [A, B] = cgk_eval_aug2(am, bm, am, bm, C, Ci, xr, xi, w, cs);
        elseif form == 1
          [A, B] = cgk_eval_aug1(am, bm, am, bm, C, Ci, xr, xi, w, cs);
        else
          [A, B] = cgk_eval_aug3(am, bm, am, bm, C, Ci, xr, xi, w_eval, cs);
        end
        if has_limit
          if A > lim_re
            A = lim_re;
          elseif A < -lim_re
            A = -lim_re;
          end
          if B > lim_im
            B = lim_im;
          elseif B < -lim_im
            B = -lim_im;
          end
        end
        y_re(k) = A;
        y_im(k) = B;
        er = d_re(k) - A;
        ei = d_im(k) - B;
        if has_novelty
          if m > 0 && ~(abs(complex(er, ei)) > err_min && ...
                        min(sum((C(:, 1:m) - xr).^2 + (Ci(:, 1:m) - xi).^2, 1)) > dist2)
            continue;
          end
        end
        % The new coefficient step * conj(e) / (g * split), g the kernel
        % value of the new centre with itself when normalizing.
        den = split;
        if normalize
          den = exp(4 * sum(xi.^2) / w^2) * split;
        end
        cr = (step * er) / den;
        ci = (step * -ei) / den;
        if track_norm
          % The old filter's doubled prefix sum at the new centre is the
          % cross vector of the norm update.
          [u, v] = cgk_probe(a, b, C, Ci, xr, xi, m, w, cs);
        end
        if has_novelty
          C(:, m + 1) = xr;
          Ci(:, m + 1) = xi;
        end
        m = m + 1;
        a(m) = cr;
        b(m) = ci;
        if track_norm
          r = cgk_norm_step(cr, ci, C, Ci, u, v, m, m, r, cs, w);
        end
      end
      y = complex(y_re, y_im);
      if form > 0
        f.norm_alpha = r;
        f.norm = sqrt(r * r + r * r);
      else
        f.norm = r;
      end
  end

  f.n_centres = m;
  f.centres = C;
  f.centres_im = Ci;
  f.coef_re = a;
  f.coef_im = b;
  f = trim_room(f);
  y = reshape(y, d_shape);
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
