function check_filter_state(f, who, light)
% CHECK_FILTER_STATE  A filter's state fields checked against each other
% before any work: their class, size and values.
%   CHECK_FILTER_STATE(F, WHO) takes a filter whose fields and settings
%   CHECK_FILTER has checked, and raises kafmex:WHO:badFilter, the
%   message naming the field, when its state is not one that training
%   leaves:
%     width, form, window, regularization
%                      the recorded settings (equal to their record) in
%                      range
%     dim, n_centres   whole numbers >= 0 (dim > 0 once there are centres)
%     norm, norm_alpha a real double >= 0 or NaN (not tracked, diverged)
%     target_scale     a finite real double >= 0
%     centres          full real doubles, finite; the kernel LMS kinds: a
%                      row per element of a centre (2 * dim for 'cxklms')
%                      and at least n_centres columns (the room); the
%                      other kinds exactly n_centres columns
%     centres_im       'cklms', 'wlklms': dim rows, the room's columns,
%                      finite; empty for the other kernel LMS kinds
%     coef_re, coef_im rows of the room's (or n_centres) elements, full
%                      real doubles; coef_im empty for the real kinds
%     kinv, p          n_centres square, full real doubles
%     targets_re, targets_im
%                      the window's targets, one per centre (targets_im
%                      empty for 'swkrls'), finite; at most window
%                      centres
%   Coefficients, Kinv and P may hold values that are not finite: a
%   diverged filter has them, and trains on as the recursion gives.
%   CHECK_FILTER_STATE(F, WHO, true), for the kinds other than kernel
%   LMS before training, checks what the training engine does not (the
%   scalars, the finite centres and targets, n_centres against the
%   centres, the parts a real filter does not have): the engine checks
%   the classes and sizes of the arrays it takes against each other before
%   any work, and TRAIN_STATE_FILTER calls this again in full when it
%   refuses them, to name the field. Every call of KAFMEX_TRAIN's own path
%   and of KAFMEX_PREDICT runs this: the checks are built-in expressions,
%   a function is called only to raise.
  kind = f.kind;
  % The scalars in one expression (a field that is not a real double
  % scalar fails it, or the concatenation), field by field only then.
  m = f.n_centres;
  dim = f.dim;
  try
    v = [f.width, m, dim, f.norm, f.target_scale];
    ok = isa(v, 'double') && numel(v) == 5 && isreal(v) && ~issparse(v) && isa(m, 'double') ...
         && isa(dim, 'double') && v(1) > 0 && v(1) < Inf && v(2) >= 0 && v(2) == fix(v(2)) ...
         && v(2) < 2^31 && v(3) >= 0 && v(3) == fix(v(3)) && v(3) < 2^31 ...
         && (v(3) > 0 || v(2) == 0) && (v(4) >= 0 || v(4) ~= v(4)) && v(5) >= 0 && v(5) < Inf;
  catch
    ok = false;
  end
  if ~ok
    check_scalars(f, who);
  end
  C = f.centres;
  if light
    % n_centres against the centres, their values, the parts the kind has
    % not; the classes and sizes are the engine's to check.
    real_filter = kind(1) ~= 'c';
    a = f.coef_re;
    b = f.coef_im;
    if ~(isnumeric(C) && size(C, 2) == m && all(isfinite(C(:))) && size(a, 1) == 1 ...
         && size(b, 1) == 1 && (~real_filter || isempty(b)) ...
         && (~isfield(f, 'targets_re') || (m <= f.window && isnumeric(f.targets_re) ...
                                           && size(f.targets_re, 1) == 1 && size(f.targets_im, 1) == 1 ...
                                           && isnumeric(f.targets_im) && all(isfinite(f.targets_re)) ...
                                           && all(isfinite(f.targets_im)) ...
                                           && (~real_filter || isempty(f.targets_im)))))
      check_filter_state(f, who, false);
    end
    return;
  end
  real_filter = any(strcmp(kind, {'klms', 'knlms', 'krls', 'swkrls'}));
  rows = dim * (1 + strncmp(kind, 'cx', 2));
  lms = isfield(f, 'novelty');
  if lms
    room = size(C, 2);
    r = f.norm_alpha;
    if ~(isa(r, 'double') && isscalar(r) && isreal(r) && (r >= 0 || isnan(r)))
      refuse_bad_filter(who, 'norm_alpha must be a real double of at least 0, or NaN.');
    end
    if strcmp(kind, 'wlklms') && ~(isa(f.form, 'double') && isscalar(f.form) && any(f.form == [1, 2, 3]))
      refuse_bad_filter(who, 'form (and its kernel_settings.form) must be 1, 2 or 3.');
    end
    per = 'one per column of centres';
  else
    room = m;
    per = 'one per centre';
  end
  if ~(isa(C, 'double') && isreal(C) && ~issparse(C) && ndims(C) == 2 && size(C, 2) == room ...
       && (room == 0 || size(C, 1) == rows) && m <= room)
    if lms
      refuse_bad_filter(who, sprintf(['centres must be a real double matrix of %d rows and at least ' ...
                         'n_centres (%d) columns, not %s.'], rows, m, size_text(C)));
    end
    refuse_bad_filter(who, sprintf(['centres must be a real double matrix of %d rows and n_centres (%d) ' ...
                       'columns, not %s.'], rows, m, size_text(C)));
  end
  if ~all(isfinite(C(:)))
    refuse_bad_filter(who, 'centres must be finite (they are inputs it trained on).');
  end
  a = f.coef_re;
  if ~(isa(a, 'double') && isreal(a) && ~issparse(a) && ndims(a) == 2 && size(a, 1) == 1 ...
       && size(a, 2) == room)
    refuse_bad_filter(who, sprintf('coef_re must be a 1-by-%d real double row (%s), not %s.', room, per, ...
                      size_text(a)));
  end
  b = f.coef_im;
  if real_filter
    if ~(isa(b, 'double') && isreal(b) && ~issparse(b) && isempty(b))
      refuse_bad_filter(who, sprintf('coef_im must be an empty real double for a real filter, not %s.', ...
                        size_text(b)));
    end
  elseif ~(isa(b, 'double') && isreal(b) && ~issparse(b) && ndims(b) == 2 && size(b, 1) == 1 ...
           && size(b, 2) == room)
    refuse_bad_filter(who, sprintf('coef_im must be a 1-by-%d real double row (%s), not %s.', room, per, ...
                      size_text(b)));
  end
  if lms
    Ci = f.centres_im;
    complex_kernel = strcmp(kind, 'cklms') || strcmp(kind, 'wlklms');
    if complex_kernel && ~(isa(Ci, 'double') && isreal(Ci) && ~issparse(Ci) && ndims(Ci) == 2 ...
                           && size(Ci, 2) == room && (room == 0 || size(Ci, 1) == dim))
      refuse_bad_filter(who, sprintf(['centres_im must be a real double matrix of %d rows and %d columns, ' ...
                         'as centres, not %s.'], dim, room, size_text(Ci)));
    end
    if complex_kernel && ~all(isfinite(Ci(:)))
      refuse_bad_filter(who, 'centres_im must be finite (they are inputs it trained on).');
    end
    if ~complex_kernel && ~(isa(Ci, 'double') && isreal(Ci) && ~issparse(Ci) && isempty(Ci))
      refuse_bad_filter(who, sprintf('centres_im must be empty for a ''%s'' filter, not %s.', kind, size_text(Ci)));
    end
    return;
  end
  if isfield(f, 'kinv')
    K = f.kinv;
    if ~(isa(K, 'double') && isreal(K) && ~issparse(K) && ndims(K) == 2 && size(K, 1) == m ...
         && size(K, 2) == m)
      refuse_bad_filter(who, sprintf(['kinv must be a %d-by-%d real double matrix, one row and column per ' ...
                         'centre (n_centres is %d), not %s.'], m, m, m, size_text(K)));
    end
  end
  if isfield(f, 'p')
    P = f.p;
    if ~(isa(P, 'double') && isreal(P) && ~issparse(P) && ndims(P) == 2 && size(P, 1) == m ...
         && size(P, 2) == m)
      refuse_bad_filter(who, sprintf(['p must be a %d-by-%d real double matrix, one row and column per ' ...
                         'centre (n_centres is %d), not %s.'], m, m, m, size_text(P)));
    end
  end
  if isfield(f, 'targets_re')
    L = f.window;
    c = f.regularization;
    if ~(isa(L, 'double') && isscalar(L) && isreal(L) && L >= 1 && L == fix(L) && L <= 2^31 - 16)
      refuse_bad_filter(who, 'window (and its kernel_settings.window) must be a whole number of at least 1.');
    end
    if ~(isa(c, 'double') && isscalar(c) && isreal(c) && c >= 0 && c < Inf)
      refuse_bad_filter(who, ['regularization (and its kernel_settings.regularization) must be a finite ' ...
                 'number of at least 0.']);
    end
    if m > L
      refuse_bad_filter(who, sprintf('n_centres (%d) exceeds its window (%d).', m, L));
    end
    t = f.targets_re;
    if ~(isa(t, 'double') && isreal(t) && ~issparse(t) && ndims(t) == 2 && size(t, 1) == 1 ...
         && size(t, 2) == m && all(isfinite(t)))
      refuse_bad_filter(who, sprintf('targets_re must be a finite 1-by-%d real double row (one per centre), not %s.', ...
                        m, size_text(t)));
    end
    t = f.targets_im;
    if real_filter && ~(isa(t, 'double') && isreal(t) && ~issparse(t) && isempty(t))
      refuse_bad_filter(who, sprintf('targets_im must be an empty real double for a real filter, not %s.', ...
                        size_text(t)));
    end
    if ~real_filter && ~(isa(t, 'double') && isreal(t) && ~issparse(t) && ndims(t) == 2 ...
                         && size(t, 1) == 1 && size(t, 2) == m && all(isfinite(t)))
      refuse_bad_filter(who, sprintf('targets_im must be a finite 1-by-%d real double row (one per centre), not %s.', ...
                        m, size_text(t)));
    end
  end
end

function check_scalars(f, who)
% The scalar fields one by one, naming the first that is wrong.
  w = f.width;
  if ~(isa(w, 'double') && isscalar(w) && isreal(w) && w > 0 && w < Inf)
    refuse_bad_filter(who, 'width (and its kernel_settings.width) must be a positive, finite number.');
  end
  m = f.n_centres;
  if ~(isa(m, 'double') && isscalar(m) && isreal(m) && m >= 0 && m == fix(m) && m < 2^31)
    refuse_bad_filter(who, 'n_centres must be a whole number of at least 0.');
  end
  dim = f.dim;
  if ~(isa(dim, 'double') && isscalar(dim) && isreal(dim) && dim >= 0 && dim == fix(dim) ...
       && dim < 2^31 && (dim > 0 || m == 0))
    refuse_bad_filter(who, sprintf(['dim must be a whole number of at least 0, and above 0 once it has ' ...
                       'centres (n_centres is %d).'], m));
  end
  r = f.norm;
  if ~(isa(r, 'double') && isscalar(r) && isreal(r) && (r >= 0 || isnan(r)))
    refuse_bad_filter(who, 'norm must be a real double of at least 0, or NaN.');
  end
  s = f.target_scale;
  if ~(isa(s, 'double') && isscalar(s) && isreal(s) && s >= 0 && s < Inf)
    refuse_bad_filter(who, 'target_scale must be a finite real double of at least 0.');
  end
end
