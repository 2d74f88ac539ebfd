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
% Ready-made filters: train and evaluate in one call, complex data as they are
%   kafmex_filter   - Make a kernel adaptive filter (kernel LMS, NLMS, RLS, KRLS-T) or linear RLS to train with KAFMEX_TRAIN.
%   kafmex_train    - Train a kernel adaptive filter on a sequence of samples, in one call.
%   kafmex_predict  - Outputs of a kernel adaptive filter at every column of X.
%   Their defaults train on inputs of about unit power; help kafmex_filter
%   says how to choose the width and the step, and why.
%
% Building without CMake
%   kafmex_build    - Compile the kafmex plug-ins with mex, without CMake.
%
% Conventions
%   Complex data travel as real arrays: split into real and imaginary parts
%   (CGK_*, output A + 1i*B, coefficients conjugated in the sum) or stacked
%   as [real(z); imag(z)] (PAIRK_*). Gaussian kernels divide by w^2, so
%   w = sigma*sqrt(2) for exp(-|x - c|^2/(2*sigma^2)); cgk_eval_aug3
%   divides by w once. Coefficient rows, input vectors and scalars given in
%   another shape, and complex scalars, are refused with an error
%   kafmex:<function>:<why>, never reduced. Ask for every output: a call
%   without an assignment asks for none. Sums run in a fixed order, so
%   results are reproducible to the last bit. Details: help cgk_eval,
%   help pairk_eval, help realk_probe; norm tracking: help cgk_norm_step.
%
% Examples that train real filters: the examples/ folder beside this file,
% in the toolbox folder of a CMake build (build/octave/kafmex), of the
% installed toolbox and of the Octave package. With the toolbox on the
% path, from any of them:
%   run(fullfile(fileparts(which('kafmex_filter')), 'examples', 'mackey_glass.m'))
% examples/leaderboard.m ranks KRLS-T, fixed-budget and other kernel RLS
% filters and linear RLS on the Lorenz and Mackey-Glass series.
% In a source tree the examples are in examples/, beside toolbox/.
%
% Worker threads: calls of about 100 us of work or more (cgk_eval from
% some 3600 centres at M = 5, the real norms from about 115 centres)
% compute their kernel values on several cores, one thread per 25 us of
% work, with the same bits at every thread count; smaller calls, such as
% those of a kernel LMS loop over a few thousand centres, stay on one core.
% At 8 threads cgk_eval at 10^4 centres ran 4.1x faster for 1.8 times the
% CPU, the norms over 1000 centres 5.3 to 6.7x. Idle workers sleep (no
% CPU) and end after half a second. KAFMEX_THREADS sets how many threads
% a call may use (default: the processors, at most 16);
% setenv('KAFMEX_THREADS', '1') turns the workers off, for parfor workers
% and jobs given one core.
