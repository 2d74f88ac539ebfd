function check_rls_family_state(f, who, base, cx)
% CHECK_RLS_FAMILY_STATE  The state of a KRLS-T, fixed-budget kernel RLS
% or linear RLS filter checked field against field before any work.
%   CHECK_RLS_FAMILY_STATE(F, WHO, BASE, CX) takes a filter whose fields
%   and settings CHECK_RLS_FAMILY has checked (BASE its RLS_FAMILY_KIND,
%   CX true for the complex kinds), and raises kafmex:WHO:badFilter,
%   the message naming the field, when its state is not one that training
%   leaves (so that no refusal of the training engine reaches a user):
%     width, budget, forgetting, noise, jitter, regularization
%                    the recorded settings (equal to their record) in the
%                    ranges KAFMEX_FILTER takes
%     dim            a whole number >= 0, above 0 once trained
%     target_scale   a finite real double >= 0
%     n_centres      'krlst', 'fbkrls' and 'cx' kinds: a 1-by-P row (P
%                    the parts), each its part's centres, at most budget
%     parts          a 1-by-P struct of the part's fields (RLS_FAMILY_PART),
%                    P = 1, or 2 for the 'cx' kinds; in part k with n
%                    centres, full real doubles:
%       centres      dim rows (2 * dim for 'cx' kinds), n columns, finite
%       q, sigma, kmat, mu, nums, dens
%                    KRLS-T: n-by-n, n-by-n, n-by-n, n-by-1; kmat the
%                    centres' kernel matrix (finite, values in [0, 1],
%                    diagonal 1); nums and dens finite scalars >= 0,
%                    dens > 0 once there is a centre
%       targets, alpha, kinv
%                    FB-KRLS: n-by-1 (targets finite), n-by-1, n-by-n
%     weights_re, p_re, weights_im, p_im
%                    'rls', 'crls': dim-by-1 and dim-by-dim full real
%                    doubles (the '_im' fields 'crls' only), empty until
%                    trained
%   q, sigma, mu, alpha, kinv, the weights and P may hold values that are
%   not finite: a diverged filter has them, and trains on as the recursion
%   gives. The usual case is a few built-in expressions per part; the
%   fields are named one by one only when one of them fails.
  switch base
    case 'krlst'
      settings = {f.width, f.budget, f.forgetting, f.noise, f.jitter, f.dim, f.target_scale};
    case 'fbkrls'
      settings = {f.width, f.budget, f.regularization, f.dim, f.target_scale};
    otherwise
      settings = {f.forgetting, f.regularization, f.dim, f.target_scale};
  end
  ok = all(cellfun('isclass', settings, 'double')) && all(cellfun('prodofsize', settings) == 1) ...
       && all(cellfun('isreal', settings)) && ~any(cellfun('issparse', settings));
  if ok
    v = [settings{:}];
    s = v(end);
    dim = v(end - 1);
    ok = s >= 0 && s < Inf && dim >= 0 && dim == fix(dim) && dim < 2^31;
    switch base
      case 'krlst'
        ok = ok && v(1) > 0 && v(1) < Inf && whole_budget(v(2)) && v(3) > 0 && v(3) <= 1 ...
             && v(4) > 0 && v(4) < Inf && v(5) >= 0 && v(5) < Inf;
      case 'fbkrls'
        ok = ok && v(1) > 0 && v(1) < Inf && whole_budget(v(2)) && v(3) > 0 && v(3) < Inf;
      otherwise
        ok = ok && v(1) > 0 && v(1) <= 1 && v(2) > 0 && v(2) < Inf;
    end
  end
  if ~ok
    check_settings(f, who, base);
  end
  dim = f.dim;
  if strcmp(base, 'rls')
    w = f.weights_re;
    P = f.p_re;
    if cx
      a = {w, P, f.weights_im, f.p_im};
      want = [dim, 1, dim, dim, dim, 1, dim, dim];
    else
      a = {w, P};
      want = [dim, 1, dim, dim];
    end
    sizes = cellfun('size', a, 1);
    sizes = [sizes; cellfun('size', a, 2)];
    if ~(dim > 0 && all(cellfun('isclass', a, 'double')) && all(cellfun('isreal', a)) ...
         && ~any(cellfun('issparse', a)) && all(cellfun('ndims', a) == 2) ...
         && all(sizes(:).' == want))
      check_rls_state(f, who, cx, dim);
    end
    return;
  end
  parts = f.parts;
  count = 1 + cx;
  if strcmp(base, 'krlst')
    fields = {'centres', 'q', 'sigma', 'kmat', 'mu', 'nums', 'dens'};
  else
    fields = {'centres', 'targets', 'alpha', 'kinv'};
  end
  if ~(isstruct(parts) && ndims(parts) == 2 && size(parts, 1) == 1 && size(parts, 2) == count ...
       && numfields(parts) == numel(fields) && all(isfield(parts, fields)))
    refuse_bad_filter(who, sprintf('parts must be a 1-by-%d struct of the fields %s (one per real filter).', ...
                      count, strjoin(fields, ', ')));
  end
  m = f.n_centres;
  if ~(isa(m, 'double') && isreal(m) && ~issparse(m) && ndims(m) == 2 && size(m, 1) == 1 ...
       && size(m, 2) == count && all(m >= 0 & m == fix(m) & m <= f.budget))
    refuse_bad_filter(who, sprintf(['n_centres must be a 1-by-%d row of whole numbers from 0 to its budget ' ...
                       '(%d), the centres of each part, not %s.'], count, f.budget, size_text(m)));
  end
  rows = dim * (1 + cx);
  for k = 1:count
    p = parts(k);
    n = m(k);
    % A trained part in one expression: classes, sizes, values.
    if strcmp(base, 'krlst')
      C = p.centres;
      K = p.kmat;
      a = {C, p.q, p.sigma, K, p.mu, p.nums, p.dens};
      ok = n > 0 && all(cellfun('isclass', a, 'double')) && all(cellfun('isreal', a)) ...
           && ~any(cellfun('issparse', a)) ...
           && all(cellfun('ndims', a) == 2) ...
           && all([size(C), size(a{2}), size(a{3}), size(K), size(a{5}), size(a{6}), size(a{7})] ...
                  == [rows, n, n, n, n, n, n, n, n, 1, 1, 1, 1, 1]) ...
           && all(isfinite(C(:))) && all(K(:) >= 0 & K(:) <= 1) && all(diag(K) == 1) ...
           && a{6} >= 0 && a{6} < Inf && a{7} > 0 && a{7} < Inf;
    else
      C = p.centres;
      t = p.targets;
      a = {C, t, p.alpha, p.kinv};
      ok = n > 0 && all(cellfun('isclass', a, 'double')) && all(cellfun('isreal', a)) ...
           && ~any(cellfun('issparse', a)) ...
           && all(cellfun('ndims', a) == 2) ...
           && all([size(C), size(t), size(a{3}), size(a{4})] == [rows, n, n, 1, n, 1, n, n]) ...
           && all(isfinite(C(:))) && all(isfinite(t));
    end
    if ~ok
      % One by one, naming the field (an untrained part, whose empty
      % arrays may have any empty size, passes here).
      C = p.centres;
      if ~(isa(C, 'double') && isreal(C) && ~issparse(C) && ndims(C) == 2 && size(C, 2) == n ...
           && (n == 0 || (size(C, 1) == rows && dim > 0)) && all(isfinite(C(:))))
        fail_centres(who, k, C, n, rows, dim);
      end
      check_part(who, k, p, n, base);
    end
  end
end

function ok = whole_budget(b)
  ok = b >= 1 && b == fix(b) && b <= 2^31 - 16;
end

function ok = square(a, n)
% A full real double n-by-n matrix (any empty one when n is 0).
  ok = isa(a, 'double') && isreal(a) && ~issparse(a) && ndims(a) == 2 ...
       && ((size(a, 1) == n && size(a, 2) == n) || (n == 0 && isempty(a)));
end

function ok = column(a, n)
% A full real double n-by-1 column (any empty one when n is 0).
  ok = isa(a, 'double') && isreal(a) && ~issparse(a) && ndims(a) == 2 ...
       && ((size(a, 1) == n && size(a, 2) == 1) || (n == 0 && isempty(a)));
end

function ok = scalar(a)
  ok = isa(a, 'double') && isreal(a) && ~issparse(a) && isscalar(a);
end

function check_settings(f, who, base)
% The settings, dim and target_scale one by one, naming the first that is
% wrong.
  switch base
    case 'krlst'
      names = {'width', 'budget', 'forgetting', 'noise', 'jitter'};
    case 'fbkrls'
      names = {'width', 'budget', 'regularization'};
    otherwise
      names = {'forgetting', 'regularization'};
  end
  for k = 1:numel(names)
    x = f.(names{k});
    if ~scalar(x)
      refuse_bad_filter(who, sprintf('%s (and its kernel_settings.%s) must be a real double scalar, not %s.', ...
                        names{k}, names{k}, size_text(x)));
    end
    switch names{k}
      case 'width'
        ok = x > 0 && x < Inf;
        range = 'a positive, finite number';
      case 'budget'
        ok = whole_budget(x);
        range = 'a whole number of at least 1';
      case 'forgetting'
        ok = x > 0 && x <= 1;
        range = 'in (0, 1]';
      case 'jitter'
        ok = x >= 0 && x < Inf;
        range = 'a finite number of at least 0';
      otherwise
        ok = x > 0 && x < Inf;
        range = 'a positive, finite number';
    end
    if ~ok
      refuse_bad_filter(who, sprintf('%s (and its kernel_settings.%s) must be %s.', names{k}, names{k}, range));
    end
  end
  dim = f.dim;
  if ~(scalar(dim) && dim >= 0 && dim == fix(dim) && dim < 2^31)
    refuse_bad_filter(who, 'dim must be a whole number of at least 0.');
  end
  s = f.target_scale;
  if ~(scalar(s) && s >= 0 && s < Inf)
    refuse_bad_filter(who, 'target_scale must be a finite real double of at least 0.');
  end
end

function check_rls_state(f, who, cx, dim)
% Linear RLS: w and P (and their imaginary parts), empty until trained.
  names = {'weights_re', 'p_re'};
  if cx
    names = [names, {'weights_im', 'p_im'}];
  end
  trained = ~isempty(f.weights_re);
  if trained && dim == 0
    refuse_bad_filter(who, 'dim must be above 0 once trained (weights_re holds weights).');
  end
  for k = 1:numel(names)
    a = f.(names{k});
    if names{k}(1) == 'w'
      ok = column(a, dim);
      shape = sprintf('a dim-by-1 (%d-by-1) real double column', dim);
    else
      ok = square(a, dim);
      shape = sprintf('a dim-by-dim (%d-by-%d) real double matrix', dim, dim);
    end
    if ~(ok && (trained || isempty(a)))
      if ~trained
        shape = 'empty until trained (weights_re is empty)';
      end
      refuse_bad_filter(who, sprintf('%s must be %s, not %s.', names{k}, shape, size_text(a)));
    end
  end
end

function fail_centres(who, k, C, m, rows, dim)
% Names what is wrong with parts(K).centres.
  name = sprintf('parts(%d).centres', k);
  if ~(isa(C, 'double') && isreal(C) && ~issparse(C) && ndims(C) == 2)
    refuse_bad_filter(who, sprintf('%s must be a real double matrix, not %s.', name, size_text(C)));
  end
  if size(C, 2) ~= m
    refuse_bad_filter(who, sprintf('n_centres(%d) is %d, but %s has %d columns (one per centre).', k, m, ...
                      name, size(C, 2)));
  end
  if dim == 0
    refuse_bad_filter(who, sprintf('dim must be above 0 once it has centres (%s has %d).', name, m));
  end
  if size(C, 1) ~= rows
    refuse_bad_filter(who, sprintf('%s must have %d rows (dim is %d), not %d.', name, rows, dim, size(C, 1)));
  end
  refuse_bad_filter(who, sprintf('%s must be finite (they are inputs it trained on).', name));
end

function check_part(who, k, p, n, base)
% Names the first field of part K (N centres) that is wrong.
  at = sprintf('parts(%d).', k);
  if strcmp(base, 'krlst')
    for name = {'q', 'sigma', 'kmat'}
      if ~square(p.(name{1}), n)
        refuse_bad_filter(who, sprintf('%s%s must be a %d-by-%d real double matrix, one row and column per centre of %scentres, not %s.', ...
                          at, name{1}, n, n, at, size_text(p.(name{1}))));
      end
    end
    K = p.kmat;
    if ~(all(K(:) >= 0 & K(:) <= 1) && all(diag(K) == 1))
      refuse_bad_filter(who, sprintf(['%skmat must be the kernel matrix of %scentres: values from 0 to 1, ' ...
                         'its diagonal 1.'], at, at));
    end
    if ~column(p.mu, n)
      refuse_bad_filter(who, sprintf('%smu must be a %d-by-1 real double column (one per centre), not %s.', ...
                        at, n, size_text(p.mu)));
    end
    for name = {'nums', 'dens'}
      x = p.(name{1});
      if ~(scalar(x) && x >= 0 && x < Inf)
        refuse_bad_filter(who, sprintf('%s%s must be a finite real double scalar of at least 0.', at, name{1}));
      end
    end
    if n > 0 && ~(p.dens > 0)
      refuse_bad_filter(who, sprintf('%sdens must be positive once there is a centre.', at));
    end
    return;
  end
  for name = {'targets', 'alpha'}
    if ~column(p.(name{1}), n)
      refuse_bad_filter(who, sprintf('%s%s must be a %d-by-1 real double column (one per centre), not %s.', ...
                        at, name{1}, n, size_text(p.(name{1}))));
    end
  end
  if ~all(isfinite(p.targets))
    refuse_bad_filter(who, sprintf('%stargets must be finite (they are targets it trained on).', at));
  end
  if ~square(p.kinv, n)
    refuse_bad_filter(who, sprintf('%skinv must be a %d-by-%d real double matrix, one row and column per centre of %scentres, not %s.', ...
                      at, n, n, at, size_text(p.kinv)));
  end
end
