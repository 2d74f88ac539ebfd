function check_true(ok, label)
% CHECK_TRUE  Record one check that holds when OK is true.
  check_tally('add', isequal(ok, true), label);
end
