function test_train_engine()
% kafmex_train's compiled engine against the sample-by-sample loop over the
% plug-ins (reference_train), bit for bit: every output, error, field of
% the trained filter (centres, coefficients, spare room, centre count,
% norm, the targets' scale), for every kind and option, trained in one call, in chunks and one
% sample per call, at KAFMEX_THREADS = 1, 2, 7 and unset (the workers
% forced on for calls of any size), each through the engine's filter call
% (a filter as an earlier call leaves it) and through kafmex_train's own
% path (a new filter, whose limit and novelty its checks put into form
% first); then calls the filter call must leave to that path, which give
% what the reference gives (its errors too); runs long enough to go to the
% engine in several blocks, the progress option, and the refusals.
  ref_folder = use_reference_train();
  cleanup = onCleanup(@() remove_folder(ref_folder));
  % The engine under a public name, to ask it whether it takes a call.
  engine_folder = public_engine();
  cleanup_engine = onCleanup(@() remove_folder(engine_folder));
  % A diverging case is among them: its warning, from both, is not this
  % test's subject.
  state = warning('off', 'kafmex:kafmex_train:diverged');
  restore = onCleanup(@() warning(state));
  randn('state', 23);
  M = 3;
  n = 96;
  X_real = 0.7 * randn(M, n);
  d_real = sin(sum(X_real, 1)) + 0.1 * randn(1, n);
  X_cx = 0.5 * (randn(M, n) + 1i * randn(M, n));
  d_cx = X_cx(1, :) .* X_cx(2, :) + 0.3 * conj(X_cx(3, :)) + 0.05 * (randn(1, n) + 1i * randn(1, n));

  % kind, options: every kind, form and option, with novelty thresholds
  % that refuse part of the samples and limits that clip some outputs.
  cases = {
    'klms',   {'width', 1.5, 'step', 0.5}
    'klms',   {'width', 1.2, 'step', 0.6, 'novelty', [0.6, 0.15], 'limit', 0.5}
    'klms',   {'width', 1.5, 'step', 0.5, 'track_norm', false}
    'cxklms', {'width', 2, 'step', 0.5}
    'cxklms', {'width', 1.5, 'step', 0.4, 'novelty', [0.6, 0.1], 'limit', [0.3, 0.2]}
    'cklms',  {'width', 2, 'step', 0.5}
    'cklms',  {'width', 2, 'step', 0.5, 'kernel', 'conj', 'normalize', true}
    'cklms',  {'width', 1.5, 'step', 0.4, 'novelty', [0.5, 0.1], 'limit', 0.2, 'normalize', true}
    'cklms',  {'width', 2, 'step', 0.5, 'kernel', 'conj', 'track_norm', false}
    'cklms',  {'width', 0.5, 'step', 2}
    'wlklms', {'width', 2, 'step', 0.5, 'form', 1}
    'wlklms', {'width', 2, 'step', 0.5, 'form', 1, 'kernel', 'conj', 'novelty', [0.5, 0.1]}
    'wlklms', {'width', 2, 'step', 0.5, 'form', 2, 'kernel', 'conj', 'normalize', true}
    'wlklms', {'width', 2, 'step', 0.5, 'form', 2, 'limit', [0.3, 0.25], 'track_norm', false}
    'wlklms', {'width', 2, 'step', 0.5, 'form', 3, 'normalize', true}
    'wlklms', {'width', 1.5, 'step', 0.4, 'form', 3, 'kernel', 'conj', 'novelty', [0.5, 0.1], 'limit', [0.4, 0.3]}
  };
  chunks = [1, 7, 30, n - 38];
  threads = {'1', '2', '7', ''};
  setenv('KAFMEX_PARALLEL_MIN', '0');
  refused = 0;
  for c = 1:size(cases, 1)
    kind = cases{c, 1};
    opts = cases{c, 2};
    if strcmp(kind, 'klms')
      X = X_real;  d = d_real;
    else
      X = X_cx;  d = d_cx;
    end
    f0 = kafmex_filter(kind, opts{:});
    % The same filter as a first call leaves its settings: the filter call
    % takes it from the first sample on.
    f0n = f0;
    f0n.limit = double(f0.limit(:)).';
    f0n.novelty = double(f0.novelty(:)).';
    % The reference in the same calls: the spare room of the dictionary
    % grows with each call's needs.
    [y_ref, e_ref, f_ref] = reference_train(f0, X, d);
    [y_chunks, e_chunks, f_chunks] = train_in_chunks(@reference_train, f0, X, d, chunks);
    [y_ones, e_ones, f_ones] = train_in_chunks(@reference_train, f0, X, d, ones(1, n));
    refused = refused + (f_ref.n_centres < n);
    label = sprintf('%s %s', kind, options_label(opts));
    check_true(engine_takes(f0n, X, d), [label ': the filter call takes it']);
    for t = 1:numel(threads)
      set_threads(threads{t});
      where = sprintf('%s, KAFMEX_THREADS=%s', label, threads{t});
      starts = {f0, f0n};
      paths = {'', ', filter call'};
      for p = 1:2
        [y, e, f] = kafmex_train(starts{p}, X, d);
        check_same(y, e, f, y_ref, e_ref, f_ref, [where paths{p} ', one call']);
        [y, e, f] = train_in_chunks(@kafmex_train, starts{p}, X, d, chunks);
        check_same(y, e, f, y_chunks, e_chunks, f_chunks, [where paths{p} ', in chunks']);
        [y, e, f] = train_in_chunks(@kafmex_train, starts{p}, X, d, ones(1, n));
        check_same(y, e, f, y_ones, e_ones, f_ones, [where paths{p} ', one sample per call']);
      end
    end
    % (Equal values: a complex scalar output of zero imaginary part, -0
    % included, is narrowed to a real one by the host.)
    check_true(isequal(y_chunks, y_ref) && isequal(y_ones, y_ref) && ...
               f_ones.n_centres == f_ref.n_centres, [label ': the reference in chunks as in one call']);
    % A trained filter goes on in chunks of the reference too.
    [y1, e1, f1] = reference_train(f_ref, X(:, 1:20), d(1:20));
    [y2, e2, f2] = kafmex_train(f_ref, X(:, 1:20), d(1:20));
    check_same(y2, e2, f2, y1, e1, f1, [label ', trained filter, again']);
    check_true(engine_takes(f_ref, X(:, 1:20), d(1:20)), [label ': the filter call takes it']);
  end
  set_threads('');
  unsetenv('KAFMEX_PARALLEL_MIN');
  check_true(refused >= 5, sprintf('the novelty cases refuse samples (%d cases do)', refused));

  % Calls the filter call leaves to kafmex_train's own path: each gives
  % what that path gives (kafmex_train with 'progress', false takes it),
  % results or error, and trains as the reference where it trains.
  [~, ~, fk] = reference_train(kafmex_filter('klms', 'width', 1.5), X_real(:, 1:30), d_real(1:30));
  [~, ~, fc] = reference_train(kafmex_filter('cklms', 'width', 2), X_cx(:, 1:30), d_cx(1:30));
  Xk = X_real(:, 31:40);
  dk = d_real(31:40);
  Xc = X_cx(:, 31:40);
  dc = d_cx(31:40);
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, 'string_standin'));
  unusual = {
    'kind a string',           with(fk, 'kind', string('klms')), Xk, dk
    'kernel a string',         with(fc, 'kernel', string('conj')), Xc, dc
    'kind in capitals',        with(fk, 'kind', 'KLMS'), Xk, dk
    'kind a column',           with(fk, 'kind', 'klms'.'), Xk, dk
    'width edited',            with(fk, 'width', 2), Xk, dk
    'normalize edited',        with(fc, 'normalize', false), Xc, dc
    'kernel_settings removed', rmfield(fk, 'kernel_settings'), Xk, dk
    'a field of the user''s',  with(fk, 'note', 'kept'), Xk, dk
    'quantize [] (0-by-0)',    with(fk, 'quantize', []), Xk, dk
    'no quantize field',       rmfield(fk, 'quantize'), Xk, dk
    'kernel_settings grown',   with(fk, 'kernel_settings', with(fk.kernel_settings, 'quantize', 0)), Xk, dk
    'kind knlms',              with(fk, 'kind', 'knlms'), Xk, dk
    'a struct array',          [fk, fk], Xk, dk
    'step an integer',         with(fk, 'step', int32(1)), Xk, dk
    'step a logical',          with(fk, 'step', true), Xk, dk
    'step 0',                  with(fk, 'step', 0), Xk, dk
    'step sparse',             with(fk, 'step', sparse(0.5)), Xk, dk
    'novelty a column',        with(fc, 'novelty', [0.3; 0.1]), Xc, dc
    'novelty []',              with(fc, 'novelty', []), Xc, dc
    'limit one value',         with(fc, 'limit', 0.4), Xc, dc
    'limit 1x1x2',             with(fc, 'limit', reshape([0.4, 0.3], 1, 1, 2)), Xc, dc
    'limit single',            with(fk, 'limit', single(0.5)), Xk, dk
    'track_norm 1',            with(fk, 'track_norm', 1), Xk, dk
    'track_norm off, a number', with(fc, 'track_norm', 0), Xc, dc
    'n_centres beyond the room', with(fk, 'n_centres', 100), Xk, dk
    'n_centres fractional',    with(fk, 'n_centres', 2.5), Xk, dk
    'dim edited',              with(fk, 'dim', 4), Xk, dk
    'centres a 3-D array',     with(fk, 'centres', reshape(fk.centres, M, [], 2)), Xk, dk
    'coef_re a column',        with(fk, 'coef_re', fk.coef_re.'), Xk, dk
    'target_scale empty',      with(fk, 'target_scale', []), Xk, dk
    'X NaN',                   fk, [Xk(:, 1:9), [NaN; 0; 0]], dk
    'd Inf',                   fc, Xc, [dc(1:9), Inf]
    'X single',                fk, single(Xk), dk
    'X sparse',                fk, sparse(Xk), dk
    'd sparse',                fc, Xc, sparse(dc)
    'X logical',               fk, Xk > 0, dk
    'X int8',                  fk, int8(Xk), dk
    'X complex for klms',      fk, complex(Xk, 0), dk
    'd complex for klms',      fk, Xk, complex(dk, 0)
    'X 3-D',                   fk, reshape(Xk, M, 5, 2), dk
    'd 3-D',                   fk, Xk, reshape(dk, 1, 1, 10)
    'd a matrix',              fk, Xk, reshape(dk, 2, 5)
    'd one short',             fk, Xk, dk(1:9)
    'X of other rows',         fk, Xk(1:2, :), dk
    'X a cell',                fk, num2cell(Xk), dk
    'no samples',              fk, zeros(M, 0), zeros(1, 0)
    'no targets',              fk, Xk, []
  };
  for k = 1:size(unusual, 1)
    [what, f, Xu, du] = unusual{k, :};
    check_true(~engine_takes(f, Xu, du), [what ': the filter call leaves it']);
    check_same_outcome(f, Xu, du, what);
  end
  rmpath(fullfile(here, 'string_standin'));
  % A quantized filter is never trained by the filter call as a plain one:
  % kafmex_train gives its own path's results, which merge samples.
  quantized = {'klms', with(fk, 'quantize', 0.5), Xk, dk; 'cklms', with(fc, 'quantize', 1.5), Xc, dc};
  for k = 1:size(quantized, 1)
    [what, fq, Xq, dq] = quantized{k, :};
    check_true(~engine_takes(fq, Xq, dq), [what ' quantized: the filter call leaves it']);
    [y, e, g] = kafmex_train(fq, Xq, dq);
    [y_m, e_m, g_m] = kafmex_train(fq, Xq, dq, 'progress', false);
    check_same(y, e, g, y_m, e_m, g_m, [what ' quantized, as its own path']);
    check_true(g.n_centres < fq.n_centres + numel(dq), sprintf('%s quantized: %d of %d samples merged', ...
               what, fq.n_centres + numel(dq) - g.n_centres, numel(dq)));
  end
  % The filter's fields in another order are the same filter: the filter
  % call takes it (reading its fields by name) with the same results.
  reordered = {fk, Xk, dk; fc, Xc, dc};
  for k = 1:2
    [fo, Xo, d_o] = reordered{k, :};
    names = fieldnames(fo);
    shuffled = orderfields(fo, [numel(names), 2:numel(names) - 1, 1]);
    check_true(engine_takes(shuffled, Xo, d_o), [fo.kind ' with its fields in another order: the filter call takes it']);
    [y, e, g] = kafmex_train(shuffled, Xo, d_o);
    [y_m, e_m, g_m] = kafmex_train(fo, Xo, d_o, 'progress', false);
    check_same(y, e, orderfields(g, g_m), y_m, e_m, g_m, [fo.kind ' with its fields in another order']);
  end
  % Real data for a complex kind is a plain call all the same.
  check_true(engine_takes(fc, real(Xc), real(dc)), 'real data for cklms: the filter call takes it');
  check_same_outcome(fc, real(Xc), real(dc), 'real data for cklms');
  check_same_outcome(fc, Xc, real(dc), 'real targets for cklms');

  % A diverging filter's one warning, from the filter call as from
  % kafmex_train's own path.
  fd = kafmex_filter('cklms', 'width', 0.5, 'step', 2, 'limit', zeros(1, 0), 'novelty', zeros(1, 0));
  check_true(engine_takes(fd, X_cx, d_cx), 'a diverging filter: the filter call takes it');
  warning('on', 'kafmex:kafmex_train:diverged');
  lastwarn('');
  [~, ~, g1] = kafmex_train(fd, X_cx, d_cx);
  [text1, id1] = lastwarn();
  lastwarn('');
  [~, ~, g2] = kafmex_train(fd, X_cx, d_cx, 'progress', false);
  [text2, id2] = lastwarn();
  warning('off', 'kafmex:kafmex_train:diverged');
  check_true(strcmp(id1, 'kafmex:kafmex_train:diverged') && strcmp(text1, text2) && ...
             isequal(g1.target_scale, g2.target_scale), 'a diverging filter warns as its own path does');

  % Targets so large that the norm's sum of squares overflows: the filter
  % call gives the norm kafmex_train's own path forms again from scaled
  % coefficients, finite, in one call and one sample per call.
  fo = kafmex_filter('klms', 'width', 1.5, 'limit', zeros(1, 0), 'novelty', zeros(1, 0));
  big = 1e160 * d_real(1:12);
  own = @(f, X, d) kafmex_train(f, X, d, 'progress', false);
  check_true(engine_takes(fo, X_real(:, 1:12), big), 'an overflowing norm: the filter call takes it');
  [y1, e1, g1] = kafmex_train(fo, X_real(:, 1:12), big);
  [y2, e2, g2] = own(fo, X_real(:, 1:12), big);
  check_same(y1, e1, g1, y2, e2, g2, 'an overflowing norm, one call');
  [y1, e1, g1] = train_in_chunks(@kafmex_train, fo, X_real(:, 1:12), big, ones(1, 12));
  [y2, e2, g2] = train_in_chunks(own, fo, X_real(:, 1:12), big, ones(1, 12));
  check_same(y1, e1, g1, y2, e2, g2, 'an overflowing norm, one sample per call');
  check_true(isfinite(g1.norm) && g1.norm > 1e159, 'an overflowing norm: finite');

  % Long runs reach the engine in several blocks of samples (about a
  % quarter of a second of one core's work each), with and without the
  % novelty test, and report their progress when asked (here after every
  % block: KAFMEX_PROGRESS_INTERVAL 0).
  setenv('KAFMEX_PROGRESS_INTERVAL', '0');
  long = {
    'klms',  {'width', 1, 'step', 0.5}, 8000
    'klms',  {'width', 1, 'step', 0.5, 'novelty', [0.05, 0.01]}, 9000
    'cklms', {'width', 2, 'step', 0.5, 'kernel', 'conj', 'normalize', true, 'novelty', [0.05, 0.01]}, 5500
  };
  for c = 1:size(long, 1)
    kind = long{c, 1};
    count = long{c, 3};
    X = randn(2, count);
    d = sin(sum(X, 1));
    if ~strcmp(kind, 'klms')
      X = complex(X, randn(2, count));
      d = d + 1i * cos(sum(real(X), 1));
    end
    f0 = kafmex_filter(kind, long{c, 2}{:});
    % As a first call leaves its settings: the filter call leaves a long
    % run to the blocks all the same.
    f0.limit = zeros(1, 0);
    f0.novelty = double(f0.novelty);
    check_true(~engine_takes(f0, X, d), sprintf('%s, %d samples: the filter call leaves it', kind, count));
    [y_ref, e_ref, f_ref] = reference_train(f0, X, d);
    label = sprintf('%s %s, %d samples', kind, options_label(long{c, 2}), count);
    [y, e, f] = kafmex_train(f0, X, d);
    check_same(y, e, f, y_ref, e_ref, f_ref, label);
    [y, e, f] = kafmex_train(f0, X, d, 'progress', @(k, total) note_progress(k, total));
    check_same(y, e, f, y_ref, e_ref, f_ref, [label ', progress reported']);
    reports = note_progress();
    check_true(numel(reports) >= 2 && reports(end) == count && all(diff(reports) > 0), ...
               sprintf('%s: progress after each of %d blocks, ending at %d', label, ...
                       numel(reports), reports(end)));
  end
  % The blocks are sized by the engine's cost model: 8000 samples of
  % 'klms' on 2 rows from no centres, the first block the most samples
  % whose values fit in one block's budget.
  costs = kafmex_engine('costs');
  names = {'block_ns', 'block_most_ns', 'block_pace_least', 'klms_real_ns', 'klms_complex_ns', ...
           'klms_form1_times', 'klms_block_ns_per_row', 'klms_real_ns_per_row', ...
           'krls_ns_per_element', 'swkrls_ns_per_element', 'krlst_ns_per_element', ...
           'fbkrls_ns_per_element', 'budget_value_ns', 'budget_value_ns_per_row', ...
           'rls_ns_per_element', 'rls_ns_per_sample'};
  values = struct2cell(costs);
  check_true(isequal(fieldnames(costs), names(:)) && all(cellfun(@(v) isa(v, 'double') && ...
             isscalar(v) && v > 0 && v < Inf, values)), 'the cost model: its named constants');
  budget = costs.block_ns / (costs.klms_real_ns + costs.klms_block_ns_per_row * 2);
  kafmex_train(kafmex_filter('klms', 'width', 1), randn(2, 8000), randn(1, 8000), 'progress', ...
               @(k, total) note_progress(k, total));
  reports = note_progress();
  check_true(numel(reports) >= 2 && reports(1) == floor(sqrt(2 * budget)), ...
             sprintf('the first block of the cost model''s budget: %d samples', reports(1)));
  check_error(@() kafmex_engine('costs', 1), 'kafmex:kafmex_engine:nargin', 'the costs call with an input');
  out = evalc('kafmex_train(kafmex_filter(''klms''), randn(2, 5), randn(1, 5), ''progress'', true);');
  check_true(~isempty(strfind(out, '5 of 5 samples')), 'progress true prints a line per block');
  unsetenv('KAFMEX_PROGRESS_INTERVAL');

  % The refusals of the option, and the engine's own of calls it cannot
  % have meant.
  f0 = kafmex_filter('klms');
  check_error(@() kafmex_train(f0, X_real, d_real, 'progress'), 'kafmex:kafmex_train:badOption', ...
              'an option without a value');
  check_error(@() kafmex_train(f0, X_real, d_real, 'speed', 1), 'kafmex:kafmex_train:badOption', ...
              'an unknown option');
  check_error(@() kafmex_train(f0, X_real, d_real, 'progress', 'yes'), ...
              'kafmex:kafmex_train:badOption', 'a progress value that is neither a flag nor a handle');

  % Without the compiled engine kafmex_train says it is not compiled: the
  % toolbox's M files alone, its private ones (the stand-in of the engine
  % among them) included.
  here = fileparts(which('kafmex_train'));
  bare = tempname();
  mkdir(fullfile(bare, 'private'));
  copyfile(fullfile(here, 'kafmex_train.m'), bare);
  copyfile(fullfile(here, 'kafmex_filter.m'), bare);
  copyfile(fullfile(here, 'private', '*.m'), fullfile(bare, 'private'));
  addpath(bare);
  try
    check_error(@() kafmex_train(f0, X_real, d_real), 'kafmex:notCompiled', 'no compiled engine');
  catch err
    check_true(false, ['no compiled engine: ' err.message]);
  end
  rmpath(bare);
  confirm_recursive_rmdir(false, 'local');
  rmdir(bare, 's');
end

function folder = public_engine()
% The compiled engine under its own name in a folder on the path.
  folder = tempname();
  mkdir(folder);
  private = fullfile(fileparts(which('kafmex_train')), 'private');
  copyfile(fullfile(private, ['kafmex_engine.' mexext()]), folder);
  addpath(folder);
end

function taken = engine_takes(f, X, d)
% Whether the engine's filter call trains on this call (as kafmex_train
% passes it: the real and imaginary parts apart when either is complex).
  if isreal(X) && isreal(d)
    [~, ~, ~, ~, ~, ~, ~, ~, ~, rare] = kafmex_engine('train_filter', f, X, d);
  elseif isnumeric(X) && isnumeric(d)
    [~, ~, ~, ~, ~, ~, ~, ~, ~, rare] = kafmex_engine('train_filter', f, real(X), imag(X), ...
                                                      real(d), imag(d));
  else
    rare = struct('trained', 0);
  end
  taken = isempty(rare) || rare.trained;
end

function f = with(f, name, value)
  f.(name) = value;
end

function check_same_outcome(f, X, d, label)
% kafmex_train gives what its own path gives, results or error; where
% that path trains, the reference's bits.
  [y, e, g, err] = outcome(@kafmex_train, f, X, d);
  [y_m, e_m, g_m, err_m] = outcome(@(f, X, d) kafmex_train(f, X, d, 'progress', false), f, X, d);
  if isempty(err_m)
    check_true(isempty(err), [label ': trains as its own path does (' err ')']);
    if isempty(err)
      check_same(y, e, g, y_m, e_m, g_m, [label ', as its own path']);
      [y_ref, e_ref, g_ref] = reference_train(f, X, d);
      check_same(y, e, g, y_ref, e_ref, g_ref, [label ', as the reference']);
    end
  else
    check_true(strcmp(err, err_m), sprintf('%s: %s, as its own path raises %s', label, err, err_m));
  end
end

function [y, e, f, err] = outcome(train, f, X, d)
  y = [];
  e = [];
  err = '';
  try
    [y, e, f] = train(f, X, d);
  catch caught
    err = [caught.identifier ': ' caught.message];
  end
end

function [y, e, f] = train_in_chunks(train, f, X, d, sizes)
  y = zeros(size(d));
  e = y;
  first = 1;
  for s = sizes
    cols = first:first + s - 1;
    [y(cols), e(cols), f] = train(f, X(:, cols), d(cols));
    first = first + s;
  end
end

function check_same(y, e, f, y_ref, e_ref, f_ref, label)
% The outputs, the errors and every field of the filter.
  ok = same_bits(y, y_ref) && same_bits(e, e_ref) && isequal(fieldnames(f), fieldnames(f_ref));
  names = fieldnames(f_ref);
  for k = 1:numel(names)
    a = f.(names{k});
    b = f_ref.(names{k});
    if isnumeric(b) || islogical(b)
      same = same_bits(a, b);
    else
      same = isequal(a, b);
    end
    if ~same
      label = sprintf('%s (field %s)', label, names{k});
    end
    ok = ok && same;
  end
  check_true(ok, label);
end

function remove_folder(folder)
  rmpath(folder);
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

function ok = same_bits(a, b)
% Equal classes, sizes and complexity, and every element's bits.
  ok = strcmp(class(a), class(b)) && isequal(size(a), size(b)) && isreal(a) == isreal(b);
  if ok && isfloat(a)
    ok = isequal(typecast(real(a(:)), 'uint64'), typecast(real(b(:)), 'uint64')) && ...
         (isreal(a) || isequal(typecast(imag(a(:)), 'uint64'), typecast(imag(b(:)), 'uint64')));
  elseif ok
    ok = isequal(a, b);
  end
end

function set_threads(value)
  if isempty(value)
    unsetenv('KAFMEX_THREADS');
  else
    setenv('KAFMEX_THREADS', value);
  end
end

function reports = note_progress(k, total)
% Records progress reports; without arguments returns and clears them.
  persistent seen
  if nargin == 0
    reports = seen;
    seen = [];
    return;
  end
  seen(end + 1) = k;
  reports = [];
end

function label = options_label(opts)
  parts = cell(1, numel(opts));
  for k = 1:numel(opts)
    v = opts{k};
    if ischar(v)
      parts{k} = v;
    else
      parts{k} = mat2str(v);
    end
  end
  label = strjoin(parts, ' ');
end
