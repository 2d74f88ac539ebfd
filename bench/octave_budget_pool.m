function octave_budget_pool(toolboxes, budgets, threads)
% OCTAVE_BUDGET_POOL  KRLS-T and FB-KRLS at large budgets, one thread against a team.
%   OCTAVE_BUDGET_POOL(TOOLBOXES) trains KRLS-T (width 0.85, forgetting 1
%   and 0.999, noise 1e-5, jitter 1e-6) and FB-KRLS (width 0.85,
%   regularization 1e-6)
%   on the Mackey-Glass series (embedding 11) at budgets 100, 500 and 1000,
%   at KAFMEX_THREADS 1, 2, 4, 8 and unset (the default count), for each
%   toolbox folder in the cell TOOLBOXES, in one run so that builds compare
%   within it. A filter first fills its budget on budget + 200 samples; the
%   figures are of the next 300 samples, every one pruned: microseconds per
%   sample, wall and CPU time of the process (all its threads), best of
%   three calls of KAFMEX_TRAIN, and whether the outputs are the bits of
%   the first count's. The load average is printed before and after.
%   OCTAVE_BUDGET_POOL(TOOLBOXES, BUDGETS, THREADS) sets the budgets and
%   the counts (0: unset).
%   Needs bench/ on the path.
%
%   Example (from the source tree, after cmake --workflow --preset octave):
%     octave-cli --path bench --eval "octave_budget_pool({'build/octave/kafmex'})"

  if nargin < 2
    budgets = [100, 500, 1000];
  end
  if nargin < 3
    threads = [1, 2, 4, 8, 0];
  end
  series = mackey_glass_series(max(budgets) + 600 + 11);
  m = 11;
  X = zeros(m, numel(series) - m);
  for k = 1:m
    X(k, :) = series(k:end - m + k - 1);
  end
  d = series(m + 1:end);
  old_threads = getenv('KAFMEX_THREADS');
  restore = onCleanup(@() restore_env('KAFMEX_THREADS', old_threads));
  kinds = {
    'krlst',  {'width', 0.85, 'forgetting', 1, 'noise', 1e-5, 'jitter', 1e-6}
    'krlst',  {'width', 0.85, 'forgetting', 0.999, 'noise', 1e-5, 'jitter', 1e-6}
    'fbkrls', {'width', 0.85, 'regularization', 1e-6}
  };
  printf('load average: %s', fileread('/proc/loadavg'));
  printf('toolbox\tkind\tforgetting\tbudget\tthreads\twall us\tcpu us\tsame bits\n');
  for b = 1:numel(toolboxes)
    addpath(toolboxes{b});
    clear functions;
    for c = 1:size(kinds, 1)
      [kind, opts] = kinds{c, :};
      for budget = budgets
        fill = budget + 200;
        f0 = kafmex_filter(kind, opts{:}, 'budget', budget);
        restore_env('KAFMEX_THREADS', '1');
        [~, ~, f] = kafmex_train(f0, X(:, 1:fill), d(1:fill));
        run = fill + 1:fill + 300;
        y0 = [];
        for t = threads
          if t == 0
            restore_env('KAFMEX_THREADS', '');
          else
            restore_env('KAFMEX_THREADS', num2str(t));
          end
          wall = Inf;  cpu = Inf;
          for r = 1:3
            c0 = cputime();  w0 = tic();
            y = kafmex_train(f, X(:, run), d(run));
            wall = min(wall, toc(w0));  cpu = min(cpu, cputime() - c0);
          end
          if isempty(y0)
            y0 = y;
          end
          same = isequal(typecast(y(:), 'uint64'), typecast(y0(:), 'uint64'));
          printf('%d\t%s\t%s\t%d\t%s\t%.1f\t%.1f\t%d\n', b, kind, forgetting_text(f0), budget, ...
                 count_text(t), 1e6 * wall / numel(run), 1e6 * cpu / numel(run), same);
        end
      end
    end
    rmpath(toolboxes{b});
    clear functions;
  end
  printf('load average: %s', fileread('/proc/loadavg'));
end

function s = forgetting_text(f)
  if isfield(f, 'forgetting')
    s = num2str(f.forgetting);
  else
    s = '-';
  end
end

function s = count_text(t)
  if t == 0
    s = 'default';
  else
    s = num2str(t);
  end
end
