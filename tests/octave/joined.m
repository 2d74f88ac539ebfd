function z = joined(re, im)
% JOINED  Real and imaginary parts as one complex array; RE alone when IM
% is empty (the real filters' parts).
  z = re;
  if ~isempty(im)
    z = complex(re, im);
  end
end
