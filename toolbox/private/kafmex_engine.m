function varargout = kafmex_engine(varargin)
% KAFMEX_ENGINE  The training engine of KAFMEX_TRAIN (compiled; private).
%   KAFMEX_ENGINE(NAME, ...) runs the engine's call NAME on the rest of the
%   arguments: 'train_klms' (a kernel LMS filter from its settings and
%   arrays), 'train_state' (kernel NLMS, kernel RLS or sliding-window
%   kernel RLS from the filter's state), 'train_filter' (kafmex_train's
%   plain calls, from the filter itself), or 'costs' (the cost model's
%   constants that kafmex_train sizes its blocks by).
%   This file stands in for the compiled engine where it was not built: a
%   call says so and how to build it.
  error('kafmex:notCompiled', ...
        ['The training engine of kafmex_train (private/kafmex_engine) is not ' ...
         'compiled for this host. Build kafmex: in MATLAB or Octave run ' ...
         'kafmex_build from the toolbox folder, or with CMake: cmake ' ...
         '--workflow --preset matlab (or octave). Then add the folder of ' ...
         'the built files to the path.']);
end
