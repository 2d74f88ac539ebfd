function filter_defaults(mode)
% FILTER_DEFAULTS  The steady-state errors behind kafmex_filter's defaults.
%   FILTER_DEFAULTS trains every kind with no option at all on the test
%   problems of tests/octave/training_problem.m (5000 samples, seeds 1 to
%   5) and prints, per kind and problem, the steady-state error (the mean
%   of |e|^2 over the last 1000 samples) in dB against the targets' power:
%   the mean over the seeds, the worst seed, and the count of samples with
%   a divergence warning's rule broken; beside it the linear (C)LMS with
%   the best of five steps.
%   FILTER_DEFAULTS('sweep') prints the same for every width and step of
%   a grid instead (the complex kernel with 'kernel' 'conj' and
%   'normalize' true), 8 minutes (73 CPU minutes) on 15 cores.
%   Needs the toolbox (build/octave/kafmex) and tests/octave on the path:
%     octave-cli --path build/octave/kafmex --path tests/octave \
%                --eval "addpath('bench'); filter_defaults"
  if nargin < 1
    mode = 'defaults';
  end
  warning('off', 'kafmex:kafmex_train:diverged');
  real_problems = {'wiener', 'wiener10', 'mackey_glass'};
  complex_problems = {'cx_channel', 'cx_channel10', 'equalizer', 'equalizer_nc', ...
                      'equalizer_nc_clip', 'cx_poly', 'cx_nonhol'};
  kinds = {'klms', real_problems; 'cxklms', complex_problems; 'cklms', complex_problems; ...
           'wlklms', complex_problems};
  n = 5000;
  steady = 1000;
  seeds = 1:5;
  if strcmp(mode, 'sweep')
    grid = {[1, 2, 3, 4, 5], [0.25, 0.5, 1]; [1, 2, 3, 4, 5], [0.25, 0.5, 1]; ...
            [3, 4, 5, 6, 8], [0.25, 0.5, 1]; [3, 4, 5, 6, 8], [0.25, 0.5, 1]};
  end
  fprintf('%-7s %-18s %9s %9s %9s %12s\n', 'kind', 'problem', 'mean dB', 'worst dB', 'diverged', 'linear dB');
  for k = 1:size(kinds, 1)
    kind = kinds{k, 1};
    for p = kinds{k, 2}
      data = cell(1, numel(seeds));
      for s = seeds
        [X, d] = training_problem(p{1}, n, s);
        data{s} = {X, d};
      end
      if strcmp(mode, 'sweep')
        for w = grid{k, 1}
          for mu = grid{k, 2}
            [mean_db, worst_db, bad] = steady_state(data, kind, {'width', w, 'step', mu}, steady);
            fprintf('%-7s %-18s %9.2f %9.2f %9d   width %g step %g\n', kind, p{1}, mean_db, ...
                    worst_db, bad, w, mu);
          end
        end
      else
        [mean_db, worst_db, bad] = steady_state(data, kind, {}, steady);
        fprintf('%-7s %-18s %9.2f %9.2f %9d %12.2f\n', kind, p{1}, mean_db, worst_db, bad, ...
                linear_baseline(data, steady));
      end
    end
  end
end

function [mean_db, worst_db, bad] = steady_state(data, kind, opts, steady)
% The steady-state error over the seeds' problems, and the samples that
% break the divergence rule of kafmex_train.
  total = 0;
  power = 0;
  worst_db = -Inf;
  bad = 0;
  for s = 1:numel(data)
    [X, d] = data{s}{:};
    [y, e] = kafmex_train(kafmex_filter(kind, opts{:}, 'track_norm', false), X, d);
    bad = bad + sum(~isfinite(y) | abs(e) > 100 * cummax(abs(d)));
    m = mean(abs(e(end - steady + 1:end)).^2);
    total = total + m;
    power = power + mean(abs(d).^2);
    worst_db = max(worst_db, 10 * log10(m / mean(abs(d).^2)));
  end
  mean_db = 10 * log10(total / power);
end

function best = linear_baseline(data, steady)
% (C)LMS, y = w' x, w <- w + mu conj(e) x, the best of five steps.
  best = Inf;
  for mu = [0.002, 0.005, 0.01, 0.02, 0.05]
    total = 0;
    power = 0;
    for s = 1:numel(data)
      [X, d] = data{s}{:};
      w = zeros(size(X, 1), 1);
      e = zeros(1, size(X, 2));
      for k = 1:size(X, 2)
        e(k) = d(k) - w' * X(:, k);
        w = w + mu * conj(e(k)) * X(:, k);
      end
      total = total + mean(abs(e(end - steady + 1:end)).^2);
      power = power + mean(abs(d).^2);
    end
    best = min(best, 10 * log10(total / power));
  end
end
