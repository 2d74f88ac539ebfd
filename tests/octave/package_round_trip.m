function package_round_trip()
% Installs the Octave package KAFMEX_PACKAGE (a kafmex-<version>.tar.gz)
% into a private prefix under KAFMEX_PKG_WORK, loads it, checks that every
% plug-in answers as its binary with its help beside it, runs the
% package's own tests with pkg test (whose summary is parsed: pkg test
% itself succeeds whatever fails), runs the examples it carries, and
% uninstalls it again.
% KAFMEX_PLUGINS lists the plug-ins the package must hold and
% KAFMEX_SELF_TESTED those whose sources carry %! test blocks, each
% separated by semicolons.
  tarball = getenv('KAFMEX_PACKAGE');
  work = getenv('KAFMEX_PKG_WORK');
  expected = strsplit(getenv('KAFMEX_PLUGINS'), ';');
  check_true(exist(tarball, 'file') == 2, sprintf('package %s exists', tarball));
  if exist(work, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(work, 's');
  end
  mkdir(work);
  old_dir = cd(work);
  restore = onCleanup(@() cd(old_dir));

  % A private prefix and private package lists, local and global, so
  % nothing depends on or changes the machine's own packages: a kafmex the
  % machine has installed globally is not seen (pkg list, load and
  % uninstall read both lists), and a root session, which installs
  % globally unless told otherwise, installs here.
  pkg('prefix', fullfile(work, 'share'), fullfile(work, 'lib'));
  pkg('local_list', fullfile(work, 'octave_packages'));
  pkg('global_list', fullfile(work, 'octave_global_packages'));
  check_true(isempty(pkg('list')), 'no package seen before the install');
  pkg('install', '-local', tarball);
  list = pkg('list');
  names = cellfun(@(p) p.name, list, 'UniformOutput', false);
  check_true(any(strcmp(names, 'kafmex')), 'kafmex installed');
  installed = list{strcmp(names, 'kafmex')};
  check_true(strncmp(installed.dir, work, numel(work)), 'installed under the private prefix');

  pkg('load', 'kafmex');
  for k = 1:numel(expected)
    name = expected{k};
    where = which(name);
    check_true(numel(where) > 4 && strcmp(where(end-3:end), '.mex'), ...
               sprintf('%s resolves to its binary (%s)', name, where));
    text = help(name);
    check_true(~isempty(strfind(text, [upper(name) '  '])), sprintf('help %s shows its H1 line', name));
    % A wrong input count is answered by the binary with its fixed message;
    % the help file's body would raise kafmex:notCompiled instead.
    message = sprintf(' %d inputs required.', kafmex_plugin_inputs(name));
    check_error(@() feval(name), message, sprintf('%s answers as a binary', name));
  end
  % The ready-made filters come with the package and train on its binaries.
  [~, ~, trained] = kafmex_train(kafmex_filter('klms', 'width', 2), [0, 1, 2], [1, 0.5, 0]);
  check_true(trained.n_centres == 3 && trained.norm > 0, 'kafmex_train from the package');
  % Their checks live in the package's private/ folder.
  check_error(@() kafmex_train(trained, [0, NaN], [1, 1]), 'kafmex:kafmex_train:nonFiniteData', ...
              'kafmex_train from the package refuses a NaN');
  text = help('cgk_eval');
  check_true(~isempty(strfind(text, 'CGK_EVAL  Complex kernel LMS filter output')), ...
             'help cgk_eval after pkg load');
  % The examples come with the package, in its folder, and run from there
  % on the loaded package (in their quick setup, plots written to the work
  % folder).
  setenv('KAFMEX_EXAMPLE_QUICK', '1');
  setenv('KAFMEX_OUTPUT_DIR', work);
  for example = {'channel_equalization', 'mackey_glass', 'complex_rls'}
    script = fullfile(installed.dir, 'examples', [example{1} '.m']);
    check_true(exist(script, 'file') == 2, sprintf('package carries examples/%s.m', example{1}));
    try
      run_example(script);
      check_true(true, '');
    catch err
      check_true(false, sprintf('examples/%s.m from the package: %s', example{1}, err.message));
    end
  end

  % pkg test prints a summary and returns normally even when tests fail.
  report = evalc('pkg(''test'', ''kafmex'')');
  disp(report);
  passed = summary_count(report, 'PASS');
  failed = summary_count(report, 'FAIL');
  check_true(passed > 0, sprintf('pkg test ran the package tests (%d passed)', passed));
  check_true(failed == 0, sprintf('pkg test: %d failed', failed));
  self_tested = strsplit(getenv('KAFMEX_SELF_TESTED'), ';');
  for k = 1:numel(self_tested)
    check_true(~isempty(strfind(report, [self_tested{k} '.cpp-tst'])), ...
               sprintf('pkg test ran the tests of %s', self_tested{k}));
  end

  pkg('unload', 'kafmex');
  pkg('uninstall', '-local', 'kafmex');
  check_true(isempty(pkg('list')), 'kafmex uninstalled');
  check_true(~exist(installed.dir, 'dir'), 'package folder removed');
end

% Runs an example script in a workspace of its own.
function run_example(script)
  run(script);
end

function n = summary_count(report, label)
  token = regexp(report, ['\n\s*' label '\s+(\d+)'], 'tokens', 'once');
  if isempty(token)
    n = -1;
  else
    n = str2double(token{1});
  end
end
