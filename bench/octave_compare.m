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
%   and with vectorized Octave. Writes octave_compare.tsv, octave_by_m.tsv
%   and octave_klms.tsv into out_dir. Times are medians.

  rand('seed', 1); randn('seed', 1);
  N = 1000; M = 5;

  % What calling a function handle of no arguments costs by itself: every
  % time below includes it once per call.
  t_handle = median_time(@() 0, 1);
  printf('function handle call: %.2f us\n', 1e6 * t_handle);

  f = fopen(fullfile(out_dir, 'octave_compare.tsv'), 'w');
  fprintf(f, 'plugin\tN\tM\tus_plugin\tus_vectorized\tus_loop\tvectorized_over_plugin\tloop_over_plugin\tmax_rel_diff\n');
  names = {'cgk_eval', 'cgk_eval_aug1', 'cgk_eval_aug2', 'cgk_eval_aug3', ...
           'cgk_probe', 'cgk_norm_step', 'pairk_eval', 'pairk_probe', ...
           'pairk_norm', 'pairk_norm_step', 'realk_probe', 'realk_norm', ...
           'realk_norm_step'};
  for k = 1:numel(names)
    name = names{k};
    if exist(name, 'file') ~= 3
      printf('skipping %s: no compiled plug-in on the path\n', name);
      continue;
    end
    d = make_data(N, M);
    [plug, vec, loop, nout] = variants(name, d);
    r_plug = cell(1, nout); r_vec = r_plug; r_loop = r_plug;
    [r_plug{:}] = plug();
    [r_vec{:}] = vec();
    [r_loop{:}] = loop();
    diff = max([rel(r_plug, r_vec), rel(r_plug, r_loop)]);
    t_plug = median_time(plug, nout);
    t_vec = median_time(vec, nout);
    t_loop = median_time(loop, nout, 1);
    fprintf(f, '%s\t%d\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2e\n', name, N, M, ...
            1e6 * t_plug, 1e6 * t_vec, 1e6 * t_loop, t_vec / t_plug, ...
            t_loop / t_plug, diff);
    printf('%-16s plug-in %9.1f us  vectorized %9.1f us (%5.1fx)  loop %10.1f us (%6.1fx)  rel diff %.1e\n', ...
           name, 1e6 * t_plug, 1e6 * t_vec, t_vec / t_plug, 1e6 * t_loop, ...
           t_loop / t_plug, diff);
    fflush(stdout);
  end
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
      d = make_data(N, m);
      [plug, vec, ~, nout] = variants(name, d);
      t_plug = median_time(plug, nout);
      t_vec = median_time(vec, nout);
      fprintf(f, '%s\t%d\t%d\t%.2f\t%.2f\n', name, N, m, 1e9 * t_plug / N, 1e9 * t_vec / N);
      printf('%-12s M = %3d: plug-in %8.1f ns/centre, vectorized %8.1f ns/centre\n', ...
             name, m, 1e9 * t_plug / N, 1e9 * t_vec / N);
    end
  end
  fclose(f);

  % Kernel LMS on a 5000-sample signal, embedding 5: the prediction of
  % each sample from the five before it, the dictionary growing by one
  % centre per sample.
  T = 5000; E = 5; eta = 0.2; w = 1.0;
  x = filter(1, [1 -0.8], randn(1, T + E));
  x = x / std(x);
  if exist('realk_probe', 'file') == 3
    % Medians of three runs each, taken in turn. The same loop with the
    % prediction left out is the filter's own Octave work, which no plug-in
    % can take away.
    times = zeros(3, 3);
    for r = 1:3
      tic; [e_plug, y_plug] = klms_plugin(x, T, E, eta, w); times(r, 1) = toc;
      tic; [e_vec, y_vec] = klms_vectorized(x, T, E, eta, w); times(r, 2) = toc;
      tic; klms_skeleton(x, T, E, eta); times(r, 3) = toc;
    end
    t_plug = median(times(:, 1));
    t_vec = median(times(:, 2));
    t_skel = median(times(:, 3));
    diff = max(abs(y_plug - y_vec)) / max(abs(y_vec));
    f = fopen(fullfile(out_dir, 'octave_klms.tsv'), 'w');
    fprintf(f, 'samples\tembedding\ts_plugin\ts_vectorized\tvectorized_over_plugin\tmax_rel_diff\tmse_last_1000\ts_loop_without_prediction\tus_handle_call\n');
    fprintf(f, '%d\t%d\t%.4f\t%.4f\t%.2f\t%.2e\t%.4f\t%.4f\t%.2f\n', T, E, t_plug, t_vec, t_vec / t_plug, ...
            diff, mean(e_plug(end-999:end).^2), t_skel, 1e6 * t_handle);
    fclose(f);
    printf('kernel LMS, %d samples: realk_probe %.3f s, vectorized %.3f s (%.1fx), rel diff %.1e; loop without prediction %.3f s\n', ...
           T, t_plug, t_vec, t_vec / t_plug, diff, t_skel);
  end
end

function d = make_data(N, M)
  % Centres and inputs from one distribution, widths of the data's spread
  % (exponents and phases of order 1), coefficients standard normal.
  d.N = N; d.M = M;
  d.c_re = randn(M, N); d.c_im = randn(M, N);
  d.x_re = randn(M, 1); d.x_im = randn(M, 1);
  d.a = randn(1, N); d.b = randn(1, N); d.p = randn(1, N); d.q = randn(1, N);
  d.u = randn(1, N); d.v = randn(1, N);
  d.wc = 2 * M^0.25;
  d.wr = sqrt(2 * M);
  d.r = 3;
end

function e = rel(a, b)
  e = 0;
  for k = 1:numel(a)
    e = max(e, abs(a{k} - b{k}) / max(abs(a{k}), 1e-300));
  end
end

function t = median_time(fn, nout, reps)
  % Median over repetitions of the time per call (nout outputs requested),
  % each repetition long enough (about 20 ms, or a single call when reps is
  % 1) to be timed.
  if nargin < 3
    reps = 7;
  end
  o = cell(1, nout);
  tic; [o{:}] = fn(); t1 = toc;
  if reps == 1
    t = t1;
    return;
  end
  inner = max(1, ceil(0.02 / max(t1, 1e-7)));
  times = zeros(1, reps);
  for r = 1:reps
    tic;
    for k = 1:inner
      [o{:}] = fn();
    end
    times(r) = toc / inner;
  end
  t = median(times);
end

function [plug, vec, loop, nout] = variants(name, d)
  % The plug-in call, the vectorized Octave code and the plain loop for the
  % same quantity, as functions of no arguments with nout outputs.
  C = d.c_re + 1i * d.c_im;
  x = d.x_re + 1i * d.x_im;
  alpha = d.a + 1i * d.b;
  beta = d.p + 1i * d.q;
  N = d.N; wc = d.wc; wr = d.wr;
  D = d.c_re; xr = d.x_re;
  z = d.u + 1i * d.v;
  switch name
    case 'cgk_eval'
      plug = @() cgk_eval(d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, wc, 0);
      vec = @() ri(sum(conj(alpha) .* exp(-sum((C - conj(x)).^2, 1) / wc^2)));
      loop = @() ri(loop_cgk(C, x, alpha, 0 * beta, wc, 2, 0));
    case 'cgk_eval_aug1'
      plug = @() cgk_eval_aug1(d.a, d.b, d.p, d.q, d.c_re, d.c_im, d.x_re, d.x_im, wc, 0);
      vec = @() ri(sum(conj(alpha) .* exp(-sum((C - conj(x)).^2, 1) / wc^2) + ...
                       conj(beta) .* exp(-sum((conj(C) - x).^2, 1) / wc^2)));
      loop = @() ri(loop_cgk(C, x, alpha, beta, wc, 2, 1));
    case 'cgk_eval_aug2'
      plug = @() cgk_eval_aug2(d.a, d.b, d.p, d.q, d.c_re, d.c_im, d.x_re, d.x_im, wc, 0);
      vec = @() ri(aug2_vec(C, x, alpha, beta, wc));
      loop = @() ri(loop_cgk(C, x, alpha, beta, wc, 2, 2));
    case 'cgk_eval_aug3'
      plug = @() cgk_eval_aug3(d.a, d.b, d.p, d.q, d.c_re, d.c_im, d.x_re, d.x_im, wc, 0);
      vec = @() ri(sum(conj(alpha + beta) .* exp(-sum((C - conj(x)).^2, 1) / wc)));
      loop = @() ri(loop_cgk(C, x, alpha + beta, 0 * beta, wc, 1, 0));
    case 'cgk_probe'
      plug = @() cgk_probe(d.a, d.b, d.c_re, d.c_im, d.x_re, d.x_im, N, wc, 0);
      vec = @() probe_vec(alpha, real(exp(-sum((C - conj(x)).^2, 1) / wc^2)));
      loop = @() probe_vec(alpha, real(loop_kernels(C, x, wc)));
    case 'cgk_norm_step'
      plug = @() cgk_norm_step(d.a, d.b, d.c_re, d.c_im, d.u, d.v, 1, N, d.r, 0, wc);
      vec = @() sqrt(d.r^2 + 2 * sum(real(alpha .* fliplr(z))) + ...
                     2 * sum(sum(real(alpha' * alpha) .* real(cgram(C, wc)))));
      loop = @() loop_cgk_norm(C, alpha, z, d.r, wc);
    case 'pairk_eval'
      plug = @() pairk_eval(d.a, d.b, D, xr, wr);
      vec = @() pair_sums(d.a, d.b, exp(-sum((D - xr).^2, 1) / (wr * wr)));
      loop = @() pair_sums(d.a, d.b, loop_real(D, xr, wr));
    case 'pairk_probe'
      plug = @() pairk_probe(d.a, d.b, D, xr, N, wr);
      vec = @() probe_vec(alpha, exp(-sum((D - xr).^2, 1) / wr^2));
      loop = @() probe_vec(alpha, loop_real(D, xr, wr));
    case 'pairk_norm'
      plug = @() pairk_norm(d.a, d.b, D, N, wr);
      vec = @() sqrt(2 * sum(sum(rgram(D, wr) .* (d.b' * d.b + d.a' * d.a))));
      loop = @() loop_real_norm(D, d.a, d.b, wr, 0, 0, 0);
    case 'pairk_norm_step'
      plug = @() pairk_norm_step(d.a, d.b, D, d.u, d.v, 1, N, d.r, wr);
      vec = @() sqrt(d.r^2 + 2 * sum(d.a .* fliplr(d.u) - d.b .* fliplr(d.v)) + ...
                     2 * sum(sum(rgram(D, wr) .* (d.a' * d.a + d.b' * d.b))));
      loop = @() loop_real_norm(D, d.a, d.b, wr, d.r, d.u, d.v);
    case 'realk_probe'
      plug = @() realk_probe(d.a, D, xr, N, wr);
      vec = @() d.a * exp(-sum((D - xr).^2, 1) / wr^2)';
      loop = @() d.a * loop_real(D, xr, wr)';
    case 'realk_norm'
      plug = @() realk_norm(d.a, D, N, wr);
      vec = @() sqrt(d.a * rgram(D, wr) * d.a');
      loop = @() loop_real_norm(D, d.a, 0 * d.a, wr, 0, 0, 0, 1);
    case 'realk_norm_step'
      plug = @() realk_norm_step(d.a, D, d.u, 1, N, d.r, wr);
      vec = @() sqrt(d.r^2 + 2 * sum(d.a .* fliplr(d.u)) + d.a * rgram(D, wr) * d.a');
      loop = @() loop_real_norm(D, d.a, 0 * d.a, wr, d.r, d.u, 0 * d.u, 1);
  end
  nout = 2;
  if any(strcmp(name, {'cgk_norm_step', 'pairk_norm', 'pairk_norm_step', ...
                       'realk_probe', 'realk_norm', 'realk_norm_step'}))
    nout = 1;
  end
end

function [re, im] = ri(f)
  re = real(f);
  im = imag(f);
end

function f = aug2_vec(C, x, alpha, beta, w)
  K = exp(-sum((C - conj(x)).^2, 1) / w^2);
  f = sum(conj(alpha) .* K + conj(beta) .* conj(K));
end

function [s1, s2] = probe_vec(alpha, k)
  s1 = 2 * sum(real(alpha) .* k);
  s2 = -2 * sum(imag(alpha) .* k);
end

function [sp, sm] = pair_sums(a, b, k)
  sp = sum((a + b) .* k);
  sm = sum((a - b) .* k);
end

function K = cgram(C, w)
  % kappa(c_i, c_j) = exp(-sum_k (c_ik - conj(c_jk))^2 / w^2) for all pairs,
  % through sum c_i^2 + sum conj(c_j)^2 - 2 c_i.' conj(c_j).
  s = sum(C.^2, 1);
  K = exp(-(s.' + conj(s) - 2 * (C.' * conj(C))) / w^2);
end

function K = rgram(D, w)
  s = sum(D.^2, 1);
  K = exp(-(s.' + s - 2 * (D' * D)) / w^2);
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
