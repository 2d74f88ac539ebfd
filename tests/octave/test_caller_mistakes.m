function test_caller_mistakes()
% The caller's mistakes that would give a plausible wrong number, refused
% by every plug-in they apply to, each breaking one argument of the
% plug-in's worked example (kafmex_plugin_table); the count errors with
% their identifiers; and the messages that name both sides of a size
% mismatch. The same cases, through the stand-in host, are in
% tests/plugin_mistakes.cpp.
  % name, coefficient slot whose columns set N (0: none), input vector slots
  roles = {'cgk_eval', 1, [5, 6]; 'cgk_eval_aug1', 1, [7, 8]; ...
           'cgk_eval_aug2', 1, [7, 8]; 'cgk_eval_aug3', 1, [7, 8]; ...
           'cgk_probe', 1, [5, 6]; 'cgk_norm_step', 0, []; ...
           'pairk_eval', 1, 4; 'pairk_probe', 1, 4; 'pairk_norm', 0, []; ...
           'pairk_norm_step', 0, []; 'realk_probe', 0, 3; 'realk_norm', 0, []; ...
           'realk_norm_step', 0, []};
  table = kafmex_plugin_table();
  for k = 1:numel(table)
    t = table(k);
    r = roles(strcmp(roles(:, 1), t.name), :);
    check_true(~isempty(r), sprintf('%s has roles', t.name));
    id = @(mnemonic) sprintf('kafmex:%s:%s', t.name, mnemonic);
    n_in = numel(t.args);

    % Counts: the exact messages, now with identifiers.
    check_error(@() call(t.name, t.args(1:end-1), t.n_out), id('nargin'), ...
                sprintf('%s input count identifier', t.name));
    check_error(@() call(t.name, t.args(1:end-1), t.n_out), sprintf(' %d inputs required.', n_in), ...
                sprintf('%s input count message', t.name));
    check_error(@() call(t.name, t.args, t.n_out + 1), id('nargout'), ...
                sprintf('%s output count identifier', t.name));

    % Coefficients of more than one row.
    c = r{2};
    if c > 0
      args = t.args;  args{c} = args{c}.';
      check_error(@() call(t.name, args, t.n_out), id('notRow'), sprintf('%s column a', t.name));
      args{c} = [args{c}.'; args{c}.'];
      check_error(@() call(t.name, args, t.n_out), id('notRow'), sprintf('%s 2-row a', t.name));
      args{c} = zeros(3, 0);
      out = call(t.name, args, t.n_out);
      check_true(numel(out) == t.n_out, sprintf('%s empty a with rows accepted', t.name));
    end

    % A matrix where one input vector is read; as a row, x gives the same bits.
    want = call(t.name, t.args, t.n_out);
    for s = r{3}
      args = t.args;  args{s} = 0.5 * ones(max(2, numel(args{s})), 2);
      check_error(@() call(t.name, args, t.n_out), id('notVector'), ...
                  sprintf('%s matrix x (argument %d)', t.name, s));
      args{s} = t.args{s}.';
      check_true(isequal(call(t.name, args, t.n_out), want), ...
                 sprintf('%s x as a row (argument %d)', t.name, s));
    end

    % A scalar that is not one real value.
    for s = find(ismember(t.slots, 'SLCW'))
      args = t.args;  args{s} = [args{s}, 1];
      check_error(@() call(t.name, args, t.n_out), id('notScalar'), ...
                  sprintf('%s vector for argument %d', t.name, s));
      args{s} = complex(t.args{s}, 1);
      check_error(@() call(t.name, args, t.n_out), id('complex'), ...
                  sprintf('%s complex argument %d', t.name, s));
    end
  end

  % Size messages name both sides.
  cre = [0.5, 1.0; -1.0, 0.0];  cim = [0.0, -0.5; 0.5, 0.25];
  xre = [0.0; 0.5];  xim = [0.25; 0.0];
  a = [1.0, -0.5];  b = [0.5, 2.0];
  D = [0, 1; 0, 0];
  check_message(@() call('cgk_eval', {a, b, cre.', cim.', xre(1), xim(1), 2, 0}, 2), ...
                'kafmex:cgk_eval:tooShort', ...
                'Argument 5 (x_re) needs at least 2 elements: argument 3 (C_re) has 2 rows; it has 1.');
  check_message(@() call('pairk_probe', {[1, 2], [0.5, -1], D(:, 1), [0; 1], 5, 2}, 2), ...
                'kafmex:pairk_probe:tooFewColumns', ...
                'Argument 3 (D) needs at least 2 columns: argument 5 (L) selects 2 centres; it has 1.');
  check_message(@() call('realk_norm_step', {[0.5, -2], [0, 1, 2], 0.25, 2, 3, 1.5, 1}, 1), ...
                'kafmex:realk_norm_step:tooShort', ...
                ['Argument 3 (z) needs at least 2 elements: the window s..e (arguments 4 and 5) ' ...
                 'holds 2 columns; it has 1.']);
  check_message(@() call('pairk_eval', {[1; 2], [0.5, -1], D, [0; 1], 2}, 2), ...
                'kafmex:pairk_eval:notRow', ...
                'Argument 1 (a) must be a row vector, 1-by-N for N centres; it has 2 rows.');
  check_message(@() call('pairk_eval', {[1, 2], [0.5, -1], D, 2}, 2), ...
                'kafmex:pairk_eval:nargin', ' 5 inputs required.');
end

function out = call(name, args, n_out)
  out = cell(1, n_out);
  [out{:}] = feval(name, args{:});
end

% The error of FN has identifier ID and its message ends with MESSAGE.
function check_message(fn, id, message)
  check_error(fn, id, [id ' identifier']);
  if ~strncmp(message, ' ', 1)
    message = [' ' message];
  end
  check_error(fn, message, [id ' message']);
end
