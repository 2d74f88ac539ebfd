function run_battery(name, group)
% RUN_BATTERY  One group of bad calls of one plug-in, in its own process.
%   RUN_BATTERY(name, group) makes every call of GROUP ('types', 'sizes'
%   or 'bounds') with a broken argument list. Each must raise an error
%   whose identifier starts with kafmex:NAME: (the count messages where
%   the counts are wrong), or return exactly the value that the plug-in
%   defines for it (an empty window gives |r|; a count that converts to
%   nothing gives 0). The worked example is called before and after: it
%   must give the same bits both times, within TOL of the table, and leave
%   every input unchanged. Exits 0 when all checks pass, 1 when one fails
%   or when the plug-in is not built (a build that lacks one is broken). A
%   crash of the host ends the process with a failed status of its own.
  status = 0;
  rows = kafmex_plugin_table();
  r = rows(strcmp({rows.name}, name));
  if isempty(r)
    fprintf('FAIL %s is not in the plug-in table\n', name);
    exit(1);
  end
  if exist(name) ~= 3
    fprintf('FAIL plug-in %s: not built (no MEX file on the path)\n', name);
    fflush(stdout);
    exit(1);
  end
  check_tally('reset');
  try
    before = example_call(r, 'before the bad calls');
    n_bad = feval(['battery_', group], r);
    after = example_call(r, 'after the bad calls');
    check_true(isequal(num2hex(before), num2hex(after)), ...
               'the worked example gives the same bits before and after');
    fresh = kafmex_plugin_table();
    fresh = fresh(strcmp({fresh.name}, name));
    check_true(isequal(r.args, fresh.args), 'every input of the worked example unchanged');
  catch err
    fprintf('FAIL battery %s/%s raised: %s (%s)\n', name, group, err.message, err.identifier);
    status = 1;
    n_bad = 0;
  end
  [passed, failed] = check_tally('get');
  fprintf('battery figures: %s %s: %d bad calls, %d checks passed, %d failed\n', ...
          name, group, n_bad, passed, failed);
  log_dir = getenv('KAFMEX_BATTERY_LOG');
  if ~isempty(log_dir)
    if ~exist(log_dir, 'dir')
      mkdir(log_dir);
    end
    f = fopen(fullfile(log_dir, sprintf('%s.%s.txt', name, group)), 'w');
    fprintf(f, '%s %s %d %d %d\n', name, group, n_bad, passed, failed);
    fclose(f);
  end
  if failed > 0 || passed == 0
    status = 1;
  end
  fflush(stdout);
  exit(status);
end

function v = example_call(r, label)
  v = call_plugin(r.name, r.n_out, r.args);
  check_value(v, r.expected, r.tol, sprintf('%s: worked example %s', r.name, label));
end

function v = call_plugin(name, n_out, args)
% The outputs of one call as a row of doubles; an error if one of them is
% not a real 1-by-1 double.
  out = cell(1, n_out);
  [out{:}] = feval(name, args{:});
  for k = 1:n_out
    if ~(isa(out{k}, 'double') && isreal(out{k}) && isequal(size(out{k}), [1, 1]))
      error('battery:output', 'output %d is not a real 1-by-1 double', k);
    end
  end
  v = [out{:}];
end

function call_no_output(name, args)
  feval(name, args{:});
end

function ok = refused(r, args, label)
% One bad call that must raise a kafmex:NAME: error.
  prefix = ['kafmex:', r.name, ':'];
  try
    call_plugin(r.name, r.n_out, args);
    ok = false;
    label = sprintf('%s: %s: no error raised', r.name, label);
  catch err
    ok = strncmp(err.identifier, prefix, numel(prefix));
    if ~ok
      label = sprintf('%s: %s: got "%s" (%s)', r.name, label, err.message, err.identifier);
    end
  end
  check_tally('add', ok, label);
end

function gives(r, args, expected, label)
% One bad call whose result is defined: exactly EXPECTED.
  try
    v = call_plugin(r.name, r.n_out, args);
    check_value(v, expected, 0, sprintf('%s: %s', r.name, label));
  catch err
    check_tally('add', false, sprintf('%s: %s: raised "%s" (%s)', r.name, label, ...
                                      err.message, err.identifier));
  end
end

function returns_doubles(r, args, label)
% One call with odd plain scalars (a NaN width, say): no error, and real
% 1-by-1 double outputs whatever their values.
  try
    call_plugin(r.name, r.n_out, args);
    check_tally('add', true, '');
  catch err
    check_tally('add', false, sprintf('%s: %s: raised "%s" (%s)', r.name, label, ...
                                      err.message, err.identifier));
  end
end

function args = with(args, k, value)
  args{k} = value;
end

function n = battery_types(r)
% Every array argument in every wrong class; every scalar argument empty
% or in a class that holds no number.
  n = 0;
  for k = 1:numel(r.slots)
    x = r.args{k};
    if any(r.slots(k) == 'ANDA')
      bad = {single(x), int32(x), logical(x ~= 0), repmat('a', size(x)), x + 1i, ...
             sparse(x), {x}, struct('v', x), uint8(x), []};
      names = {'single', 'int32', 'logical', 'char', 'complex', 'sparse', 'cell', ...
               'struct', 'uint8', 'empty'};
      if r.slots(k) == 'N'
        bad(end) = [];  names(end) = [];  % an empty N array is a valid call
      end
      for j = 1:numel(bad)
        refused(r, with(r.args, k, bad{j}), sprintf('argument %d %s', k, names{j}));
        n = n + 1;
      end
    else
      bad = {[], zeros(1, 0), zeros(0, 3), 'a', {x}, struct('v', x)};
      names = {'[]', 'zeros(1,0)', 'zeros(0,3)', 'char', 'cell', 'struct'};
      for j = 1:numel(bad)
        refused(r, with(r.args, k, bad{j}), sprintf('scalar argument %d %s', k, names{j}));
        n = n + 1;
      end
    end
  end
end

function n = battery_sizes(r)
% Arrays one element (or one column) too short for the counts in use,
% dictionaries whose row counts disagree, counts beyond the arrays, and
% the wrong numbers of inputs and outputs.
  n = 0;
  n_in = numel(r.slots);
  first_d = find(r.slots == 'D', 1);
  for k = 1:n_in
    x = r.args{k};
    switch r.slots(k)
      case 'A'
        refused(r, with(r.args, k, x(1:end-1)), sprintf('argument %d one element short', k));
        n = n + 1;
      case 'D'
        refused(r, with(r.args, k, x(:, 1:end-1)), sprintf('argument %d one column short', k));
        n = n + 1;
        if k ~= first_d
          refused(r, with(r.args, k, [x; x(end, :)]), sprintf('argument %d one row more', k));
          refused(r, with(r.args, k, x(1:end-1, :)), sprintf('argument %d one row fewer', k));
          n = n + 2;
        end
      case 'C'
        for c = [x + 1, 2147483647, 1073741824]
          refused(r, with(r.args, k, c), sprintf('count %d = %g, beyond the arrays', k, c));
          n = n + 1;
        end
    end
  end
  in_msg = sprintf(' %d inputs required.', n_in);
  if r.n_out == 1
    out_msg = ' 1 output required.';
  else
    out_msg = sprintf(' %d outputs required.', r.n_out);
  end
  check_error(@() call_plugin(r.name, r.n_out, r.args(1:end-1)), in_msg, ...
              sprintf('%s: one input too few', r.name));
  check_error(@() call_plugin(r.name, r.n_out, [r.args, {1}]), in_msg, ...
              sprintf('%s: one input too many', r.name));
  check_error(@() call_plugin(r.name, r.n_out, {}), in_msg, sprintf('%s: no input', r.name));
  check_error(@() call_no_output(r.name, r.args), out_msg, sprintf('%s: no output', r.name));
  check_error(@() call_plugin(r.name, r.n_out + 1, r.args), out_msg, ...
              sprintf('%s: one output too many', r.name));
  % The same count errors carry identifiers.
  check_error(@() call_plugin(r.name, r.n_out, {}), ['kafmex:' r.name ':nargin'], ...
              sprintf('%s: no input, identifier', r.name));
  check_error(@() call_no_output(r.name, r.args), ['kafmex:' r.name ':nargout'], ...
              sprintf('%s: no output, identifier', r.name));
  n = n + 5;
end

function n = battery_bounds(r)
% NaN, infinite and huge counts and window bounds, windows outside the
% dictionary, the window whose length overflows 32 bits; NaN and infinite
% plain scalars.
  n = 0;
  zero = zeros(1, r.n_out);
  nothing = [NaN, Inf, -Inf, 0, -1, 0.9, -0.5, 2147483648, -2147483649, 1e300, -1e300, 1e10];
  for k = find(r.slots == 'L' | r.slots == 'C')
    for c = nothing
      gives(r, with(r.args, k, c), zero, sprintf('count %d = %g gives 0', k, c));
      n = n + 1;
    end
    c = r.args{k};
    if r.slots(k) == 'L'
      % Bounded by the column count: the full sum.
      for big = [2147483647, c + 1]
        gives(r, with(r.args, k, big), call_plugin(r.name, r.n_out, r.args), ...
              sprintf('prefix %d = %g uses every centre', k, big));
        n = n + 1;
      end
    end
  end
  w = find(r.slots == 'W');
  if ~isempty(w)
    s = w(1);  e = w(2);  k_r = e + 1;  % r, the previous norm, follows e
    r_val = r.args{k_r};
    cols = size(r.args{find(r.slots == 'D', 1)}, 2);
    empty_windows = [3, 2; 2, NaN; 2, -Inf; 2, -1e300; 2147483647, 2147483646; 2, 1];
    for j = 1:rows(empty_windows)
      args = with(with(r.args, s, empty_windows(j, 1)), e, empty_windows(j, 2));
      gives(r, args, abs(r_val), sprintf('empty window %g..%g gives |r|', ...
                                         empty_windows(j, 1), empty_windows(j, 2)));
      args = with(args, k_r, -r_val);
      gives(r, args, abs(r_val), sprintf('empty window %g..%g with -r gives |r|', ...
                                         empty_windows(j, 1), empty_windows(j, 2)));
      n = n + 2;
    end
    % Windows as long as the example's (so the arrays are long enough)
    % that start before column 1 or end past the last column, then
    % windows with unusable bounds.
    len = r.args{e} - r.args{s} + 1;
    outside = [0, len - 1; -1, len - 2; cols - len + 2, cols + 1; cols + 1, cols + len; ...
               0, 2; -1, 3; 2, cols + 1; 1, 2147483647; NaN, 3; Inf, 3; -Inf, 3; ...
               NaN, NaN; Inf, Inf; 1e300, -1e300; -2147483648, 2147483647; ...
               -2147483649, 2147483647; 2147483648, 2147483647; cols + 1, cols + 1];
    for j = 1:rows(outside)
      args = with(with(r.args, s, outside(j, 1)), e, outside(j, 2));
      refused(r, args, sprintf('window %g..%g outside the dictionary', outside(j, 1), ...
                               outside(j, 2)));
      n = n + 1;
    end
    % Fractional bounds are truncated: 2.9..3.6 is the window 2..3.
    gives(r, with(with(r.args, s, 2.9), e, 3.6), call_plugin(r.name, r.n_out, r.args), ...
          'window 2.9..3.6 is 2..3');
    n = n + 1;
  end
  for k = find(r.slots == 'S')
    for v = [NaN, Inf, -Inf, 0, 1e300]
      returns_doubles(r, with(r.args, k, v), sprintf('scalar %d = %g', k, v));
      n = n + 1;
    end
  end
end
