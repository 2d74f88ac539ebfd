function value = string_to_char(value)
% STRING_TO_CHAR  A MATLAB string scalar as the character row it holds;
% any other value as it is.
%   The toolbox functions take text as character rows. A string scalar
%   ("klms" in MATLAB) becomes one here, at the boundary; a missing string
%   or a string array stays as it is and is refused where text is
%   expected. In GNU Octave "klms" is already a character row.
  if isa(value, 'string') && isscalar(value) && ~ismissing(value)
    value = char(value);
  end
end
