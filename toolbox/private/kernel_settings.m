function s = kernel_settings(f)
% KERNEL_SETTINGS  The settings a filter's centres, coefficients and
% tracked norm belong to: kind, width, kernel, form and normalize.
%   S = KERNEL_SETTINGS(F) is the struct of F's values of them, which
%   KAFMEX_FILTER records in the field kernel_settings when it makes the
%   filter and CHECK_FILTER compares F's fields with.
  s = struct('kind', f.kind, 'width', f.width, 'kernel', f.kernel, 'form', f.form, ...
             'normalize', f.normalize);
end
