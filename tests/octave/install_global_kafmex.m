function install_global_kafmex()
% Installs the package KAFMEX_PACKAGE globally, as a machine may have it,
% into a prefix and global package list under KAFMEX_PKG_GLOBAL (for the
% round trip run beside it, which must neither see nor touch it), and
% leaves Octave's package settings pointing there.
  tarball = getenv('KAFMEX_PACKAGE');
  where = getenv('KAFMEX_PKG_GLOBAL');
  if exist(where, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(where, 's');
  end
  mkdir(where);
  pkg('prefix', fullfile(where, 'share'), fullfile(where, 'lib'));
  pkg('global_list', fullfile(where, 'octave_packages'));
  pkg('local_list', fullfile(where, 'octave_local_packages'));
  pkg('install', '-global', tarball);
  [~, global_packages] = pkg('list');
  names = cellfun(@(p) p.name, global_packages, 'UniformOutput', false);
  if ~any(strcmp(names, 'kafmex'))
    error('kafmex:test:globalInstall', 'kafmex was not installed globally in %s', where);
  end
end
