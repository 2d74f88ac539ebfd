classdef string
% STRING  A stand-in for MATLAB's string scalar, for the Octave tests: one
% text that char gives back, no character array itself (ischar is false,
% isa(s, 'string') true). string() with no argument is a missing string.
% Octave's "..." is a character row, so without it a test could not pass
% the toolbox a string.
  properties (Access = private)
    text = '';
    missing = true;
  end
  methods
    function s = string(text)
      if nargin > 0
        s.text = text;
        s.missing = false;
      end
    end
    function c = char(s)
      if s.missing
        error('string:missing', 'A missing string has no text.');
      end
      c = s.text;
    end
    function tf = ismissing(s)
      tf = s.missing;
    end
  end
end
