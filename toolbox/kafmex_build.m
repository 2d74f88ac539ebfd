function built = kafmex_build(source_dir, output_dir, mode)
% KAFMEX_BUILD  Compile the kafmex plug-ins with mex, without CMake.
%   KAFMEX_BUILD compiles every plug-in source plugins/*.cpp of the kafmex
%   source tree into the folder that holds this file, as NAME.mex in GNU
%   Octave and as NAME.(mexext) in MATLAB, beside the help files.
%
%   KAFMEX_BUILD(SOURCE_DIR) takes the sources from SOURCE_DIR, the root
%   of a kafmex source tree (the folder with core/ and plugins/).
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
%   Only stale plug-ins are compiled: those without a binary, or whose
%   binary is older than its source or than any core header core/*.h
%   (the umbrella kafmex.h and the headers it includes). The flags are
%   those of the CMake build: C++14, no contraction of multiplies and adds
%   into fused operations (-ffp-contract=off), no fast-math, SSE2
%   arithmetic on 32-bit x86; with Microsoft's and Intel's compilers on
%   Windows, /fp:precise. In Octave every symbol but mexFunction is hidden;
%   MATLAB's mex keeps mexFunction and its API version symbol, which MATLAB
%   requires, and builds against the interleaved complex API (-R2018a).
%
%   Errors (identifier, when):
%     kafmex:build:noSources    no kafmex source tree found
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
  plugin_dir = fullfile(source_dir, 'plugins');
  if ~exist(core_header, 'file') || ~exist(plugin_dir, 'dir')
    error('kafmex:build:noSources', ...
          ['No kafmex source tree at "%s": it must hold core/kafmex.h ' ...
           'and plugins/. Pass the source folder: kafmex_build(SOURCE_DIR).'], ...
          source_dir);
  end
  sources = dir(fullfile(plugin_dir, '*.cpp'));
  if isempty(sources)
    error('kafmex:build:noSources', 'No plug-in sources in "%s".', plugin_dir);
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
  % Every plug-in includes the umbrella header, which includes the others.
  headers = dir(fullfile(core_dir, '*.h'));
  header_time = max([headers.datenum]);

  % Which binaries are stale.
  names = cell(1, 0);
  files = cell(1, 0);
  for k = 1:numel(sources)
    [~, name] = fileparts(sources(k).name);
    source = fullfile(plugin_dir, sources(k).name);
    target = fullfile(output_dir, [name '.' ext]);
    if force || ~exist(target, 'file') ...
        || file_time(target) < max(file_time(source), header_time)
      names{end + 1} = name; %#ok<AGROW>
      files{end + 1} = source; %#ok<AGROW>
    end
  end
  built = names;
  if isempty(names)
    fprintf('kafmex_build: all %d plug-ins in %s are up to date.\n', ...
            numel(sources), output_dir);
    return;
  end

  if in_octave
    compile = octave_compiler(source_dir);
  else
    compile = matlab_compiler(source_dir);
  end
  for k = 1:numel(names)
    fprintf('kafmex_build: compiling %s\n', names{k});
    target = fullfile(output_dir, [names{k} '.' ext]);
    % A loaded binary stays in use until cleared: let the host drop it so
    % that the next call loads the new one.
    if in_octave
      clear('-f', names{k});
    else
      clear('mex');
    end
    compile(files{k}, target, core_dir);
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
  fprintf('kafmex_build: %d of %d plug-ins compiled into %s\n', ...
          numel(names), numel(sources), output_dir);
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
         'core/ and plugins/: kafmex_build(SOURCE_DIR).'], here);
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
  flags = [strtrim(base_flags) ' ' strjoin(arithmetic_flags(), ' ')];
  link = {};
  map = fullfile(source_dir, 'cmake', 'mexfunction.map');
  if isunix() && ~ismac() && exist(map, 'file')
    link = {['-Wl,--version-script=' map]};
  end
  compile = @(source, target, core_dir) ...
    octave_compile(source, target, core_dir, flags, link);
end

function octave_compile(source, target, core_dir, flags, link)
  saved = getenv('CXXFLAGS');
  setenv('CXXFLAGS', flags);
  try
    status = mex(['-I' core_dir], '-o', target, source, link{:});
  catch err
    status = 1;
    disp(err.message);
  end
  setenv('CXXFLAGS', saved);
  if status ~= 0
    error('kafmex:build:compile', 'Compiling %s failed (see the messages above).', ...
          source);
  end
end

function compile = matlab_compiler(source_dir) %#ok<INUSD>
% MATLAB's mex with its selected C++ compiler. On Windows every compiler
% but MinGW takes MSVC's options (Microsoft's and Intel's, which default
% to fast floating point): /fp:precise; their default language standard is
% C++14 or later. GCC, Clang and MinGW take the arithmetic flags of the
% CMake build, without the visibility flags: mex compiles its own API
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
  if ispc() && isempty(strfind(lower(config(1).ShortName), 'mingw'))
    options = {'COMPFLAGS=$COMPFLAGS /fp:precise'};
  else
    flags = arithmetic_flags();
    flags = flags(~strncmp(flags, '-fvisibility', numel('-fvisibility')));
    options = {['CXXFLAGS=$CXXFLAGS ' strjoin(flags, ' ')]};
    if isunix()
      % The worker threads: older C libraries keep them in libpthread.
      options{end + 1} = 'LDFLAGS=$LDFLAGS -pthread';
    end
  end
  compile = @(source, target, core_dir) matlab_compile(source, target, core_dir, options);
end

function matlab_compile(source, target, core_dir, options)
% -R2018a: the interleaved complex API, named rather than left to mex's
% default, which is to change. Every mxGetPr call follows the check that
% its array is real, full and double, so the plug-ins behave the same
% under either API.
  [out_dir, name] = fileparts(target);
  try
    mex('-silent', '-R2018a', options{:}, ['-I' core_dir], '-outdir', out_dir, ...
        '-output', name, source);
  catch err
    error('kafmex:build:compile', 'Compiling %s failed: %s', source, err.message);
  end
end

function flags = arithmetic_flags()
% The arithmetic of the CMake build: every sum in its written order, no
% fused multiply-add, no x87 80-bit intermediates on 32-bit x86; only
% mexFunction (marked with default visibility in the sources) exported.
  flags = {'-std=c++14', '-ffp-contract=off', '-fno-fast-math', ...
           '-fvisibility=hidden', '-fvisibility-inlines-hidden'};
  [~, max_size] = computer();
  arch = lower(computer());
  if max_size < 2^32 && ~isempty(regexp(arch, 'i.86|x86|glnx86|pcwin$|win32', 'once'))
    flags = [flags, {'-msse2', '-mfpmath=sse'}];
  end
end
