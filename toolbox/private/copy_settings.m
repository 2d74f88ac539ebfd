function [kind, settings, own] = copy_settings(f, changed)
% COPY_SETTINGS  The kind and settings of a filter, for KAFMEX_FILTER to
% make a fresh filter of them.
%   [KIND, SETTINGS, OWN] = COPY_SETTINGS(F, CHANGED) checks the filter F
%   as KAFMEX_PREDICT checks one (CHECK_FILTER: a release's fields,
%   upgraded; the kernel settings as recorded; the state whole), raising
%   kafmex:kafmex_filter:notFilter, editedFilter, badValue or badFilter,
%   and returns its kind, its settings as name, value pairs in the order
%   KAFMEX_FILTER takes them (the options of its kind; the state is left
%   out), and OWN, a struct of the fields of the caller's own that F
%   carries besides a filter's (none: a 1-by-1 struct without fields).
%   A setting named in CHANGED (lower-case names) is left out: the
%   caller's value replaces it, and F's is not checked. A setting that is
%   none ([] for 'novelty', 'limit' and 'quantize') is left out too, so
%   that it is none as KAFMEX_FILTER makes it by default. Every value
%   given goes through KAFMEX_FILTER's own checks of its options.
  if isstruct(f) && isscalar(f) && isfield(f, 'limit') && any(strcmp('limit', changed))
    % The caller's limit replaces F's, which the check would otherwise
    % take as a setting of F's to check.
    f.limit = [];
  end
  f = check_filter(f, 'kafmex_filter', false);
  kind = f.kind;
  switch kind
    case {'klms', 'cxklms'}
      names = {'width', 'step', 'novelty', 'quantize', 'limit', 'track_norm'};
    case 'cklms'
      names = {'width', 'step', 'novelty', 'quantize', 'limit', 'track_norm', 'kernel', ...
               'normalize'};
    case 'wlklms'
      names = {'width', 'step', 'novelty', 'quantize', 'limit', 'track_norm', 'kernel', ...
               'normalize', 'form'};
    case {'knlms', 'cxknlms'}
      names = {'width', 'step', 'coherence', 'regularization', 'track_norm'};
    case {'krls', 'cxkrls'}
      names = {'width', 'ald', 'track_norm'};
    case {'swkrls', 'cxswkrls'}
      names = {'width', 'window', 'regularization', 'track_norm'};
    case {'krlst', 'cxkrlst'}
      names = {'width', 'budget', 'forgetting', 'noise', 'jitter'};
    case {'fbkrls', 'cxfbkrls'}
      names = {'width', 'budget', 'regularization'};
    otherwise
      names = {'forgetting', 'regularization'};
  end
  settings = cell(1, 2 * numel(names));
  n = 0;
  for k = 1:numel(names)
    value = f.(names{k});
    if any(strcmp(names{k}, changed)) ...
       || (isempty(value) && any(strcmp(names{k}, {'novelty', 'quantize', 'limit'})))
      continue;
    end
    settings{n + 1} = names{k};
    settings{n + 2} = value;
    n = n + 2;
  end
  settings = settings(1:n);
  % The caller's own fields: those no kind of filter has (CHECK_FILTER has
  % refused a field of another kind's), in F's order.
  extra = fieldnames(f);
  extra = extra(~ismember(extra, filter_fields(kind, 4)));
  own = struct();
  for k = 1:numel(extra)
    own.(extra{k}) = f.(extra{k});
  end
end
