function f = warn_divergence(f, y, e, d)
% WARN_DIVERGENCE  One warning when training diverged; the targets' scale
% carried on in the filter.
%   F = WARN_DIVERGENCE(F, Y, E, D) takes the a priori outputs Y and
%   errors E of one KAFMEX_TRAIN call on the targets D. Sample n diverged
%   when y_n is not finite, or when |e_n| exceeds DIVERGED_FACTOR (100)
%   times the largest |d| the filter has trained on up to and including
%   sample n (F.target_scale holds it from earlier calls). The first such
%   sample is named in one warning kafmex:kafmex_train:diverged; F returns
%   with target_scale updated.
  DIVERGED_FACTOR = 100;
  scale = max(cummax(abs(d(:))), f.target_scale);
  k = find(~isfinite(y(:)) | abs(e(:)) > DIVERGED_FACTOR * scale, 1);
  if ~isempty(k)
    if isfinite(y(k))
      what = sprintf('its error at sample %d of this call, %.3g in magnitude, exceeds %d times the largest target so far (%.3g)', ...
                     k, abs(e(k)), DIVERGED_FACTOR, scale(k));
    else
      what = sprintf('its output at sample %d of this call is not finite', k);
    end
    warning('kafmex:kafmex_train:diverged', ...
            ['kafmex_train: the filter diverged: %s. %s, or scale the data (help ' ...
             'kafmex_filter); warning(''error'', ''kafmex:kafmex_train:diverged'') makes this ' ...
             'an error.'], what, divergence_advice(f.kind));
  end
  if ~isempty(scale)
    f.target_scale = scale(end);
  end
end

function advice = divergence_advice(kind)
% What keeps a filter of KIND from diverging, for the warning.
  switch kind
    case {'knlms', 'cxknlms'}
      advice = 'Take a smaller step (below 2) or a larger regularization';
    case {'krls', 'cxkrls'}
      advice = ['Take a larger ald (fewer, better separated centres keep Kinv well ' ...
                'conditioned) or a narrower kernel'];
    case {'swkrls', 'cxswkrls'}
      advice = 'Take a larger regularization, a shorter window or a narrower kernel';
    case {'krlst', 'cxkrlst'}
      advice = ['Take a larger jitter or noise (a better conditioned Q), a forgetting factor ' ...
                'nearer 1 or a narrower kernel'];
    case {'fbkrls', 'cxfbkrls'}
      advice = ['Take a larger regularization (a better conditioned Kinv), a smaller budget ' ...
                'or a narrower kernel'];
    case {'rls', 'crls'}
      advice = ['Take a forgetting factor nearer 1 or a larger regularization (with forgetting, ' ...
                'P grows without bound along a direction the inputs do not reach)'];
    otherwise
      % The kernel LMS kinds.
      advice = 'Take a smaller step or a wider kernel';
  end
end
