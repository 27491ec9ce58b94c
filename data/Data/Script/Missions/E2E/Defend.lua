-- The end-to-end mission: the calm phase's barricades and the spawn
-- manager's two waves; each wave's sub-mission ends when the spawn manager
-- has passed its wave, and the mission is complete with the second.
local Defend = {}

function Defend:MissionStart(restored, wasActive)
    game.LoadMissionDataState(self, "Calm")
    if not restored then
        game.SetSpawnManagerAttributes("Gameplay/E2E/Waves")
        game.InitializeSpawnManager(0)
        game.SetSpawnManagerWaveCount(2)
        game.SetSpawnManagerToDefenseConfig()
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
