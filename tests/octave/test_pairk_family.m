function test_pairk_family()
% Worked examples, count messages, one refusal each and the help texts of
% pairk_eval, pairk_probe, pairk_norm and pairk_norm_step, with Octave
% still working after each error.
  a = [1, 2];  b = [0.5, -1];
  D = [0, 1; 0, 0];  x = [0; 1];

  [S_plus, S_minus] = pairk_eval(a, b, D, x, 2);
  check_value([S_plus, S_minus], [1.7747318343, 2.2089923707], 1e-9, 'pairk_eval example');
  [P, Q] = pairk_probe(a, b, D, x, 1, 2);
  check_value([P, Q], [1.5576015661, -0.7788007831], 1e-9, 'pairk_probe example, L = 1');
  [P, Q] = pairk_probe(a, b, D, x, 5, 2);
  check_value([P, Q], [3.9837242050, 0.4342605364], 1e-9, 'pairk_probe example, L = 5');
  check_value(pairk_norm(a, b, D, 2, 2), 4.1440082889, 1e-9, 'pairk_norm example');
  check_value(pairk_norm(a, b, D, 2.9, 2), pairk_norm(a, b, D, 2, 2), 0, 'pairk_norm n = 2.9');
  Ds = [0, 1, 0; 0, 0, 2];
  r = pairk_norm_step([1, -0.5], [0.5, 2], Ds, [0.25, 1], [-1, 0.5], 2, 3, 1.5, 2);
  check_value(r, 4.3672656885, 1e-9, 'pairk_norm_step example');
  r = pairk_norm_step([], [], Ds, [], [], 2, NaN, -1.5, 2);
  check_value(r, 1.5, 0, 'pairk_norm_step empty window');

  check_error(@() pairk_eval(a, b, D), ' 5 inputs required.', 'pairk_eval input count');
  check_error(@() pairk_probe(a, b, D, x, 1, 2), ' 2 outputs required.', 'pairk_probe output count');
  check_error(@() pairk_norm(a, b, D, 2), ' 5 inputs required.', 'pairk_norm input count');
  check_error(@() pairk_norm_step(a, b, D), ' 9 inputs required.', 'pairk_norm_step input count');

  check_error(@() eval2(a, b(1), D, x, 2), 'kafmex:pairk_eval:tooShort', 'pairk_eval short b');
  check_error(@() probe2(a, b, D(:, 1), x, 5, 2), ...
              'kafmex:pairk_probe:tooFewColumns', 'pairk_probe narrow dictionary');
  check_error(@() norm1(a, b, D, 3, 2), 'kafmex:pairk_norm:tooShort', 'pairk_norm n too large');
  check_error(@() step1([1, -0.5], [0.5, 2], Ds, [0.25, 1], [-1, 0.5], 2, 4, 1.5, 2), ...
              'kafmex:pairk_norm_step:window', 'pairk_norm_step window end');
  check_error(@() step1([1, -0.5], [0.5, 2], Ds, [0.25, 1], [-1, 0.5], NaN, 3, 1.5, 2), ...
              'kafmex:pairk_norm_step:window', 'pairk_norm_step window start NaN');

  % Still working, inputs unchanged.
  [S_plus, S_minus] = pairk_eval(a, b, D, x, 2);
  check_value([S_plus, S_minus], [1.7747318343, 2.2089923707], 1e-9, 'after the errors');
  check_value(b, [0.5, -1], 0, 'b unchanged');

  helps = {'pairk_eval', 'PAIRK_EVAL  Kernel LMS filter output', ...
           '[S_plus, S_minus] = PAIRK_EVAL(a, b, D, x, w)'; ...
           'pairk_probe', 'PAIRK_PROBE  Doubled kernel sums', ...
           '[P, Q] = PAIRK_PROBE(a, b, D, x, L, w)'; ...
           'pairk_norm', 'PAIRK_NORM  Norm of a real-kernel expansion', ...
           'r = PAIRK_NORM(a, b, D, n, w)'; ...
           'pairk_norm_step', 'PAIRK_NORM_STEP  Update of a PAIRK_NORM norm', ...
           'r_new = PAIRK_NORM_STEP(a, b, D, u, v, s, e, r, w)'};
  for k = 1:rows(helps)
    text = help(helps{k, 1});
    check_true(~isempty(strfind(text, helps{k, 2})), [helps{k, 1} ' help H1 line']);
    check_true(~isempty(strfind(text, helps{k, 3})), [helps{k, 1} ' help usage']);
  end
end

function eval2(varargin)
  [~, ~] = pairk_eval(varargin{:});
end

function probe2(varargin)
  [~, ~] = pairk_probe(varargin{:});
end

function norm1(varargin)
  r = pairk_norm(varargin{:});
end

function step1(varargin)
  r = pairk_norm_step(varargin{:});
end
