function installed_toolbox()
% The toolbox folder that cmake --install made (KAFMEX_INSTALLED_TOOLBOX)
% holds every plug-in of KAFMEX_PLUGINS as a binary beside its help file,
% and the index Contents.m that lists them.
  folder = getenv('KAFMEX_INSTALLED_TOOLBOX');
  names = strsplit(getenv('KAFMEX_PLUGINS'), ';');
  check_true(exist(fullfile(folder, 'Contents.m'), 'file') == 2, 'Contents.m installed');
  index = fileread(fullfile(folder, 'Contents.m'));
  check_true(exist(fullfile(folder, 'kafmex_build.m'), 'file') == 2, 'kafmex_build.m installed');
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
end
