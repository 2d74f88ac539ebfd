function check_value(actual, expected, tol, label)
% CHECK_VALUE  Record one check that ACTUAL is within TOL of EXPECTED
% (elementwise, absolute); TOL = 0 asks for equality.
  ok = isequal(size(actual), size(expected)) && isa(actual, 'double') ...
       && all(abs(actual(:) - expected(:)) <= tol);
  if ~ok
    label = sprintf('%s: got %s, expected %s', label, mat2str(actual, 12), ...
                    mat2str(expected, 12));
  end
  check_tally('add', ok, label);
end
