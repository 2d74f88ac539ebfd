function refuse_bad_filter(who, text)
% REFUSE_BAD_FILTER  Raises kafmex:WHO:badFilter with "The filter's TEXT",
% TEXT naming the damaged state field (CHECK_FILTER_STATE,
% CHECK_RLS_FAMILY_STATE).
  error(['kafmex:' who ':badFilter'], ['The filter''s ' text]);
end
