function built = kafmex_build(source_dir, output_dir, mode)
% KAFMEX_BUILD  Compile the kafmex plug-ins with mex, without CMake.
%   KAFMEX_BUILD compiles every file of the kafmex source tree that
%   cmake/kafmex_files.txt lists (the plug-ins among them) into the
%   folder that holds this file, as NAME.mex in GNU Octave and as
%   NAME.(mexext) in MATLAB, beside the help files; a file that the list
%   puts in the toolbox's private folder goes into private/ there.
%
%   KAFMEX_BUILD(SOURCE_DIR) takes the sources from SOURCE_DIR, the root
%   of a kafmex source tree (the folder with core/ and cmake/).
%   KAFMEX_BUILD(SOURCE_DIR, OUTPUT_DIR) writes the binaries into
%   OUTPUT_DIR instead. An empty argument keeps its default.
%   KAFMEX_BUILD(SOURCE_DIR, OUTPUT_DIR, 'force') rebuilds every plug-in.
%   BUILT = KAFMEX_BUILD(...) returns the names compiled by this call.
%   The arguments are character rows or MATLAB strings.
%
%   Without SOURCE_DIR the sources are looked for
%     - in the folder above this file's folder (this file in toolbox/ of
%       a source tree), then
%     - in the source tree recorded in kafmex_source_root.txt beside this
%       file's folder (written by the CMake build beside its kafmex
%       folder).
%
%   Only stale files are compiled: those without a binary, or whose binary
%   is older than its source or than any core header core/*.h (the
%   umbrella kafmex.h and the headers it includes). The flags are those of
%   every kafmex build, from cmake/kafmex_flags.txt: C++14, no contraction
%   of multiplies and adds into fused operations (-ffp-contract=off), no
%   fast-math, SSE2 arithmetic where the compiler targets 32-bit x86 (it
%   defines __i386__); with Microsoft's and Intel's compilers on Windows,
%   /fp:precise. In Octave every symbol but mexFunction is hidden;
%   MATLAB's mex keeps mexFunction and its API version symbol, which MATLAB
%   requires, and builds against the interleaved complex API (-R2018a).
%
%   Errors (identifier, when):
%     kafmex:build:noSources    no kafmex source tree found, or a source
%                               that its list names is missing
%     kafmex:build:noCompiler   no working C++ compiler for mex
%     kafmex:build:outputDir    the output folder cannot be created
%     kafmex:build:compile      a plug-in source failed to compile
%
%   Example:
%     cd toolbox                 % the toolbox folder of a source tree
%     kafmex_build               % compile what is stale
%     addpath(pwd)
%     help cgk_eval
%
%   See also MEX, CONTENTS.

  here = fileparts(mfilename('fullpath'));
  if nargin >= 1
    source_dir = string_to_char(source_dir);
  end
  if nargin >= 2
    output_dir = string_to_char(output_dir);
  end
  if nargin >= 3
    mode = string_to_char(mode);
  end
  if nargin < 1 || isempty(source_dir)
    source_dir = find_source_root(here);
  end
  if nargin < 2 || isempty(output_dir)
    output_dir = here;
  end
  force = nargin >= 3 && strcmpi(mode, 'force');

  core_dir = fullfile(source_dir, 'core');
  core_header = fullfile(core_dir, 'kafmex.h');
  list = fullfile(source_dir, 'cmake', 'kafmex_files.txt');
  if ~exist(core_header, 'file') || ~exist(list, 'file')
    error('kafmex:build:noSources', ...
          ['No kafmex source tree at "%s": it must hold core/kafmex.h ' ...
           'and cmake/kafmex_files.txt. Pass the source folder: ' ...
           'kafmex_build(SOURCE_DIR).'], source_dir);
  end
  [file_names, file_sources, file_folders] = compiled_files(list);
  if isempty(file_names)
    error('kafmex:build:noSources', 'No compiled files in "%s".', list);
  end
  if ~exist(output_dir, 'dir')
    [ok, msg] = mkdir(output_dir);
    if ~ok
      error('kafmex:build:outputDir', 'Cannot create "%s": %s', output_dir, msg);
    end
  end

  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if in_octave
    ext = 'mex';
  else
    ext = mexext();
  end
  % Every plug-in includes the umbrella header, which includes the others;
  % the training engine also the recursions (filters/) and its calls
  % (engine/).
  include_dirs = {core_dir, fullfile(source_dir, 'filters'), fullfile(source_dir, 'engine')};
  headers = [dir(fullfile(include_dirs{1}, '*.h')); dir(fullfile(include_dirs{2}, '*.h')); ...
             dir(fullfile(include_dirs{3}, '*.h'))];
  header_time = max([headers.datenum]);

  % Which binaries are stale.
  names = cell(1, 0);
  files = cell(1, 0);
  targets = cell(1, 0);
  for k = 1:numel(file_names)
    source = fullfile(source_dir, file_sources{k});
    if ~exist(source, 'file')
      error('kafmex:build:noSources', 'The source %s of %s, which %s lists, is missing.', ...
            source, file_names{k}, list);
    end
    folder = output_dir;
    if ~strcmp(file_folders{k}, '.')
      folder = fullfile(output_dir, file_folders{k});
    end
    target = fullfile(folder, [file_names{k} '.' ext]);
    if force || ~exist(target, 'file') ...
        || file_time(target) < max(file_time(source), header_time)
      if ~exist(folder, 'dir')
        [ok, msg] = mkdir(folder);
        if ~ok
          error('kafmex:build:outputDir', 'Cannot create "%s": %s', folder, msg);
        end
      end
      names{end + 1} = file_names{k}; %#ok<AGROW>
      files{end + 1} = source; %#ok<AGROW>
      targets{end + 1} = target; %#ok<AGROW>
    end
  end
  built = names;
  if isempty(names)
    fprintf('kafmex_build: all %d compiled files in %s are up to date.\n', ...
            numel(file_names), output_dir);
    return;
  end

  if in_octave
    compile = octave_compiler(source_dir);
  else
    compile = matlab_compiler(source_dir);
  end
  for k = 1:numel(names)
    fprintf('kafmex_build: compiling %s\n', names{k});
    target = targets{k};
    % A loaded binary stays in use until cleared: let the host drop it so
    % that the next call loads the new one.
    if in_octave
      clear('-f', names{k});
    else
      clear('mex');
    end
    compile(files{k}, target, include_dirs);
  end
  % New binaries beside help files already on the path: refresh the
  % host's view of the path so that the binaries take over from the help
  % files' bodies.
  rehash();
  if in_octave
    for k = 1:numel(names)
      clear('-f', names{k});
    end
  end
  fprintf('kafmex_build: %d of %d compiled files compiled into %s\n', ...
          numel(names), numel(file_names), output_dir);
end

function [names, sources, folders] = compiled_files(list)
% The "file NAME SOURCE FOLDER" lines of cmake/kafmex_files.txt, the list
% of compiled files that every kafmex build reads.
  names = {};
  sources = {};
  folders = {};
  lines = regexp(fileread(list), '\r?\n', 'split');
  for k = 1:numel(lines)
    words = regexp(strtrim(lines{k}), '\s+', 'split');
    if numel(words) == 4 && strcmp(words{1}, 'file')
      names{end + 1} = words{2}; %#ok<AGROW>
      sources{end + 1} = strrep(words{3}, '/', filesep()); %#ok<AGROW>
      folders{end + 1} = words{4}; %#ok<AGROW>
    end
  end
end

function root = find_source_root(here)
% The source tree: the parent of a toolbox/ folder that lives in one, or
% the tree the CMake build recorded beside its kafmex/ folder.
  root = fileparts(here);
  if exist(fullfile(root, 'core', 'kafmex.h'), 'file')
    return;
  end
  record = fullfile(root, 'kafmex_source_root.txt');
  if exist(record, 'file')
    text = fileread(record);
    root = strtrim(text);
    return;
  end
  error('kafmex:build:noSources', ...
        ['No kafmex source tree next to "%s". Pass the folder that holds ' ...
         'core/ and cmake/: kafmex_build(SOURCE_DIR).'], here);
end

function t = file_time(name)
  info = dir(name);
  t = info(1).datenum;
end

function compile = octave_compiler(source_dir)
% mkoctfile with the flags appended to Octave's own CXXFLAGS; fails early
% when mkoctfile, the compiler or Octave's mex.h is missing.
  try
    cxx = mkoctfile('-p', 'CXX');
    base_flags = mkoctfile('-p', 'CXXFLAGS');
    include_dir = mkoctfile('-p', 'OCTINCLUDEDIR');
  catch err
    error('kafmex:build:noCompiler', ...
          ['mkoctfile does not run (%s). Install Octave''s development ' ...
           'files (Debian: apt-get install octave-dev).'], err.message);
  end
  cxx = strtrim(cxx);
  words = strsplit(cxx, ' ');
  [status, ~] = system([words{1} ' --version']);
  if isempty(cxx) || status ~= 0
    error('kafmex:build:noCompiler', ...
          ['The C++ compiler "%s" that mkoctfile uses does not run. ' ...
           'Install one (Debian: apt-get install g++).'], cxx);
  end
  if ~exist(fullfile(strtrim(include_dir), 'mex.h'), 'file')
    error('kafmex:build:noCompiler', ...
          ['Octave''s mex.h is missing from %s. Install Octave''s ' ...
           'development files (Debian: apt-get install octave-dev).'], ...
          strtrim(include_dir));
  end
  sets = flag_sets(source_dir);
  flags = [sets.compile, sets.hidden];
  if defines_i386([words{1} ' ' strtrim(base_flags)])
    flags = [flags, sets.x86_32];
  end
  link_flags = {};
  if ~ispc()
    flags = [flags, sets.threads];
    link_flags = sets.threads;
  end
  link = {};
  if isunix() && ~ismac()
    link = sets.export_map;
  end
  flags = [strtrim(base_flags) ' ' strjoin(flags, ' ')];
  link_flags = strtrim([mkoctfile('-p', 'LDFLAGS') ' ' strjoin(link_flags, ' ')]);
  compile = @(source, target, include_dirs) ...
    octave_compile(source, target, include_dirs, flags, link_flags, link);
end

function octave_compile(source, target, include_dirs, flags, link_flags, link)
% mkoctfile reads CXXFLAGS and LDFLAGS from the environment.
  saved = {getenv('CXXFLAGS'), getenv('LDFLAGS')};
  setenv('CXXFLAGS', flags);
  setenv('LDFLAGS', link_flags);
  try
    includes = strcat('-I', include_dirs);
    status = mex(includes{:}, '-o', target, source, link{:});
  catch err
    status = 1;
    disp(err.message);
  end
  setenv('CXXFLAGS', saved{1});
  setenv('LDFLAGS', saved{2});
  if status ~= 0
    error('kafmex:build:compile', 'Compiling %s failed (see the messages above).', ...
          source);
  end
end

function compile = matlab_compiler(source_dir)
% MATLAB's mex with its selected C++ compiler. On Windows every compiler
% but MinGW takes MSVC's options (Microsoft's and Intel's, which default
% to fast floating point): /fp:precise; their default language standard is
% C++14 or later. GCC, Clang and MinGW take the flag sets of every kafmex
% build (cmake/kafmex_flags.txt), without the visibility flags: mex compiles its own API
% version source with the same CXXFLAGS, and hidden, that symbol would be
% missing from the MEX file, which MATLAB then refuses to load. MATLAB's
% export map already keeps every other symbol local.
  config = [];
  try
    config = mex.getCompilerConfigurations('C++', 'Selected');
  catch
  end
  if isempty(config)
    error('kafmex:build:noCompiler', ...
          ['MATLAB has no C++ compiler selected for mex. Install a ' ...
           'supported compiler and run: mex -setup C++']);
  end
  sets = flag_sets(source_dir);
  if ispc() && isempty(strfind(lower(config(1).ShortName), 'mingw'))
    flags = sets.msvc;
    if ~isempty(strfind(lower(config(1).ShortName), 'clang'))
      flags = [flags, sets.msvc_clang];
    elseif ~isempty(strfind(lower(config(1).ShortName), 'intel'))
      flags = [flags, sets.msvc_intel];
    end
    options = {['COMPFLAGS=$COMPFLAGS ' strjoin(flags, ' ')]};
  else
    flags = sets.compile;
    compiler = '';
    try
      compiler = ['"' config(1).Details.CompilerExecutable '"'];
    catch
    end
    if ~isempty(compiler) && defines_i386(compiler)
      flags = [flags, sets.x86_32];
    end
    options = {};
    if isunix()
      flags = [flags, sets.threads];
      options = {['LDFLAGS=$LDFLAGS ' strjoin(sets.threads, ' ')]};
    end
    options = [{['CXXFLAGS=$CXXFLAGS ' strjoin(flags, ' ')]}, options];
  end
  compile = @(source, target, include_dirs) matlab_compile(source, target, include_dirs, options);
end

function matlab_compile(source, target, include_dirs, options)
% -R2018a: the interleaved complex API, named rather than left to mex's
% default, which is to change. Every mxGetPr call follows the check that
% its array is real, full and double, so the plug-ins behave the same
% under either API.
  [out_dir, name] = fileparts(target);
  try
    includes = strcat('-I', include_dirs);
    mex('-silent', '-R2018a', options{:}, includes{:}, '-outdir', out_dir, ...
        '-output', name, source);
  catch err
    error('kafmex:build:compile', 'Compiling %s failed: %s', source, err.message);
  end
end

function sets = flag_sets(source_dir)
% The flag sets of every kafmex build, from cmake/kafmex_flags.txt (a set
% a line: its name, then its flags; # starts a comment), as a struct of
% cell arrays of flags. <MAP> becomes the export map's path.
  file = fullfile(source_dir, 'cmake', 'kafmex_flags.txt');
  if ~exist(file, 'file')
    error('kafmex:build:noSources', 'The flag file "%s" is missing.', file);
  end
  map = fullfile(source_dir, 'cmake', 'mexfunction.map');
  sets = struct();
  lines = regexp(fileread(file), '\r?\n', 'split');
  for k = 1:numel(lines)
    words = strsplit(strtrim(lines{k}));
    if isempty(words{1}) || words{1}(1) == '#'
      continue;
    end
    sets.(words{1}) = strrep(words(2:end), '<MAP>', map);
  end
  names = {'compile', 'x86_32', 'hidden', 'threads', 'export_map', 'msvc', ...
           'msvc_clang', 'msvc_intel'};
  for k = 1:numel(names)
    if ~isfield(sets, names{k})
      error('kafmex:build:noSources', 'The flag file "%s" has no set %s.', file, names{k});
    end
  end
end

function yes = defines_i386(compiler)
% Whether COMPILER (a command, with its flags) targets 32-bit x86: it
% defines __i386__. The flags of 32-bit x86 builds are taken on that rule.
  probe = [tempname() '.cpp'];
  fid = fopen(probe, 'w');
  if fid < 0
    yes = false;
    return;
  end
  fclose(fid);
  [status, out] = system([compiler ' -dM -E "' probe '"']);
  delete(probe);
  yes = status == 0 && ~isempty(regexp(out, '#define __i386__ ', 'once'));
end
