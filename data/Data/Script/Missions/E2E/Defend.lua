-- The end-to-end mission: the calm phase's barricades and the spawn
-- manager's two waves; each wave's sub-mission ends when the spawn manager
-- has passed its wave, and the mission is complete with the second. The
-- defense's outcome messages to the players are recorded in `events`; the
-- first ends the mission (a completed mission hears no more): the victory
-- awards experience and loot and wins, the loss of the targets loses. The
-- waves end as the players kill them. A cleared wave leaves its mark, a
-- beacon and a tremor at the headquarters ("Effects/Mission/WaveCleared",
-- in the Game world), which owns the effect, so that its mesh glows; the
-- commander announces the second wave, and the tutorial card "Defend"
-- tells what comes (in a game of one player it holds the game until the
-- player takes it down). The mission opens with the sample cutscene, and
-- the route guide leads the players towards the first spawn (Spawn_A).
local Defend = {events = {}}

function Defend:MissionStart(restored, wasActive)
    -- The mission's music; the spawn manager asks for its states.
    music.SetCurrent("Audio/Music/Defend")
    game.LoadMissionDataState(self, "Calm")
    game.NotifyOnMessageReceivedAllPlayers("DefenseConfigurationCompleteMessage", self)
    game.NotifyOnMessageReceivedAllPlayers("DefenseTargetsDestroyed", self)
    if not restored then
        game.SetSpawnManagerAttributes("Gameplay/E2E/Waves")
        game.InitializeSpawnManager(0)
        game.SetSpawnManagerWaveCount(2)
        game.SetSpawnManagerToDefenseConfig()
        game.StartMission("E2E/Wave1", self)
        game.SetNavigationGoal(game.GetAbsPosition(rtti.GetEntityNamed("Spawn_A")))
        cutscenes.StartCutscene("Gameplay/Cutscenes/Sample")
    end
end

function Defend:SubMissionComplete(name)
    local hq = rtti.GetEntityNamed("HQ")
    game.CreateEffect("Effects/Mission/WaveCleared", 0, 0, 0, 0, 0, 0, 0, hq, hq)
    if name == "E2E/Wave1" then
        -- The commander announces the second wave over the radio.
        game.SayLine("CHAT004TEXT", game.GetCommander())
        game.ShowTutorialCard("Defend")
        game.StartMission("E2E/Wave2", self)
    elseif name == "E2E/Wave2" then
        game.CompleteMission(self)
    end
end

-- The defense's outcome, which the siege shares: the spawn manager's
-- message ends the mission won or lost.
function Defend.Outcome(self, messageType)
    self.events[#self.events + 1] = messageType
    if messageType == "DefenseConfigurationCompleteMessage" then
        game.UpdateExperience()
        game.AwardVictoryLoot()
        game.MissionWon()
    elseif messageType == "DefenseTargetsDestroyed" then
        game.MissionLost()
    end
    game.EndMission(self)
end

function Defend:notificationCallBack(notification, event, messageType)
    if event == "OnMessageReceived" then
        Defend.Outcome(self, messageType)
    end
end

return Defend
