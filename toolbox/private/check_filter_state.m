function check_filter_state(f, who)
% CHECK_FILTER_STATE  A filter's state fields checked against each other
% before any work: their class, size and values.
%   CHECK_FILTER_STATE(F, WHO) takes a filter whose fields and settings
%   CHECK_FILTER has checked, and raises kafmex:WHO:badFilter, the
%   message naming the field, when its state is not one that training
%   leaves:
%     dim, n_centres   whole numbers >= 0 (dim > 0 once there are centres)
%     norm, norm_alpha a real double >= 0 or NaN (not tracked, diverged)
%     target_scale     a finite real double >= 0
%     centres          full real doubles, finite; the kernel LMS kinds: a
%                      row per element of a centre (2 * dim for 'cxklms')
%                      and at least n_centres columns (the room); the
%                      other kinds exactly n_centres columns
%     centres_im       'cklms', 'wlklms': dim rows, the room's columns;
%                      empty for the other kernel LMS kinds
%     coef_re, coef_im rows of the room's (or n_centres) elements, full
%                      real doubles; coef_im empty for the real kinds
%     kinv, p          n_centres square, full real doubles
%     targets_re, targets_im
%                      the window's targets, one per centre (targets_im
%                      empty for 'swkrls'), finite; at most window
%                      centres
%   Coefficients, Kinv and P may hold values that are not finite: a
%   diverged filter has them, and trains on as the recursion gives.
  kind = f.kind;
  bad = ['kafmex:' who ':badFilter'];
  m = f.n_centres;
  if ~whole(m)
    error(bad, 'The filter''s n_centres must be a whole number of at least 0.');
  end
  dim = f.dim;
  if ~(whole(dim) && (dim > 0 || m == 0))
    error(bad, ['The filter''s dim must be a whole number of at least 0, and above 0 once it ' ...
                'has centres (n_centres is %d).'], m);
  end
  if ~norm_value(f.norm)
    error(bad, 'The filter''s norm must be a real double of at least 0, or NaN.');
  end
  s = f.target_scale;
  if ~(plain(s) && isscalar(s) && s >= 0 && s < Inf)
    error(bad, 'The filter''s target_scale must be a finite real double of at least 0.');
  end
  cx = strncmp(kind, 'cx', 2);
  rows = dim * (1 + cx);
  C = f.centres;
  lms = isfield(f, 'novelty');
  if lms
    room = size(C, 2);
    if ~norm_value(f.norm_alpha)
      error(bad, 'The filter''s norm_alpha must be a real double of at least 0, or NaN.');
    end
  else
    room = m;
  end
  if ~(plain(C) && size(C, 2) == room && (room == 0 || size(C, 1) == rows) && m <= room)
    if lms
      error(bad, ['The filter''s centres must be a real double matrix of %d rows and at ' ...
                  'least n_centres (%d) columns, not %s.'], rows, m, size_text(C));
    end
    error(bad, ['The filter''s centres must be a real double matrix of %d rows and n_centres ' ...
                '(%d) columns, not %s.'], rows, m, size_text(C));
  end
  if ~all(isfinite(C(:)))
    error(bad, 'The filter''s centres must be finite (they are inputs it trained on).');
  end
  if lms
    per = 'one per column of centres';
  else
    per = 'one per centre';
  end
  require_row(f.coef_re, room, 'coef_re', per, bad);
  if real_kind(kind)
    require_empty(f.coef_im, 'coef_im', bad);
  else
    require_row(f.coef_im, room, 'coef_im', per, bad);
  end
  if lms
    Ci = f.centres_im;
    if any(strcmp(kind, {'cklms', 'wlklms'}))
      if ~(plain(Ci) && size(Ci, 2) == room && (room == 0 || size(Ci, 1) == dim))
        error(bad, ['The filter''s centres_im must be a real double matrix of %d rows and %d ' ...
                    'columns, as centres, not %s.'], dim, room, size_text(Ci));
      end
      if ~all(isfinite(Ci(:)))
        error(bad, 'The filter''s centres_im must be finite (they are inputs it trained on).');
      end
    else
      require_empty(Ci, 'centres_im', bad);
    end
    return;
  end
  if isfield(f, 'kinv')
    require_square(f.kinv, m, 'kinv', bad);
  end
  if isfield(f, 'p')
    require_square(f.p, m, 'p', bad);
  end
  if isfield(f, 'targets_re')
    if m > f.window
      error(bad, 'The filter''s n_centres (%d) exceeds its window (%d).', m, f.window);
    end
    require_row(f.targets_re, m, 'targets_re', 'one per centre', bad);
    if cx
      require_row(f.targets_im, m, 'targets_im', 'one per centre', bad);
    else
      require_empty(f.targets_im, 'targets_im', bad);
    end
    if ~(all(isfinite(f.targets_re)) && all(isfinite(f.targets_im)))
      error(bad, 'The filter''s window targets (targets_re, targets_im) must be finite.');
    end
  end
end

function ok = plain(a)
% A full real double 2-D array.
  ok = isa(a, 'double') && isreal(a) && ~issparse(a) && ndims(a) == 2;
end

function ok = whole(v)
  ok = plain(v) && isscalar(v) && v >= 0 && v == fix(v) && v < 2^31;
end

function ok = norm_value(r)
  ok = plain(r) && isscalar(r) && (r >= 0 || isnan(r));
end

function require_row(a, n, name, per, bad)
  if ~(plain(a) && size(a, 1) == 1 && size(a, 2) == n)
    error(bad, 'The filter''s %s must be a 1-by-%d real double row (%s), not %s.', name, n, per, ...
          size_text(a));
  end
end

function require_empty(a, name, bad)
  if ~(plain(a) && isempty(a))
    error(bad, 'The filter''s %s must be an empty real double for a real filter, not %s.', ...
          name, size_text(a));
  end
end

function require_square(a, m, name, bad)
  if ~(plain(a) && size(a, 1) == m && size(a, 2) == m)
    error(bad, ['The filter''s %s must be a %d-by-%d real double matrix, one row and column ' ...
                'per centre (n_centres is %d), not %s.'], name, m, m, m, size_text(a));
  end
end

function text = size_text(a)
% A value's size and class for a message.
  dims = size(a);
  text = sprintf('a %s %s', strjoin(arrayfun(@num2str, dims, 'UniformOutput', false), '-by-'), class(a));
  if isnumeric(a) && ~isreal(a)
    text = [text ' (complex)'];
  elseif issparse(a)
    text = [text ' (sparse)'];
  end
end
