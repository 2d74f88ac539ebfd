function test_filter_defaults()
% Every kind's fresh filter holds the settings and empty state that the
% help of kafmex_filter documents, and with no option at all every kind
% trains on unit-power problems of its kind (training_problem): finite
% outputs, no divergence warning, and a steady-state error (the mean of
% |e|^2 over the last 1000 of 3000 samples) at least 3 dB below the
% targets' power. Prints the steady-state errors.
  % kind, width, step, kernel, normalize, form: the help's table.
  defaults = {
    'klms',   3, 0.5, 'plain', false, 2
    'cxklms', 3, 0.5, 'plain', false, 2
    'cklms',  5, 0.5, 'conj',  true,  2
    'wlklms', 5, 0.5, 'conj',  true,  2
  };
  for k = 1:size(defaults, 1)
    [kind, width, step, kernel, normalize, form] = defaults{k, :};
    expected = struct('kind', kind, 'width', width, 'step', step, 'novelty', [], 'quantize', zeros(1, 0), 'limit', [], ...
                      'track_norm', true, 'kernel', kernel, 'normalize', normalize, 'form', form, ...
                      'dim', 0, 'n_centres', 0, 'norm', 0, 'centres', zeros(0, 0), ...
                      'centres_im', zeros(0, 0), 'coef_re', zeros(1, 0), 'coef_im', zeros(1, 0), ...
                      'norm_alpha', 0, ...
                      'kernel_settings', struct('kind', kind, 'width', width, 'kernel', kernel, ...
                                                'form', form, 'normalize', normalize), ...
                      'target_scale', 0, 'version', 4);
    f = kafmex_filter(kind);
    names = fieldnames(expected);
    check_true(isequal(sort(fieldnames(f)), sort(names)), sprintf('%s: the documented fields', kind));
    for j = 1:numel(names)
      name = names{j};
      ok = isfield(f, name) && isequal(f.(name), expected.(name)) ...
           && strcmp(class(f.(name)), class(expected.(name))) ...
           && isequal(size(f.(name)), size(expected.(name)));
      check_true(ok, sprintf('%s: fresh field %s', kind, name));
    end
  end

  % kind, problems of its kind
  runs = {
    'klms',   {'wiener', 'mackey_glass'}
    'cxklms', {'cx_channel', 'equalizer', 'cx_poly', 'cx_nonhol'}
    'cklms',  {'cx_channel', 'equalizer', 'cx_poly'}
    'wlklms', {'cx_channel', 'equalizer', 'cx_poly'}
  };
  n = 3000;
  steady = 1000;
  fprintf('Steady-state error with the defaults, dB below the targets'' power:\n');
  for k = 1:size(runs, 1)
    kind = runs{k, 1};
    for p = runs{k, 2}
      [X, d] = training_problem(p{1}, n, 1);
      lastwarn('');
      [y, e] = kafmex_train(kafmex_filter(kind), X, d);
      [~, warned] = lastwarn();
      db = 10 * log10(mean(abs(e(end - steady + 1:end)).^2) / mean(abs(d).^2));
      fprintf('  %-7s %-13s %7.2f\n', kind, p{1}, db);
      label = sprintf('%s defaults on %s', kind, p{1});
      check_true(all(isfinite(y)), [label ': finite outputs']);
      check_true(~strcmp(warned, 'kafmex:kafmex_train:diverged'), [label ': no divergence warning']);
      check_true(db <= -3, sprintf('%s: %.2f dB, at most -3 dB', label, db));
    end
  end
end
