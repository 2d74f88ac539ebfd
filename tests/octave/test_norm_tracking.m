function test_norm_tracking()
% The norm tracking that the help of each norm update shows, one centre
% appended at a time from r = 0, agrees with the norm from scratch; and
% the output conventions the help files state hold on random data.
  rand('seed', 7);  randn('seed', 7);
  M = 3;  N = 6;  w = 1.3;
  C = complex(randn(M, N), randn(M, N));
  alpha = complex(randn(1, N), randn(1, N));
  a = real(alpha);  b = imag(alpha);  C_re = real(C);  C_im = imag(C);
  D = [C_re; C_im];

  r = 0;
  for n = 1:N
    [u, v] = cgk_probe(a, b, C_re, C_im, C_re(:, n), C_im(:, n), n - 1, w, 0);
    r = cgk_norm_step(a(n), b(n), C_re, C_im, u, v, n, n, r, 0, w);
  end
  K = zeros(N);
  for i = 1:N
    for j = 1:N
      K(i, j) = 2 * real(exp(-sum((C(:, i) - conj(C(:, j))).^2) / w^2));
    end
  end
  check_value(r, sqrt(a * K * a.' + b * K * b.'), 1e-12 * r, 'cgk_norm_step tracking');

  r = 0;
  for n = 1:N
    [u, v] = pairk_probe(a, b, D, D(:, n), n - 1, w);
    r = pairk_norm_step(a(n), b(n), D, u, v, n, n, r, w);
  end
  check_value(r, pairk_norm(a, b, D, N, w), 1e-12 * r, 'pairk_norm_step tracking');

  r = 0;
  for n = 1:N
    z = realk_probe(a, C_re, C_re(:, n), n - 1, w);
    r = realk_norm_step(a(n), C_re, z, n, n, r, w);
  end
  check_value(r, realk_norm(a, C_re, N, w), 1e-12 * r, 'realk_norm_step tracking');

  % Outputs assembled as the help files say.
  x = complex(randn(M, 1), randn(M, 1));
  kappa = exp(-sum((C - conj(x)).^2, 1) / w^2);
  [A, B] = cgk_eval(a, b, C_re, C_im, real(x), imag(x), w, 0);
  check_value(A + 1i * B, sum(conj(alpha) .* kappa), 1e-12, 'cgk_eval: f = A + 1i*B');
  [A, B] = cgk_eval(a, b, C_re, C_im, real(x), imag(x), w, 2);
  check_value(A - 1i * B, sum(alpha .* kappa), 1e-12, 'cgk_eval conjugate kernel: A - 1i*B');
  beta = complex(randn(1, N), randn(1, N));
  [A, B] = cgk_eval_aug3(a, b, real(beta), imag(beta), C_re, C_im, real(x), imag(x), w^2, 0);
  check_value(A + 1i * B, sum(conj(alpha + beta) .* kappa), 1e-12, 'cgk_eval_aug3 takes w^2');
  xs = [real(x); imag(x)];
  k = exp(-sum((D - xs).^2, 1) / w^2);
  [S_plus, S_minus] = pairk_eval(a, b, D, xs, w);
  check_value((S_plus + S_minus) / 2 + 1i * (S_plus - S_minus) / 2, sum(alpha .* k), 1e-12, ...
              'pairk_eval complex output');
end
