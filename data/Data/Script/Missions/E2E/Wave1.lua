-- Wave 1 of the end-to-end mission: complete and over after 150 ticks
-- (until the spawn manager sends the wave and says when it is beaten).
local Wave = {ticks = 0}

function Wave:Tick(dt)
    self.ticks = self.ticks + 1
    if self.ticks == 150 then
        game.CompleteMission(self)
        game.EndMission(self)
    end
end

return Wave
