function [y, e, f, v] = kafmex_train(f, X, d, varargin)
% KAFMEX_TRAIN  Train a kernel adaptive filter on a sequence of samples, in one call.
%   [Y, E, F] = KAFMEX_TRAIN(F, X, D) trains the filter F (from
%   KAFMEX_FILTER, trained or not) on the columns of X in order, column n
%   the input x_n of target D(n), and returns the a priori outputs Y and
%   errors E = D - Y of every sample and the trained filter F.
%   [Y, E, F, V] = KAFMEX_TRAIN(F, X, D) also returns, for a KRLS-T filter
%   ('krlst', 'cxkrlst'), the a priori predictive variance V(n) of each
%   sample: the variance KAFMEX_PREDICT would give at x_n just before the
%   filter trains on it (NaN before the first sample).
%   [Y, E, F] = KAFMEX_TRAIN(F, X, D, 'progress', P) reports the progress
%   of a long run about once a second, the first after a second (a run
%   that ends sooner reports nothing; KAFMEX_PROGRESS_INTERVAL, in
%   seconds, changes the interval), and at the end of a run that has
%   reported: the samples done of N, the seconds spent and left (at the
%   pace so far), the centres, and the recent error (10 log10 of the mean
%   |e|^2 since the report before). P true prints them as a line; a
%   function handle P of one input is called as P(R) with the struct R
%   of fields done, total, elapsed, remaining, centres, error_db and
%   samples (the count the error is over); one of two inputs as P(DONE,
%   N). The option's name may be in any case.
%
%   [Y, E, F, V] = KAFMEX_TRAIN(F, X, D) with F a cell array of filters
%   (a bank: Monte Carlo runs, a grid of settings; any kinds, mixed) trains
%   every filter, on X and D, one pair for every filter, or on X{i} and
%   D{i}, cell arrays of the size of F, and returns cell arrays of that
%   size: Y{i}, E{i} and F{i} bit for bit what KAFMEX_TRAIN(F{i}, X{i},
%   D{i}) gives, at every thread count, and V{i} the variances of the
%   KRLS-T filters ([] for the other kinds). Every filter and pair is
%   checked first: a refusal keeps the identifier below, its message
%   names the filter (F{i}: ...), and nothing is trained. The filters
%   train at once, each on one thread of the pool (the longest first; its
%   own passes and kernel RLS's team stay on that thread), in rounds of
%   about half a second over every filter, so that Ctrl-C leaves the
%   caller's filters unchanged and 'progress' reports the bank as a whole
%   (the samples and centres of every filter, the recent error over all).
%
%   Arguments:
%     F    a filter from KAFMEX_FILTER or from an earlier KAFMEX_TRAIN (or a
%          cell array of them)
%     X    M-by-N inputs, one per column: real for the real kinds; for the other
%          kinds complex (or real), taken as they are. Once a filter is
%          trained, M is fixed (F.dim)
%     D    the N targets, a vector (real for the real kinds)
%
%   Outputs:
%     Y    the a priori outputs y_n, each from the filter before sample n
%          (after the output limiter, if the filter has one), shaped as D
%     E    the errors D - Y, shaped as D
%     F    the filter after the last sample; F.n_centres and F.norm hold
%          its number of centres and its tracked norm
%
%   KAFMEX_FILTER gives each kind's output and update. Training on X1 and
%   then on X2 gives bit for bit what training on [X1, X2] gives. The
%   whole recursion runs in one compiled call (the training engine, in the
%   toolbox's private folder) with the bits of a loop that calls, for each
%   sample, the kind's plug-ins:
%     'klms'    REALK_PROBE (prediction and the cross vector of the norm
%               update); for a new centre REALK_NORM_STEP
%     'cxklms'  PAIRK_PROBE (likewise); for a new centre PAIRK_NORM_STEP
%     'cklms'   CGK_EVAL; for a new centre CGK_PROBE and CGK_NORM_STEP
%     'wlklms'  CGK_EVAL_AUG1, AUG2 or AUG3; for a new centre CGK_PROBE
%               and CGK_NORM_STEP
%   (the calls for a new centre track the norm; 'track_norm', false in
%   KAFMEX_FILTER leaves them out), at every thread count (KAFMEX_THREADS).
%   With 'quantize' a sample merged into centre c_j takes the norm update
%   of the same plug-ins at c_j. The kinds 'knlms', 'krls', 'swkrls' and
%   their 'cx' kinds run the recursions of KAFMEX_FILTER's help, their
%   sums in dictionary order, the passes over Kinv and P on the worker
%   threads when a pass is large enough (a few hundred centres; for
%   'krls' and 'cxkrls' the whole call on a team of threads, each on its
%   own rows of Kinv and P, from about 150 centres, and on the calling
%   thread alone for a while when the team is not faster, as on a busy
%   machine), with the same bits at every thread count, and their norm
%   from scratch after the call (REALK_NORM, PAIRK_NORM for the 'cx' kinds).
%   A long run goes to the engine in blocks of about a quarter of a
%   second each (timed from the block before; at most about a second
%   should every sample become a centre), so Ctrl-C stops it within a
%   second or so, the caller's filter unchanged. The dictionary grows into preallocated
%   room, doubled when it runs out; a filter comes back with room for at
%   most 2 * n_centres + 16 centres.
%
%   Between calls the fields step, novelty, quantize, limit and
%   track_norm of F may change (a step schedule: F.step = F.step / 2), and
%   coherence, regularization ('knlms') and ald for the kinds that have
%   them; the kernel settings kind, width, kernel, form and normalize (for
%   the sliding window width, window and regularization) may not, since
%   the filter's state belongs to them (help kafmex_filter).
%
%   Divergence: sample n diverged when its output y_n is not finite, or
%   when |E(n)| exceeds 100 times the largest |d| the filter has trained
%   on up to sample n, this call and earlier ones (F.target_scale; a
%   filter that learns keeps |E(n)| below a few times that). Then
%   KAFMEX_TRAIN warns once per call, naming the first such sample, and
%   returns as usual; with
%     warning('error', 'kafmex:kafmex_train:diverged')
%   the warning is an error instead, and the caller's filter stays as it
%   was. A diverged filter is best made anew (the warning says how for
%   its kind: the kernel LMS kinds a smaller step or a wider kernel,
%   kernel NLMS a smaller step or a larger regularization, kernel RLS a
%   larger ald, the sliding window and FB-KRLS a larger regularization, KRLS-T a
%   larger jitter, linear RLS a forgetting nearer 1), or scaled or clipped data.
%
%   The kinds 'krlst', 'fbkrls', 'rls' and their complex kinds run the
%   recursions of KAFMEX_FILTER's help in the engine, in blocks of about a
%   quarter of a second (the same bits as one call), one real filter per
%   part for the 'cx' kernel kinds.
%
%   Warnings (identifier, when):
%     kafmex:kafmex_train:diverged        training diverged, by the rule
%                                         above
%     kafmex:kafmex_train:smallJitter     KRLS-T: a sample's gamma2 fell
%                                         below jitter / 10 (the jitter
%                                         is too small for the rounding
%                                         of Q); once per call
%     kafmex:kafmex_train:illConditioned  a kernel RLS kind's Kinv has
%                                         lost its digits (help
%                                         kafmex_filter: 'ald',
%                                         'regularization'), once a call
%
%   Errors (identifier, when; each before any training, F unchanged):
%     kafmex:kafmex_train:notFilter       F is not a filter that a release
%                                         of KAFMEX_FILTER makes (the
%                                         message names the field)
%     kafmex:kafmex_train:badFilter       a state field of F (centres,
%                                         coefficients, kinv, p, the
%                                         window's targets, n_centres,
%                                         dim, norm, target_scale, the
%                                         room) does not fit the others
%                                         in class, size or value (the
%                                         message names it)
%     kafmex:kafmex_train:editedFilter    F's kind, width, kernel, form or
%                                         normalize (window or
%                                         regularization of the sliding
%                                         window) differ from those it
%                                         was made with
%     kafmex:kafmex_train:badValue        F's step, novelty, quantize,
%                                         limit, coherence,
%                                         regularization, ald or
%                                         track_norm is out of range (as
%                                         KAFMEX_FILTER refuses them), or
%                                         quantize and novelty both set
%     kafmex:kafmex_train:badData         X is not a numeric matrix with
%                                         at least one row
%     kafmex:kafmex_train:complexData     complex X for a real filter
%                                         ('klms', 'knlms', 'krls',
%                                         'swkrls', 'krlst', 'fbkrls',
%                                         'rls')
%     kafmex:kafmex_train:rows            X has not F.dim rows
%     kafmex:kafmex_train:badTargets      D is not a numeric vector, or
%                                         complex for a real filter
%     kafmex:kafmex_train:targets         D has not one element per column
%                                         of X
%     kafmex:kafmex_train:nonFiniteData   X holds a NaN or Inf (the
%                                         message names the first)
%     kafmex:kafmex_train:nonFiniteTargets
%                                         D holds a NaN or Inf
%     kafmex:kafmex_train:noVariance      V asked of a filter that is not
%                                         KRLS-T
%     kafmex:kafmex_train:badOption       an option other than 'progress',
%                                         or a progress value that is not
%                                         true, false or a function handle
%     kafmex:notCompiled                  the training engine is not
%                                         compiled for this host (build
%                                         kafmex: help kafmex_build)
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
%     F = {kafmex_filter('klms', 'width', 0.5, 'step', 0.5), ...
%          kafmex_filter('krls', 'width', 1)};   % a bank: both at once
%     [Y, E] = kafmex_train(F, X, s(6:2005));
%     cellfun(@(e) mean(e(end-199:end).^2), E)
%
%   See also KAFMEX_FILTER, KAFMEX_PREDICT.

  if iscell(f)
    % A bank of filters.
    if nargin < 3
      error('kafmex:kafmex_train:notFilter', 'Three inputs required: the filters, X and D.');
    end
    progress = [];
    if nargin > 3
      progress = progress_option(varargin);
    end
    [y, e, f, v] = train_bank(f, X, d, progress);
    return;
  end
  if nargout > 3 && ~(isstruct(f) && isfield(f, 'kind') ...
                      && strcmp(rls_family_kind(string_to_char(f.kind)), 'krlst'))
    error('kafmex:kafmex_train:noVariance', ...
          'Only a KRLS-T filter (''krlst'', ''cxkrlst'') gives predictive variances.');
  end
  if nargin == 3
    % A plain call (a filter as kafmex_filter and earlier calls leave it,
    % finite double data, a run of one piece) trains in one engine call
    % from the filter itself, which also checks all that this function
    % checks below. It gives the outputs Y (and their imaginary parts
    % Y_IM for the complex kinds), the new centres C and C_IM and their
    % coefficients A and B for the room after the filter's centres, the
    % filter's new n_centres N, norm R and norm_alpha R_ALPHA, and RARE:
    % empty when that is all the call changes; otherwise a struct of the
    % fields trained, grown (C, A, B, C_IM the dictionary's arrays anew),
    % dim, target_scale and diverged (a struct on every call would cost
    % it more than a microsecond a field). A call the engine does not
    % take trains nothing there (RARE.trained is 0) and takes the path
    % below, with its errors and conversions.
    if isreal(X) && isreal(d)
      [y, y_im, C, a, b, C_im, n, r, r_alpha, rare] = kafmex_engine('train_filter', f, X, d);
    elseif isnumeric(X) && isnumeric(d)
      [y, y_im, C, a, b, C_im, n, r, r_alpha, rare] = ...
          kafmex_engine('train_filter', f, real(X), imag(X), real(d), imag(d));
    else
      rare = struct('trained', 0);
    end
    plain = isempty(rare);
    if plain || rare.trained
      if plain || ~rare.grown
        % The new centres into the room.
        new = f.n_centres + 1:n;
        f.centres(:, new) = C;
        f.coef_re(new) = a;
        if ~isempty(y_im)
          f.coef_im(new) = b;
          if ~isempty(C_im)
            f.centres_im(:, new) = C_im;
          end
          y = complex(y, y_im);
        end
      else
        % The dictionary grew: its arrays anew.
        f.centres = C;
        f.coef_re = a;
        if ~isempty(y_im)
          f.coef_im = b;
          if ~isempty(C_im)
            f.centres_im = C_im;
          end
          y = complex(y, y_im);
        end
      end
      f.n_centres = n;
      was = f.norm;
      f.norm = r;
      f.norm_alpha = r_alpha;
      e = d - y;
      if plain
        return;
      end
      % The fields most calls leave as they are, the warning, the room.
      f.dim = rare.dim;
      if rare.diverged
        f = warn_divergence(f, y, e, d);
      else
        f.target_scale = rare.target_scale;
      end
      if size(f.centres, 2) > 2 * n + 16
        f = trim_room(f);
      end
      if ~(r < Inf) && f.track_norm
        f = finite_norm(f, was);
      end
      return;
    end
  elseif nargin < 3
    error('kafmex:kafmex_train:notFilter', 'Three inputs required: the filter, X and D.');
  end
  progress = [];
  if nargin > 3
    progress = progress_option(varargin);
  end
  [f, M, n] = check_training_pair(f, X, d);
  if ~isempty(rls_family_kind(f.kind))
    % KRLS-T, fixed-budget kernel RLS, linear RLS.
    [y, e, f, v] = train_rls_family(f, X, d, progress);
    return;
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
  if ~isfield(f, 'novelty')
    % Kernel NLMS and the kernel RLS kinds: a state of their own.
    [y, e, f] = train_state_filter(f, X, d, progress);
    return;
  end

  % The recursion runs in the compiled engine (private/kafmex_engine). A
  % long run goes to it in blocks of samples, each about a quarter of a
  % second of one core's work, so that it stays interruptible (the
  % caller's filter changes only when the call returns) and can report its
  % progress; blocks give the bits of one call, every sum being added in
  % the same order either way. This part runs once per call, for one
  % sample too: it is kept to few statements.
  w = f.width;
  m = f.n_centres;
  kind = find(strcmp(f.kind, {'klms', 'cxklms', 'cklms', 'wlklms'}));
  has_novelty = ~isempty(f.novelty);
  r = f.norm;
  r_was = r;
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
  % once per call (when the caller keeps its filter). They grow once, by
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

  % Values of one core's block (a quarter of a second), at the kind's cost
  % per value, from the engine's cost model.
  costs = engine_costs();
  if kind > 2
    value = costs.klms_complex_ns;
  else
    value = costs.klms_real_ns;
  end
  if form == 1
    value = value * costs.klms_form1_times;
  end
  budget = costs.block_ns / (value + costs.klms_block_ns_per_row * size(X_re, 1));
  if quantized
    % The engine's quantized recursion (settings.quantize is q).
    [y_re, y_im, C, Ci, a, b, m, r] = train_blocks(settings, C, Ci, a, b, X_re, ...
                                                   X_im, d_re, d_im, budget, progress);
  elseif isempty(progress) && n * (m + n / 2) <= budget
    [y_re, y_im, cr, ci, keep, k, r] = kafmex_engine('train_klms', settings, C, Ci, a, b, X_re, X_im, d_re, d_im);
    if k > 0
      if has_novelty
        C(:, m + 1:m + k) = X_re(:, keep(1:k));
        if kind > 2
          Ci(:, m + 1:m + k) = X_im(:, keep(1:k));
        end
      end
      a(m + 1:m + k) = cr(1:k);
      if kind > 1
        b(m + 1:m + k) = ci(1:k);
      end
      m = m + k;
    end
  else
    [y_re, y_im, C, Ci, a, b, m, r] = train_blocks(settings, C, Ci, a, b, X_re, X_im, ...
                                                   d_re, d_im, budget, progress);
  end

  if kind == 1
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
  f = trim_room(f);
  if ~(f.norm < Inf) && f.track_norm
    f = finite_norm(f, r_was);
  end
  y = reshape(y, d_shape);
  e = d - y;
  f = warn_divergence(f, y, e, d);
end

function [y_re, y_im, C, Ci, a, b, m, r] = train_blocks(settings, C, Ci, a, b, X_re, X_im, ...
                                                        d_re, d_im, budget, progress)
% The engine over blocks of samples of about BUDGET kernel values each
% (at most that many for a quantized filter, whose settings.quantize is q
% and whose engine returns the coefficients of all its centres).
  n = size(X_re, 2);
  m = settings.centres;
  kind = find(strcmp(settings.kind, {'klms', 'cxklms', 'cklms', 'wlklms'}));
  quantized = ~isempty(settings.quantize);
  y_re = zeros(1, n);
  y_im = zeros(1, n * (kind > 1));
  if ~isempty(progress)
    progress = report_progress('start', progress, n);
  end
  first = 1;
  while first <= n
    % New samples against the m centres before them and against each
    % other, at least one sample.
    last = min(n, first - 1 + max(1, floor(sqrt(m * m + 2 * budget) - m)));
    cols = first:last;
    part_im = [];
    dpart_im = [];
    if kind > 2
      part_im = X_im(:, cols);
    end
    if kind > 1
      dpart_im = d_im(cols);
    end
    [yr, yi, cr, ci, keep, k, r] = kafmex_engine('train_klms', settings, C, Ci, a, b, X_re(:, cols), ...
                                                 part_im, d_re(cols), dpart_im);
    y_re(cols) = yr;
    if kind > 1
      y_im(cols) = yi;
    end
    if quantized
      a(1:m + k) = cr(1:m + k);
      if kind > 1
        b(1:m + k) = ci(1:m + k);
      end
    end
    if k > 0
      if settings.novelty || quantized
        keep = keep(1:k) + (first - 1);
        C(:, m + 1:m + k) = X_re(:, keep);
        if kind > 2
          Ci(:, m + 1:m + k) = X_im(:, keep);
        end
      end
      if ~quantized
        a(m + 1:m + k) = cr(1:k);
        if kind > 1
          b(m + 1:m + k) = ci(1:k);
        end
      end
      m = m + k;
    end
    settings.norm = r;
    settings.centres = m;
    if ~isempty(progress)
      progress = report_progress(progress, last, m, y_re, y_im, d_re, d_im);
    end
    first = last + 1;
  end
end

function progress = progress_option(options)
% The 'progress' option: [] (none), true (a line per block) or a function
% handle called as P(DONE, N) after each block.
  progress = [];
  if isempty(options)
    return;
  end
  name = string_to_char(options{1});
  if ~(numel(options) == 2 && ischar(name) && strcmpi(name, 'progress'))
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

function A = grow(A, rows, used, room)
% The first USED columns of A in a ROWS-by-ROOM array of zeros.
  B = zeros(rows, room);
  if used > 0
    B(:, 1:used) = A(:, 1:used);
  end
  A = B;
end
