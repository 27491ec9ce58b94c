-- Wave 3 of the end-to-end siege: complete and over once the spawn manager
-- has gone past wave 3, the last (at once under rules without one).
local Wave = {}

function Wave:MissionStart(restored, wasActive)
    game.NotifyOnWaveComplete(3, self)
end

function Wave:notificationCallBack(notification, event)
    if event == "OnWaveComplete" then
        game.CompleteMission(self)
        game.EndMission(self)
    end
end

return Wave
