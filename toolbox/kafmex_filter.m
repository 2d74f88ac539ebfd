function f = kafmex_filter(kind, varargin)
% KAFMEX_FILTER  Make a kernel LMS filter to train with KAFMEX_TRAIN.
%   F = KAFMEX_FILTER(KIND) makes an untrained filter of the given kind.
%   F = KAFMEX_FILTER(KIND, NAME, VALUE, ...) sets its options.
%   The filter is a plain struct: train it with KAFMEX_TRAIN, evaluate it
%   with KAFMEX_PREDICT. Its output at an input vector x (a column of
%   M elements) is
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
%                 kappa(c, x) = exp(-sum_m (c_m - conj(x_m))^2 / w^2),
%               or its conjugate conj(kappa) with 'kernel', 'conj'
%                                                                (CGK_EVAL)
%     'wlklms'  complex data, widely linear complex kernel filter with
%               coefficients alpha_i and beta_i:
%                 y(x) = sum_i conj(alpha_i) * kappa(c_i, x)
%                              + conj(beta_i) * conj(kappa(c_i, x))
%               ('form' 1 and 2), or, with 'form' 3,
%                 y(x) = sum_i conj(alpha_i + beta_i) * kappa(c_i, x)
%               with the width dividing once by w^2 (CGK_EVAL_AUG1, AUG2,
%               AUG3); kappa or its conjugate as for 'cklms'
%
%   Training (KAFMEX_TRAIN) takes the samples (x_n, d_n) in order. The a
%   priori output y_n = y(x_n) is that of the filter before sample n, and
%   e_n = d_n - y_n. Sample n then becomes centre c = x_n when it passes
%   the novelty test (without 'novelty' every sample passes), with
%     'klms', 'cxklms'  alpha = step * e_n
%     'cklms'           alpha = step * conj(e_n) / g
%     'wlklms'          alpha = beta = step * conj(e_n) / (2 * g)
%   where g = kappa(x_n, x_n) = exp(4 * sum_m Im(x_n,m)^2 / w^2) with
%   'normalize' true and g = 1 without (with it, the new centre adds
%   step * e_n to the output at x_n, as a real-kernel centre does). A
%   sample that fails the novelty test leaves the filter as it is.
%
%   Options (name, value):
%     'width'      kernel width w, a positive number (default 1)
%     'step'       step size, a real number (default 0.5)
%     'novelty'    [dist, err]: a sample becomes a centre when the
%                  dictionary is empty, or when |e_n| > err and its
%                  Euclidean distance to every centre exceeds dist (for
%                  complex data over the real and imaginary parts);
%                  [] (default): every sample becomes a centre
%     'limit'      output limiter: a bound B for real outputs, for complex
%                  ones B or [B_re, B_im]; the real and imaginary parts of
%                  every output are clipped to [-B, B] before e_n is formed
%                  (NaN passes unchanged); [] (default): none
%     'track_norm' true (default) to track the norm sample by sample;
%                  false saves the norm updates' plug-in calls (for the
%                  complex kernel also the prefix sums), and norm is NaN
%     'kernel'     'cklms', 'wlklms': 'plain' (default) or 'conj'
%     'normalize'  'cklms', 'wlklms': true to divide new coefficients by
%                  kappa(x_n, x_n), which is not 1 for the complex kernel
%                  (default false)
%     'form'       'wlklms': 1, 2 or 3, the evaluator CGK_EVAL_AUG1, AUG2
%                  or AUG3 (default 2; forms 1 and 2 give the same bits)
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
%     centres      the dictionary in its first n_centres columns: 'klms'
%                  M rows; 'cxklms' 2*M rows, the real parts over the
%                  imaginary parts; 'cklms', 'wlklms' the real parts
%     centres_im   'cklms', 'wlklms': the imaginary parts of the centres
%     coef_re, coef_im
%                  real and imaginary parts of the coefficients alpha (and
%                  beta, equal to alpha) in their first n_centres elements
%                  ('klms': coef_re only)
%   Columns and elements beyond n_centres are spare room for training.
%
%   Errors (identifier, when):
%     kafmex:kafmex_filter:unknownKind    KIND is not one of the four
%     kafmex:kafmex_filter:unknownOption  an option name is not known, or
%                                         not one of this kind's
%     kafmex:kafmex_filter:missingValue   an option name has no value
%     kafmex:kafmex_filter:badValue       an option value is out of range
%
%   Example:
%     f = kafmex_filter('cklms', 'width', 5, 'step', 0.5, ...
%                       'kernel', 'conj', 'normalize', true);
%     X = randn(5, 2000) + 1i * randn(5, 2000);
%     d = sum(X(1:2, :), 1) .^ 2 / 10;
%     [y, e, f] = kafmex_train(f, X, d);
%     y_test = kafmex_predict(f, X(:, 1:10));
%     [f.n_centres, f.norm]
%
%   See also KAFMEX_TRAIN, KAFMEX_PREDICT, REALK_PROBE, PAIRK_PROBE,
%   CGK_EVAL, CGK_EVAL_AUG2.

  kinds = {'klms', 'cxklms', 'cklms', 'wlklms'};
  if ~(ischar(kind) && size(kind, 1) == 1 && any(strcmp(kind, kinds)))
    error('kafmex:kafmex_filter:unknownKind', ...
          'The kind must be ''klms'', ''cxklms'', ''cklms'' or ''wlklms''.');
  end
  complex_kernel = strcmp(kind, 'cklms') || strcmp(kind, 'wlklms');

  f = struct();
  f.kind = kind;
  f.width = 1;
  f.step = 0.5;
  f.novelty = [];
  f.limit = [];
  f.track_norm = true;
  f.kernel = 'plain';
  f.normalize = false;
  f.form = 2;
  if mod(numel(varargin), 2) ~= 0
    error('kafmex:kafmex_filter:missingValue', 'Option ''%s'' has no value.', ...
          option_label(varargin{end}));
  end
  for k = 1:2:numel(varargin)
    name = varargin{k};
    value = varargin{k + 1};
    if ~(ischar(name) && size(name, 1) == 1)
      error('kafmex:kafmex_filter:unknownOption', ...
            'Option names are strings (argument %d is not one).', k + 1);
    end
    switch lower(name)
      case 'width'
        if ~(real_scalar(value) && value > 0 && value < Inf)
          error('kafmex:kafmex_filter:badValue', 'The width must be a positive number.');
        end
        f.width = double(value);
      case 'step'
        if ~(real_scalar(value) && abs(value) < Inf)
          error('kafmex:kafmex_filter:badValue', 'The step must be a finite real number.');
        end
        f.step = double(value);
      case 'novelty'
        if ~(isempty(value) || (real_vector(value, 2) && all(value >= 0)))
          error('kafmex:kafmex_filter:badValue', ...
                'The novelty thresholds are [distance, error], both at least 0, or [].');
        end
        f.novelty = double(value(:)).';
      case 'limit'
        n_parts = 1 + ~strcmp(kind, 'klms');
        if ~(isempty(value) || ((real_vector(value, 1) || (n_parts == 2 && real_vector(value, 2))) ...
                                && all(value > 0)))
          error('kafmex:kafmex_filter:badValue', ...
                'The limit is a positive bound (for complex outputs one or two: real, imaginary part), or [].');
        end
        value = double(value(:)).';
        if numel(value) == 1 && n_parts == 2
          value = [value, value];
        end
        f.limit = value;
      case 'track_norm'
        if ~is_flag(value)
          error('kafmex:kafmex_filter:badValue', 'Track_norm is true or false.');
        end
        f.track_norm = logical(value);
      case 'kernel'
        require_kind(complex_kernel, name, kind);
        if ~(ischar(value) && any(strcmpi(value, {'plain', 'conj'})))
          error('kafmex:kafmex_filter:badValue', 'The kernel is ''plain'' or ''conj''.');
        end
        f.kernel = lower(value);
      case 'normalize'
        require_kind(complex_kernel, name, kind);
        if ~is_flag(value)
          error('kafmex:kafmex_filter:badValue', 'Normalize is true or false.');
        end
        f.normalize = logical(value);
      case 'form'
        require_kind(strcmp(kind, 'wlklms'), name, kind);
        if ~(real_scalar(value) && any(value == [1, 2, 3]))
          error('kafmex:kafmex_filter:badValue', 'The form is 1, 2 or 3.');
        end
        f.form = double(value);
      otherwise
        error('kafmex:kafmex_filter:unknownOption', 'Unknown option ''%s''.', name);
    end
  end

  f.dim = 0;
  f.n_centres = 0;
  f.norm = 0;
  if ~f.track_norm
    f.norm = NaN;
  end
  f.centres = zeros(0, 0);
  f.centres_im = zeros(0, 0);
  f.coef_re = zeros(1, 0);
  f.coef_im = zeros(1, 0);
  % 'wlklms': the norm of the alpha expansion alone, which the updates
  % carry (beta equals alpha).
  f.norm_alpha = f.norm;
end

function ok = real_scalar(value)
  ok = (isnumeric(value) || islogical(value)) && isscalar(value) && isreal(value) ...
       && ~isnan(value);
end

function ok = real_vector(value, n)
  ok = isnumeric(value) && isreal(value) && numel(value) == n && ...
       (size(value, 1) == 1 || size(value, 2) == 1) && ~any(isnan(value(:)));
end

function ok = is_flag(value)
  ok = (islogical(value) || isnumeric(value)) && isscalar(value) && isreal(value) ...
       && (value == 0 || value == 1);
end

function require_kind(ok, name, kind)
  if ~ok
    error('kafmex:kafmex_filter:unknownOption', ...
          'Option ''%s'' does not apply to a ''%s'' filter.', name, kind);
  end
end

function label = option_label(value)
  if ischar(value)
    label = value;
  else
    label = '?';
  end
end
