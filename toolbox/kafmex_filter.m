function f = kafmex_filter(kind, varargin)
% KAFMEX_FILTER  Make a kernel adaptive filter (kernel LMS, NLMS, RLS, KRLS-T) or linear RLS to train with KAFMEX_TRAIN.
%   F = KAFMEX_FILTER(KIND) makes an untrained filter of the given kind with
%   the defaults below, which train on inputs of about unit power per
%   element. F = KAFMEX_FILTER(KIND, NAME, VALUE, ...) sets its options.
%   KIND, the option names and text values are character rows or MATLAB
%   strings. The filter is a plain struct: train it with KAFMEX_TRAIN,
%   evaluate it with KAFMEX_PREDICT.
%   G = KAFMEX_FILTER(F) makes a fresh filter of the kind and settings of
%   the filter F (made by KAFMEX_FILTER, trained or not, by this release or
%   an earlier one): untrained, of this release's version, what
%   KAFMEX_FILTER(F.kind, NAME, VALUE, ...) gives with every option of F's
%   kind at F's value (an option that is none, [], stays none). Its state
%   (centres, coefficients, kinv, p, parts, weights, n_centres, norm, dim,
%   target_scale) is not copied; the fields of the caller's own that F
%   carries (F.note) are, after the filter's. G = KAFMEX_FILTER(F, NAME,
%   VALUE, ...) changes the options named on the way, with the checks of
%   KAFMEX_FILTER(KIND, NAME, VALUE, ...): the new values replace F's (F's
%   own value of an option named is not used), so a copy can take another
%   width, window, budget or kernel, which a trained filter cannot. F is
%   checked as KAFMEX_TRAIN and KAFMEX_PREDICT check a filter, and refused
%   with the same identifiers (kafmex:kafmex_filter:notFilter,
%   editedFilter, badFilter, badValue).
%   The output of a filter at an input vector x (a column of M elements)
%   is
%
%     'klms'    real data, real Gaussian kernel, real coefficients a_i:
%                 y(x) = sum_i a_i * k(c_i, x),
%                 k(c, x) = exp(-sum_m (c_m - x_m)^2 / w^2)      (REALK_PROBE)
%     'cxklms'  complex data, the real Gaussian kernel on the stacked real
%               and imaginary parts, complex coefficients alpha_i:
%                 y(x) = sum_i alpha_i * k([Re c_i; Im c_i], [Re x; Im x])
%                                                             (PAIRK_PROBE)
%     'cklms'   complex data, complex Gaussian kernel, complex alpha_i:
%                 y(x) = sum_i conj(alpha_i) * kappa(c_i, x),
%                 kappa(c, x) = exp(-sum_m (c_m - conj(x_m))^2 / w^2)
%               with 'kernel' 'plain', or its conjugate conj(kappa) with
%               'kernel' 'conj'                                  (CGK_EVAL)
%     'wlklms'  complex data, widely linear complex kernel filter with
%               coefficients alpha_i and beta_i:
%                 y(x) = sum_i conj(alpha_i) * kappa(c_i, x)
%                              + conj(beta_i) * conj(kappa(c_i, x))
%               through CGK_EVAL_AUG1 ('form' 1) or CGK_EVAL_AUG2 ('form'
%               2), or, with 'form' 3, through CGK_EVAL_AUG3:
%                 y(x) = sum_i conj(alpha_i + beta_i) * kappa(c_i, x)
%               with kappa or its conjugate as for 'cklms'. Every form
%               takes the kernel of the filter's one width w (CGK_EVAL_AUG3
%               divides by its width argument once, so the filter passes
%               it w^2). The updates keep beta = alpha, so forms 1 and 2
%               give 2 * conj(alpha_i) * real(kappa(c_i, x)), the same
%               for either 'kernel', and form 3 computes what 'cklms'
%               computes
%
%     'knlms', 'krls', 'swkrls'
%               real data, the real Gaussian kernel of 'klms', real
%               coefficients: y(x) = sum_i alpha_i * k(c_i, x)
%     'cxknlms', 'cxkrls', 'cxswkrls'
%               complex data, that kernel on the stacked real and
%               imaginary parts, complex coefficients: y(x) = sum_i
%               alpha_i * k([Re c_i; Im c_i], [Re x; Im x]). Every choice
%               of a centre depends on the inputs alone, so such a filter
%               outputs what two real filters on the stacked inputs do,
%               one on the real and one on the imaginary targets
%
%   Training (KAFMEX_TRAIN) takes the samples (x_n, d_n) in order. The a
%   priori output y_n = y(x_n) is that of the filter before sample n, and
%   e_n = d_n - y_n. Sample n then becomes centre c = x_n when it passes
%   the novelty test (without 'novelty' every sample passes), with
%     'klms', 'cxklms'  alpha = step * e_n
%     'cklms'           alpha = step * conj(e_n) / g
%     'wlklms'          alpha = beta = step * conj(e_n) / (2 * g)
%   where g = kappa(x_n, x_n) = exp(4 * sum_m Im(x_n,m)^2 / w^2) with
%   'normalize' true and g = 1 without. With it, the new centre adds
%   step * e_n to the output at x_n, as a real-kernel centre does, and
%   leaves the error (1 - step) * e_n there. A sample that fails the
%   novelty test leaves the filter as it is. With 'quantize', q the
%   sample instead finds its nearest centre c_j (Euclidean distance over
%   the real and imaginary parts, the first one on ties): when the
%   dictionary is empty or ||x_n - c_j|| > q, x_n becomes a new centre
%   with the coefficient above; otherwise that coefficient is added to
%   c_j's (alpha_j <- alpha_j + alpha, beta_j likewise) and no centre is
%   added; the tracked norm follows the merge.
%
%   The other kinds (k the kernel above, sums over the centres in
%   dictionary order, y_n the output before sample n, e_n = d_n - y_n):
%     'knlms', 'cxknlms'  kernel NLMS with the coherence criterion. The
%         first sample becomes the first centre with coefficient 0 (y_1 =
%         0); a later x_n becomes a centre with coefficient 0 when
%         max_i |k(c_i, x_n)| <= coherence. Then, every sample, k the
%         kernel values of x_n against every centre (the new one
%         included): alpha <- alpha + step / (regularization + k.' * k)
%         * e_n * k
%     'krls', 'cxkrls'  kernel RLS with approximate linear dependence
%         (ALD). The state: centres, Kinv (the inverse of their kernel
%         matrix), P, alpha. The first sample: centre x_1, Kinv = 1 /
%         k(x_1, x_1), alpha = d_1 / k(x_1, x_1), P = 1, y_1 = 0. Later:
%         k the kernel values of x_n against the centres, a = Kinv * k,
%         delta = k(x_n, x_n) - k.' * a, y_n = k.' * alpha. If delta >
%         ald: x_n becomes a centre, Kinv <- [delta * Kinv + a * a.', -a;
%         -a.', 1] / delta, P <- [P, 0; 0, 1], alpha <- [alpha - a * e_n
%         / delta; e_n / delta]. Otherwise q = P * a / (1 + a.' * P * a),
%         P <- P - q * (a.' * P), alpha <- alpha + Kinv * q * e_n
%     'swkrls', 'cxswkrls'  sliding-window kernel RLS. The centres are
%         the last L = window inputs, with their targets; y_n = b.' *
%         alpha, b the kernel values of x_n against the window before x_n
%         joins (y_1 = 0). Then x_n and d_n join: with g = 1 / (k(x_n,
%         x_n) + c - b.' * Kinv * b), c the regularization, Kinv <-
%         [Kinv + g * (Kinv * b) * (Kinv * b).', -g * Kinv * b; -g *
%         (Kinv * b).', g] (for the first sample Kinv = 1 / (k(x_1, x_1)
%         + c)); when the window holds L + 1 inputs the oldest leaves:
%         with Kinv = [e, f.'; f, G], Kinv <- G - f * f.' / e; then alpha
%         = Kinv * (the window's targets)
%     'krlst', 'cxkrlst'  KRLS-T, the kernel RLS tracker: a Gaussian
%         process posterior over at most M = budget centres, with
%         forgetting lambda, noise power sn2 and jitter j. The state:
%         the centres, Q = inv(K + j * I) (K their kernel matrix, kept),
%         the posterior mean mu and covariance Sigma, and nums, dens
%         (the signal power s02 = nums / dens). y_n = q.' * mu with q =
%         Q * kt, kt the kernel values of x_n against the centres (y_1 =
%         0), the mean KAFMEX_PREDICT gives before the sample. The first
%         sample: kxx = k(x, x) + j, Q = 1 / kxx, mu = d * kxx / (kxx +
%         sn2), Sigma = kxx - kxx^2 / (kxx + sn2), nums = d^2 / (kxx +
%         sn2), dens = 1. Every later sample, in order:
%           1. forget: Sigma <- lambda * Sigma + (1 - lambda) * (K + j * I),
%              mu <- sqrt(lambda) * mu;
%           2. predict: ktt = k(x, x) + j, yhat = q.' * mu, gamma2 =
%              max(ktt - kt.' * q, 0), h = Sigma * q, sf2 = max(gamma2 +
%              q.' * h, 0), sy2 = sn2 + sf2;
%           3. grow: with p = [q; -1] and p2 = [h; sf2], Q <- [Q, 0; 0, 0]
%              + p * p.' / gamma2, mu <- [mu; yhat] + ((d - yhat) / sy2)
%              * p2, Sigma <- [Sigma, h; h.', sf2] - p2 * p2.' / sy2, x
%              joins the centres;
%           4. signal power: nums <- nums + lambda * (d - yhat)^2 / sy2,
%              dens <- dens + lambda;
%           5. prune, when more than M centres are held or gamma2 < j (or
%              gamma2 = 0, with j = 0): the newest centre leaves when
%              gamma2 < j (or is 0), otherwise the first centre r of
%              smallest |(Q * mu)_r / Q_rr|. If r is the newest, Q is as
%              it was before step 3 (nothing divides by gamma2);
%              otherwise Q <- Q(-r, -r) - Q(-r, r) * Q(r, -r) / Q(r, r).
%              mu, Sigma, K and the centres lose entry r. gamma2 below
%              j / 10 is warned by KAFMEX_TRAIN (the jitter is too small).
%         The predictive variance at x (KAFMEX_PREDICT's second output,
%         KAFMEX_TRAIN's fourth for every sample before it trains on it):
%         v = s02 * (sn2 + sf2), sf2 = max(k(x, x) + j + kt.' * (Q *
%         Sigma * Q - Q) * kt, 0), taken as max((ktt - kt.' * q) + q.' *
%         Sigma * q, 0); NaN before the first sample
%     'fbkrls', 'cxfbkrls'  fixed-budget kernel RLS: at most M = budget
%         centres with their targets t, Kinv = inv(K + c * I) (c the
%         regularization) and alpha = Kinv * t. Each sample: y_n = k.' *
%         alpha (0 with no centres); x_n and d_n join, with b = k and dd =
%         k(x_n, x_n) + c: Kinv = 1 / dd when empty, otherwise g = 1 /
%         (dd - b.' * Kinv * b), f = -(Kinv * b) * g, Kinv <- [Kinv -
%         (Kinv * b) * f.', f; f.', g]; alpha = Kinv * t; with more than M
%         centres, r the first centre of smallest |alpha_r| / Kinv_rr:
%         Kinv <- G - f * f.' / e (e = Kinv_rr, f column r of Kinv without
%         e, G Kinv without row and column r), centre r and its target
%         leave, alpha = Kinv * t
%     'rls', 'crls'  linear RLS, the baseline: y_n = x_n.' * w, real data
%         ('rls') or complex ('crls'), w = 0 and P = I / c before the
%         first sample; for each x: e = d - x.' * w, g = P * conj(x) /
%         (lambda + x.' * P * conj(x)), w <- w + g * e, P <- (P - g * x.'
%         * P) / lambda
%   The 'cx' kinds 'cxkrlst' and 'cxfbkrls' are two real filters on the
%   stacked inputs [Re x; Im x], one on the real and one on the imaginary
%   targets, each with its own dictionary (a centre's choice depends on
%   the targets): the output is y_re + i * y_im, the variance v_re + v_im.
%   Sums run over the centres in dictionary order; the kernel is that of
%   'klms'. These kinds have no norm and no 'track_norm'.
%   The norm of 'knlms', 'krls', 'swkrls' and their 'cx' kinds is formed
%   from scratch after each call of KAFMEX_TRAIN
%   (every coefficient moves at every sample): REALK_NORM's, PAIRK_NORM's
%   for the 'cx' kinds.
%
%   Options (name, value; defaults per kind in the table below):
%     'width'      kernel width w, a positive finite number
%     'step'       step size, a positive finite number
%     'novelty'    [dist, err], both finite and at least 0: a sample
%                  becomes a centre when the dictionary is empty, or when
%                  |e_n| > err and its Euclidean distance to every centre
%                  exceeds dist (for complex data over the real and
%                  imaginary parts); [] (default): every sample becomes a
%                  centre
%     'limit'      output limiter: a bound B > 0 (Inf: no bound) for real
%                  outputs, for complex ones B or [B_re, B_im]; the real
%                  and imaginary parts of every output are clipped to
%                  [-B, B] before e_n is formed (NaN passes unchanged);
%                  [] (default): none
%     'track_norm' true (default) to track the norm sample by sample;
%                  false saves the norm updates' plug-in calls (for the
%                  complex kernel also the prefix sums), and norm is NaN
%     'kernel'     'cklms', 'wlklms': 'plain' for kappa, 'conj' for
%                  conj(kappa); no effect for 'wlklms' forms 1 and 2
%     'normalize'  'cklms', 'wlklms': true to divide new coefficients by
%                  g = kappa(x_n, x_n), which is not 1 for the complex
%                  kernel
%     'form'       'wlklms': 1, 2 or 3, the evaluator CGK_EVAL_AUG1, AUG2
%                  or AUG3 (forms 1 and 2 give the same bits)
%     'quantize'   the kernel LMS kinds: q, a positive finite number, the
%                  distance within which a sample merges into its nearest
%                  centre; [] (default): none. Not with 'novelty'
%   For 'knlms', 'cxknlms' also 'step' (eta, as above) and
%     'coherence'  mu0, 0 < mu0 <= 1: a sample whose kernel value with
%                  some centre exceeds mu0 adds no centre (1: every
%                  sample a centre, as k(x, x) = 1)
%     'regularization'
%                  eps >= 0, finite, added to k.' * k in the step
%   For 'krls', 'cxkrls':
%     'ald'        nu, a positive finite number: a sample whose ALD
%                  residual delta exceeds nu becomes a centre. Keep nu >=
%                  1e-5 (k(x, x) = 1): a smaller nu admits centres whose
%                  residual is near the rounding of delta, and Kinv, the
%                  inverse of an ever worse conditioned kernel matrix,
%                  loses its digits (on unit-power inputs of 4 elements at
%                  width 4, nu 1e-8 diverges); above about 0.1 the
%                  dictionary is small and learns coarsely
%   For 'swkrls', 'cxswkrls':
%     'window'     L, a whole number >= 1: the inputs kept
%     'regularization'
%                  c > 0, finite, added to the window's kernel matrix (0
%                  is refused: a repeated input makes that matrix
%                  singular). Keep c >= 1e-5: the window's denominator
%                  k(x, x) + c - b.' * Kinv * b is at least c, and a
%                  smaller c leaves it to rounding on near repeats
%   For 'krlst', 'cxkrlst' ('width' as above):
%     'budget'     M, a whole number >= 1: the most centres held
%     'forgetting' lambda, 0 < lambda <= 1 (1: no forgetting); below 1
%                  Sigma is pulled towards the prior K + j * I at each
%                  sample, so the filter tracks a signal that changes
%     'noise'      sn2 > 0, finite: the noise power of the targets. The
%                  update divides by sy2 = sn2 + sf2, which sn2 > 0 keeps
%                  at least sn2: take sn2 of the order of the targets'
%                  noise power (the leaderboard's series take 1e-6 to
%                  1e-5)
%     'jitter'     j >= 0, finite: added to the kernel matrix's diagonal.
%                  Q = inv(K + j * I) has a condition number up to (M + j)
%                  / j: keep j >= 1e-10 * M (the default 1e-6 for M up to
%                  1e4); a sample whose gamma2 is below j adds no centre,
%                  and below j / 10 KAFMEX_TRAIN warns
%                  (kafmex:kafmex_train:smallJitter) that j is too small
%                  for the rounding of Q. j = 0 is taken: a gamma2 of 0
%                  (a repeated input) adds no centre, nothing divides by it
%   For 'fbkrls', 'cxfbkrls' ('width' as above):
%     'budget'     M, a whole number >= 1
%     'regularization'
%                  c > 0, finite, added to the kernel matrix. Keep c >=
%                  1e-6 (k(x, x) = 1): the denominator k(x, x) + c - b.' *
%                  Kinv * b is at least c, and Kinv = inv(K + c * I) has a
%                  condition number up to (M + c) / c; with a smaller c a
%                  near repeat leaves both to rounding (c = 1e-300
%                  diverges on a repeated input)
%   For 'rls', 'crls' (no 'width'):
%     'forgetting' lambda, 0 < lambda <= 1. With lambda < 1, P grows as
%                  lambda^-n along a direction the inputs do not reach
%                  (an element that stays 0), until it overflows and the
%                  outputs turn NaN: keep lambda = 1 for such inputs, or
%                  near 1 (0.99 to 0.999) for inputs that excite every
%                  element
%     'regularization'
%                  c > 0, finite: P = I / c before the first sample; it
%                  weighs the start w = 0 (a small c, as the default 1e-4,
%                  lets the first samples set w)
%   For 'krls', 'swkrls', 'fbkrls' and their 'cx' kinds KAFMEX_TRAIN warns
%   (kafmex:kafmex_train:illConditioned) after a call whose Kinv has a
%   centre's residual against the others, 1 / Kinv(i, i), below 1e-10 *
%   k(x, x) (a condition number above 1e10).
%   'width' applies to every kind but 'rls' and 'crls'; 'track_norm' to
%   the kinds that have a norm (not 'krlst', 'fbkrls', 'rls' and their
%   complex kinds); 'novelty', 'limit', 'kernel', 'normalize', 'form' and
%   'quantize' to the kernel LMS kinds alone.
%
%   Defaults:
%                 width  step  kernel   normalize  form
%     'klms'        3    0.5     -          -        -
%     'cxklms'      3    0.5     -          -        -
%     'cklms'       5    0.5   'conj'     true       -
%     'wlklms'      5    0.5   'conj'     true       2
%     'knlms', 'cxknlms'   width 2, step 0.5, coherence 0.5,
%                          regularization 1e-4
%     'krls', 'cxkrls'     width 4, ald 0.1
%     'swkrls', 'cxswkrls' width 4, window 200, regularization 0.1
%     'krlst', 'cxkrlst'   width 4, budget 100, forgetting 0.999, noise
%                          1e-2, jitter 1e-6
%     'fbkrls', 'cxfbkrls' width 4, budget 100, regularization 1e-2
%     'rls', 'crls'        forgetting 0.99, regularization 1e-4
%   (a '-' field holds 'plain', false or 2 and is not used). The last
%   three rows are starting points for inputs of about unit power per
%   element, not tuned like the first four; the source tree's
%   bench/octave_state_filters.m gives settings for the Lorenz and
%   Mackey-Glass series. They come
%   from a sweep over widths 0.5 to 8 and steps 0.1 to 1 on problems with
%   inputs of unit power per element, M = 2 to 10: nonlinear channels to
%   identify and to equalize, a chaotic series, polynomials (the source
%   tree's bench/filter_defaults.m gives the figures). On 5000 samples,
%   with them, every kind ends 6.7 to 19.6 dB below its targets' power on
%   each problem it can learn (see the kernels below), a linear filter 0.3
%   to 7.4 dB below; the exception is the complex kernel on the equalizer
%   with non-circular input left unclipped, whose rare large imaginary
%   parts make it diverge (18 and 24 dB above, warned; 7.4 and 8.7 dB below
%   with the input clipped as examples/channel_equalization.m does). The
%   real kernel learns at widths 2 to 5 (width 1 already fails at M = 10),
%   width 3 within 4 dB of each problem's best width. The complex kernel,
%   normalized, with the conjugate kernel, fails on the equalizer at widths
%   up to 3 (4 dB above its targets at width 3) and learns at 5 to 8,
%   width 5 within 3.3 dB of each problem's best width; with the plain
%   kernel it learns nothing there. Step 0.5 is within 1 dB of the
%   best of 0.25, 0.5 and 1 at these widths.
%
%   Choosing the width and the step:
%     width  the kernel's reach: a centre farther from x than a few w adds
%            next to nothing to y(x). Take w of the order of the distance
%            between neighbouring inputs: two inputs of unit power per
%            element lie about sqrt(2 * M) apart, so for data of power P
%            per element scale the default by sqrt(P), or scale the data
%            to unit power. Too small a width memorizes the samples and
%            outputs about 0 between them; too large a width makes the
%            filter nearly linear and slow to learn.
%     step   the real kernel has k(x, x) = 1, as has the complex kernel
%            with 'normalize' true: a new centre then leaves the error
%            (1 - step) * e_n at its own input, and 0 < step < 1 keeps the
%            usual sufficient bound of kernel LMS, step < N / trace(G),
%            G the Gram matrix of N inputs, trace(G) = N. Smaller steps
%            learn slower and settle lower; steps beyond 1 over-correct
%            each new centre, and beyond 2 make its error larger than
%            e_n. Without 'normalize' the complex kernel multiplies the
%            step by g = exp(4 * sum Im(x_n)^2 / w^2), about exp(2 * M / w^2)
%            for unit-power inputs (3000 for M = 4 at w = 1).
%   The complex Gaussian kernel is unbounded: |kappa(c, x)| =
%   exp((|Im c + Im x|^2 - |Re c - Re x|^2) / w^2) grows without bound
%   with the imaginary parts, and kappa(x, x) = exp(4 * sum Im(x)^2 / w^2).
%   A small width, a large step, or inputs with large imaginary parts make
%   its filters diverge: KAFMEX_TRAIN warns when they do. Hence the
%   complex kinds' wider default width and 'normalize' true. Inputs with
%   rare large samples are best clipped to a few standard deviations per
%   part first, as a receiver's full-scale range does (the example
%   channel_equalization does so).
%   The plain and the conjugate kernel: kappa(c, x) depends on x through
%   conj(x) alone, so a 'plain' filter's output is a function of conj(x)
%   (it learns a target such as conj(x_1)^2, and next to nothing of x_1 *
%   x_2). With 'conj' the output is a function of x itself, as x_1 * x_2,
%   x_1^2 or most channel models and their inverses are: hence the default
%   'conj'. 'wlklms' forms 1 and 2 output a function of x plus one of
%   conj(x), and learn both kinds of target. None of them learns a product
%   of x and conj(x) (x_1 * conj(x_2), |x_1|^2 * x_1) beyond its parts
%   that are functions of x or of conj(x); 'cxklms', whose real kernel
%   takes the real and imaginary parts apart, learns any of these.
%
%   Between calls of KAFMEX_TRAIN the fields step, novelty, limit and
%   track_norm may change (a step schedule, a limiter or novelty test
%   added later); with norm tracking off the norm is NaN from then on.
%   The kernel settings kind, width, kernel, form and normalize belong to
%   the filter's centres, coefficients and norm: KAFMEX_TRAIN and
%   KAFMEX_PREDICT refuse a filter where one of them was changed. Of the
%   other kinds, step, coherence and regularization ('knlms'), ald and
%   track_norm may change between calls; kind, width, and for the sliding
%   window window and regularization (its Kinv includes them) may not.
%   quantize may change too (not to be set together with novelty).
%   Every option of 'krlst', 'fbkrls', 'rls' and their complex kinds
%   belongs to their state: none may change between calls.
%
%   Fields a user may read (the others are the filter's working state):
%     kind, width, step, novelty, limit, track_norm, kernel, normalize,
%     form         the settings above
%     dim          M, the number of rows of the inputs (0 until trained)
%     n_centres    the number of centres N
%     norm         the filter's norm in the kernel's reproducing kernel
%                  Hilbert space, tracked sample by sample with the norm
%                  updates: REALK_NORM for 'klms', PAIRK_NORM for
%                  'cxklms', the norm of CGK_NORM_STEP for 'cklms', and
%                  for 'wlklms' sqrt(r_alpha^2 + r_beta^2) with r_alpha and
%                  r_beta that norm of the alpha and the beta expansion
%     norm_alpha   'wlklms': r_alpha, the norm of the alpha expansion alone
%                  (equal to r_beta, so norm = sqrt(2) * norm_alpha), which
%                  the norm updates carry; the other kinds hold norm there
%                  until trained
%     centres      the dictionary in its first n_centres columns: 'klms'
%                  M rows; 'cxklms' 2*M rows, the real parts over the
%                  imaginary parts; 'cklms', 'wlklms' the real parts; the
%                  other kinds: exactly n_centres columns, M rows
%                  ('cx' kinds: 2*M, real parts over imaginary parts), for
%                  the sliding window its inputs, oldest first
%     centres_im   'cklms', 'wlklms': the imaginary parts of the centres
%     coef_re, coef_im
%                  real and imaginary parts of the coefficients alpha (and
%                  beta, equal to alpha) in their first n_centres elements
%                  ('klms': coef_re only)
%     kinv, p      'krls', 'cxkrls': Kinv and P, n_centres square;
%                  'swkrls', 'cxswkrls': kinv, the inverse of the
%                  window's kernel matrix plus the regularization
%     targets_re, targets_im
%                  'swkrls', 'cxswkrls': the window's targets
%     kernel_settings
%                  the settings as the filter was made (kind, width, and
%                  kernel, form and normalize or window and
%                  regularization where the kind has them), against which
%                  the fields are checked
%     target_scale the largest |d_n| the filter has trained on (0 until
%                  trained), the scale of KAFMEX_TRAIN's divergence warning
%     parts        'krlst', 'fbkrls' (1-by-1) and their 'cx' kinds (1-by-2:
%                  the filter of the real targets, then that of the
%                  imaginary ones): each real filter's state, n centres:
%                  centres (M rows, 2*M for 'cx'), and for KRLS-T q (Q),
%                  sigma, kmat (K), n-by-n, mu (n-by-1), nums, dens; for
%                  FB-KRLS targets, alpha (n-by-1), kinv (n-by-n).
%                  n_centres holds each part's n
%     weights_re, weights_im, p_re, p_im
%                  'rls', 'crls': w and P, real and imaginary parts
%                  (M-by-1, M-by-M; weights_im and p_im for 'crls' only),
%                  empty until trained
%     version      4, the release of the filter's fields. A filter saved
%                  by an earlier release (without a version) trains and
%                  predicts, with that release's bits: KAFMEX_TRAIN and
%                  KAFMEX_PREDICT give it the fields it lacks as its
%                  release behaved (kernel_settings its settings,
%                  target_scale 0, quantize []) and return it with these
%                  fields. The kinds 'krlst', 'fbkrls', 'rls' and their
%                  complex kinds came with version 4: there is no earlier
%                  filter of theirs. A struct no release made (a field
%                  missing, a field made for another kind, a version
%                  other than 4, an unknown kind) is refused
%                  (kafmex:kafmex_train:notFilter), naming the field
%   A filter may carry fields of the caller's own besides (f.note = 'run
%   3'): KAFMEX_TRAIN keeps them, after its own fields, and the filter
%   trains and predicts with the bits it has without them.
%   Columns and elements beyond n_centres are spare room for training, at
%   most 2 * n_centres + 16 after a call.
%
%   Errors (identifier, when):
%     kafmex:kafmex_filter:missingKind    no KIND given
%     kafmex:kafmex_filter:unknownKind    KIND is not one of the sixteen
%                                         kinds, nor a struct
%     kafmex:kafmex_filter:unknownOption  an option name is not known, or
%                                         not one of this kind's
%     kafmex:kafmex_filter:missingValue   an option name has no value
%     kafmex:kafmex_filter:badValue       an option value is out of range,
%                                         or 'quantize' with 'novelty'
%                                         (for KAFMEX_FILTER(F, ...) also
%                                         a setting of F, not replaced,
%                                         out of range)
%   and for KAFMEX_FILTER(F, ...), each before any filter is made:
%     kafmex:kafmex_filter:notFilter      F is not a filter that a release
%                                         of KAFMEX_FILTER makes (the
%                                         message names the field)
%     kafmex:kafmex_filter:editedFilter   F's kernel settings differ from
%                                         those it was made with
%     kafmex:kafmex_filter:badFilter      a state field of F does not fit
%                                         the others (the message names
%                                         it), as KAFMEX_TRAIN refuses it
%
%   Example:
%     X = (randn(4, 3000) + 1i * randn(4, 3000)) / sqrt(2);  % unit power
%     d = X(1, :) .* X(2, :) - 0.5 * X(3, :) .^ 2 + 0.3 * X(4, :);
%     f = kafmex_filter('cklms');         % width 5, step 0.5, 'conj', normalized
%     [y, e, f] = kafmex_train(f, X, d);
%     10 * log10(mean(abs(e(end-999:end)) .^ 2) / mean(abs(d) .^ 2))  % dB, below 0
%     y_test = kafmex_predict(f, X(:, 1:10));
%     [f.n_centres, f.norm]
%
%   Kernel RLS on complex data (the same channel, 300 samples are enough):
%     f = kafmex_filter('cxkrls', 'width', 3, 'ald', 0.05);
%     [y, e, f] = kafmex_train(f, X, d);
%     f.n_centres
%
%   A fresh filter of a trained one's settings, and one of a wider kernel,
%   trained anew on the same data:
%     g = kafmex_filter(f);                % untrained; isequal to kafmex_filter('cxkrls', 'width', 3, 'ald', 0.05)
%     h = kafmex_filter(f, 'width', 4);    % the same ald, width 4
%     [~, e_wide] = kafmex_train(h, X, d);
%
%   KRLS-T with its predictive variance, against linear RLS:
%     f = kafmex_filter('cxkrlst', 'width', 3, 'budget', 150, 'noise', 1e-3);
%     [y, e, f, v] = kafmex_train(f, X, d);
%     [y_next, v_next] = kafmex_predict(f, X(:, 1:5));
%     [~, e_lin] = kafmex_train(kafmex_filter('crls'), X, d);
%     [mean(abs(e(end-999:end)) .^ 2), mean(abs(e_lin(end-999:end)) .^ 2)]
%
%   See also KAFMEX_TRAIN, KAFMEX_PREDICT, REALK_PROBE, PAIRK_PROBE,
%   CGK_EVAL, CGK_EVAL_AUG2.

  if nargin < 1
    error('kafmex:kafmex_filter:missingKind', ...
          ['Name the kind of filter: kafmex_filter(''klms''), ''cxklms'', ''cklms'', ' ...
           '''wlklms'', ''knlms'', ''cxknlms'', ''krls'', ''cxkrls'', ''swkrls'', ' ...
           '''cxswkrls'', ''krlst'', ''cxkrlst'', ''fbkrls'', ''cxfbkrls'', ''rls'' or ''crls''.']);
  end
  % A filter given: a fresh one of its kind and settings, the caller's
  % options on top (private/copy_settings.m).
  settings = {};
  own = struct();
  if isstruct(kind)
    [kind, settings, own] = copy_settings(kind, changed_names(varargin));
  end
  kind = string_to_char(kind);
  lms_kinds = {'klms', 'cxklms', 'cklms', 'wlklms'};
  state_kinds = {'knlms', 'cxknlms', 'krls', 'cxkrls', 'swkrls', 'cxswkrls'};
  % KRLS-T, fixed-budget kernel RLS and linear RLS (private/rls_family_*.m).
  family = ~isempty(rls_family_kind(kind));
  if ~(family || (ischar(kind) && size(kind, 1) == 1 && any(strcmp(kind, [lms_kinds, state_kinds]))))
    error('kafmex:kafmex_filter:unknownKind', ...
          ['The kind must be ''klms'', ''cxklms'', ''cklms'', ''wlklms'', ''knlms'', ' ...
           '''cxknlms'', ''krls'', ''cxkrls'', ''swkrls'', ''cxswkrls'', ''krlst'', ' ...
           '''cxkrlst'', ''fbkrls'', ''cxfbkrls'', ''rls'' or ''crls''.']);
  end

  % The defaults of the help's table.
  f = struct();
  f.kind = kind;
  switch kind
    case {'knlms', 'cxknlms'}
      f.width = 2;
      f.step = 0.5;
      f.coherence = 0.5;
      f.regularization = 1e-4;
    case {'krls', 'cxkrls'}
      f.width = 4;
      f.ald = 0.1;
    case {'swkrls', 'cxswkrls'}
      f.width = 4;
      f.window = 200;
      f.regularization = 0.1;
    case {'krlst', 'cxkrlst', 'fbkrls', 'cxfbkrls', 'rls', 'crls'}
      f = rls_family_defaults(f);
    otherwise
      f.width = 3;
      f.step = 0.5;
      f.novelty = [];
      f.quantize = zeros(1, 0);
      f.limit = [];
  end
  if ~family
    f.track_norm = true;
  end
  lms = any(strcmp(kind, lms_kinds));
  if lms
    f.kernel = 'plain';
    f.normalize = false;
    f.form = 2;
    if strcmp(kind, 'cklms') || strcmp(kind, 'wlklms')
      f.width = 5;
      f.kernel = 'conj';
      f.normalize = true;
    end
  end
  if mod(numel(varargin), 2) ~= 0
    error('kafmex:kafmex_filter:missingValue', 'Option ''%s'' has no value.', ...
          option_label(string_to_char(varargin{end})));
  end
  for k = 1:2:numel(settings)
    f.(settings{k}) = filter_option(kind, settings{k}, settings{k + 1}, 'kafmex_filter');
  end
  for k = 1:2:numel(varargin)
    name = string_to_char(varargin{k});
    if ~(ischar(name) && size(name, 1) == 1)
      error('kafmex:kafmex_filter:unknownOption', ...
            'Option names are strings (argument %d is not one).', k + 1);
    end
    name = lower(name);
    % An unknown name raises in filter_option, before any field is set.
    f.(name) = filter_option(kind, name, string_to_char(varargin{k + 1}), 'kafmex_filter');
  end
  if family
    f = with_own_fields(rls_family_state(f), own);
    return;
  end
  if lms && ~(isempty(f.novelty) || isempty(f.quantize))
    error('kafmex:kafmex_filter:badValue', ...
          'Quantize and novelty both limit the dictionary: set one of them, the other [].');
  end

  f.dim = 0;
  f.n_centres = 0;
  f.norm = 0;
  if ~f.track_norm
    f.norm = NaN;
  end
  f.centres = zeros(0, 0);
  if lms
    f.centres_im = zeros(0, 0);
  end
  f.coef_re = zeros(1, 0);
  f.coef_im = zeros(1, 0);
  if lms
    % 'wlklms': the norm of the alpha expansion alone, which the updates
    % carry (beta equals alpha).
    f.norm_alpha = f.norm;
  elseif ~any(strcmp(kind, {'knlms', 'cxknlms'}))
    % The working state of kernel RLS: the inverse of the centres' kernel
    % matrix (for the sliding window, of the window's plus the
    % regularization), P, and the window's targets.
    f.kinv = zeros(0, 0);
    if any(strcmp(kind, {'krls', 'cxkrls'}))
      f.p = zeros(0, 0);
    else
      f.targets_re = zeros(1, 0);
      f.targets_im = zeros(1, 0);
    end
  end
  f.kernel_settings = kernel_settings(f);
  f.target_scale = 0;
  f.version = 4;
  f = with_own_fields(f, own);
end

function names = changed_names(options)
% The option names among OPTIONS (name, value, ...) in lower case, the
% settings a copy takes from the caller; a name that is not text is
% refused later, in its turn.
  names = cell(1, floor(numel(options) / 2));
  for k = 1:numel(names)
    name = string_to_char(options{2 * k - 1});
    if ischar(name) && size(name, 1) == 1
      names{k} = lower(name);
    else
      names{k} = '';
    end
  end
end

function f = with_own_fields(f, own)
% F with the caller's own fields of the filter copied (OWN), after its own.
  extra = fieldnames(own);
  for k = 1:numel(extra)
    f.(extra{k}) = own.(extra{k});
  end
end

function label = option_label(value)
  if ischar(value)
    label = value;
  else
    label = '?';
  end
end
