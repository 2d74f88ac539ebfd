% QUICK_START  Evaluate a small complex kernel expansion with cgk_eval.
%   A dictionary of two complex centres of length 2 with complex
%   coefficients, evaluated at one input with the plain and the conjugate
%   complex Gaussian kernel, next to the same sum written out in Octave.

C = [0.5+0i, 1-0.5i; -1+0.5i, 0+0.25i];   % centres, one per column
alpha = [1+0.5i, -0.5+2i];                % coefficients
x = [0.25i; 0.5];                         % input vector
w = 2;                                    % kernel width

fprintf('kernel      cgk_eval                        written out in Octave\n');
for conj_select = [0, 2]
  [A, B] = cgk_eval(real(alpha), imag(alpha), real(C), imag(C), ...
                    real(x), imag(x), w, conj_select);
  kappa = exp(-sum((C - conj(x)).^2, 1) / w^2);
  if conj_select == 2
    kappa = conj(kappa);
    name = 'conjugate';
  else
    name = 'plain    ';
  end
  f = sum(conj(alpha) .* kappa);
  fprintf('%s   %+.6f %+.6fi           %+.6f %+.6fi\n', name, A, B, real(f), imag(f));
end
