% kafmex  Kernel LMS inner loops for complex signals, as MEX plug-ins.
% Version 1.0.0 22-Dec-2026
%
% Complex Gaussian kernel, split complex data
%   cgk_eval        - Complex kernel LMS filter output at one input vector.
%   cgk_eval_aug1   - Widely linear complex kernel filter output, conjugated data.
%   cgk_eval_aug2   - Widely linear complex kernel filter output, conjugated kernel.
%   cgk_eval_aug3   - Widely linear complex kernel filter output, single width division.
%   cgk_probe       - Doubled complex kernel sums over a leading part of the dictionary.
%   cgk_norm_step   - Update of a complex kernel expansion norm for appended centres.
%
% Complexified kernel: real Gaussian kernel, complex coefficients
%   pairk_eval      - Kernel LMS filter output for complex coefficients, real kernel.
%   pairk_probe     - Doubled kernel sums over a dictionary prefix, complex coefficients.
%   pairk_norm      - Norm of a real-kernel expansion with complex coefficients.
%   pairk_norm_step - Update of a PAIRK_NORM norm for newly appended centres.
%
% Real Gaussian kernel, real coefficients
%   realk_probe     - Real kernel expansion at one input over a leading part of the dictionary.
%   realk_norm      - Norm of a real Gaussian kernel expansion, from scratch.
%   realk_norm_step - Norm of a real Gaussian kernel expansion after appending a window of centres.
%
% Building without CMake
%   kafmex_build    - Compile the kafmex plug-ins with mex, without CMake.
%
% Complex data travel split into real and imaginary parts; every array is a
% real, full double array. Every sum runs in a fixed order, so results are
% reproducible to the last bit. Each function's help: help cgk_eval, ...
% Examples that train real filters: the examples/ folder of the source tree.
%
% Worker threads: large calls compute their kernel values on several cores
% (the same bits at every thread count). KAFMEX_THREADS sets how many
% threads a call may use; setenv('KAFMEX_THREADS', '1') turns the workers
% off, for parfor workers and jobs given one core.
