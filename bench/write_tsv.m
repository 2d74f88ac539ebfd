function write_tsv(file, header, format, rows)
% WRITE_TSV  Write a benchmark's table: HEADER (the column names, as an
%   fprintf format without conversions: '\t' between them), then each row
%   of the cell array ROWS through FORMAT (one line's fprintf format,
%   newline included).
  fid = fopen(file, 'w');
  fprintf(fid, [header, '\n']);
  for k = 1:size(rows, 1)
    fprintf(fid, format, rows{k, :});
  end
  fclose(fid);
end
