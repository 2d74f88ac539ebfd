function [y, e, f] = kafmex_train(f, X, d)
% KAFMEX_TRAIN  Train a kernel LMS filter on a sequence of samples, in one call.
%   [Y, E, F] = KAFMEX_TRAIN(F, X, D) trains the filter F (from
%   KAFMEX_FILTER, trained or not) on the columns of X in order, column n
%   the input x_n of target D(n), and returns the a priori outputs Y and
%   errors E = D - Y of every sample and the trained filter F.
%
%   Arguments:
%     F    a filter from KAFMEX_FILTER or from an earlier KAFMEX_TRAIN
%     X    M-by-N inputs, one per column: real for 'klms'; for the other
%          kinds complex (or real), taken as they are. Once a filter is
%          trained, M is fixed (F.dim)
%     D    the N targets, a vector (real for 'klms')
%
%   Outputs:
%     Y    the a priori outputs y_n, each from the filter before sample n
%          (after the output limiter, if the filter has one), shaped as D
%     E    the errors D - Y, shaped as D
%     F    the filter after the last sample; F.n_centres and F.norm hold
%          its number of centres and its tracked norm
%
%   KAFMEX_FILTER gives each kind's output and update. Training on X1 and
%   then on X2 gives bit for bit what training on [X1, X2] gives. Each
%   sample costs the kind's plug-in calls and a few scalar operations:
%     'klms'    REALK_PROBE (prediction and the cross vector of the norm
%               update); for a new centre REALK_NORM_STEP
%     'cxklms'  PAIRK_PROBE (likewise); for a new centre PAIRK_NORM_STEP
%     'cklms'   CGK_EVAL; for a new centre CGK_PROBE and CGK_NORM_STEP
%     'wlklms'  CGK_EVAL_AUG1, AUG2 or AUG3; for a new centre CGK_PROBE
%               and CGK_NORM_STEP
%   The calls for a new centre track the norm; 'track_norm', false in
%   KAFMEX_FILTER leaves them out.
%   The dictionary grows into preallocated room, doubled when it runs out,
%   so no sample copies it.
%
%   Between calls the fields step, novelty, limit and track_norm of F may
%   change (a step schedule: F.step = F.step / 2); the kernel settings
%   kind, width, kernel, form and normalize may not, since the centres,
%   coefficients and norm belong to them (help kafmex_filter).
%
%   Divergence: sample n diverged when its output y_n is not finite, or
%   when |E(n)| exceeds 100 times the largest |d| the filter has trained
%   on up to sample n, this call and earlier ones (F.target_scale; a
%   filter that learns keeps |E(n)| below a few times that). Then
%   KAFMEX_TRAIN warns once per call, naming the first such sample, and
%   returns as usual; with
%     warning('error', 'kafmex:kafmex_train:diverged')
%   the warning is an error instead, and the caller's filter stays as it
%   was. A diverged filter is best made anew with a smaller step or a
%   wider kernel, or trained on scaled or clipped data.
%
%   Warnings (identifier, when):
%     kafmex:kafmex_train:diverged        training diverged, by the rule
%                                         above
%
%   Errors (identifier, when; each before any training, F unchanged):
%     kafmex:kafmex_train:notFilter       F is not a filter of KAFMEX_FILTER
%     kafmex:kafmex_train:editedFilter    F's kind, width, kernel, form or
%                                         normalize differ from those it
%                                         was made with
%     kafmex:kafmex_train:badValue        F's step, novelty, limit or
%                                         track_norm is out of range (as
%                                         KAFMEX_FILTER refuses them)
%     kafmex:kafmex_train:badData         X is not a numeric matrix with
%                                         at least one row
%     kafmex:kafmex_train:complexData     complex X for a 'klms' filter
%     kafmex:kafmex_train:rows            X has not F.dim rows
%     kafmex:kafmex_train:badTargets      D is not a numeric vector, or
%                                         complex for a 'klms' filter
%     kafmex:kafmex_train:targets         D has not one element per column
%                                         of X
%     kafmex:kafmex_train:nonFiniteData   X holds a NaN or Inf (the
%                                         message names the first)
%     kafmex:kafmex_train:nonFiniteTargets
%                                         D holds a NaN or Inf
%
%   Example:
%     t = 0.1 * (1:2005);
%     s = sin(t) .* cos(3 * t);
%     X = s((1:5).' + (0:1999));          % the five samples before each target
%     f = kafmex_filter('klms', 'width', 1, 'step', 0.5);
%     [y, e, f] = kafmex_train(f, X, s(6:2005));
%     mean(e(end-199:end).^2)
%     f.step = 0.25;                      % a smaller step from here on
%     [y2, e2, f] = kafmex_train(f, X, s(6:2005));
%
%   See also KAFMEX_FILTER, KAFMEX_PREDICT.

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
