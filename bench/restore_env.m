function restore_env(name, value)
% RESTORE_ENV  Set the environment variable NAME to VALUE, or unset it when
%   VALUE is empty (as getenv returns an unset variable).
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end
