function [Y, E, F, V] = train_bank(F, X, d, progress)
% TRAIN_BANK  KAFMEX_TRAIN of a cell array of filters, a bank, in the
% engine's 'train_bank' calls.
%   [Y, E, F, V] = TRAIN_BANK(F, X, D, PROGRESS) trains every filter of
%   the cell array F (any kinds, mixed) on X and D, one pair for every
%   filter, or on X{i} and D{i}, cell arrays of the size of F, and returns
%   cell arrays of that size: the outputs, the errors, the trained filters
%   and KRLS-T's variances ([] for the other kinds). Each filter's results
%   are bit for bit those of KAFMEX_TRAIN(F{i}, X{i}, D{i}).
%
%   Every filter and every data pair is checked first, as KAFMEX_TRAIN
%   checks them, the state in full; a refusal keeps KAFMEX_TRAIN's
%   identifier, names the filter (F{i}: ...) and trains nothing. The bank
%   then trains in rounds: each round trains every filter on its next
%   share of samples (the same fraction of each filter's run) in one
%   engine call, whose calls run on the pool, the longest first, each
%   filter on one thread. A round takes about half a second, timed from
%   the round before, so that Ctrl-C is taken soon (the caller's filters
%   stay as they were) and PROGRESS reports the bank as a whole: the
%   samples of every filter, their centres, the recent error over all of
%   them.
  shape = size(F);
  count = numel(F);
  per_filter = iscell(X);
  if per_filter ~= iscell(d)
    error('kafmex:kafmex_train:badData', ...
          'X and D are both cell arrays of the size of F (one pair per filter), or neither.');
  end
  if per_filter && ~isequal(size(X), shape)
    error('kafmex:kafmex_train:badData', ...
          'X must be one matrix for every filter or a cell array of the size of F (%s).', ...
          size_text(shape));
  end
  if per_filter && ~isequal(size(d), shape)
    error('kafmex:kafmex_train:badTargets', ...
          'D must be one vector for every filter or a cell array of the size of F (%s).', ...
          size_text(shape));
  end

  % Every filter and pair checked before any training.
  family = zeros(1, count);  % 1 kernel LMS, 2 state, 3 the RLS family
  runs = zeros(1, count);
  rows = zeros(1, count);
  for i = 1:count
    [Xi, di] = pair(X, d, i, per_filter);
    try
      [f, M, n] = check_training_pair(F{i}, Xi, di);
      if ~isempty(rls_family_kind(f.kind))
        family(i) = 3;
      elseif isfield(f, 'novelty')
        family(i) = 1;
      else
        family(i) = 2;
        % The engine's own check of the state cannot name the filter.
        check_filter_state(f, 'kafmex_train', false);
      end
    catch err
      error(err.identifier, 'F{%d}: %s', i, err.message);
    end
    F{i} = f;
    runs(i) = n;
    rows(i) = M;
  end

  Y = cell(shape);
  E = cell(shape);
  V = cell(shape);
  T = cell(1, count);
  for i = 1:count
    [Xi, di] = pair(X, d, i, per_filter);
    if runs(i) == 0
      Y{i} = zeros(size(di));
      E{i} = Y{i};
      if family(i) == 3
        V{i} = Y{i};
      end
      continue;
    end
    f = F{i};
    if family(i) == 3
      T{i} = rls_family_steps('start', f, Xi, di);
    else
      f.dim = rows(i);
      if family(i) == 1
        T{i} = klms_steps('start', f, full(double(Xi)), full(double(di)));
      else
        T{i} = state_steps('start', f, full(double(Xi)), full(double(di)));
      end
    end
  end

  total = sum(runs);
  done = zeros(1, count);
  if ~isempty(progress)
    progress = report_progress('start', progress, total);
    errors = zeros(1, total);
    reported = 0;
  end
  ROUND_SECONDS = 0.5;
  share = 1 / 64;
  reach = 0;
  while any(done < runs)
    reach = min(1, reach + share);
    % Each filter's samples of this round, and its calls.
    calls = {};
    owner = [];
    ranges = cell(1, count);
    for i = find(done < runs)
      last = min(runs(i), max(done(i) + 1, floor(reach * runs(i))));
      if reach == 1
        last = runs(i);
      end
      cols = done(i) + 1:last;
      ranges{i} = cols;
      switch family(i)
        case 1
          more = {klms_steps('call', T{i}, cols)};
        case 2
          more = {state_steps('call', T{i}, cols)};
        otherwise
          more = rls_family_steps('calls', T{i}, cols);
      end
      calls = [calls, more];
      owner = [owner, repmat(i, 1, numel(more))];
    end
    t0 = tic;
    outs = kafmex_engine('train_bank', calls);
    spent = toc(t0);
    for i = unique(owner)
      cols = ranges{i};
      mine = outs(owner == i);
      switch family(i)
        case 1
          T{i} = klms_steps('absorb', T{i}, cols, mine{1});
        case 2
          T{i} = state_steps('absorb', T{i}, cols, mine{1});
        otherwise
          T{i} = rls_family_steps('absorb', T{i}, cols, mine);
      end
      done(i) = cols(end);
      if ~isempty(progress)
        e_abs = recent_errors(family(i), T{i}, cols);
        errors(reported + 1:reported + numel(cols)) = e_abs;
        reported = reported + numel(cols);
      end
    end
    if ~isempty(progress)
      progress = report_progress(progress, reported, bank_centres(family, T), ...
                                 zeros(1, total), [], errors, []);
    end
    % The next round's share: about ROUND_SECONDS at this round's pace, at
    % most eight times this one's (a dictionary grows, so a sample costs
    % more the later it comes, and a round that came out short says
    % little).
    if spent > 0
      share = share * min(8, max(0.25, ROUND_SECONDS / spent));
    else
      share = share * 8;
    end
  end

  for i = 1:count
    if runs(i) == 0
      continue;
    end
    switch family(i)
      case 1
        [Y{i}, E{i}, F{i}] = klms_steps('finish', T{i});
      case 2
        [Y{i}, E{i}, F{i}] = state_steps('finish', T{i});
      otherwise
        [Y{i}, E{i}, F{i}, V{i}] = rls_family_steps('finish', T{i});
    end
    T{i} = [];
  end
end

function [Xi, di] = pair(X, d, i, per_filter)
% Filter i's data.
  if per_filter
    Xi = X{i};
    di = d{i};
  else
    Xi = X;
    di = d;
  end
end

function e_abs = recent_errors(family, t, cols)
% |e| of the samples COLS of training T, for the progress report.
  if family == 3
    e = t.targets{1}(cols) - t.outputs(1, cols);
    if size(t.outputs, 1) > 1
      e = complex(e, t.targets{2}(cols) - t.outputs(2, cols));
    end
    e_abs = abs(e);
    return;
  end
  e = t.d_re(cols) - t.y_re(cols);
  if ~isempty(t.y_im)
    e = complex(e, t.d_im(cols) - t.y_im(cols));
  end
  e_abs = abs(e);
end

function m = bank_centres(family, T)
% The centres of every filter of the bank.
  m = 0;
  for i = 1:numel(T)
    t = T{i};
    if isempty(t)
      continue;
    end
    switch family(i)
      case 1
        m = m + t.settings.centres;
      case 2
        m = m + size(t.C, 2);
      otherwise
        m = m + rls_family_steps('centres', t);
    end
  end
end
