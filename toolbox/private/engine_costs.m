function costs = engine_costs()
% ENGINE_COSTS  The training engine's cost model, as a struct of named constants.
%   COSTS = ENGINE_COSTS() gives what KAFMEX_TRAIN's blocks are sized by:
%   the engine's estimated nanoseconds of one core per kernel value and
%   per matrix element, and the blocks' bounds (block_ns, block_most_ns,
%   block_pace_least), from the engine's call 'costs', asked once per
%   session and kept.
  persistent held;
  if isempty(held)
    held = kafmex_engine('costs');
  end
  costs = held;
end
