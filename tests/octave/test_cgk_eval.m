function test_cgk_eval()
% Worked example, a count message, refusals and the help text of cgk_eval,
% with Octave still working after each error.
  a = [1.0, -0.5];  b = [0.5, 2.0];
  C_re = [0.5, 1.0; -1.0, 0.0];  C_im = [0.0, -0.5; 0.5, 0.25];
  x_re = [0.0; 0.5];  x_im = [0.25; 0.0];
  [A, B] = cgk_eval(a, b, C_re, C_im, x_re, x_im, 2, 0);
  check_value([A, B], [0.550295, -1.651003], 1e-6, 'worked example, plain');
  [A, B] = cgk_eval(a, b, C_re, C_im, x_re, x_im, 2, 2);
  check_value([A, B], [-0.190455, -1.866162], 1e-6, 'worked example, conjugate');

  check_error(@() cgk_eval(a, b, C_re), ' 8 inputs required.', 'input count');
  check_error(@() cgk_eval(a, b, C_re, C_im, x_re, x_im, 2, 0), ...
              ' 2 outputs required.', 'output count');
  check_error(@() call2(a, b(1), C_re, C_im, x_re, x_im, 2, 0), ...
              'kafmex:cgk_eval:tooShort', 'short b');
  check_error(@() call2(single(a), b, C_re, C_im, x_re, x_im, 2, 0), ...
              'kafmex:cgk_eval:notDouble', 'single a');
  check_error(@() call2(a, b, sparse(C_re), C_im, x_re, x_im, 2, 0), ...
              'kafmex:cgk_eval:sparse', 'sparse dictionary');
  check_error(@() call2(a, b, C_re, C_im, complex(x_re, x_im), x_im, 2, 0), ...
              'kafmex:cgk_eval:complex', 'complex input');
  check_error(@() call2(a, b, C_re, C_im(1, :), x_re, x_im, 2, 0), ...
              'kafmex:cgk_eval:rowMismatch', 'C_im rows');
  check_error(@() call2(a, b, C_re, C_im, x_re, x_im, [], 0), ...
              'kafmex:cgk_eval:notScalar', 'empty width');

  % Still working, inputs unchanged.
  [A, B] = cgk_eval(a, b, C_re, C_im, x_re, x_im, 2, 0);
  check_value([A, B], [0.550295, -1.651003], 1e-6, 'after the errors');
  check_value(b, [0.5, 2.0], 0, 'b unchanged');

  text = help('cgk_eval');
  check_true(~isempty(strfind(text, 'CGK_EVAL  Complex kernel LMS filter output')), 'help H1 line');
  check_true(~isempty(strfind(text, '[A, B] = CGK_EVAL(a, b, C_re, C_im, x_re, x_im, w, conj_select)')), ...
             'help usage');
end

function call2(varargin)
  [~, ~] = cgk_eval(varargin{:});
end
