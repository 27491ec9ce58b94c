-- The end-to-end mission lost: the defense of "E2E/Defend" (a table of its
-- own, from that script), whose first "cull" also destroys the defense
-- targets, so that the spawn manager declares the defeat.
local Collapse = dofile("Data/Script/Missions/E2E/Defend.lua")
local defend = Collapse.notificationCallBack

function Collapse:notificationCallBack(notification, event, name)
    if event == "OnTimerExpired" and name == "cull" and not self.collapsed then
        self.collapsed = true
        game.KillAllDefenseTargets()
    end
    return defend(self, notification, event, name)
end

return Collapse
