function f = check_filter(f, who, training)
% CHECK_FILTER  A filter of KAFMEX_FILTER as KAFMEX_TRAIN and KAFMEX_PREDICT
% take it: its settings in range, its kernel the one it was made with.
%   F = CHECK_FILTER(F, WHO, TRAINING) returns F with its text fields as
%   character rows, or raises, with identifiers kafmex:WHO:<mnemonic>,
%     notFilter     F is not a struct with the fields of KAFMEX_FILTER, or
%                   of no known kind
%     editedFilter  kind, width, kernel, form or normalize differ from the
%                   record kernel_settings made with the filter: its
%                   centres, coefficients and norm belong to that kernel
%     badValue      limit, and with TRAINING true also step, novelty and
%                   track_norm, out of range: these may change between
%                   calls (a step schedule, a limiter or novelty test added
%                   later) and are checked as KAFMEX_FILTER checks them
%   Without norm tracking the norm is NaN, when TRAINING: a norm no longer
%   tracked would otherwise stay at its last value.
%   Every call of KAFMEX_TRAIN and KAFMEX_PREDICT runs this, so the usual
%   case is a few expressions: a setting in the form FILTER_OPTION stores
%   it passes without a call, any other goes through FILTER_OPTION, which
%   refuses it or returns it in that form.
  fields = {'kind', 'width', 'step', 'novelty', 'limit', 'track_norm', 'kernel', 'normalize', 'form', ...
            'dim', 'n_centres', 'norm', 'centres', 'centres_im', 'coef_re', 'coef_im', ...
            'norm_alpha', 'kernel_settings', 'target_scale'};
  if ~(isstruct(f) && isscalar(f) && all(isfield(f, fields)))
    error(['kafmex:' who ':notFilter'], 'The first input is not a filter of kafmex_filter.');
  end
  if ~ischar(f.kind)
    f.kind = string_to_char(f.kind);
  end
  if ~ischar(f.kernel)
    f.kernel = string_to_char(f.kernel);
  end
  kind = f.kind;
  made = f.kernel_settings;
  if ~(any(strcmp(kind, {'klms', 'cxklms', 'cklms', 'wlklms'})) && isstruct(made) && isscalar(made) ...
       && all(isfield(made, {'kind', 'width', 'kernel', 'form', 'normalize'})))
    error(['kafmex:' who ':notFilter'], 'The first input is not a filter of kafmex_filter.');
  end
  w = f.width;
  form = f.form;
  normalize = f.normalize;
  if ~(strcmp(kind, made.kind) && strcmp(f.kernel, made.kernel) ...
       && isnumeric(w) && isscalar(w) && w == made.width ...
       && isnumeric(form) && isscalar(form) && form == made.form ...
       && (islogical(normalize) || isnumeric(normalize)) && isscalar(normalize) ...
       && normalize == made.normalize)
    edited(f, made, who);
  end

  limit = f.limit;
  parts = 1 + ~strcmp(kind, 'klms');
  if ~(isa(limit, 'double') && isreal(limit) && size(limit, 1) == 1 ...
       && (size(limit, 2) == 0 || (size(limit, 2) == parts && all(limit > 0))))
    f.limit = filter_option(kind, 'limit', limit, who);
  end
  if ~training
    return;
  end
  step = f.step;
  if ~(isa(step, 'double') && isscalar(step) && isreal(step) && step > 0 && step < Inf)
    f.step = filter_option(kind, 'step', step, who);
  end
  novelty = f.novelty;
  if ~(isa(novelty, 'double') && isreal(novelty) && size(novelty, 1) == 1 ...
       && (size(novelty, 2) == 0 || (size(novelty, 2) == 2 && all(novelty >= 0 & novelty < Inf))))
    f.novelty = filter_option(kind, 'novelty', novelty, who);
  end
  if ~(islogical(f.track_norm) && isscalar(f.track_norm))
    f.track_norm = filter_option(kind, 'track_norm', f.track_norm, who);
  end
  if ~f.track_norm
    f.norm = NaN;
    f.norm_alpha = NaN;
  end
end

function edited(f, made, who)
% Raises kafmex:WHO:editedFilter, naming the first kernel setting of F
% that is not the one recorded in MADE.
  names = fieldnames(kernel_settings(f));
  for k = 1:numel(names)
    value = f.(names{k});
    was = made.(names{k});
    if ischar(was)
      same = ischar(value) && strcmp(value, was);
    else
      same = (isnumeric(value) || islogical(value)) && isscalar(value) && value == was;
    end
    if ~same
      error(['kafmex:' who ':editedFilter'], ...
            ['The filter''s %s is %s, but it was made with %s. Its centres, coefficients ' ...
             'and norm belong to the kernel it was made with: make a new filter with ' ...
             'kafmex_filter to change the kind, width, kernel, form or normalize.'], ...
            names{k}, describe(value), describe(was));
    end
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
