function octave_filters(out_dir)
% OCTAVE_FILTERS  Time KAFMEX_TRAIN against the hand-written training loops.
%   OCTAVE_FILTERS(out_dir) needs the Octave build of the toolbox on the
%   path. It trains a kernel LMS filter on a 5000-sample signal, each
%   sample predicted from the five before it (embedding 5, every sample a
%   centre), five ways, taken in turn over seven rounds, the fastest round
%   of each kept:
%     kafmex_train     kafmex_filter('klms') trained in one call, its norm
%                      tracked
%     loop + norm      the hand-written loop on realk_probe with the norm
%                      tracked by realk_norm_step, the work kafmex_train does
%     kafmex_train, no norm   the same with 'track_norm', false
%     lean loop        the hand-written loop on realk_probe alone, the
%                      signal embedded before the loop, the work of the
%                      untracked kafmex_train
%     vectorized       the same loop with the prediction in vectorized Octave
%     cxklms           kafmex_train on the complex signal of the same size
%                      (for scale)
%   checks that the predictions agree and writes octave_filters.tsv into
%   out_dir.

  randn('seed', 1);
  T = 5000; E = 5; eta = 0.2; w = 1.0;
  x = filter(1, [1 -0.8], randn(1, T + E));
  x = x / std(x);
  U = x((1:E).' + (0:T - 1));           % column n: x(n) ... x(n + E - 1)
  d = x(E + 1:E + T);
  z = filter(1, [1 -0.8], randn(1, T + E) + 1i * randn(1, T + E));
  z = z / std(z);
  Uz = z((1:E).' + (0:T - 1));
  dz = z(E + 1:E + T);

  names = {'kafmex_train klms', 'hand-written loop, norm tracked', ...
           'kafmex_train klms, track_norm false', 'lean hand-written loop', ...
           'vectorized Octave loop', 'kafmex_train cxklms'};
  rounds = 7;
  times = zeros(rounds, numel(names));
  for r = 1:rounds
    tic;
    [y_train, ~, f] = kafmex_train(kafmex_filter('klms', 'width', w, 'step', eta), U, d);
    times(r, 1) = toc;
    tic; [y_norm, r_norm] = loop_with_norm(U, d, eta, w); times(r, 2) = toc;
    tic;
    y_untracked = kafmex_train(kafmex_filter('klms', 'width', w, 'step', eta, 'track_norm', false), U, d);
    times(r, 3) = toc;
    tic; y_lean = lean_loop(U, d, eta, w); times(r, 4) = toc;
    tic; y_vec = vectorized_loop(U, d, eta, w); times(r, 5) = toc;
    tic;
    [~, ~, g] = kafmex_train(kafmex_filter('cxklms', 'width', w, 'step', eta), Uz, dz);
    times(r, 6) = toc;
  end
  t = min(times, [], 1);
  scale = max(abs(y_vec));
  diffs = [max(abs(y_train - y_lean)), max(abs(y_norm - y_lean)), ...
           max(abs(y_untracked - y_lean)), 0, max(abs(y_vec - y_lean)), NaN] / scale;
  check = isequal(y_train, y_norm) && isequal(f.norm, r_norm);

  file = fopen(fullfile(out_dir, 'octave_filters.tsv'), 'w');
  fprintf(file, 'variant\tsamples\tembedding\ts\tover_kafmex_train\tmax_rel_diff_to_lean\n');
  for k = 1:numel(names)
    fprintf(file, '%s\t%d\t%d\t%.4f\t%.2f\t%.2e\n', names{k}, T, E, t(k), t(k) / t(1), diffs(k));
    printf('%-38s %7.3f s  %5.2fx kafmex_train  rel diff %.1e\n', names{k}, t(k), t(k) / t(1), diffs(k));
  end
  fclose(file);
  printf('kafmex_train and the loop with norm bit for bit the same: %d; %d centres, norm %.12g\n', ...
         check, f.n_centres, f.norm);
  printf(['kafmex_train over the loop with the norm: %.1f %%; untracked over the lean loop: ' ...
          '%.1f %%; tracked over the lean loop: %.1f %%\n'], 100 * (t(1) / t(2) - 1), ...
         100 * (t(3) / t(4) - 1), 100 * (t(1) / t(4) - 1));
  printf('cxklms: %d centres, norm %.12g\n', g.n_centres, g.norm);
end

function [y, r] = loop_with_norm(U, d, eta, w)
  T = size(U, 2);
  a = zeros(1, T);
  y = zeros(1, T);
  r = 0;
  for n = 1:T
    s = realk_probe(a, U, U(:, n), n - 1, w);
    y(n) = s;
    a(n) = eta * (d(n) - s);
    r = realk_norm_step(a(n), U, s, n, n, r, w);
  end
end

function y = lean_loop(U, d, eta, w)
  T = size(U, 2);
  a = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    y(n) = realk_probe(a, U, U(:, n), n - 1, w);
    a(n) = eta * (d(n) - y(n));
  end
end

function y = vectorized_loop(U, d, eta, w)
  T = size(U, 2);
  a = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    if n > 1
      y(n) = a(1:n - 1) * exp(-sum((U(:, 1:n - 1) - U(:, n)).^2, 1) / w^2)';
    end
    a(n) = eta * (d(n) - y(n));
  end
end
