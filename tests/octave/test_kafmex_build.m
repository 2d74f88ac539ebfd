function test_kafmex_build()
% kafmex_build.m compiles every file of the list of compiled files of this
% source tree into a fresh folder (private ones into its private/), where
% each plug-in answers as its binary and shows its help; a second run
% compiles nothing; a touched core header makes every file stale; a missing
% compiler, a failing source and a listed source that is missing stop with
% their identifiers.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  files = kafmex_files_list();
  names = {files.name};
  public = strcmp({files.folder}, '.');
  fresh = tempname();
  mkdir(fresh);
  copyfile(fullfile(root, 'toolbox', '*.m'), fresh);
  copyfile(fullfile(root, 'toolbox', 'private'), fullfile(fresh, 'private'));
  addpath(fresh);
  restore = onCleanup(@() cleanup(fresh));

  built = kafmex_build(root, fresh);
  check_true(isequal(sort(built), sort(names)), sprintf('first run compiles all %d', numel(names)));
  for k = find(~public)
    check_true(exist(fullfile(fresh, files(k).folder, [names{k} '.mex']), 'file') == 3, ...
               sprintf('%s compiled into %s/', names{k}, files(k).folder));
  end
  for k = find(public)
    name = names{k};
    check_true(strcmp(which(name), fullfile(fresh, [name '.mex'])), ...
               sprintf('%s resolves to the new binary', name));
    check_error(@() feval(name), sprintf(' %d inputs required.', kafmex_plugin_inputs(name)), ...
                sprintf('%s answers as a binary', name));
    text = help(name);
    check_true(~isempty(strfind(text, [upper(name) '  '])), sprintf('help %s', name));
  end
  [A, B] = cgk_eval([1.0, -0.5], [0.5, 2.0], [0.5, 1.0; -1.0, 0.0], ...
                    [0.0, -0.5; 0.5, 0.25], [0.0; 0.5], [0.25; 0.0], 2, 0);
  check_value([A, B], [0.550295, -1.651003], 1e-6, 'cgk_eval worked example');

  check_true(isempty(kafmex_build(root, fresh)), 'second run compiles nothing');
  % The folders as MATLAB strings (a stand-in of ours in Octave).
  standin = fullfile(fileparts(mfilename('fullpath')), 'string_standin');
  addpath(standin);
  check_true(isempty(kafmex_build(string(root), string(fresh))), 'folders as strings');
  rmpath(standin);

  % A core header newer than the binaries makes every plug-in stale: a
  % copy of the tree with a freshly written header, the umbrella one and
  % one that only the umbrella includes.
  tree = tempname();
  mkdir(tree);
  copyfile(fullfile(root, 'core'), fullfile(tree, 'core'));
  copyfile(fullfile(root, 'filters'), fullfile(tree, 'filters'));
  copyfile(fullfile(root, 'engine'), fullfile(tree, 'engine'));
  copyfile(fullfile(root, 'plugins'), fullfile(tree, 'plugins'));
  copyfile(fullfile(root, 'cmake'), fullfile(tree, 'cmake'));
  mkdir(fullfile(tree, 'toolbox'));
  if exist(fullfile(root, 'toolbox', 'private'), 'dir')
    copyfile(fullfile(root, 'toolbox', 'private'), fullfile(tree, 'toolbox', 'private'));
  end
  list = fullfile(tree, 'cmake', 'kafmex_files.txt');
  listed = fileread(list);
  for header = {'kafmex.h', 'pair_kernels.h'}
    pause(1.1);
    text = fileread(fullfile(tree, 'core', header{1}));
    fid = fopen(fullfile(tree, 'core', header{1}), 'w');
    fputs(fid, text);
    fclose(fid);
    check_true(isequal(sort(kafmex_build(tree, fresh)), sort(names)), ...
               sprintf('newer core header %s rebuilds all', header{1}));
  end

  % A listed source that does not compile, and one that is missing.
  write_text(list, [listed, sprintf('file broken_plugin plugins/broken_plugin.cpp .\n')]);
  check_error(@() kafmex_build(tree, fresh), 'kafmex:build:noSources', 'listed source missing');
  write_text(fullfile(tree, 'plugins', 'broken_plugin.cpp'), ...
             sprintf('#include "kafmex.h"\nthis is not C++;\n'));
  check_error(@() kafmex_build(tree, fresh), 'kafmex:build:compile', 'failing source');
  delete(fullfile(tree, 'plugins', 'broken_plugin.cpp'));
  write_text(list, listed);

  % No compiler: mkoctfile takes its compiler from CXX.
  saved = getenv('CXX');
  setenv('CXX', 'kafmex-no-such-compiler');
  check_error(@() kafmex_build(tree, fresh, 'force'), 'kafmex:build:noCompiler', 'missing compiler');
  addpath(standin);
  check_error(@() kafmex_build(tree, fresh, string('force')), 'kafmex:build:noCompiler', ...
              'missing compiler, ''force'' as a string');
  rmpath(standin);
  setenv('CXX', saved);

  check_error(@() kafmex_build(fullfile(tree, 'nowhere'), fresh), 'kafmex:build:noSources', ...
              'no source tree');

  % Laid out as a CMake build leaves it: kafmex_build.m in a folder kafmex/
  % and the record of the source tree beside that folder, not in it.
  % Called without arguments, it finds the tree (here one whose list holds
  % a single plug-in) through the record and compiles into its own folder.
  write_text(list, sprintf('file realk_norm plugins/realk_norm.cpp .\n'));
  build = tempname();
  mkdir(fullfile(build, 'kafmex'));
  copyfile(fullfile(root, 'toolbox', 'kafmex_build.m'), fullfile(build, 'kafmex'));
  copyfile(fullfile(root, 'toolbox', 'private'), fullfile(build, 'kafmex', 'private'));
  fid = fopen(fullfile(build, 'kafmex_source_root.txt'), 'w');
  fprintf(fid, '%s\n', tree);
  fclose(fid);
  rmpath(fresh);
  addpath(fullfile(build, 'kafmex'));
  built = kafmex_build();
  check_true(isequal(built, {'realk_norm'}), 'the record beside the kafmex folder gives the tree');
  check_true(any(exist(fullfile(build, 'kafmex', 'realk_norm.mex'), 'file') == [2, 3]), ...
             'compiled into the folder of kafmex_build.m');
  rmpath(fullfile(build, 'kafmex'));
  addpath(fresh);
  confirm_recursive_rmdir(false, 'local');
  rmdir(build, 's');
  rmdir(tree, 's');
end

function write_text(file, text)
  fid = fopen(file, 'w');
  fputs(fid, text);
  fclose(fid);
end

function cleanup(fresh)
  rmpath(fresh);
  confirm_recursive_rmdir(false, 'local');
  rmdir(fresh, 's');
end
