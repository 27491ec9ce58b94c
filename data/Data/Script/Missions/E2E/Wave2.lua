-- Wave 2 of the end-to-end mission: complete and over once the spawn
-- manager has gone past wave 2, the last.
local Wave = {}

function Wave:Tick(dt)
    if game.GetCurrentWave() > 2 then
        game.CompleteMission(self)
        game.EndMission(self)
    end
end

return Wave
