function test_fork()
% A child forked by Octave's fork() right after a call with the workers
% (they poll), 30 ms after (they sleep) and 1 s after (they have ended)
% calls the plug-in, gets the same bits as one thread, and leaves through
% exit(0), with the plug-in loaded or after `clear mex`; the parent waits
% for it with waitpid and kills it if it has not ended within 30 s.
  old_threads = getenv('KAFMEX_THREADS');
  old_min = getenv('KAFMEX_PARALLEL_MIN');
  unsetenv('KAFMEX_PARALLEL_MIN');
  randn('seed', 3);
  M = 5;  N = 20000;
  C = randn(M, N);  a = randn(1, N) / N;  x = randn(M, 1);
  setenv('KAFMEX_THREADS', '1');
  want = realk_probe(a, C, x, N, 2);
  setenv('KAFMEX_THREADS', '8');
  for pause_s = [0, 0.03, 1]
    for unload = [false, true]
      y = realk_probe(a, C, x, N, 2);
      check_true(isequal(typecast(y, 'uint64'), typecast(want, 'uint64')), ...
                 'the parent with the workers: the same bits as one thread');
      pause(pause_s);
      fflush(stdout);
      pid = fork();
      if pid == 0
        status = 1;
        try
          same = true;
          for k = 1:3
            y = realk_probe(a, C, x, N, 2);
            same = same && isequal(typecast(y, 'uint64'), typecast(want, 'uint64'));
          end
          if unload
            clear mex;
          end
          status = ~same;
        catch
          status = 2;
        end
        exit(status);
      end
      check_true(pid > 0, 'fork() made a child');
      label = sprintf('child forked %g s after a call, plug-in %s, ends with status 0', ...
                      pause_s, {'loaded', 'cleared'}{unload + 1});
      check_true(child_status(pid, 30) == 0, label);
    end
  end
  % An empty value reads as unset.
  setenv('KAFMEX_THREADS', old_threads);
  setenv('KAFMEX_PARALLEL_MIN', old_min);
end

% The exit status of child `pid`, or -1 if it did not exit normally within
% limit_s seconds (it is then killed).
function status = child_status(pid, limit_s)
  status = -1;
  start = tic;
  while toc(start) < limit_s
    [got, st] = waitpid(pid, WNOHANG());
    if got == pid
      if WIFEXITED(st)
        status = WEXITSTATUS(st);
      end
      return;
    end
    pause(0.01);
  end
  kill(pid, 9);
  waitpid(pid);
end
