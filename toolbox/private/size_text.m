function text = size_text(a)
% SIZE_TEXT  A value's size and class for a message, such as
% 'a 3-by-2 double (complex)'.
  dims = size(a);
  text = sprintf('a %s %s', strjoin(arrayfun(@num2str, dims, 'UniformOutput', false), '-by-'), class(a));
  if isnumeric(a) && ~isreal(a)
    text = [text ' (complex)'];
  elseif issparse(a)
    text = [text ' (sparse)'];
  end
end
