function report_progress(progress, done, n)
% REPORT_PROGRESS  KAFMEX_TRAIN's report after a block of DONE of N
% samples: PROGRESS(DONE, N) for a function handle, otherwise a line.
  if isa(progress, 'function_handle')
    progress(done, n);
  else
    fprintf('kafmex_train: %d of %d samples\n', done, n);
    if exist('OCTAVE_VERSION', 'builtin')
      fflush(stdout);
    end
  end
end
