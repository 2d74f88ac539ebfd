function test_train_recursions()
% The training recursions of the core (through the test gateway
% train_recursions) against the plain M references written from their
% formulas: a priori outputs, dictionary, coefficients, Kinv and P. Then
% the complexified filters against two real filters, a sequence in two
% calls and in memory that runs out of room against one call, and the
% quantized kernel LMS reference against KAFMEX_TRAIN and a worked case.
%
% Differences are normwise: max|a - b| / max|b| over all elements.
  rand('seed', 5);  randn('seed', 5);
  M = 3;
  X_real = 0.7 * randn(M, 400);
  d_real = sin(X_real(1, :)) .* X_real(2, :) + 0.05 * randn(1, 400);
  X_cx = 0.6 * (randn(M, 400) + 1i * randn(M, 400));
  d_cx = X_cx(1, :) .* X_cx(2, :) + 0.3 * conj(X_cx(3, :)) + 0.05 * (randn(1, 400) + 1i * randn(1, 400));

  % kind, parameters, complex data, samples, bound on the outputs, bound on
  % the state, what the case shows. The bounds are 1e-12 but where a
  % reason is given: the C++ sums run in index order, Octave's products
  % in its BLAS's order, and the coefficients carry those differences
  % amplified by the condition number of Kinv: for KRLS about 1e3 at
  % nu = 0.1 and 1e5 at nu = 0.01; for SW-KRLS on the real inputs (three
  % rows, closer together than the six of the complex ones) 1.5e3, or 600
  % without regularization, through 400 updates and downdates of Kinv.
  cases = {
    'knlms',  [1.2, 0.5, 0.6, 1e-3],  false, 400, 1e-12, 1e-12, 'real'
    'knlms',  [1.2, 0.5, 0.6, 1e-3],  true,  400, 1e-12, 1e-12, 'complexified'
    'knlms',  [1.2, 0.4, 1, 1e-3],    true,  150, 1e-12, 1e-12, 'mu0 = 1: every sample a centre'
    'knlms',  [3, 0.4, 0.05, 1e-2],   false, 300, 1e-12, 1e-12, 'the dictionary stops growing'
    'knlms',  [1.2, 0.2, 0.6, 0],     false, 300, 1e-12, 1e-12, 'regularization 0'
    'knlms',  [1.2, 0.5, 0.6, 1e-3],  true,  1,   0,     1e-15, 'first sample alone'
    'krls',   [2, 0.1],               false, 400, 1e-12, 1e-12, 'real'
    'krls',   [2, 0.1],               true,  400, 1e-12, 1e-12, 'complexified'
    'krls',   [2, 0.01],              true,  400, 1e-12, 1e-11, 'cond(Kinv) near 1e5'
    'krls',   [1.2, 2],               false, 200, 1e-12, 1e-12, 'nu above every delta: one centre'
    'krls',   [2, 0.1],               true,  1,   0,     1e-15, 'first sample alone'
    'swkrls', [1.2, 40, 1e-2],        false, 400, 1e-11, 1e-11, 'real'
    'swkrls', [1.2, 40, 1e-2],        true,  400, 1e-12, 1e-12, 'complexified'
    'swkrls', [1.2, 1, 1e-2],         true,  200, 1e-12, 1e-12, 'window 1'
    'swkrls', [1.2, 12, 0],           false, 300, 1e-11, 1e-11, 'regularization 0'
    'swkrls', [1.2, 40, 1e-2],        true,  1,   0,     1e-15, 'first sample alone'
  };
  for c = 1:size(cases, 1)
    [kind, p, cx, n, tol_y, tol_s, what] = cases{c, :};
    label = sprintf('%s %s (%s)', kind, mat2str(p), what);
    if cx
      X = X_cx(:, 1:n);  d = d_cx(1:n);
    else
      X = X_real(:, 1:n);  d = d_real(1:n);
    end
    [y, st, taken] = run_core(kind, p, X, d, [], n);
    ref = run_reference(kind, p, X, d);
    check_true(taken == n, [label ': every sample taken']);
    check_true(isequal(st.centres, stacked(ref.centres)), ...
               sprintf('%s: the same dictionary (%d centres, %d expected)', label, ...
                       size(st.centres, 2), size(ref.centres, 2)));
    if ~isequal(size(st.centres), size(stacked(ref.centres)))
      continue;
    end
    check_close(y, ref.y, tol_y, [label ': a priori outputs']);
    check_close(joined(st.coef_re, st.coef_im), ref.alpha, tol_s, [label ': coefficients']);
    if ~strcmp(kind, 'knlms')
      check_close(st.kinv, ref.Kinv, tol_s, [label ': Kinv']);
    end
    if strcmp(kind, 'krls')
      check_close(st.p, ref.P, tol_s, [label ': P']);
    end
    if strcmp(kind, 'swkrls')
      check_true(isequal(joined(st.targets_re, st.targets_im), ref.targets(:)), [label ': the window''s targets']);
    end
  end
  [~, st] = run_core('krls', [1.2, 2], X_real(:, 1:200), d_real(1:200), [], 200);
  check_true(numel(st.coef_re) == 1, 'krls with nu = 2 keeps one centre');
  [~, st] = run_core('knlms', [1.2, 0.4, 1, 1e-3], X_cx(:, 1:150), d_cx(1:150), [], 150);
  check_true(numel(st.coef_re) == 150, 'knlms with mu0 = 1 takes every sample');
  [~, st] = run_core('knlms', [3, 0.4, 0.05, 1e-2], X_real(:, 1:300), d_real(1:300), [], 300);
  [~, st_half] = run_core('knlms', [3, 0.4, 0.05, 1e-2], X_real(:, 1:150), d_real(1:150), [], 300);
  check_true(numel(st.coef_re) == numel(st_half.coef_re) && numel(st.coef_re) < 30, ...
             sprintf('knlms with mu0 = 0.05 stops at %d centres', numel(st.coef_re)));

  % The complexified filters are two real filters on the real and the
  % imaginary targets: the core's bit for bit (each part gets the real
  % filter's operations); the M references to a few ulps (Octave forms
  % complex products its own way, which happens to give the real filters'
  % bits in KNLMS, KRLS and SW-KRLS here, not in QKLMS).
  Xs = stacked(X_cx);
  for c = [2, 8, 13]
    [kind, p] = cases{c, 1:2};
    [y, st] = run_core(kind, p, X_cx, d_cx, [], 400);
    [y_re, st_re] = run_core(kind, p, Xs, real(d_cx), [], 400);
    [y_im, st_im] = run_core(kind, p, Xs, imag(d_cx), [], 400);
    check_true(isequal(y, complex(y_re, y_im)) && isequal(st.coef_re, st_re.coef_re) ...
               && isequal(st.coef_im, st_im.coef_re) && isequal(st.centres, st_re.centres) ...
               && isequal(state_matrices(st), state_matrices(st_re)), ...
               [kind ': complexified = two real filters, bit for bit']);
    ref = run_reference(kind, p, X_cx, d_cx);
    ref_re = run_reference(kind, p, Xs, real(d_cx));
    ref_im = run_reference(kind, p, Xs, imag(d_cx));
    check_close(ref.y, complex(ref_re.y, ref_im.y), 1e-14, ...
                [kind ': the M reference, complexified = two real filters']);
  end
  r = reference_qklms('cxklms', X_cx, d_cx, 1.5, 0.5, 0.7);
  r_re = reference_qklms('klms', Xs, real(d_cx), 1.5, 0.5, 0.7);
  r_im = reference_qklms('klms', Xs, imag(d_cx), 1.5, 0.5, 0.7);
  check_true(size(r.centres, 2) < 300 && isequal(stacked(r.centres), r_re.centres) ...
             && isequal(r_re.centres, r_im.centres), 'qklms: cxklms quantizes as klms on the stacked inputs');
  check_close(r.y, complex(r_re.y, r_im.y), 1e-14, 'qklms: cxklms = two klms filters');

  % A sequence in two calls, the state going through Octave between them,
  % and in memory of room for 4 centres, doubled whenever a call stops,
  % gives the bits of one call.
  for c = [2, 8, 13]
    [kind, p] = cases{c, 1:2};
    [y, st] = run_core(kind, p, X_cx, d_cx, [], 400);
    [y1, st1] = run_core(kind, p, X_cx(:, 1:173), d_cx(1:173), [], 400);
    [y2, st2] = run_core(kind, p, X_cx(:, 174:end), d_cx(174:end), st1, 400);
    check_true(isequal([y1, y2], y) && isequal(st2, st), [kind ': two calls = one call']);
    y_parts = [];
    st_part = [];
    room = 4;
    done = 0;
    stops = 0;
    while done < 400
      [y_k, st_part, taken] = run_core(kind, p, X_cx(:, done + 1:end), d_cx(done + 1:end), st_part, room);
      y_parts = [y_parts, y_k];
      done = done + taken;
      if done < 400
        room = 2 * room;
        stops = stops + 1;
      end
    end
    check_true(isequal(y_parts, y) && isequal(st_part, st) && (stops > 2 || strcmp(kind, 'swkrls')), ...
               sprintf('%s: calls that run out of room (%d stops) = one call', kind, stops));
  end

  % The quantized kernel LMS reference with q = 0 merges nothing on these
  % inputs, and is then each kind's kernel LMS of KAFMEX_TRAIN.
  qcases = {
    'klms',   {}
    'cxklms', {}
    'cklms',  {'kernel', 'plain', 'normalize', false}
    'cklms',  {'kernel', 'conj', 'normalize', true}
    'wlklms', {'form', 1, 'kernel', 'plain', 'normalize', false}
    'wlklms', {'form', 2, 'kernel', 'conj', 'normalize', true}
    'wlklms', {'form', 3, 'kernel', 'plain', 'normalize', true}
  };
  for c = 1:size(qcases, 1)
    [kind, opts] = qcases{c, :};
    if strcmp(kind, 'klms')
      X = X_real(:, 1:200);  d = d_real(1:200);
    else
      X = X_cx(:, 1:200);  d = d_cx(1:200);
    end
    y = kafmex_train(kafmex_filter(kind, 'width', 2, 'step', 0.3, opts{:}), X, d);
    r = reference_qklms(kind, X, d, 2, 0.3, 0, opts{:});
    check_close(r.y, y, 1e-12, sprintf('qklms q = 0 = kafmex_train %s %s', kind, strjoin(cellfun(@num2str, opts, 'UniformOutput', false), ' ')));
  end

  % Worked quantization: centres 0 and 1, then 0.5 is as near to both and
  % joins the first; 1.05 joins the second; 3 becomes a centre.
  X = [0, 1, 0.5, 1.05, 3];
  d = [1, -1, 2, 0.5, 1];
  r = reference_qklms('klms', X, d, 1, 0.5, 0.6);
  k = @(a, b) exp(-(a - b)^2);
  a1 = 0.5 * 1;                                   % sample 1: y = 0
  e2 = -1 - a1 * k(0, 1);             a2 = 0.5 * e2;
  e3 = 2 - (a1 * k(0, 0.5) + a2 * k(1, 0.5));     a1 = a1 + 0.5 * e3;
  e4 = 0.5 - (a1 * k(0, 1.05) + a2 * k(1, 1.05)); a2 = a2 + 0.5 * e4;
  check_true(isequal(r.centres, [0, 1, 3]), 'qklms worked case: centres 0, 1, 3');
  check_close(r.coef(1:2), [a1, a2], 1e-15, 'qklms worked case: merged coefficients');

  % The test gateway refuses a state that does not fit.
  [~, st] = run_core('krls', [2, 0.1], X_real(:, 1:20), d_real(1:20), [], 20);
  st.kinv = st.kinv(1:end - 1, :);
  check_error(@() call_gateway('krls', [2, 0.1], X_real, d_real, [], st, 50), ...
              'kafmex:train_recursions:badState', 'gateway refuses a Kinv of the wrong size');
  check_error(@() call_gateway('krls', [2, 0.1], X_real, d_real, [], [], 1e6), ...
              'kafmex:train_recursions:badRoom', 'gateway refuses a room it will not allocate');
end

function [y, st, taken] = run_core(kind, p, X, d, state, room)
% The core's recursion on X (complex X stacked), complex targets as two
% real vectors; y complex when d is.
  cx = ~isreal(d) || ~isreal(X);
  if cx
    [y_re, y_im, st, taken] = train_recursions(kind, p, stacked(X), real(d), imag(d), state, room);
    y = complex(y_re, y_im);
  else
    [y, ~, st, taken] = train_recursions(kind, p, X, d, [], state, room);
  end
end

function call_gateway(varargin)
  [~, ~, ~, ~] = train_recursions(varargin{:});
end

function r = run_reference(kind, p, X, d)
  switch kind
    case 'knlms'
      r = reference_knlms(X, d, p(1), p(2), p(3), p(4));
    case 'krls'
      r = reference_krls(X, d, p(1), p(2));
    case 'swkrls'
      r = reference_swkrls(X, d, p(1), p(2), p(3));
  end
end

function m = state_matrices(st)
  m = {};
  if isfield(st, 'kinv')
    m = {st.kinv, st.p};
  end
end
