function names = filter_fields(kind, release)
% FILTER_FIELDS  The fields of a filter of KIND as RELEASE of KAFMEX_FILTER
% made it, in the order it makes them.
%   NAMES = FILTER_FIELDS(KIND, RELEASE) for RELEASE 1 to 4 (the kinds
%   'krlst', 'fbkrls', 'rls' and their complex kinds came with release 4).
%   NAMES = FILTER_FIELDS('', 4) is every field that some kind of filter
%   has: a filter's own extra fields (a note of the user's) are the fields
%   outside this list.
  if isempty(kind)
    kinds = {'klms', 'knlms', 'krls', 'swkrls', 'krlst', 'fbkrls', 'rls', 'crls'};
    names = {};
    for k = 1:numel(kinds)
      names = union(names, filter_fields(kinds{k}, release));
    end
    return;
  end
  switch kind
    case {'knlms', 'cxknlms'}
      names = {'kind', 'width', 'step', 'coherence', 'regularization', 'track_norm', 'dim', ...
               'n_centres', 'norm', 'centres', 'coef_re', 'coef_im'};
    case {'krls', 'cxkrls'}
      names = {'kind', 'width', 'ald', 'track_norm', 'dim', 'n_centres', 'norm', 'centres', ...
               'coef_re', 'coef_im', 'kinv', 'p'};
    case {'swkrls', 'cxswkrls'}
      names = {'kind', 'width', 'window', 'regularization', 'track_norm', 'dim', 'n_centres', ...
               'norm', 'centres', 'coef_re', 'coef_im', 'kinv', 'targets_re', 'targets_im'};
    case {'krlst', 'cxkrlst'}
      names = {'kind', 'width', 'budget', 'forgetting', 'noise', 'jitter', 'dim', 'n_centres', ...
               'parts'};
    case {'fbkrls', 'cxfbkrls'}
      names = {'kind', 'width', 'budget', 'regularization', 'dim', 'n_centres', 'parts'};
    case 'rls'
      names = {'kind', 'forgetting', 'regularization', 'dim', 'weights_re', 'p_re'};
    case 'crls'
      names = {'kind', 'forgetting', 'regularization', 'dim', 'weights_re', 'p_re', ...
               'weights_im', 'p_im'};
    otherwise
      names = {'kind', 'width', 'step', 'novelty', 'quantize', 'limit', 'track_norm', 'kernel', ...
               'normalize', 'form', 'dim', 'n_centres', 'norm', 'centres', 'centres_im', ...
               'coef_re', 'coef_im', 'norm_alpha'};
      if release < 3
        names(strcmp(names, 'quantize')) = [];
      end
  end
  if release >= 2
    names = [names, {'kernel_settings', 'target_scale'}];
  end
  if release >= 4
    names = [names, {'version'}];
  end
end
