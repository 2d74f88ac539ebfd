function octave_compare(out_dir)
% OCTAVE_COMPARE  Time every kafmex plug-in against the Octave code a user
%   writes for the same quantity, in one Octave run.
%   OCTAVE_COMPARE(out_dir) needs the Octave build of the toolbox on the
%   path. For each plug-in at N = 1000 centres (n = 1000 for the norms) and
%   M = 5 it times the plug-in, the vectorized Octave code (broadcasting
%   over the dictionary, then exp/cos/sin and the weighted sums; the norms
%   through the Gram matrix) and a plain loop, and checks that all three
%   agree. The evaluators are also timed over M = 1 ... 200 at N = 1000, and
%   a 5000-sample kernel LMS filter (embedding 5) is run with realk_probe
%   and with vectorized Octave, as a general filter and in the lean form of
%   a signal known in advance. Writes octave_overhead.tsv,
%   octave_compare.tsv, octave_by_m.tsv and octave_klms.tsv into out_dir.
%   Times are the fastest repetition of each variant: on a shared machine
%   a busy spell only ever slows a repetition down, and the C++ figures
%   are read the same way.
%
%   Each variant is timed as the code a user writes: its statements typed
%   straight into a for loop over plain local variables, with no function
%   handle, cell expansion or helper function per call on either side. The
%   loop is parsed once and then runs as an ordinary loop; what one
%   iteration of it costs when empty, and what a call of a builtin costs,
%   are measured first and written to octave_overhead.tsv.

  rand('seed', 1); randn('seed', 1);
  N = 1000; M = 5;

  % What Octave charges per statement, to read the times below against.
  L = struct('f', @() 0);
  overhead = {'empty loop iteration', ''; ...
              'builtin call, y = abs(1.0)', 'y = abs(1.0)'; ...
              'function handle call, y = f() with f = @() 0', 'y = f()'};
  f = fopen(fullfile(out_dir, 'octave_overhead.tsv'), 'w');
  fprintf(f, 'what\tstatement\tus_per_iteration\n');
  t = time_stmt(overhead(:, 2)', L);
  for k = 1:rows(overhead)
    fprintf(f, '%s\t%s\t%.3f\n', overhead{k, 1}, overhead{k, 2}, 1e6 * t(k));
    printf('%-46s %7.3f us\n', [overhead{k, 1} ':'], 1e6 * t(k));
  end
  fclose(f);
  fflush(stdout);

  f = fopen(fullfile(out_dir, 'octave_compare.tsv'), 'w');
  fprintf(f, 'plugin\tN\tM\tus_plugin\tus_vectorized\tus_loop\tvectorized_over_plugin\tloop_over_plugin\tmax_rel_diff\n');
  names = {'cgk_eval', 'cgk_eval_aug1', 'cgk_eval_aug2', 'cgk_eval_aug3', ...
           'cgk_probe', 'cgk_norm_step', 'pairk_eval', 'pairk_probe', ...
           'pairk_norm', 'pairk_norm_step', 'realk_probe', 'realk_norm', ...
           'realk_norm_step'};
  % One set of locals for all; each plug-in's three variants are checked
  % against each other and its loop is timed once. The plug-ins' and the
  % vectorized statements are then timed all together, in rounds over all
  % of them, so that a busy spell of the machine, which may last seconds,
  % falls into a few rounds of many statements rather than into every
  % repetition of one.
  L = make_locals(N, M);
  found = {};
  stmts = {};
  diffs = [];
  loops = [];
  for k = 1:numel(names)
    name = names{k};
    if exist(name, 'file') ~= 3
      printf('skipping %s: no compiled plug-in on the path\n', name);
      continue;
    end
    [plug, vec, loop, outs] = variants(name);
    r_plug = run_stmt(plug, L, outs);
    r_vec = run_stmt(vec, L, outs);
    r_loop = run_stmt(loop, L, outs);
    found{end + 1} = name;
    diffs(end + 1) = max([rel(r_plug, r_vec), rel(r_plug, r_loop)]);
    loops(end + 1) = time_stmt(loop, L, 1);
    stmts(end + 1 : end + 2) = {plug, vec};
  end
  t = time_stmt(stmts, L, 15);
  for k = 1:numel(found)
    name = found{k};
    t_plug = t(2 * k - 1); t_vec = t(2 * k); t_loop = loops(k); diff = diffs(k);
    fprintf(f, '%s\t%d\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2e\n', name, N, M, ...
            1e6 * t_plug, 1e6 * t_vec, 1e6 * t_loop, t_vec / t_plug, ...
            t_loop / t_plug, diff);
    printf('%-16s plug-in %9.1f us  vectorized %9.1f us (%5.2fx)  loop %10.1f us (%6.1fx)  rel diff %.1e\n', ...
           name, 1e6 * t_plug, 1e6 * t_vec, t_vec / t_plug, 1e6 * t_loop, ...
           t_loop / t_plug, diff);
  end
  fflush(stdout);
  fclose(f);

  % The evaluators over M at N = 1000: ns per centre.
  f = fopen(fullfile(out_dir, 'octave_by_m.tsv'), 'w');
  fprintf(f, 'plugin\tN\tM\tns_plugin\tns_vectorized\n');
  for name = {'cgk_eval', 'pairk_eval', 'realk_probe'}
    name = name{1};
    if exist(name, 'file') ~= 3
      continue;
    end
    for m = [1 5 10 50 200]
      L = make_locals(N, m);
      [plug, vec] = variants(name);
      t = time_stmt({plug, vec}, L);
      t_plug = t(1); t_vec = t(2);
      fprintf(f, '%s\t%d\t%d\t%.2f\t%.2f\n', name, N, m, 1e9 * t_plug / N, 1e9 * t_vec / N);
      printf('%-12s M = %3d: plug-in %8.1f ns/centre, vectorized %8.1f ns/centre\n', ...
             name, m, 1e9 * t_plug / N, 1e9 * t_vec / N);
    end
  end
  fclose(f);

  % Kernel LMS on a 5000-sample signal, embedding 5: the prediction of
  % each sample from the five before it, the dictionary growing by one
  % centre per sample. The general form builds each input as it comes;
  % the lean form, for a signal known in advance, embeds it once before the
  % loop, so that the loop holds only the prediction and the update.
  T = 5000; E = 5; eta = 0.2; w = 1.0;
  x = filter(1, [1 -0.8], randn(1, T + E));
  x = x / std(x);
  if exist('realk_probe', 'file') == 3
    % The fastest of five runs each, taken in turn. The same loop with the
    % prediction left out is the filter's own Octave work, which no plug-in
    % can take away.
    times = zeros(5, 6);
    for r = 1:5
      tic; [e_plug, y_plug] = klms_plugin(x, T, E, eta, w); times(r, 1) = toc;
      tic; [e_vec, y_vec] = klms_vectorized(x, T, E, eta, w); times(r, 2) = toc;
      tic; klms_skeleton(x, T, E, eta); times(r, 3) = toc;
      tic; [e_lplug, y_lplug] = klms_lean_plugin(x, T, E, eta, w); times(r, 4) = toc;
      tic; [e_lvec, y_lvec] = klms_lean_vectorized(x, T, E, eta, w); times(r, 5) = toc;
      tic; klms_lean_skeleton(x, T, E, eta); times(r, 6) = toc;
    end
    t = min(times, [], 1);
    scale = max(abs(y_vec));
    diff = max(abs(y_plug - y_vec)) / scale;
    diff_lean = max(abs(y_lplug - y_lvec)) / scale;
    diff_forms = max([abs(y_lplug - y_plug), abs(y_lvec - y_vec)]) / scale;
    f = fopen(fullfile(out_dir, 'octave_klms.tsv'), 'w');
    fprintf(f, 'form\tsamples\tembedding\ts_plugin\ts_vectorized\tvectorized_over_plugin\tmax_rel_diff\tmax_rel_diff_to_general\tmse_last_1000\ts_loop_without_prediction\n');
    fprintf(f, 'general\t%d\t%d\t%.4f\t%.4f\t%.2f\t%.2e\t%.2e\t%.4f\t%.4f\n', T, E, t(1), t(2), ...
            t(2) / t(1), diff, 0, mean(e_plug(end-999:end).^2), t(3));
    fprintf(f, 'lean\t%d\t%d\t%.4f\t%.4f\t%.2f\t%.2e\t%.2e\t%.4f\t%.4f\n', T, E, t(4), t(5), ...
            t(5) / t(4), diff_lean, diff_forms, mean(e_lplug(end-999:end).^2), t(6));
    fclose(f);
    printf('kernel LMS, %d samples, general: realk_probe %.3f s, vectorized %.3f s (%.2fx), rel diff %.1e; loop without prediction %.3f s\n', ...
           T, t(1), t(2), t(2) / t(1), diff, t(3));
    printf('kernel LMS, %d samples, lean:    realk_probe %.3f s, vectorized %.3f s (%.2fx), rel diff %.1e; loop without prediction %.3f s\n', ...
           T, t(4), t(5), t(5) / t(4), diff_lean, t(6));
    printf('lean against general predictions: rel diff %.1e\n', diff_forms);

    % The same filters with the plug-in at one thread and at the default
    % thread count (KAFMEX_THREADS as the caller left it, normally unset),
    % against both vectorized forms: the difference form above and the
    % Gram-matrix form (squared norms kept per centre, one inner product
    % per step). The fastest of five runs each, taken in turn.
    saved = getenv('KAFMEX_THREADS');
    times = zeros(5, 8);
    for r = 1:5
      setenv('KAFMEX_THREADS', '1');
      tic; klms_plugin(x, T, E, eta, w); times(r, 1) = toc;
      tic; klms_lean_plugin(x, T, E, eta, w); times(r, 2) = toc;
      restore_env('KAFMEX_THREADS', saved);
      tic; [e_plug, y_plug] = klms_plugin(x, T, E, eta, w); times(r, 3) = toc;
      tic; klms_lean_plugin(x, T, E, eta, w); times(r, 4) = toc;
      tic; klms_vectorized(x, T, E, eta, w); times(r, 5) = toc;
      tic; [e_gram, y_gram] = klms_gram(x, T, E, eta, w); times(r, 6) = toc;
      tic; klms_lean_vectorized(x, T, E, eta, w); times(r, 7) = toc;
      tic; klms_lean_gram(x, T, E, eta, w); times(r, 8) = toc;
    end
    t = min(times, [], 1);
    diff_gram = max(abs(y_plug - y_gram)) / scale;
    threads = saved;
    if isempty(threads)
      threads = 'default';
    end
    f = fopen(fullfile(out_dir, 'octave_klms_threads.tsv'), 'w');
    fprintf(f, 'form\tthreads\ts_plugin\ts_difference_form\ts_gram_form\tdifference_over_plugin\tgram_over_plugin\n');
    fprintf(f, 'general\t1\t%.4f\t%.4f\t%.4f\t%.2f\t%.2f\n', t(1), t(5), t(6), t(5) / t(1), t(6) / t(1));
    fprintf(f, 'general\t%s\t%.4f\t%.4f\t%.4f\t%.2f\t%.2f\n', threads, t(3), t(5), t(6), t(5) / t(3), t(6) / t(3));
    fprintf(f, 'lean\t1\t%.4f\t%.4f\t%.4f\t%.2f\t%.2f\n', t(2), t(7), t(8), t(7) / t(2), t(8) / t(2));
    fprintf(f, 'lean\t%s\t%.4f\t%.4f\t%.4f\t%.2f\t%.2f\n', threads, t(4), t(7), t(8), t(7) / t(4), t(8) / t(4));
    fclose(f);
    printf('kernel LMS, %d samples, general, KAFMEX_THREADS 1: %.3f s, %s: %.3f s; difference form %.3f s (%.2fx), Gram form %.3f s (%.2fx), Gram rel diff %.1e\n', ...
           T, t(1), threads, t(3), t(5), t(5) / t(3), t(6), t(6) / t(3), diff_gram);
    printf('kernel LMS, %d samples, lean,    KAFMEX_THREADS 1: %.3f s, %s: %.3f s; difference form %.3f s (%.2fx), Gram form %.3f s (%.2fx)\n', ...
           T, t(2), threads, t(4), t(7), t(7) / t(4), t(8), t(8) / t(4));
  end
end

function L = make_locals(N, M)
  % Centres and inputs from one distribution, widths of the data's spread
  % (exponents and phases of order 1), coefficients standard normal; with
  % the complex forms the vectorized code works on, ready as variables.
  L.N = N;
  L.c_re = randn(M, N); L.c_im = randn(M, N);
  L.x_re = randn(M, 1); L.x_im = randn(M, 1);
  L.a = randn(1, N); L.b = randn(1, N); L.p = randn(1, N); L.q = randn(1, N);
  L.u = randn(1, N); L.v = randn(1, N);
  L.wc = 2 * M^0.25;
  L.wr = sqrt(2 * M);
  L.r = 3;
  L.C = L.c_re + 1i * L.c_im;
  L.x = L.x_re + 1i * L.x_im;
  L.alpha = L.a + 1i * L.b;
  L.beta = L.p + 1i * L.q;
  L.z = L.u + 1i * L.v;
  L.D = L.c_re;
  L.xr = L.x_re;
end

function e = rel(a, b)
  e = 0;
  for k = 1:numel(a)
    e = max(e, abs(a{k} - b{k}) / max(abs(a{k}), 1e-300));
  end
end

function o__ = run_stmt(stmt__, L__, outs__)
  % Runs the statements once among the variables of L__ and returns the
  % named results.
  for f__ = fieldnames(L__)'
    eval(sprintf('%s = L__.%s;', f__{1}, f__{1}));
  end
  eval([stmt__ ';']);
  o__ = cell(1, numel(outs__));
  for i__ = 1:numel(outs__)
    o__{i__} = eval(outs__{i__});
  end
end

function t__ = time_stmt(stmt__, L__, reps__)
  % Time per iteration of a for loop whose body is the statements, among
  % the variables of L__: the fastest of reps__ repetitions of about 20 ms
  % each, or with reps__ = 1 a single iteration. Given a cell of
  % statements, times each (a row of times), their repetitions taken in
  % turn so that a busy spell of the machine falls on all of them alike.
  if nargin < 3
    reps__ = 7;
  end
  if ~iscell(stmt__)
    stmt__ = {stmt__};
  end
  for f__ = fieldnames(L__)'
    eval(sprintf('%s = L__.%s;', f__{1}, f__{1}));
  end
  n__ = numel(stmt__);
  inner__ = ones(1, n__);
  t__ = zeros(1, n__);
  for j__ = 1:n__
    eval(sprintf('tic; for k__ = 1:1, %s; end; t1__ = toc;', stmt__{j__}));
    t__(j__) = t1__;
    if reps__ > 1
      while t1__ < 0.002
        inner__(j__) = 10 * inner__(j__);
        eval(sprintf('tic; for k__ = 1:%d, %s; end; t1__ = toc;', inner__(j__), stmt__{j__}));
      end
      inner__(j__) = max(inner__(j__), ceil(inner__(j__) * 0.02 / t1__));
    end
  end
  if reps__ == 1
    return;
  end
  times__ = zeros(reps__, n__);
  for r__ = 1:reps__
    for j__ = 1:n__
      eval(sprintf('tic; for k__ = 1:%d, %s; end; t1__ = toc;', inner__(j__), stmt__{j__}));
      times__(r__, j__) = t1__ / inner__(j__);
    end
  end
  t__ = min(times__, [], 1);
end

function [plug, vec, loop, outs] = variants(name)
  % The plug-in call, the vectorized Octave code and the plain loop for the
  % same quantity, as statements over the variables of make_locals, and
  % the names of the results they leave.
  switch name
    case 'cgk_eval'
      plug = '[re, im] = cgk_eval(a, b, c_re, c_im, x_re, x_im, wc, 0)';
      vec = ['f = sum(conj(alpha) .* exp(-sum((C - conj(x)).^2, 1) / wc^2)); ' ...
             're = real(f); im = imag(f)'];
      loop = 'f = loop_cgk(C, x, alpha, 0 * beta, wc, 2, 0); re = real(f); im = imag(f)';
    case 'cgk_eval_aug1'
      plug = '[re, im] = cgk_eval_aug1(a, b, p, q, c_re, c_im, x_re, x_im, wc, 0)';
      vec = ['f = sum(conj(alpha) .* exp(-sum((C - conj(x)).^2, 1) / wc^2) + ' ...
             'conj(beta) .* exp(-sum((conj(C) - x).^2, 1) / wc^2)); ' ...
             're = real(f); im = imag(f)'];
      loop = 'f = loop_cgk(C, x, alpha, beta, wc, 2, 1); re = real(f); im = imag(f)';
    case 'cgk_eval_aug2'
      plug = '[re, im] = cgk_eval_aug2(a, b, p, q, c_re, c_im, x_re, x_im, wc, 0)';
      vec = ['K = exp(-sum((C - conj(x)).^2, 1) / wc^2); ' ...
             'f = sum(conj(alpha) .* K + conj(beta) .* conj(K)); ' ...
             're = real(f); im = imag(f)'];
      loop = 'f = loop_cgk(C, x, alpha, beta, wc, 2, 2); re = real(f); im = imag(f)';
    case 'cgk_eval_aug3'
      plug = '[re, im] = cgk_eval_aug3(a, b, p, q, c_re, c_im, x_re, x_im, wc, 0)';
      vec = ['f = sum(conj(alpha + beta) .* exp(-sum((C - conj(x)).^2, 1) / wc)); ' ...
             're = real(f); im = imag(f)'];
      loop = 'f = loop_cgk(C, x, alpha + beta, 0 * beta, wc, 1, 0); re = real(f); im = imag(f)';
    case 'cgk_probe'
      plug = '[s1, s2] = cgk_probe(a, b, c_re, c_im, x_re, x_im, N, wc, 0)';
      vec = ['k = real(exp(-sum((C - conj(x)).^2, 1) / wc^2)); ' ...
             's1 = 2 * sum(real(alpha) .* k); s2 = -2 * sum(imag(alpha) .* k)'];
      loop = ['k = real(loop_kernels(C, x, wc)); ' ...
              's1 = 2 * sum(real(alpha) .* k); s2 = -2 * sum(imag(alpha) .* k)'];
    case 'cgk_norm_step'
      plug = 'y = cgk_norm_step(a, b, c_re, c_im, u, v, 1, N, r, 0, wc)';
      % The Gram matrix through sum c_i^2 + sum conj(c_j)^2 - 2 c_i.' conj(c_j).
      vec = ['s = sum(C.^2, 1); K = exp(-(s.'' + conj(s) - 2 * (C.'' * conj(C))) / wc^2); ' ...
             'y = sqrt(r^2 + 2 * sum(real(alpha .* fliplr(z))) + ' ...
             '2 * sum(sum(real(alpha'' * alpha) .* real(K))))'];
      loop = 'y = loop_cgk_norm(C, alpha, z, r, wc)';
    case 'pairk_eval'
      plug = '[sp, sm] = pairk_eval(a, b, D, xr, wr)';
      vec = ['k = exp(-sum((D - xr).^2, 1) / (wr * wr)); ' ...
             'sp = sum((a + b) .* k); sm = sum((a - b) .* k)'];
      loop = 'k = loop_real(D, xr, wr); sp = sum((a + b) .* k); sm = sum((a - b) .* k)';
    case 'pairk_probe'
      plug = '[s1, s2] = pairk_probe(a, b, D, xr, N, wr)';
      vec = ['k = exp(-sum((D - xr).^2, 1) / wr^2); ' ...
             's1 = 2 * sum(real(alpha) .* k); s2 = -2 * sum(imag(alpha) .* k)'];
      loop = ['k = loop_real(D, xr, wr); ' ...
              's1 = 2 * sum(real(alpha) .* k); s2 = -2 * sum(imag(alpha) .* k)'];
    case 'pairk_norm'
      plug = 'y = pairk_norm(a, b, D, N, wr)';
      vec = ['s = sum(D.^2, 1); K = exp(-(s.'' + s - 2 * (D'' * D)) / wr^2); ' ...
             'y = sqrt(2 * sum(sum(K .* (b'' * b + a'' * a))))'];
      loop = 'y = loop_real_norm(D, a, b, wr, 0, 0, 0)';
    case 'pairk_norm_step'
      plug = 'y = pairk_norm_step(a, b, D, u, v, 1, N, r, wr)';
      vec = ['s = sum(D.^2, 1); K = exp(-(s.'' + s - 2 * (D'' * D)) / wr^2); ' ...
             'y = sqrt(r^2 + 2 * sum(a .* fliplr(u) - b .* fliplr(v)) + ' ...
             '2 * sum(sum(K .* (a'' * a + b'' * b))))'];
      loop = 'y = loop_real_norm(D, a, b, wr, r, u, v)';
    case 'realk_probe'
      plug = 'y = realk_probe(a, D, xr, N, wr)';
      vec = 'y = a * exp(-sum((D - xr).^2, 1) / wr^2)''';
      loop = 'y = a * loop_real(D, xr, wr)''';
    case 'realk_norm'
      plug = 'y = realk_norm(a, D, N, wr)';
      vec = ['s = sum(D.^2, 1); K = exp(-(s.'' + s - 2 * (D'' * D)) / wr^2); ' ...
             'y = sqrt(a * K * a'')'];
      loop = 'y = loop_real_norm(D, a, 0 * a, wr, 0, 0, 0, 1)';
    case 'realk_norm_step'
      plug = 'y = realk_norm_step(a, D, u, 1, N, r, wr)';
      vec = ['s = sum(D.^2, 1); K = exp(-(s.'' + s - 2 * (D'' * D)) / wr^2); ' ...
             'y = sqrt(r^2 + 2 * sum(a .* fliplr(u)) + a * K * a'')'];
      loop = 'y = loop_real_norm(D, a, 0 * a, wr, r, u, 0 * u, 1)';
  end
  outs = {'y'};
  if strncmp(plug, '[re, im]', 8)
    outs = {'re', 'im'};
  elseif strncmp(plug, '[s1, s2]', 8)
    outs = {'s1', 's2'};
  elseif strncmp(plug, '[sp, sm]', 8)
    outs = {'sp', 'sm'};
  end
end

function k = loop_kernels(C, x, w)
  N = columns(C);
  k = zeros(1, N);
  for i = 1:N
    k(i) = exp(-sum((C(:, i) - conj(x)).^2) / w^2);
  end
end

function f = loop_cgk(C, x, alpha, beta, w, divisions, form)
  % The expansion one centre at a time: form 0 plain, 1 with the kernel on
  % conjugated data, 2 with the conjugated kernel value.
  f = 0;
  for i = 1:columns(C)
    s = sum((C(:, i) - conj(x)).^2);
    if divisions == 2
      k = exp(-s / w^2);
    else
      k = exp(-s / w);
    end
    if form == 1
      k2 = exp(-sum((conj(C(:, i)) - x).^2) / w^2);
    else
      k2 = conj(k);
    end
    f = f + conj(alpha(i)) * k + conj(beta(i)) * k2;
  end
end

function r = loop_cgk_norm(C, alpha, z, r0, w)
  n = columns(C);
  S = 0;
  for i = 1:n
    for j = 1:n
      k = exp(-sum((C(:, i) - conj(C(:, j))).^2) / w^2);
      S = S + 2 * real(conj(alpha(i)) * alpha(j)) * real(k);
    end
  end
  X = 0;
  for j = 1:n
    X = X + real(alpha(j) * z(n + 1 - j));
  end
  r = sqrt(r0^2 + 2 * X + S);
end

function k = loop_real(D, x, w)
  N = columns(D);
  k = zeros(1, N);
  for i = 1:N
    k(i) = exp(-sum((D(:, i) - x).^2) / w^2);
  end
end

function r = loop_real_norm(D, a, b, w, r0, u, v, real_only)
  % Pair sum of (a_i a_j + b_i b_j) k_ij over all ordered pairs, one pair
  % at a time; the complexified forms double it, the real ones do not.
  n = columns(D);
  S = 0;
  for i = 1:n
    for j = 1:n
      S = S + (a(i) * a(j) + b(i) * b(j)) * exp(-sum((D(:, i) - D(:, j)).^2) / w^2);
    end
  end
  X = 0;
  if numel(u) > 1
    for j = 1:n
      X = X + a(j) * u(n + 1 - j) - b(j) * v(n + 1 - j);
    end
  end
  if nargin > 7
    r = sqrt(r0^2 + 2 * X + S);
  else
    r = sqrt(r0^2 + 2 * X + 2 * S);
  end
end

function [err, y] = klms_plugin(x, T, E, eta, w)
  D = zeros(E, T);
  a = zeros(1, T);
  err = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    u = x(n:n + E - 1).';
    y(n) = realk_probe(a, D, u, n - 1, w);
    err(n) = x(n + E) - y(n);
    D(:, n) = u;
    a(n) = eta * err(n);
  end
end

function err = klms_skeleton(x, T, E, eta)
  D = zeros(E, T);
  a = zeros(1, T);
  err = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    u = x(n:n + E - 1).';
    y(n) = 0;
    err(n) = x(n + E) - y(n);
    D(:, n) = u;
    a(n) = eta * err(n);
  end
end

function [err, y] = klms_vectorized(x, T, E, eta, w)
  D = zeros(E, T);
  a = zeros(1, T);
  err = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    u = x(n:n + E - 1).';
    if n > 1
      y(n) = a(1:n - 1) * exp(-sum((D(:, 1:n - 1) - u).^2, 1) / w^2)';
    end
    err(n) = x(n + E) - y(n);
    D(:, n) = u;
    a(n) = eta * err(n);
  end
end

function [err, y] = klms_lean_vectorized(x, T, E, eta, w)
  D = x((1:E).' + (0:T - 1));
  a = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    if n > 1
      y(n) = a(1:n - 1) * exp(-sum((D(:, 1:n - 1) - D(:, n)).^2, 1) / w^2)';
    end
    a(n) = eta * (x(n + E) - y(n));
  end
  err = x(E + 1:E + T) - y;
end

function a = klms_lean_skeleton(x, T, E, eta)
  D = x((1:E).' + (0:T - 1));
  a = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    y(n) = 0;
    a(n) = eta * (x(n + E) - y(n));
  end
end

function [err, y] = klms_gram(x, T, E, eta, w)
  % The kernel values through squared norms: |c - u|^2 = |c|^2 + |u|^2 -
  % 2 u.'c, each centre's |c|^2 kept as it joins the dictionary.
  D = zeros(E, T);
  sq = zeros(1, T);
  a = zeros(1, T);
  err = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    u = x(n:n + E - 1).';
    if n > 1
      y(n) = a(1:n - 1) * exp(-(sq(1:n - 1) + u.' * u - 2 * (u.' * D(:, 1:n - 1))) / w^2)';
    end
    err(n) = x(n + E) - y(n);
    D(:, n) = u;
    sq(n) = u.' * u;
    a(n) = eta * err(n);
  end
end

function [err, y] = klms_lean_gram(x, T, E, eta, w)
  D = x((1:E).' + (0:T - 1));
  sq = sum(D.^2, 1);
  a = zeros(1, T);
  y = zeros(1, T);
  for n = 1:T
    if n > 1
      y(n) = a(1:n - 1) * exp(-(sq(1:n - 1) + sq(n) - 2 * (D(:, n).' * D(:, 1:n - 1))) / w^2)';
    end
    a(n) = eta * (x(n + E) - y(n));
  end
  err = x(E + 1:E + T) - y;
end
