function test_contents()
% Contents.m lists every plug-in of the source tree with the H1 line of its
% help file, carries the version of the build, and every help file's body
% raises kafmex:notCompiled.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  contents = fileread(fullfile(root, 'toolbox', 'Contents.m'));
  cmake = fileread(fullfile(root, 'CMakeLists.txt'));
  version = regexp(cmake, 'project\(kafmex VERSION ([0-9.]+)', 'tokens', 'once');
  check_true(~isempty(regexp(contents, ['\n% Version ' strrep(version{1}, '.', '\.') ' '], 'once')), ...
             sprintf('version line %s', version{1}));
  sources = dir(fullfile(root, 'plugins', '*.cpp'));
  check_true(numel(sources) > 0, 'plug-in sources found');
  for k = 1:numel(sources)
    name = sources(k).name(1:end-4);
    help_file = fullfile(root, 'toolbox', [name '.m']);
    if ~exist(help_file, 'file')
      check_true(false, sprintf('%s has no help file toolbox/%s.m', name, name));
      continue;
    end
    text = fileread(help_file);
    h1 = regexp(text, ['^% ' upper(name) '  ([^\n]*)'], 'tokens', 'once');
    check_true(~isempty(h1), sprintf('%s help starts with its H1 line', name));
    if isempty(h1)
      continue;
    end
    line = regexp(contents, ['\n%   ' name ' +- ([^\n]*)'], 'tokens', 'once');
    check_true(~isempty(line) && strcmp(strtrim(line{1}), strtrim(h1{1})), ...
               sprintf('Contents.m lists %s with its H1 line', name));
    check_true(~isempty(strfind(text, 'kafmex:notCompiled')), ...
               sprintf('%s help body raises kafmex:notCompiled', name));
  end
end
