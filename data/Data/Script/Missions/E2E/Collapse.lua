-- The end-to-end mission lost: the defense of "E2E/Defend" (a table of its
-- own, from that script), whose headquarters falls a second in, so that the
-- spawn manager declares the defeat.
local Collapse = dofile("Data/Script/Missions/E2E/Defend.lua")
local start = Collapse.MissionStart
local defend = Collapse.notificationCallBack

function Collapse:MissionStart(restored, wasActive)
    start(self, restored, wasActive)
    if not restored then
        game.NotifyOnTimer(1, self, "collapse")
    end
end

function Collapse:notificationCallBack(notification, event, name)
    if event == "OnTimerExpired" and name == "collapse" then
        game.KillAllDefenseTargets()
        return
    end
    return defend(self, notification, event, name)
end

return Collapse
