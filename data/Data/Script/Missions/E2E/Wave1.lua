-- Wave 1 of the end-to-end mission: complete and over once the spawn
-- manager has gone past wave 1.
local Wave = {}

function Wave:Tick(dt)
    if game.GetCurrentWave() > 1 then
        game.CompleteMission(self)
        game.EndMission(self)
    end
end

return Wave
