function run_octave_test(name)
% RUN_OCTAVE_TEST  Run one kafmex Octave test file and exit with its status.
%   RUN_OCTAVE_TEST(name) runs the function NAME, which records its checks
%   through CHECK_VALUE, CHECK_ERROR and CHECK_TRUE, prints
%   "N passed, M failed" and exits non-zero when a check failed, when no
%   check ran, or when the test itself raised an error.
  check_tally('reset');
  status = 0;
  try
    feval(name);
  catch err
    fprintf('FAIL %s raised: %s (%s)\n', name, err.message, err.identifier);
    status = 1;
  end
  [passed, failed] = check_tally('get');
  fprintf('%s: %d passed, %d failed\n', name, passed, failed);
  if failed > 0 || passed == 0
    status = 1;
  end
  fflush(stdout);
  exit(status);
end
