-- Wave 1 of the end-to-end mission: complete and over once the spawn
-- manager has gone past wave 1 (at once under rules without one).
local Wave = {}

function Wave:MissionStart(restored, wasActive)
    game.NotifyOnWaveComplete(1, self)
end

function Wave:notificationCallBack(notification, event)
    if event == "OnWaveComplete" then
        game.CompleteMission(self)
        game.EndMission(self)
    end
end

return Wave
