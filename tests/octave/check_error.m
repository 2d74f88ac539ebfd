function check_error(fn, expected, label)
% CHECK_ERROR  Record one check that calling FN raises an error whose
% identifier is EXPECTED or, when EXPECTED starts with a blank, whose
% message ends with EXPECTED.
  try
    fn();
    check_tally('add', false, sprintf('%s: no error raised', label));
    return;
  catch err
  end
  if strncmp(expected, ' ', 1)
    n = numel(expected);
    ok = numel(err.message) >= n && strcmp(err.message(end-n+1:end), expected);
  else
    ok = strcmp(err.identifier, expected);
  end
  if ~ok
    label = sprintf('%s: got "%s" (%s)', label, err.message, err.identifier);
  end
  check_tally('add', ok, label);
end
