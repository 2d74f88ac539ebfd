function [passed, failed] = check_tally(action, ok, label)
% CHECK_TALLY  Count of passed and failed checks in one Octave test run.
  persistent n_pass n_fail
  if isempty(n_pass)
    n_pass = 0; n_fail = 0;
  end
  switch action
    case 'reset'
      n_pass = 0; n_fail = 0;
    case 'add'
      if ok
        n_pass = n_pass + 1;
      else
        n_fail = n_fail + 1;
        fprintf('FAIL %s\n', label);
      end
  end
  passed = n_pass;
  failed = n_fail;
end
