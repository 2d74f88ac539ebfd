function octave_train(out_dir, mode, others)
% OCTAVE_TRAIN  Time kafmex_train's engine against the loops it replaces.
%   OCTAVE_TRAIN(out_dir) needs the Octave build of the toolbox and
%   tests/octave (use_reference_train: reference_train, kafmex_train as it
%   was before its engine, the sample-by-sample loop over the plug-ins)
%   on the path. 5000 samples, M = 5, every sample a centre,
%   norm tracked; each figure the fastest of five rounds, the ways taken in
%   turn, wall time and CPU time of the whole process (all threads):
%     engine             kafmex_train, one call, at the default thread
%                        count and at KAFMEX_THREADS=1
%     reference          the same filter through reference_train, the
%                        loop over the plug-ins (default count)
%     original           bench/original_train, kafmex_train before its
%                        engine and its filter checks (default count)
%     lean Gram loop     a competent user's loop in plain Octave: kept
%                        squared norms, one matrix-vector product a sample,
%                        the norm tracked
%     textbook KLMS      ('klms' only) kernel vector against every centre,
%                        dot product, append
%   for 'klms' and 'cklms' (conjugate kernel, normalized); then training
%   one sample per call (engine against original and reference), time per
%   sample against the dictionary's size, and 10^5 samples (engine against
%   original and reference, peak memory of the process), and one sample
%   per call on filters of 10, 1000 and 10000 centres. Writes
%   octave_train.tsv into out_dir. OCTAVE_TRAIN(out_dir, 'quick') leaves
%   out the 10^5 run.
%   OCTAVE_TRAIN(out_dir, 'one-sample', OTHERS) times only the one-sample
%   calls on 10, 1000 and 10000 centres, of kafmex_train and, in turn
%   with it, of each function named in the cell OTHERS (another build's
%   kafmex_train under its own name, its private folder beside it), after
%   checking that they give the same bits; writes octave_one_sample.tsv.

  if nargin < 2
    mode = 'full';
  end
  if strcmp(mode, 'one-sample')
    if nargin < 3
      others = {};
    end
    fid = fopen(fullfile(out_dir, 'octave_one_sample.tsv'), 'w');
    fprintf(fid, 'case\tway\twall_s\tcpu_s\tratio_to_engine_default\n');
    fprintf('uptime: %s', uptime_line());
    one_sample_sizes(fid, others, 7);
    fprintf('uptime: %s', uptime_line());
    fclose(fid);
    return;
  end
  use_reference_train();
  warning('off', 'kafmex:kafmex_train:diverged');
  randn('seed', 7);
  N = 5000;
  M = 5;
  X = randn(M, N);
  d = sin(sum(X(1:2, :), 1)) + 0.1 * randn(1, N);
  Xc = 0.7 * (randn(M, N) + 1i * randn(M, N));
  dc = Xc(1, :) .* Xc(2, :) + 0.1 * (randn(1, N) + 1i * randn(1, N));
  rows = {};
  fid = fopen(fullfile(out_dir, 'octave_train.tsv'), 'w');
  fprintf(fid, 'case\tway\twall_s\tcpu_s\tratio_to_engine_default\n');
  fprintf('uptime: %s', uptime_line());

  kinds = {
    'klms',  {'width', 1, 'step', 0.5}, X, d
    'cklms', {'width', 3, 'step', 0.5, 'kernel', 'conj', 'normalize', true}, Xc, dc
  };
  for c = 1:size(kinds, 1)
    kind = kinds{c, 1};
    f0 = kafmex_filter(kind, kinds{c, 2}{:});
    XX = kinds{c, 3};
    dd = kinds{c, 4};
    ways = {@() train_threads(f0, XX, dd, ''), @() train_threads(f0, XX, dd, '1'), ...
            @() reference_train(f0, XX, dd), @() original_train(f0, XX, dd), ...
            @() gram_loop(kind, f0, XX, dd)};
    names = {'engine, default threads', 'engine, KAFMEX_THREADS=1', 'reference loop (today)', ...
             'original loop', 'lean Gram loop'};
    if strcmp(kind, 'klms')
      ways{end + 1} = @() textbook_klms(f0, XX, dd);
      names{end + 1} = 'textbook KLMS';
    end
    [wall, cpu] = time_ways(ways, 5);
    [y_engine, ~, f_engine] = kafmex_train(f0, XX, dd);
    [y_ref, ~, f_ref] = reference_train(f0, XX, dd);
    y_gram = gram_loop(kind, f0, XX, dd);
    check(isequal(y_engine, y_ref) && isequaln(f_engine, f_ref), [kind ': engine = reference']);
    check(max(abs(y_gram - y_engine)) < 1e-6 * max(abs(y_engine)), [kind ': Gram loop agrees']);
    report(fid, sprintf('%s, 5000 samples', kind), names, wall, cpu);
  end

  % One sample per call, the dictionary growing to 5000 centres.
  f0 = kafmex_filter('klms', 'width', 1, 'step', 0.5);
  ways = {@() one_per_call(@kafmex_train, f0, X, d), @() one_per_call(@original_train, f0, X, d), ...
          @() one_per_call(@reference_train, f0, X, d)};
  [wall, cpu] = time_ways(ways, 3);
  report(fid, 'klms, 5000 one-sample calls', {'engine', 'original loop', 'reference loop (today)'}, ...
         wall, cpu);

  % Time per sample against the dictionary's size: 500 samples on a filter
  % of m centres.
  sizes = [0, 1000, 5000, 20000];
  Xl = randn(M, max(sizes) + 500);
  dl = sin(sum(Xl(1:2, :), 1));
  for m = sizes
    if m == 0
      f = f0;
    else
      [~, ~, f] = kafmex_train(f0, Xl(:, 1:m), dl(1:m));
    end
    part = m + 1:m + 500;
    [wall, cpu] = time_ways({@() kafmex_train(f, Xl(:, part), dl(part)), ...
                             @() reference_train(f, Xl(:, part), dl(part))}, 3);
    report(fid, sprintf('klms, 500 samples on %d centres (per sample)', m), ...
           {'engine', 'reference loop (today)'}, wall / 500, cpu / 500);
  end

  one_sample_sizes(fid, {}, 3);

  if ~strcmp(mode, 'quick')
    n = 1e5;
    Xh = randn(M, n);
    dh = sin(sum(Xh(1:2, :), 1));
    before = peak_kb();
    t0 = tic; c0 = cputime;
    [y1, ~, g1] = kafmex_train(f0, Xh, dh);
    w1 = toc(t0); c1 = cputime - c0;
    t0 = tic; c0 = cputime;
    [y2, ~, g2] = reference_train(f0, Xh, dh);
    w2 = toc(t0); c2 = cputime - c0;
    t0 = tic; c0 = cputime;
    [y3, ~, g3] = original_train(f0, Xh, dh);
    w3 = toc(t0); c3 = cputime - c0;
    check(isequal(y1, y2) && isequal(g1.norm, g2.norm) && isequal(y1, y3), ...
          '10^5 samples: engine = reference = original');
    report(fid, '10^5 samples klms', {'engine', 'reference loop (today)', 'original loop'}, ...
           [w1, w2, w3], [c1, c2, c3]);
    fprintf('peak memory of the process: %.0f MB (%.0f MB before the 10^5 runs)\n', ...
            peak_kb() / 1024, before / 1024);
    fprintf(fid, '10^5 samples klms\tpeak memory MB\t%.0f\t\t\n', peak_kb() / 1024);
  end
  fprintf('uptime: %s', uptime_line());
  fclose(fid);
end

function varargout = train_threads(f, X, d, threads)
  if isempty(threads)
    unsetenv('KAFMEX_THREADS');
  else
    setenv('KAFMEX_THREADS', threads);
  end
  [varargout{1:max(nargout, 1)}] = kafmex_train(f, X, d);
  unsetenv('KAFMEX_THREADS');
end

function one_sample_sizes(fid, others, rounds)
% One sample per call on a klms filter of m = 10, 1000 and 10000 centres
% with room to spare, the same filter and sample each call (a target
% below the filter's target scale: the call changes the centres,
% n_centres and the norm alone), microseconds a call: kafmex_train and
% the functions named in OTHERS, in turn.
  randn('seed', 3);
  M = 5;
  trains = [{@kafmex_train}, cellfun(@str2func, others, 'UniformOutput', false)];
  names = [{'engine (the filter call)'}, others];
  f0 = kafmex_filter('klms', 'width', 1, 'step', 0.5);
  for m = [10, 1000, 10000]
    X = randn(M, m);
    d = 0.5 * sin(sum(X(1:2, :), 1));
    [~, ~, f] = kafmex_train(f0, X(:, 1:m - 1), d(1:m - 1));
    [~, ~, f] = kafmex_train(f, X(:, m), d(m));
    check(size(f.centres, 2) > f.n_centres, 'one-sample calls: room to spare');
    x = randn(M, 1);
    [y1, e1, g1] = kafmex_train(f, x, 0.01);
    for k = 2:numel(trains)
      [yk, ek, gk] = trains{k}(f, x, 0.01);
      check(isequaln(y1, yk) && isequaln(e1, ek) && isequaln(g1, gk), ...
            sprintf('one-sample calls: %s gives the same bits', names{k}));
    end
    calls = round(4e5 / (100 + m / 10));
    ways = cell(1, numel(trains));
    for k = 1:numel(trains)
      ways{k} = @() repeat_call(trains{k}, f, x, 0.01, calls);
    end
    [wall, cpu] = time_ways(ways, rounds);
    label = sprintf('klms, one-sample calls on %d centres (per call)', m);
    fprintf('%s\n', label);
    for k = 1:numel(names)
      fprintf('  %-28s %8.2f us wall %8.2f us cpu   %6.3fx the engine''s wall time\n', names{k}, ...
              1e6 * wall(k) / calls, 1e6 * cpu(k) / calls, wall(k) / wall(1));
      fprintf(fid, '%s\t%s\t%.6g\t%.6g\t%.3f\n', label, names{k}, wall(k) / calls, ...
              cpu(k) / calls, wall(k) / wall(1));
    end
  end
end

function repeat_call(train, f, x, d, calls)
  for k = 1:calls
    [~, ~, g] = train(f, x, d); %#ok<ASGLU>
  end
end

function f = one_per_call(train, f, X, d)
  for k = 1:size(X, 2)
    [~, ~, f] = train(f, X(:, k), d(k));
  end
end

function [wall, cpu] = time_ways(ways, rounds)
% The fastest of ROUNDS rounds of each way, the ways taken in turn.
  wall = inf(1, numel(ways));
  cpu = inf(1, numel(ways));
  for r = 1:rounds
    for k = 1:numel(ways)
      t0 = tic;
      c0 = cputime;
      ways{k}();
      w = toc(t0);
      c = cputime - c0;
      if w < wall(k)
        wall(k) = w;
        cpu(k) = c;
      end
    end
  end
end

function report(fid, label, names, wall, cpu)
  fprintf('%s\n', label);
  for k = 1:numel(names)
    fprintf('  %-28s %10.4f s wall %10.4f s cpu   %6.2fx the engine''s wall time\n', ...
            names{k}, wall(k), cpu(k), wall(k) / wall(1));
    fprintf(fid, '%s\t%s\t%.6g\t%.6g\t%.3f\n', label, names{k}, wall(k), cpu(k), wall(k) / wall(1));
  end
end

function y = gram_loop(kind, f, X, d)
% A competent user's loop: squared norms kept, one matrix-vector product
% per sample against the centres so far, the norm tracked.
  [M, N] = size(X);
  w2 = f.width^2;
  step = f.step;
  C = zeros(M, N);
  a = zeros(N, 1);
  y = zeros(1, N);
  r2 = 0;
  if strcmp(kind, 'klms')
    sq = zeros(1, N);
    for n = 1:N
      x = X(:, n);
      xx = x.' * x;
      s = 0;
      if n > 1
        k = exp(-(sq(1:n - 1) - 2 * (x.' * C(:, 1:n - 1)) + xx) / w2);
        s = k * a(1:n - 1);
      end
      y(n) = s;
      c = step * (d(n) - s);
      C(:, n) = x;
      sq(n) = xx;
      a(n) = c;
      r2 = r2 + 2 * c * s + c * c;
    end
  else
    % kappa(c, x) = exp(-sum (c - conj x)^2 / w^2), conjugated for 'conj':
    % sum c^2 kept per centre, one product C.' * conj(x) per sample.
    conj_kernel = strcmp(f.kernel, 'conj');
    sq = complex(zeros(1, N));
    for n = 1:N
      x = X(:, n);
      xc = conj(x);
      yn = 0;
      u = 0;
      if n > 1
        kap = exp(-(sq(1:n - 1) - 2 * (xc.' * C(:, 1:n - 1)) + xc.' * xc) / w2);
        if conj_kernel
          kap = conj(kap);
        end
        yn = kap * conj(a(1:n - 1));
        u = 2 * (real(kap) * conj(a(1:n - 1)));
      end
      y(n) = yn;
      g = 1;
      if f.normalize
        g = exp(4 * sum(imag(x).^2) / w2);
      end
      alpha = step * conj(d(n) - yn) / g;
      C(:, n) = x;
      sq(n) = x.' * x;
      a(n) = alpha;
      r2 = r2 + 2 * real(alpha * u) + 2 * abs(alpha)^2 * g;
    end
  end
end

function y = textbook_klms(f, X, d)
% Kernel LMS as textbooks write it: the kernel vector against every
% centre, a dot product, and the new centre appended.
  w2 = f.width^2;
  C = [];
  a = [];
  y = zeros(1, size(X, 2));
  for n = 1:size(X, 2)
    x = X(:, n);
    if isempty(C)
      yn = 0;
    else
      k = exp(-sum((C - x).^2, 1) / w2);
      yn = k * a;
    end
    y(n) = yn;
    C = [C, x]; %#ok<AGROW>
    a = [a; f.step * (d(n) - yn)]; %#ok<AGROW>
  end
end

function kb = peak_kb()
  kb = NaN;
  text = fileread('/proc/self/status');
  tok = regexp(text, 'VmHWM:\s*(\d+)', 'tokens', 'once');
  if ~isempty(tok)
    kb = str2double(tok{1});
  end
end

function s = uptime_line()
  [~, s] = system('uptime');
end

function check(ok, label)
  if ~ok
    error('octave_train:check', 'check failed: %s', label);
  end
end
