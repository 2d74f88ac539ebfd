function state = report_progress(state, done, m, y_re, y_im, d_re, d_im)
% REPORT_PROGRESS  KAFMEX_TRAIN's progress reports, about one a second.
%   STATE = REPORT_PROGRESS('start', PROGRESS, N) starts the reports of a
%   run of N samples: PROGRESS true prints lines, a function handle is
%   called.
%   STATE = REPORT_PROGRESS(STATE, DONE, M, Y_RE, Y_IM, D_RE, D_IM), after
%   a block that ends at sample DONE with M centres (Y_RE, Y_IM the a
%   priori outputs so far, D_RE, D_IM the targets; the imaginary parts []
%   for real data), reports when a second (KAFMEX_PROGRESS_INTERVAL
%   seconds, if set) has passed since the start or the last report, and
%   at the end of a run that has reported. A report holds
%     done, total   the samples trained and the run's samples
%     elapsed       the seconds since the run started
%     remaining     the seconds left, estimated at the pace so far
%     centres       the filter's centres
%     error_db      10 * log10 of the mean |e|^2 of the samples since the
%                   last report (the recent error), -Inf when they are 0
%     samples       how many samples that error is over
%   as a line, or as the struct P(REPORT) for a handle of one input; a
%   handle of two inputs is called P(DONE, TOTAL).
  if ischar(state)
    interval = str2double(getenv('KAFMEX_PROGRESS_INTERVAL'));
    if ~(interval >= 0)
      interval = 1;
    end
    % report_progress('start', PROGRESS, N)
    state = struct('progress', {done}, 'total', m, 'start', tic(), 'last', 0, 'from', 1, ...
                   'interval', interval, 'reported', false);
    return;
  end
  elapsed = toc(state.start);
  last_block = done >= state.total;
  if ~(elapsed - state.last >= state.interval || (last_block && state.reported))
    return;
  end
  cols = state.from:done;
  e_sq = (d_re(cols) - y_re(cols)) .^ 2;
  if ~isempty(y_im)
    e_sq = e_sq + (d_im(cols) - y_im(cols)) .^ 2;
  end
  report = struct('done', done, 'total', state.total, 'elapsed', elapsed, ...
                  'remaining', elapsed * (state.total - done) / done, 'centres', m, ...
                  'error_db', 10 * log10(mean(e_sq)), 'samples', numel(cols));
  state.last = elapsed;
  state.from = done + 1;
  state.reported = true;
  progress = state.progress;
  if isa(progress, 'function_handle')
    try
      inputs = nargin(progress);
    catch
      inputs = -1;   % a built-in function: one input, the struct
    end
    if inputs == 2
      progress(done, state.total);
    else
      progress(report);
    end
  else
    fprintf(['kafmex_train: %d of %d samples, %.1f s, about %.1f s left, %d centres, ' ...
             'recent error %.1f dB\n'], done, state.total, elapsed, report.remaining, m, ...
            report.error_db);
    if exist('OCTAVE_VERSION', 'builtin')
      fflush(stdout);
    end
  end
end
