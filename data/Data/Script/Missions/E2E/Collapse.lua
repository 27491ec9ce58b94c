-- The end-to-end mission lost: the defense of "E2E/Defend" (a table of its
-- own, from that script) that nobody fights off, so that the enemies
-- destroy the headquarters and the spawn manager declares the defeat.
local Collapse = dofile("Data/Script/Missions/E2E/Defend.lua")

return Collapse
