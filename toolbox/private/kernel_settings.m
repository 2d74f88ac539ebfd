function s = kernel_settings(f)
% KERNEL_SETTINGS  The settings a filter's centres, coefficients and
% tracked norm belong to: kind, width, kernel, form and normalize.
%   KAFMEX_FILTER records them in the field kernel_settings when it makes
%   the filter; CHECK_FILTER compares the fields with that record.
  s = struct('kind', f.kind, 'width', f.width, 'kernel', f.kernel, 'form', f.form, ...
             'normalize', f.normalize);
end
