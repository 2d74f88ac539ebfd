% QUICK_START  A complex kernel LMS filter in three calls, and one plug-in.
%   Trains a complex kernel LMS filter on a nonlinear function of complex
%   inputs (kafmex_filter, kafmex_train, kafmex_predict), then evaluates a
%   small complex kernel expansion with the plug-in cgk_eval next to the
%   same sum written out in Octave.

% A filter, trained on 1000 samples in one call and tested on 200 more.
randn('state', 1); %#ok<RAND>
X = 0.5 * (randn(3, 1200) + 1i * randn(3, 1200));        % one input per column
d = X(1, :) .* X(2, :) - 0.5 * X(3, :).^2;               % targets
f = kafmex_filter('cklms', 'width', 3, 'step', 0.5, 'kernel', 'conj', 'normalize', true);
[y, e, f] = kafmex_train(f, X(:, 1:1000), d(1:1000));
e_test = d(1001:end) - kafmex_predict(f, X(:, 1001:end));
fprintf('cklms: %d centres, norm %.4f; target power %.4f, MSE of the last 200 training samples %.4f, test MSE %.4f\n\n', ...
        f.n_centres, f.norm, mean(abs(d).^2), mean(abs(e(801:1000)).^2), mean(abs(e_test).^2));

% The plug-in under it: two complex centres with complex coefficients.
C = [0.5+0i, 1-0.5i; -1+0.5i, 0+0.25i];   % centres, one per column
alpha = [1+0.5i, -0.5+2i];                % coefficients
x = [0.25i; 0.5];                         % input vector
w = 2;                                    % kernel width
fprintf('kernel      cgk_eval                        written out in Octave\n');
names = {'plain    ', '', 'conjugate'};
for conj_select = [0, 2]
  [A, B] = cgk_eval(real(alpha), imag(alpha), real(C), imag(C), real(x), imag(x), w, conj_select);
  kappa = exp(-sum((C - conj(x)).^2, 1) / w^2);
  if conj_select == 2
    kappa = conj(kappa);
  end
  y_direct = sum(conj(alpha) .* kappa);
  fprintf('%s   %+.6f %+.6fi           %+.6f %+.6fi\n', names{conj_select + 1}, A, B, ...
          real(y_direct), imag(y_direct));
end
