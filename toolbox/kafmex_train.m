function [y, e, f] = kafmex_train(f, X, d, varargin)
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
%   Errors (identifier, when):
%     kafmex:kafmex_train:notFilter       F is not a filter of KAFMEX_FILTER
%     kafmex:kafmex_train:badData         X is not a numeric matrix with
%                                         at least one row
%     kafmex:kafmex_train:complexData     complex X for a 'klms' filter
%     kafmex:kafmex_train:rows            X has not F.dim rows
%     kafmex:kafmex_train:badTargets      D is not a numeric vector, or
%                                         complex for a 'klms' filter
%     kafmex:kafmex_train:targets         D has not one element per column
%                                         of X
%
%   Example:
%     t = 0.1 * (1:2005);
%     s = sin(t) .* cos(3 * t);
%     X = s((1:5).' + (0:1999));          % the five samples before each target
%     f = kafmex_filter('klms', 'width', 1, 'step', 0.5);
%     [y, e, f] = kafmex_train(f, X, s(6:2005));
%     mean(e(end-199:end).^2)
%
%   See also KAFMEX_FILTER, KAFMEX_PREDICT.

  if nargin < 3
    error('kafmex:kafmex_train:notFilter', 'Three inputs required: the filter, X and D.');
  end
  progress = progress_option(varargin);
  if ~is_filter(f)
    error('kafmex:kafmex_train:notFilter', 'The first input is not a filter of kafmex_filter.');
  end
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
  d_shape = size(d);
  if n == 0
    y = zeros(d_shape);
    e = zeros(d_shape);
    return;
  end
  X = full(double(X));
  d = full(double(d));
  f.dim = M;

  % The recursion runs in the compiled engine (private/kafmex_engine),
  % block after block of samples, each block about a quarter of a second
  % of one core's work, so that a long run stays interruptible (the
  % caller's filter changes only when the call returns) and can report its
  % progress. Blocks give the bits of one call: every sum is added in the
  % same order either way.
  w = f.width;
  m = f.n_centres;
  klms = strcmp(f.kind, 'klms');
  cx = strcmp(f.kind, 'cxklms');
  has_novelty = ~isempty(f.novelty);
  r = f.norm;
  kind = 1;
  form = 0;
  w_eval = w;
  if cx
    kind = 2;
  elseif ~klms
    kind = 3;
    if strcmp(f.kind, 'wlklms')
      kind = 4;
      form = f.form;
      r = f.norm_alpha;
      if form == 3
        % AUG3 divides by its width once: w^2 gives the kernel of width w.
        w_eval = w^2;
      end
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
  settings = [kind, form, strcmp(f.kernel, 'conj'), f.normalize, f.track_norm, ...
              ~isempty(f.limit), lim, has_novelty, nov, w, w_eval, w^2, f.step, r, m];

  % The working arrays leave the struct: Octave copies an array that is
  % written while another variable holds it, so this copy happens at most
  % once per call (when the caller keeps its filter). They grow once, by
  % doubling, to hold every new centre.
  rows = M;
  if cx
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
    if ~klms && ~cx
      Ci = grow(Ci, M, m, room);
    end
  end

  if klms
    X_re = X;
    X_im = [];
    d_re = d;
    d_im = [];
  elseif cx
    X_re = [real(X); imag(X)];
    X_im = [];
    d_re = real(d);
    d_im = imag(d);
  else
    X_re = real(X);
    X_im = imag(X);
    d_re = real(d);
    d_im = imag(d);
  end
  if ~has_novelty
    % Every sample becomes the next centre.
    C(:, m + 1:m + n) = X_re;
    if kind > 2
      Ci(:, m + 1:m + n) = X_im;
    end
  end

  first = 1;
  while first <= n
    last = block_end(first, n, m, kind, form, rows);
    if first == 1 && last == n
      [y_re, y_im, cr, ci, keep, k, r] = kafmex_engine(settings, C, Ci, a, b, X_re, X_im, ...
                                                       d_re, d_im);
    else
      if first == 1
        y_re = zeros(1, n);
        y_im = zeros(1, n * ~klms);
      end
      cols = first:last;
      if kind > 2
        part_im = X_im(:, cols);
      else
        part_im = [];
      end
      if klms
        dpart_im = [];
      else
        dpart_im = d_im(cols);
      end
      [yr, yi, cr, ci, keep, k, r] = kafmex_engine(settings, C, Ci, a, b, X_re(:, cols), ...
                                                   part_im, d_re(cols), dpart_im);
      y_re(cols) = yr;
      if ~klms
        y_im(cols) = yi;
      end
      keep = keep + (first - 1);
    end
    if k > 0
      if has_novelty
        C(:, m + 1:m + k) = X_re(:, keep(1:k));
        if kind > 2
          Ci(:, m + 1:m + k) = X_im(:, keep(1:k));
        end
      end
      a(m + 1:m + k) = cr(1:k);
      if ~klms
        b(m + 1:m + k) = ci(1:k);
      end
      m = m + k;
    end
    settings(16) = r;
    settings(17) = m;
    if ~isempty(progress)
      report_progress(progress, last, n);
    end
    first = last + 1;
  end

  if klms
    y = y_re;
    f.norm = r;
  else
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
end

function last = block_end(first, n, m, kind, form, rows)
% The last sample of the block from FIRST: about a quarter of a second of
% one core's work, new samples against the M centres before them and
% against each other, at least one sample.
  cost = 8 + 0.5 * rows;
  if kind > 2
    cost = 20 + rows;
    if form == 1
      cost = 2 * cost;
    end
  end
  values = 0.25e9 / cost;
  count = floor(sqrt(m * m + 2 * values) - m);
  last = min(n, first - 1 + max(1, count));
end

function progress = progress_option(options)
% The 'progress' option: [] (none), true (a line per block) or a function
% handle called as P(DONE, N) after each block.
  progress = [];
  if isempty(options)
    return;
  end
  if ~(numel(options) == 2 && ischar(options{1}) && strcmpi(options{1}, 'progress'))
    error('kafmex:kafmex_train:badOption', ...
          'The only option is ''progress'', with a value: kafmex_train(F, X, D, ''progress'', P).');
  end
  p = options{2};
  if isa(p, 'function_handle')
    progress = p;
  elseif (islogical(p) || isnumeric(p)) && isscalar(p) && (p == 0 || p == 1)
    if p
      progress = true;
    end
  else
    error('kafmex:kafmex_train:badOption', ...
          'Progress is true, false or a function handle P(DONE, N).');
  end
end

function report_progress(progress, done, n)
  if isa(progress, 'function_handle')
    progress(done, n);
  else
    fprintf('kafmex_train: %d of %d samples\n', done, n);
    if exist('OCTAVE_VERSION', 'builtin')
      fflush(stdout);
    end
  end
end

function A = grow(A, rows, used, room)
% The first USED columns of A in a ROWS-by-ROOM array of zeros.
  B = zeros(rows, room);
  if used > 0
    B(:, 1:used) = A(:, 1:used);
  end
  A = B;
end

function ok = is_filter(f)
  fields = {'kind', 'width', 'step', 'novelty', 'limit', 'track_norm', 'kernel', 'normalize', 'form', ...
            'dim', 'n_centres', 'norm', 'centres', 'centres_im', 'coef_re', 'coef_im', ...
            'norm_alpha'};
  ok = isstruct(f) && isscalar(f) && all(isfield(f, fields)) && ischar(f.kind) ...
       && any(strcmp(f.kind, {'klms', 'cxklms', 'cklms', 'wlklms'}));
end
