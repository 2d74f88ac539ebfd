function test_filter_strings()
% Text given as a MATLAB string is taken as the character row it holds,
% wherever the toolbox takes text: kafmex_filter's kind, option names and
% values, and the kind and kernel fields that kafmex_train and
% kafmex_predict read. Octave has no string class: a stand-in of ours
% (string_standin/string.m) plays it. kafmex_build's arguments as strings
% are in test_kafmex_build.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, 'string_standin'));
  restore = onCleanup(@() rmpath(fullfile(here, 'string_standin')));
  check_true(isa(string('klms'), 'string') && ~ischar(string('klms')), 'the stand-in is a string, no char');

  % string arguments, the same as char arguments
  calls = {
    {string('klms')},                                          {'klms'}
    {string('cxklms'), string('width'), 2, 'step', 0.25},      {'cxklms', 'width', 2, 'step', 0.25}
    {'cklms', string('Kernel'), string('PLAIN'), string('normalize'), false}, ...
                                                               {'cklms', 'kernel', 'plain', 'normalize', false}
    {string('wlklms'), string('form'), 3, string('kernel'), string('conj')}, ...
                                                               {'wlklms', 'form', 3, 'kernel', 'conj'}
    {string('krls'), string('ald'), 0.2},                      {'krls', 'ald', 0.2}
    {string('cxswkrls'), string('Window'), 20},                {'cxswkrls', 'window', 20}
    {string('klms'), string('quantize'), 0.5},                 {'klms', 'quantize', 0.5}
    {string('krlst'), string('Budget'), 20, string('noise'), 1e-3}, {'krlst', 'budget', 20, 'noise', 1e-3}
    {string('cxfbkrls'), string('REGULARIZATION'), 0.1},       {'cxfbkrls', 'regularization', 0.1}
    {string('crls'), string('forgetting'), 0.9},               {'crls', 'forgetting', 0.9}
  };
  for k = 1:size(calls, 1)
    f = kafmex_filter(calls{k, 1}{:});
    check_true(isequal(f, kafmex_filter(calls{k, 2}{:})) && ischar(f.kind) ...
               && (~isfield(f, 'kernel') || ischar(f.kernel)), ...
               sprintf('kafmex_filter(%s) with strings', strjoin(cellfun(@label, calls{k, 2}, ...
                                                                       'UniformOutput', false), ', ')));
  end
  check_error(@() kafmex_filter(string()), 'kafmex:kafmex_filter:unknownKind', 'a missing string kind');
  check_error(@() kafmex_filter(string('lms')), 'kafmex:kafmex_filter:unknownKind', 'an unknown string kind');
  check_error(@() kafmex_filter('klms', string('widht'), 1), 'kafmex:kafmex_filter:unknownOption', ...
              'an unknown string option');
  check_error(@() kafmex_filter('cklms', 'kernel', string('real')), 'kafmex:kafmex_filter:badValue', ...
              'an unknown string kernel');
  check_error(@() kafmex_filter('klms', 'step', string('1')), 'kafmex:kafmex_filter:badValue', ...
              'a number as a string');
  try
    kafmex_filter('klms', string('width'));
    check_true(false, 'an option name without value');
  catch err
    check_true(strcmp(err.identifier, 'kafmex:kafmex_filter:missingValue') ...
               && ~isempty(strfind(err.message, '''width''')), ...
               sprintf('a string option name without value is named: %s', err.message));
  end

  % kind and kernel fields holding strings: the same training and outputs
  X = (randn(2, 40) + 1i * randn(2, 40)) / sqrt(2);
  d = X(1, :) .* X(2, :);
  f = kafmex_filter('cklms', 'kernel', 'plain');
  [y, ~, trained] = kafmex_train(f, X, d);
  g = f;
  g.kind = string('cklms');
  g.kernel = string('plain');
  [y_string, ~, trained_string] = kafmex_train(g, X, d);
  check_true(isequal(y_string, y) && isequal(trained_string, trained), 'kafmex_train, string fields');
  trained.kernel = string('plain');
  check_true(isequal(kafmex_predict(trained, X(:, 1:5)), kafmex_predict(trained_string, X(:, 1:5))), ...
             'kafmex_predict, string fields');
  trained.kernel = string('conj');
  check_error(@() kafmex_predict(trained, X), 'kafmex:kafmex_predict:editedFilter', ...
              'a string field still compared with the filter''s kernel');
  for kind = {'cxkrls', 'cxkrlst', 'cxfbkrls', 'crls'}
    f = kafmex_filter(kind{1});
    [y, ~, trained] = kafmex_train(f, X, d);
    f.kind = string(kind{1});
    [y_string, ~, trained_string] = kafmex_train(f, X, d);
    same = isequal(trained_string, trained);
    trained.kind = string(kind{1});
    check_true(isequal(y_string, y) && same ...
               && isequal(kafmex_predict(trained, X(:, 1:5)), kafmex_predict(trained_string, X(:, 1:5))), ...
               ['kafmex_train and kafmex_predict, a string kind of ' kind{1}]);
    trained.kind = string('crls');
    if ~strcmp(kind{1}, 'crls')
      check_error(@() kafmex_predict(trained, X), 'kafmex:kafmex_predict:editedFilter', ...
                  ['a string kind still compared with the kind of ' kind{1}]);
    end
  end
end

function text = label(value)
  if ischar(value)
    text = ['''' value ''''];
  else
    text = mat2str(value);
  end
end
