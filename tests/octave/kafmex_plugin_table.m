function rows = kafmex_plugin_table()
% KAFMEX_PLUGIN_TABLE  One row per plug-in, for the bad-input battery.
%   Each row: name, n_out, slots (one letter per input: A array read up to
%   a count, N array whose size is a count, D dictionary, S plain scalar,
%   L prefix length bounded by a column count, C number of centres, W
%   window bound), args (the worked example, every array exactly as large
%   as the example reads), expected (its outputs) and tol (absolute). The
%   rows are the files of cmake/kafmex_files.txt that have counts, the
%   table that the stand-in host's checks read too.
  files = kafmex_files_list();
  files = files(~isnan([files.n_in]));
  rows = struct('name', {files.name}, 'n_out', {files.n_out}, 'slots', {files.slots}, ...
                'args', {files.args}, 'expected', {files.expected}, 'tol', {files.tol});
end
