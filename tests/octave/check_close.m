function check_close(actual, expected, tol, label)
% CHECK_CLOSE  Record one check that ACTUAL is within the normwise relative
% difference TOL of EXPECTED, max|actual - expected| / max|expected| (TOL 0
% asks for equality), both of one size.
  scale = max(abs(expected(:)));
  if scale == 0
    scale = 1;
  end
  diff = max(abs(actual(:) - expected(:))) / scale;
  ok = isequal(size(actual), size(expected)) && (diff <= tol || (tol == 0 && isequal(actual, expected)));
  check_true(ok, sprintf('%s: rel diff %.2e (bound %.0e)', label, diff, tol));
end
