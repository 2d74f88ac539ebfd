function installed_toolbox()
% The toolbox folder that cmake --install made (KAFMEX_INSTALLED_TOOLBOX),
% on the path, is named kafmex and holds every plug-in of KAFMEX_PLUGINS as
% a binary beside its help file, the index Contents.m that lists them and
% that help kafmex shows, and the examples under examples/; after the
% examples ran from there, it holds nothing else (but the training engine
% in private/), and neither does the
% build's own toolbox folder (KAFMEX_BUILD_TOOLBOX): no file of the build
% tree. KAFMEX_SOURCE_TREE gives the help files and examples there are.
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
  binaries = cellfun(@(n) [n '.mex'], names, 'UniformOutput', false);
  examples = listing(fullfile(source, 'examples'), '*.m');
  check_true(numel(examples) > 0, 'the source tree has examples');
  % The training engine: a binary in private/, beside the M file that
  % stands in for it where it is not compiled.
  private_files = {'kafmex_engine.m', 'kafmex_engine.mex'};
  check_folder(folder, [help_files, binaries, {'examples', 'private'}], 'installed kafmex/');
  check_folder(fullfile(folder, 'examples'), examples, 'installed kafmex/examples/');
  check_folder(fullfile(folder, 'private'), private_files, 'installed kafmex/private/');
  check_folder(getenv('KAFMEX_BUILD_TOOLBOX'), [help_files, binaries, {'private'}], 'the build''s kafmex/');
  check_folder(fullfile(getenv('KAFMEX_BUILD_TOOLBOX'), 'private'), private_files, 'the build''s kafmex/private/');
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
