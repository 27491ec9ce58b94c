-- The end-to-end mission: the calm phase's barricades, then two waves, the
-- second once the first is complete; the mission is complete with it.
local Defend = {}

function Defend:MissionStart(restored, wasActive)
    game.LoadMissionDataState(self, "Calm")
    if not restored then
        game.StartMission("E2E/Wave1", self)
    end
end

function Defend:SubMissionComplete(name)
    if name == "E2E/Wave1" then
        game.StartMission("E2E/Wave2", self)
    elseif name == "E2E/Wave2" then
        game.CompleteMission(self)
        game.EndMission(self)
    end
end

return Defend
