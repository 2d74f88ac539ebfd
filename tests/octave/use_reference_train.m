function folder = use_reference_train()
% USE_REFERENCE_TRAIN  Put REFERENCE_TRAIN on the path where it sees the
%   toolbox's private helpers (check_filter, warn_divergence, ...) as
%   kafmex_train does: a temporary folder with a copy of it and of the
%   private M files of the toolbox on the path. Returns the folder.
  here = fileparts(mfilename('fullpath'));
  toolbox = fileparts(which('kafmex_train'));
  folder = tempname();
  mkdir(fullfile(folder, 'private'));
  copyfile(fullfile(here, 'reference', 'reference_train.m'), folder);
  copyfile(fullfile(toolbox, 'private', '*.m'), fullfile(folder, 'private'));
  % The private stand-in of the engine is not the reference's to call.
  delete(fullfile(folder, 'private', 'kafmex_engine.m'));
  addpath(folder);
end
