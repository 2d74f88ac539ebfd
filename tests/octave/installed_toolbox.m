function installed_toolbox()
% The toolbox folder that cmake --install made (KAFMEX_INSTALLED_TOOLBOX),
% on the path, is named kafmex and holds every plug-in of KAFMEX_PLUGINS as
% a binary beside its help file, the index Contents.m that lists them and
% that help kafmex shows, the filters' M helpers under private/ and the
% examples under examples/; after the examples ran from there, it holds
% nothing else, and neither does the build's own toolbox folder
% (KAFMEX_BUILD_TOOLBOX): no file of the build tree. In both, the line of
% help kafmex that runs an example names an example there.
% KAFMEX_SOURCE_TREE gives the help files, helpers and examples there are.
  folder = getenv('KAFMEX_INSTALLED_TOOLBOX');
  names = strsplit(getenv('KAFMEX_PLUGINS'), ';');
  source = getenv('KAFMEX_SOURCE_TREE');
  [~, leaf] = fileparts(folder);
  check_true(strcmp(leaf, 'kafmex'), sprintf('installed folder named kafmex (%s)', folder));
  check_true(exist(fullfile(folder, 'Contents.m'), 'file') == 2, 'Contents.m installed');
  index = fileread(fullfile(folder, 'Contents.m'));
  check_true(exist(fullfile(folder, 'kafmex_build.m'), 'file') == 2, 'kafmex_build.m installed');
  text = evalc('help kafmex');
  check_true(~isempty(strfind(text, 'Kernel LMS inner loops for complex signals')), ...
             'help kafmex shows the index');
  for name = {'kafmex_filter', 'kafmex_train', 'kafmex_predict'}
    check_true(strcmp(which(name{1}), fullfile(folder, [name{1} '.m'])), sprintf('%s installed', name{1}));
  end
  for k = 1:numel(names)
    name = names{k};
    check_true(strcmp(which(name), fullfile(folder, [name '.mex'])), sprintf('%s binary installed', name));
    check_true(exist(fullfile(folder, [name '.m']), 'file') == 2, sprintf('%s help installed', name));
    check_error(@() feval(name), sprintf(' %d inputs required.', kafmex_plugin_inputs(name)), ...
                sprintf('%s answers as a binary', name));
    check_true(~isempty(strfind(help(name), [upper(name) '  '])), sprintf('help %s', name));
    check_true(~isempty(regexp(index, ['\n%   ' name ' +- '], 'once')), sprintf('Contents.m lists %s', name));
  end

  help_files = listing(fullfile(source, 'toolbox'), '*.m');
  helpers = listing(fullfile(source, 'toolbox', 'private'), '*.m');
  % The compiled private files of the list (the training engine) beside
  % the helpers.
  listed = regexp(fileread(fullfile(source, 'cmake', 'kafmex_files.txt')), ...
                  '(?m)^file +(\w+) +\S+ +private *$', 'tokens');
  private_binaries = cellfun(@(t) [t{1} '.mex'], listed, 'UniformOutput', false);
  check_true(any(strcmp(private_binaries, 'kafmex_engine.mex')), 'the list has the training engine');
  binaries = cellfun(@(n) [n '.mex'], names, 'UniformOutput', false);
  examples = listing(fullfile(source, 'examples'), '*.m');
  check_true(numel(examples) > 0 && numel(helpers) > 0, 'the source tree has examples and helpers');
  run_line = regexp(index, '\n%   run\((fullfile\([^\n]*\))\)\n', 'tokens', 'once');
  check_true(~isempty(run_line), 'help kafmex has a line that runs an example');
  build = getenv('KAFMEX_BUILD_TOOLBOX');
  for place = {folder, build}
    check_folder(place{1}, [help_files, binaries, {'examples', 'private'}], ['kafmex/ in ' place{1}]);
    check_folder(fullfile(place{1}, 'examples'), examples, ['kafmex/examples/ in ' place{1}]);
    check_folder(fullfile(place{1}, 'private'), [helpers, private_binaries], ['kafmex/private/ in ' place{1}]);
    if ~isempty(run_line)
      addpath(place{1});
      script = eval(run_line{1});
      rmpath(place{1});
      check_true(strcmp(script, fullfile(place{1}, 'examples', 'mackey_glass.m')) ...
                 && exist(script, 'file') == 2, sprintf('help kafmex runs %s', script));
    end
  end
  addpath(folder);
end

function names = listing(folder, pattern)
  entries = dir(fullfile(folder, pattern));
  names = {entries.name};
end

% FOLDER holds exactly the entries EXPECTED.
function check_folder(folder, expected, label)
  entries = dir(folder);
  present = setdiff({entries.name}, {'.', '..'});
  extra = setdiff(present, expected);
  missing = setdiff(expected, present);
  check_true(isempty(extra), sprintf('%s holds nothing else (extra: %s)', label, strjoin(extra, ', ')));
  check_true(isempty(missing), sprintf('%s holds all it should (missing: %s)', label, strjoin(missing, ', ')));
end
