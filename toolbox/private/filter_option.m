function value = filter_option(kind, name, value, who)
% FILTER_OPTION  One option of a kafmex filter, checked, in the form the
% filter stores it.
%   VALUE = FILTER_OPTION(KIND, NAME, VALUE, WHO) returns VALUE for the
%   option NAME (lower case) of a filter of kind KIND, or raises
%   kafmex:WHO:unknownOption (a name this kind does not have) or
%   kafmex:WHO:badValue (a value out of range). KAFMEX_FILTER takes its
%   options through it, and KAFMEX_TRAIN and KAFMEX_PREDICT the settings
%   a caller may change between calls.
  bad = ['kafmex:' who ':badValue'];
  complex_kernel = strcmp(kind, 'cklms') || strcmp(kind, 'wlklms');
  lms = any(strcmp(kind, {'klms', 'cxklms', 'cklms', 'wlklms'}));
  knlms = strcmp(kind, 'knlms') || strcmp(kind, 'cxknlms');
  swkrls = strcmp(kind, 'swkrls') || strcmp(kind, 'cxswkrls');
  family = rls_family_kind(kind);
  switch name
    case 'width'
      require_kind(~strcmp(family, 'rls'), name, kind, who);
      if ~(real_scalar(value) && value > 0 && value < Inf)
        error(bad, 'The width must be a positive, finite number.');
      end
      value = double(value);
    case 'step'
      require_kind(lms || knlms, name, kind, who);
      if ~(real_scalar(value) && value > 0 && value < Inf)
        error(bad, 'The step must be a positive, finite number.');
      end
      value = double(value);
    case 'novelty'
      require_kind(lms, name, kind, who);
      if ~(none(value) || (real_vector(value, 2) && all(value >= 0 & value < Inf)))
        error(bad, 'The novelty thresholds are [distance, error], both finite and at least 0, or [].');
      end
      value = double(value(:)).';
    case 'limit'
      require_kind(lms, name, kind, who);
      n_parts = 1 + ~strcmp(kind, 'klms');
      if ~(none(value) || ((real_vector(value, 1) || (n_parts == 2 && real_vector(value, 2))) ...
                              && all(value > 0)))
        error(bad, ['The limit is a positive bound (for complex outputs one or two: ' ...
                    'real, imaginary part), or [].']);
      end
      value = double(value(:)).';
      if numel(value) == 1 && n_parts == 2
        value = [value, value];
      end
    case 'track_norm'
      require_kind(isempty(family), name, kind, who);
      if ~is_flag(value)
        error(bad, 'Track_norm is true or false.');
      end
      value = logical(value);
    case 'kernel'
      require_kind(complex_kernel, name, kind, who);
      if ~(ischar(value) && size(value, 1) == 1 && any(strcmpi(value, {'plain', 'conj'})))
        error(bad, 'The kernel is ''plain'' or ''conj''.');
      end
      value = lower(value);
    case 'normalize'
      require_kind(complex_kernel, name, kind, who);
      if ~is_flag(value)
        error(bad, 'Normalize is true or false.');
      end
      value = logical(value);
    case 'form'
      require_kind(strcmp(kind, 'wlklms'), name, kind, who);
      if ~(real_scalar(value) && any(value == [1, 2, 3]))
        error(bad, 'The form is 1, 2 or 3.');
      end
      value = double(value);
    case 'quantize'
      require_kind(lms, name, kind, who);
      if ~(none(value) || (real_scalar(value) && value > 0 && value < Inf))
        error(bad, 'The quantization size is a positive, finite number, or [].');
      end
      value = double(value(:)).';
    case 'coherence'
      require_kind(knlms, name, kind, who);
      if ~(real_scalar(value) && value > 0 && value <= 1)
        error(bad, 'The coherence threshold is a number in (0, 1].');
      end
      value = double(value);
    case 'regularization'
      require_kind(knlms || swkrls || strcmp(family, 'fbkrls') || strcmp(family, 'rls'), ...
                   name, kind, who);
      if ~isempty(family)
        if ~(real_scalar(value) && value > 0 && value < Inf)
          error(bad, 'The regularization is a positive, finite number.');
        end
        value = double(value);
        return;
      end
      if ~(real_scalar(value) && value >= 0 && value < Inf)
        error(bad, 'The regularization is a finite number of at least 0.');
      end
      if swkrls && ~(value > 0)
        % The window's kernel matrix of a repeated input is singular:
        % only the regularization keeps its inverse finite.
        error(bad, ['The regularization of the sliding window is a positive, finite number: ' ...
                    'with 0 a repeated input makes the window''s kernel matrix singular.']);
      end
      % -0 as 0: the same filter.
      value = double(value) + 0;
    case 'ald'
      require_kind(strcmp(kind, 'krls') || strcmp(kind, 'cxkrls'), name, kind, who);
      if ~(real_scalar(value) && value > 0 && value < Inf)
        error(bad, 'The ALD threshold is a positive, finite number.');
      end
      value = double(value);
    case 'window'
      require_kind(swkrls, name, kind, who);
      if ~(real_scalar(value) && value >= 1 && value <= 2^31 - 16 && value == fix(value))
        error(bad, 'The window is a whole number of samples, at least 1.');
      end
      value = double(value);
    case 'budget'
      require_kind(strcmp(family, 'krlst') || strcmp(family, 'fbkrls'), name, kind, who);
      if ~(real_scalar(value) && value >= 1 && value <= 2^31 - 16 && value == fix(value))
        error(bad, 'The budget is a whole number of centres, at least 1.');
      end
      value = double(value);
    case 'forgetting'
      require_kind(strcmp(family, 'krlst') || strcmp(family, 'rls'), name, kind, who);
      if ~(real_scalar(value) && value > 0 && value <= 1)
        error(bad, 'The forgetting factor is a number in (0, 1].');
      end
      value = double(value);
    case 'noise'
      require_kind(strcmp(family, 'krlst'), name, kind, who);
      if ~(real_scalar(value) && value > 0 && value < Inf)
        error(bad, 'The noise power is a positive, finite number.');
      end
      value = double(value);
    case 'jitter'
      require_kind(strcmp(family, 'krlst'), name, kind, who);
      if ~(real_scalar(value) && value >= 0 && value < Inf)
        error(bad, 'The jitter is a finite number of at least 0.');
      end
      % -0 as 0: the same filter.
      value = double(value) + 0;
    otherwise
      error(['kafmex:' who ':unknownOption'], 'Unknown option ''%s''.', name);
  end
end

function ok = real_scalar(value)
  ok = (isnumeric(value) || islogical(value)) && isscalar(value) && isreal(value) ...
       && ~isnan(value);
end

function ok = real_vector(value, n)
  ok = isnumeric(value) && isreal(value) && numel(value) == n && ...
       (size(value, 1) == 1 || size(value, 2) == 1) && ~any(isnan(value(:)));
end

function ok = is_flag(value)
  ok = (islogical(value) || isnumeric(value)) && isscalar(value) && isreal(value) ...
       && (value == 0 || value == 1);
end

function require_kind(ok, name, kind, who)
  if ~ok
    error(['kafmex:' who ':unknownOption'], ...
          'Option ''%s'' does not apply to a ''%s'' filter.', name, kind);
  end
end

function ok = none(value)
% An empty array: the option's 'none'.
  ok = isempty(value) && (isnumeric(value) || islogical(value) || ischar(value));
end
