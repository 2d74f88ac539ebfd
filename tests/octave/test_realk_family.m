function test_realk_family()
% Worked examples, a count message, one refusal each and the help text of
% realk_probe, realk_norm and realk_norm_step, with Octave still working
% after each error.
  a = [2, -1, 0.5];  C = [0, 1, 2];
  check_value(realk_probe(a, C, 0.5, 5, 1), 0.831500395352, 1e-12, 'realk_probe, L = 5');
  check_value(realk_probe(a, C, 0.5, 1.9, 1), 1.55760156614, 1e-11, 'realk_probe, L = 1.9');
  check_value(realk_probe(a, C, 0.5, NaN, 1), 0, 0, 'realk_probe, L = NaN');
  check_error(@() realk_probe(a, C, 0.5, 5), ' 5 inputs required.', 'realk_probe input count');
  check_error(@() call_probe(a(1:2), C, 0.5, 3, 1), 'kafmex:realk_probe:tooShort', ...
              'realk_probe short a');

  a = [1, -0.5, 3];  C = [0, 1, 0; 0, 0, 2];
  check_value(realk_norm(a, C, 2.7, 1), 0.939212733532, 1e-12, 'realk_norm worked example');
  check_value(realk_norm(a, zeros(0, 3), 3, 1), 3.5, 0, 'realk_norm, no rows');
  check_error(@() realk_norm(a, C, 2.7), ' 4 inputs required.', 'realk_norm input count');
  check_error(@() call_norm(a, C(:, 1:2), 3, 1), 'kafmex:realk_norm:tooFewColumns', ...
              'realk_norm n beyond the columns');

  a = [0.5, -2];  C = [0, 1, 2];  z = [0.25, 2];
  check_value(realk_norm_step(a, C, z, 2, 3, 1.5, 1), 2.60081547167, 1e-11, ...
              'realk_norm_step worked example');
  check_value(realk_norm_step(a, C, z, 2.9, 3.6, -1.5, 1), ...
              realk_norm_step(a, C, z, 2, 3, 1.5, 1), 0, 'realk_norm_step, 2.9 .. 3.6, -r');
  check_value(realk_norm_step([], C, [], 2, NaN, -1.5, 1), 1.5, 0, 'realk_norm_step, empty');
  check_error(@() realk_norm_step(a, C, z, 2, 3, 1.5, 1, 0), ' 7 inputs required.', ...
              'realk_norm_step input count');
  check_error(@() realk_norm_step(a, C, z, 2, 3, 1.5, 1), ' 1 output required.', ...
              'realk_norm_step output count');
  check_error(@() call_step(a, C, z, NaN, 3, 1.5, 1), 'kafmex:realk_norm_step:window', ...
              'realk_norm_step NaN start');

  % Still working, inputs unchanged.
  check_value(realk_norm_step(a, C, z, 2, 3, 1.5, 1), 2.60081547167, 1e-11, 'after the errors');
  check_value(z, [0.25, 2], 0, 'z unchanged');

  helps = {'realk_probe', 'REALK_PROBE  Real kernel expansion at one input', ...
           'Y = REALK_PROBE(a, C, x, L, w)';
           'realk_norm', 'REALK_NORM  Norm of a real Gaussian kernel expansion', ...
           'R = REALK_NORM(a, C, n, w)';
           'realk_norm_step', 'REALK_NORM_STEP  Norm of a real Gaussian kernel expansion after', ...
           'R = REALK_NORM_STEP(a, C, z, s, e, r, w)'};
  for k = 1:rows(helps)
    text = help(helps{k, 1});
    check_true(~isempty(strfind(text, helps{k, 2})), [helps{k, 1} ' help H1 line']);
    check_true(~isempty(strfind(text, helps{k, 3})), [helps{k, 1} ' help usage']);
  end
end

function call_probe(varargin)
  y = realk_probe(varargin{:});
end

function call_norm(varargin)
  r = realk_norm(varargin{:});
end

function call_step(varargin)
  r = realk_norm_step(varargin{:});
end
