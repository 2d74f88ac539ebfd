function test_cgk_family()
% Worked examples, a refusal each and the help text of the widely linear
% evaluators, cgk_probe and cgk_norm_step.
  a = [1.0, -0.5];  b = [0.5, 2.0];  p = [0.25, 1.0];  q = [-1.0, 0.5];
  C_re = [0.5, 1.0; -1.0, 0.0];  C_im = [0.0, -0.5; 0.5, 0.25];
  x_re = [0.0; 0.5];  x_im = [0.25; 0.0];

  % Widely linear evaluators, both selector values.
  cases = {'cgk_eval_aug1', [1.537166, -1.656270], [0.581257, -1.501054]; ...
           'cgk_eval_aug2', [1.537166, -1.656270], [0.581257, -1.501054]; ...
           'cgk_eval_aug3', [1.028390, -0.840322], [0.180894, -1.538976]};
  for k = 1:rows(cases)
    name = cases{k, 1};
    fn = str2func(name);
    [A, B] = fn(a, b, p, q, C_re, C_im, x_re, x_im, 2, 0);
    check_value([A, B], cases{k, 2}, 1e-6, [name ' worked example, plain']);
    [A, B] = fn(a, b, p, q, C_re, C_im, x_re, x_im, 2, 2);
    check_value([A, B], cases{k, 3}, 1e-6, [name ' worked example, conjugate']);
    check_error(@() fn(a, b, p), ' 10 inputs required.', [name ' input count']);
    check_error(@() call2(fn, a, b, p(1), q, C_re, C_im, x_re, x_im, 2, 0), ...
                ['kafmex:' name ':tooShort'], [name ' short p']);
  end
  [A1, B1] = cgk_eval_aug1(a, b, p, q, C_re, C_im, x_re, x_im, 2, 2);
  [A2, B2] = cgk_eval_aug2(a, b, p, q, C_re, C_im, x_re, x_im, 2, 2);
  check_true(isequal([A1, B1], [A2, B2]), 'aug1 equals aug2');

  % cgk_probe: L = 3 clamps to N = 2; L = 1 uses one centre.
  args = {[1, 2], [0.5, -1], [0, 1], [0, 0.5], 0.5, 0.25};
  [S1, S2] = cgk_probe(args{:}, 3, 1, 0);
  check_value([S1, S2], [5.60691364957, 1.19694360366], 1e-10, 'cgk_probe L = 3');
  [S1, S2] = cgk_probe(args{:}, 3, 1, 2);
  check_value([S1, S2], [5.60691364957, 1.19694360366], 1e-10, 'cgk_probe conjugate');
  [S1, S2] = cgk_probe(args{:}, 1, 1, 0);
  check_value([S1, S2], [1.60651322113, -0.803256610565], 1e-10, 'cgk_probe L = 1');
  [S1, S2] = cgk_probe(args{:}, NaN, 1, 0);
  check_value([S1, S2], [0, 0], 0, 'cgk_probe L = NaN');
  check_error(@() call2(@cgk_probe, [1, 2], 0.5, [0, 1], [0, 0.5], 0.5, 0.25, 3, 1, 0), ...
              'kafmex:cgk_probe:tooShort', 'cgk_probe short b');
  check_error(@() cgk_probe(args{:}, 3, 1, 0), ' 2 outputs required.', 'cgk_probe output count');

  % cgk_norm_step: window 2..3, both selector values; empty window gives |r|.
  nargs = {[1, 0.5], [0.5, 1], [0, 1, 0.5], [0, 0.5, 0.25], [0.2, 0.1], [0.3, -0.1]};
  check_value(cgk_norm_step(nargs{:}, 2, 3, 1, 0, 1), 3.86085075357, 1e-10, ...
              'cgk_norm_step worked example, plain');
  check_value(cgk_norm_step(nargs{:}, 2, 3, 1, 2, 1), 3.86085075357, 1e-10, ...
              'cgk_norm_step worked example, conjugate');
  check_value(cgk_norm_step(nargs{:}, 2, NaN, -1.5, 0, 1), 1.5, 0, ...
              'cgk_norm_step empty window');
  check_error(@() call1(@cgk_norm_step, nargs{:}, NaN, 3, 1, 0, 1), ...
              'kafmex:cgk_norm_step:window', 'cgk_norm_step s = NaN');
  check_error(@() call1(@cgk_norm_step, nargs{:}, 2, 4, 1, 0, 1), ...
              'kafmex:cgk_norm_step:window', 'cgk_norm_step e beyond the columns');
  check_error(@() cgk_norm_step(nargs{1:5}), ' 11 inputs required.', ...
              'cgk_norm_step input count');

  % Help: H1 line and usage of each.
  helps = {'cgk_eval_aug1', 'CGK_EVAL_AUG1  Widely linear complex kernel filter output', ...
           '[A, B] = CGK_EVAL_AUG1(a, b, p, q, C_re, C_im, x_re, x_im, w, conj_select)'; ...
           'cgk_eval_aug2', 'CGK_EVAL_AUG2  Widely linear complex kernel filter output', ...
           '[A, B] = CGK_EVAL_AUG2(a, b, p, q, C_re, C_im, x_re, x_im, w, conj_select)'; ...
           'cgk_eval_aug3', 'CGK_EVAL_AUG3  Widely linear complex kernel filter output', ...
           '[A, B] = CGK_EVAL_AUG3(a, b, p, q, C_re, C_im, x_re, x_im, w, conj_select)'; ...
           'cgk_probe', 'CGK_PROBE  Doubled complex kernel sums', ...
           '[S1, S2] = CGK_PROBE(a, b, C_re, C_im, x_re, x_im, L, w, conj_select)'; ...
           'cgk_norm_step', 'CGK_NORM_STEP  Update of a complex kernel expansion norm', ...
           'r_new = CGK_NORM_STEP(a, b, C_re, C_im, u, v, s, e, r, conj_select, w)'};
  for k = 1:rows(helps)
    text = help(helps{k, 1});
    check_true(~isempty(strfind(text, helps{k, 2})), [helps{k, 1} ' help H1 line']);
    check_true(~isempty(strfind(text, helps{k, 3})), [helps{k, 1} ' help usage']);
  end
end

function call2(fn, varargin)
  [~, ~] = fn(varargin{:});
end

function call1(fn, varargin)
  r = fn(varargin{:});
end
