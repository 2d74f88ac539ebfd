function files = kafmex_files_list()
% KAFMEX_FILES_LIST  The compiled files of kafmex, from cmake/kafmex_files.txt.
%   FILES = KAFMEX_FILES_LIST() returns one struct per compiled file, in
%   the list's order, with fields name, source, folder ('.' or 'private'),
%   n_in, n_out and slots (NaN, NaN and '' for a file without counts),
%   args (the worked example's inputs), expected (its outputs) and tol.
%   The list says what each of its lines means; the builds read it too.
  list = fullfile(fileparts(mfilename('fullpath')), '..', '..', 'cmake', 'kafmex_files.txt');
  lines = regexp(fileread(list), '\r?\n', 'split');
  files = struct('name', {}, 'source', {}, 'folder', {}, 'n_in', {}, 'n_out', {}, ...
                 'slots', {}, 'args', {}, 'expected', {}, 'tol', {});
  for k = 1:numel(lines)
    words = regexp(strtrim(lines{k}), '\s+', 'split');
    switch words{1}
      case 'file'
        files(end + 1) = struct('name', words{2}, 'source', words{3}, 'folder', words{4}, ...
                                'n_in', NaN, 'n_out', NaN, 'slots', '', 'args', {{}}, ...
                                'expected', [], 'tol', NaN); %#ok<AGROW>
      case 'counts'
        files(end).n_in = str2double(words{2});
        files(end).n_out = str2double(words{3});
        files(end).slots = words{4};
      case 'example'
        files(end).args = cellfun(@literal, words(2:end), 'UniformOutput', false);
      case 'expect'
        values = cellfun(@str2double, words(2:end));
        files(end).expected = values(1:end - 1);
        files(end).tol = values(end);
    end
  end
end

function value = literal(text)
% One M literal of the list: a number or an array such as [1,2;3,4].
  value = str2num(text); %#ok<ST2NM>
  if isempty(value) && ~strcmp(text, '[]')
    error('kafmex:test:badList', 'cmake/kafmex_files.txt: not a literal: %s', text);
  end
end
