function k = reference_gauss(C, x, w)
% REFERENCE_GAUSS  Real Gaussian kernel of every column of C against x.
%   K = REFERENCE_GAUSS(C, X, W) is the column k_i = exp(-||c_i - x||^2 / W^2)
%   of the columns c_i of C against the column X, both real.
  k = exp(-sum((C - x).^2, 1).' / w^2);
end
