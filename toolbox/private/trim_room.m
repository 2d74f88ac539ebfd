function f = trim_room(f)
% TRIM_ROOM  A kernel LMS filter's dictionary with no large spare room.
%   F = TRIM_ROOM(F) keeps at most ROOM_LIMIT = 2 * n_centres + 16 columns
%   of centres, centres_im, coef_re and coef_im. Training grows the room
%   ahead of a call to hold every sample as a centre (doubling it when a
%   call runs out); with a novelty test or quantization most samples add
%   none, and the room they were given goes here. A filter whose room is
%   within the limit (doubling leaves it so) is returned as it is, with
%   no copy.
  m = f.n_centres;
  limit = 2 * m + 16;
  if size(f.centres, 2) <= limit
    return;
  end
  f.centres = f.centres(:, 1:limit);
  f.coef_re = f.coef_re(1:limit);
  if ~isempty(f.coef_im)
    f.coef_im = f.coef_im(1:limit);
  end
  if ~isempty(f.centres_im)
    f.centres_im = f.centres_im(:, 1:limit);
  end
end
