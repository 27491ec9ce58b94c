-- The game's script state is a lock-step state from the boot script on, as
-- in the mission runner: the collector's count and a walk over table keys
-- are errors, and a table's text is its serial.
print("boot count: " .. select(2, pcall(collectgarbage, "count")))
print("boot walk: " .. select(2, pcall(function() for k in pairs({[{}] = 1}) do end end)))
print("boot text: " .. tostring({}))
