function f = check_filter(f, who)
% CHECK_FILTER  A filter of KAFMEX_FILTER as KAFMEX_TRAIN and KAFMEX_PREDICT
% take it: its settings in range, its kernel the one it was made with.
%   F = CHECK_FILTER(F, WHO) returns F with its text fields as character
%   rows, or raises, with identifiers kafmex:WHO:<mnemonic>,
%     notFilter     F is not a struct with the fields of KAFMEX_FILTER, or
%                   of no known kind
%     editedFilter  kind, width, kernel, form or normalize differ from the
%                   record kernel_settings made with the filter: its
%                   centres, coefficients and norm belong to that kernel
%     badValue      step, novelty, limit or track_norm out of range (they
%                   may change between calls: a step schedule, a new
%                   limiter or novelty test)
%   Without norm tracking the norm is NaN: a norm no longer tracked would
%   otherwise stay at its last value.
  fields = {'kind', 'width', 'step', 'novelty', 'limit', 'track_norm', 'kernel', 'normalize', 'form', ...
            'dim', 'n_centres', 'norm', 'centres', 'centres_im', 'coef_re', 'coef_im', ...
            'norm_alpha', 'kernel_settings', 'target_scale'};
  not_filter = ['kafmex:' who ':notFilter'];
  if ~(isstruct(f) && isscalar(f) && all(isfield(f, fields)))
    error(not_filter, 'The first input is not a filter of kafmex_filter.');
  end
  f.kind = string_to_char(f.kind);
  f.kernel = string_to_char(f.kernel);
  made = f.kernel_settings;
  current = kernel_settings(f);
  names = fieldnames(current);
  if ~(ischar(f.kind) && any(strcmp(f.kind, {'klms', 'cxklms', 'cklms', 'wlklms'})) ...
       && isstruct(made) && isscalar(made) && all(isfield(made, names)))
    error(not_filter, 'The first input is not a filter of kafmex_filter.');
  end
  for k = 1:numel(names)
    if ~isequal(current.(names{k}), made.(names{k}))
      error(['kafmex:' who ':editedFilter'], ...
            ['The filter''s %s is %s, but it was made with %s. Its centres, coefficients ' ...
             'and norm belong to the kernel it was made with: make a new filter with ' ...
             'kafmex_filter to change the kind, width, kernel, form or normalize.'], ...
            names{k}, describe(current.(names{k})), describe(made.(names{k})));
    end
  end
  for name = {'step', 'novelty', 'limit', 'track_norm'}
    f.(name{1}) = filter_option(f.kind, name{1}, f.(name{1}), who);
  end
  if ~f.track_norm
    f.norm = NaN;
    f.norm_alpha = NaN;
  end
end

function text = describe(value)
% A setting's value for a message.
  if ischar(value)
    text = ['''' value ''''];
  elseif (isnumeric(value) || islogical(value)) && isscalar(value)
    text = num2str(double(value), 15);
  else
    text = ['a ' class(value)];
  end
end
