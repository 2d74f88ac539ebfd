function n = kafmex_plugin_inputs(name)
% KAFMEX_PLUGIN_INPUTS  The number of inputs a kafmex plug-in takes, from
% cmake/kafmex_files.txt; NaN for a name that is not a kafmex plug-in.
  files = kafmex_files_list();
  row = find(strcmp({files.name}, name));
  if isempty(row)
    n = NaN;
  else
    n = files(row).n_in;
  end
end
