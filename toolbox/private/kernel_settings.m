function s = kernel_settings(f)
% KERNEL_SETTINGS  The settings a filter's state belongs to: its centres,
% coefficients, matrices and norm.
%   S = KERNEL_SETTINGS(F) is the struct of F's values of them, which
%   KAFMEX_FILTER records in the field kernel_settings when it makes the
%   filter and CHECK_FILTER compares F's fields with:
%     kernel LMS kinds      kind, width, kernel, form, normalize
%     'knlms', 'krls' and
%     their 'cx' kinds      kind, width
%     'swkrls', 'cxswkrls'  kind, width, window, regularization (the
%                           window's inverse matrix is that of the kernel
%                           matrix plus the regularization, over at most
%                           window inputs)
%     'krlst', 'cxkrlst'    kind, width, budget, forgetting, noise, jitter
%     'fbkrls', 'cxfbkrls'  kind, width, budget, regularization
%     'rls', 'crls'         kind, forgetting, regularization
  switch f.kind
    case {'knlms', 'cxknlms', 'krls', 'cxkrls'}
      s = struct('kind', f.kind, 'width', f.width);
    case {'swkrls', 'cxswkrls'}
      s = struct('kind', f.kind, 'width', f.width, 'window', f.window, ...
                 'regularization', f.regularization);
    case {'krlst', 'cxkrlst'}
      s = struct('kind', f.kind, 'width', f.width, 'budget', f.budget, ...
                 'forgetting', f.forgetting, 'noise', f.noise, 'jitter', f.jitter);
    case {'fbkrls', 'cxfbkrls'}
      s = struct('kind', f.kind, 'width', f.width, 'budget', f.budget, ...
                 'regularization', f.regularization);
    case {'rls', 'crls'}
      s = struct('kind', f.kind, 'forgetting', f.forgetting, 'regularization', f.regularization);
    otherwise
      s = struct('kind', f.kind, 'width', f.width, 'kernel', f.kernel, 'form', f.form, ...
                 'normalize', f.normalize);
  end
end
