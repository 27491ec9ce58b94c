-- The strike on the forward relay: the phase "Strike" brings the relay,
-- 130 m out from the players' starts, and the strike's two markers some
-- 50 m beyond it; the spawn manager sends two short waves from there at the
-- relay, its only defense target. The commander announces the second wave
-- when the first is over; the route guide leads the players to the relay.
-- The mission is won when the spawn manager has passed the second wave and
-- lost when the relay falls, the defense's outcome (its messages recorded
-- in `events`): nobody holding the relay loses it within some thirty
-- seconds.
local Collapse = {events = {}}
local Outcome = dofile("Data/Script/Missions/E2E/Defend.lua").Outcome

function Collapse:MissionStart(restored, wasActive)
    music.SetCurrent("Audio/Music/Defend")
    game.LoadMissionDataState(self, "Strike")
    game.NotifyOnMessageReceivedAllPlayers("DefenseConfigurationCompleteMessage", self)
    game.NotifyOnMessageReceivedAllPlayers("DefenseTargetsDestroyed", self)
    if not restored then
        game.SetSpawnManagerAttributes("Gameplay/E2E/StrikeWaves")
        game.InitializeSpawnManager(0)
        game.SetSpawnManagerWaveCount(2)
        game.SetSpawnManagerToDefenseConfig()
        game.StartMission("E2E/Wave1", self)
        game.SetNavigationGoal(game.GetAbsPosition(rtti.GetEntityNamed("Relay")))
    end
end

function Collapse:SubMissionComplete(name)
    if name == "E2E/Wave1" then
        -- "Big wave inbound. Hold the line!"
        game.SayLine("CHAT004TEXT", game.GetCommander())
        game.StartMission("E2E/Wave2", self)
    end
end

function Collapse:notificationCallBack(notification, event, messageType)
    if event == "OnMessageReceived" then
        Outcome(self, messageType)
    end
end

return Collapse
