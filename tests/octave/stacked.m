function Xs = stacked(X)
% STACKED  The real parts of complex X over its imaginary parts, as the
% complexified filters take their inputs; real X as it is.
  if isreal(X)
    Xs = X;
  else
    Xs = [real(X); imag(X)];
  end
end
