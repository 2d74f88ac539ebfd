function n = kafmex_plugin_inputs(name)
% KAFMEX_PLUGIN_INPUTS  The number of inputs each kafmex plug-in takes;
% NaN for a name that is not a kafmex plug-in.
  table = {'cgk_eval', 8; 'cgk_eval_aug1', 10; 'cgk_eval_aug2', 10; ...
           'cgk_eval_aug3', 10; 'cgk_probe', 9; 'cgk_norm_step', 11; ...
           'pairk_eval', 5; 'pairk_probe', 6; 'pairk_norm', 5; ...
           'pairk_norm_step', 9; 'realk_probe', 5; 'realk_norm', 4; ...
           'realk_norm_step', 7};
  row = find(strcmp(table(:, 1), name));
  if isempty(row)
    n = NaN;
  else
    n = table{row, 2};
  end
end
