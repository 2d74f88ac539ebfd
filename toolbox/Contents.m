% kafmex  Kernel LMS inner loops for complex signals, as MEX plug-ins.
% Version 1.0.0 22-Dec-2026
%
% Complex Gaussian kernel, split complex data
%   cgk_eval        - Complex kernel LMS filter output at one input vector.
%   cgk_eval_aug1   - Widely linear complex kernel filter output, second kernel on conjugated data.
%   cgk_eval_aug2   - Widely linear complex kernel filter output, conjugated kernel value.
%   cgk_eval_aug3   - Complex kernel filter output with two coefficient vectors, one width division.
%   cgk_probe       - Doubled prefix sums of the complex kernel's real part at one input.
%   cgk_norm_step   - Norm update of a complex kernel expansion for appended centres.
%
% Complexified kernel: real Gaussian kernel, complex coefficients
%   pairk_eval      - Complexified kernel filter output: sums weighted by a+b and a-b.
%   pairk_probe     - Doubled prefix sums of a complexified kernel expansion at one input.
%   pairk_norm      - Norm of a complexified kernel expansion, from scratch.
%   pairk_norm_step - Norm update of a complexified kernel expansion for appended centres.
%
% Real Gaussian kernel, real coefficients
%   realk_probe     - Real kernel expansion over a leading part of the dictionary.
%   realk_norm      - Norm of a real kernel expansion, from scratch.
%   realk_norm_step - Norm update of a real kernel expansion for appended centres.
%
% Building without CMake
%   kafmex_build    - Compile the kafmex plug-ins with mex, without CMake.
%
% Complex data travel split into real and imaginary parts; every array is a
% real, full double array. Every sum runs in a fixed order, so results are
% reproducible to the last bit. Each function's help: help cgk_eval, ...
% Examples that train real filters: the examples/ folder of the source tree.
