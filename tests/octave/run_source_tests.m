function run_source_tests(file)
% RUN_SOURCE_TESTS  Run the %! test blocks of one source file and exit
% non-zero when any fails or when the file has none.
  [passed, total] = test(file, 'quiet', stdout);
  fprintf('%s: %d passed, %d failed\n', file, passed, total - passed);
  fflush(stdout);
  exit(double(total == 0 || passed < total));
end
