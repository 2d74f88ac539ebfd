function f = rls_family_state(f)
% RLS_FAMILY_STATE  The untrained state of a KRLS-T, fixed-budget kernel
% RLS or linear RLS filter F (its options set), with its record of
% settings and its version (4, the release these kinds came with).
%   The kernel kinds hold one real filter per part in F.parts: one part
%   for the real kinds, two for the 'cx' kinds (the filter of the real
%   targets, then that of the imaginary targets, each on the stacked real
%   and imaginary parts of the inputs, each with its own dictionary).
%   F.n_centres holds the centres of each part.
  cx = ~real_kind(f.kind);
  f.dim = 0;
  part = rls_family_part(rls_family_kind(f.kind));
  if isempty(part)
    f.weights_re = zeros(0, 1);
    f.p_re = zeros(0, 0);
    if cx
      f.weights_im = zeros(0, 1);
      f.p_im = zeros(0, 0);
    end
  else
    if cx
      part = [part, part];
    end
    f.n_centres = zeros(1, numel(part));
    f.parts = part;
  end
  f.kernel_settings = kernel_settings(f);
  f.target_scale = 0;
  f.version = 4;
end
