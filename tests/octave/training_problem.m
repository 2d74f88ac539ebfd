function [X, d] = training_problem(name, n, seed)
% TRAINING_PROBLEM  Test problems for the ready-made filters: N inputs of
% unit power per element, one per column of X, and their targets D.
%   'wiener'        real: a 4-tap FIR filter of white Gaussian input, then
%                   v + 0.2 v^2 - 0.15 v^3, 20 dB SNR
%   'wiener10'      the same with 10 taps
%   'mackey_glass'  real: the Mackey-Glass series (delay 30, sampled every
%                   6), standardized, noise std 0.05, embedding 7, one step
%                   ahead
%   'cx_channel'    complex: a 4-tap complex FIR filter of unit-power
%                   circular Gaussian input, then v + (0.2-0.1i) v^2
%                   - 0.15 |v|^2 v + 0.1 conj(v), 20 dB SNR (identification)
%   'cx_channel10'  the same with 10 taps
%   'equalizer'     complex: the channel of examples/channel_equalization.m
%                   (circular input, 16 dB SNR, L = 5, D = 2), no limiters
%   'equalizer_nc'  the same with non-circular input (rho = 0.1)
%   'equalizer_nc_clip'  that, with the received signal clipped to 3
%                   standard deviations per part as in the example
%   'cx_poly'       complex: x_1 x_2 - 0.5 x_3^2 + 0.3 x_1, noise std 0.05
%                   per part
%   'cx_nonhol'     complex: x_1 conj(x_2) + 0.5 x_2, noise std 0.05 per
%                   part
%   SEED seeds randn, so a problem is the same at every call.
  randn('state', seed); %#ok<RAND>
  switch name
    case {'wiener', 'wiener10'}
      taps = 4;
      h = [1, 0.6, -0.3, 0.1];
      if strcmp(name, 'wiener10')
        taps = 10;
        h = 0.8 .^ (0:9) .* cos(0:9);
      end
      s = randn(1, n + taps - 1);
      X = s((taps:n + taps - 1) - (0:taps - 1).');
      v = (h / norm(h)) * X;
      q = v + 0.2 * v.^2 - 0.15 * v.^3;
      d = q + sqrt(mean(q.^2) / 100) * randn(1, n);
    case 'mackey_glass'
      tau = 30;  dt = 0.1;  every = 60;  lag = round(tau / dt);
      n_keep = n + 7;  n_drop = 300;
      steps = (n_keep + n_drop) * every;
      xs = 1.2 * ones(1, steps + lag);
      for k = lag + 1:steps + lag - 1
        z = xs(k - lag);
        xs(k + 1) = xs(k) + dt * (0.2 * z / (1 + z^10) - 0.1 * xs(k));
      end
      x = xs(lag + n_drop * every + (1:every:n_keep * every));
      x = (x - mean(x)) / std(x);
      x = x + 0.05 * randn(size(x));
      X = x((7:-1:1).' + (0:n - 1));
      d = x(8:n + 7);
    case {'cx_channel', 'cx_channel10'}
      taps = 4;
      h = [0.8 + 0.2i, 0.4 - 0.3i, -0.2 + 0.1i, 0.1i];
      if strcmp(name, 'cx_channel10')
        taps = 10;
        h = 0.8 .^ (0:9) .* exp(1i * (0:9));
      end
      s = (randn(1, n + taps - 1) + 1i * randn(1, n + taps - 1)) / sqrt(2);
      X = s((taps:n + taps - 1) - (0:taps - 1).');
      v = (h / norm(h)) * X;
      q = v + (0.2 - 0.1i) * v.^2 - 0.15 * abs(v).^2 .* v + 0.1 * conj(v);
      d = q + sqrt(mean(abs(q).^2) / 200) * (randn(1, n) + 1i * randn(1, n));
    case {'equalizer', 'equalizer_nc', 'equalizer_nc_clip'}
      rho = sqrt(2) / 2;
      if ~strcmp(name, 'equalizer')
        rho = 0.1;
      end
      L = 5;  D = 2;  m = n + L + D;
      s = 0.70 * (sqrt(1 - rho^2) * randn(1, m) + 1i * rho * randn(1, m));
      t = (-0.9 + 0.8i) * s + (0.6 - 0.7i) * [0, s(1:end - 1)];
      q = t + (0.1 + 0.15i) * t.^2 + (0.06 + 0.05i) * t.^3;
      r = q + sqrt(mean(abs(q).^2) / 10^1.6 / 2) * (randn(1, m) + 1i * randn(1, m));
      if strcmp(name, 'equalizer_nc_clip')
        r_max = 3 * sqrt([mean(real(r).^2), mean(imag(r).^2)]);
        r = complex(min(max(real(r), -r_max(1)), r_max(1)), min(max(imag(r), -r_max(2)), r_max(2)));
      end
      k = (1:n) + L;
      X = r((k + D) - (0:L - 1).');
      d = s(k);
    case 'cx_poly'
      X = (randn(3, n) + 1i * randn(3, n)) / sqrt(2);
      d = X(1, :) .* X(2, :) - 0.5 * X(3, :).^2 + 0.3 * X(1, :);
      d = d + 0.05 * (randn(1, n) + 1i * randn(1, n));
    case 'cx_nonhol'
      X = (randn(2, n) + 1i * randn(2, n)) / sqrt(2);
      d = X(1, :) .* conj(X(2, :)) + 0.5 * X(2, :);
      d = d + 0.05 * (randn(1, n) + 1i * randn(1, n));
    otherwise
      error('training_problem: no problem ''%s''.', name);
  end
end
