-- The hangar mission on the sample level: the headquarters stands at the
-- back of the hangar and the players start inside it, in the level's start
-- trigger (which plays the opening over the hangar and the field) and in
-- the hangar's volume, which lays
-- its interior climate and sound over the field's. The phase "Hold"
-- stacks crates at the hangar's mouth; the spawn manager sends two waves
-- from the markers some 300 m out, down the lanes and through the hangar
-- at the headquarters. The first arrival at the start trigger, and each
-- time the hangar gains its first player or loses its last, are recorded
-- in `visits`. The mission is won when the
-- spawn manager has passed the second wave and lost when the headquarters
-- falls, as the defense is.
local Hangar = {events = {}, visits = {}}
local Outcome = dofile("Data/Script/Missions/E2E/Defend.lua").Outcome

function Hangar:MissionStart(restored, wasActive)
    music.SetCurrent("Audio/Music/Defend")
    game.LoadMissionDataState(self, "Hold")
    game.NotifyOnMessageReceivedAllPlayers("DefenseConfigurationCompleteMessage", self)
    game.NotifyOnMessageReceivedAllPlayers("DefenseTargetsDestroyed", self)
    game.NotifyOnTriggerEntered("StartCutscene", self)
    game.NotifyOnTriggerEntered("Hangar", self)
    if not restored then
        game.SetSpawnManagerAttributes("Gameplay/Sample/HangarWaves")
        game.InitializeSpawnManager(0)
        game.SetSpawnManagerWaveCount(2)
        game.SetSpawnManagerToDefenseConfig()
        game.StartMission("E2E/Wave1", self)
        game.SetNavigationGoal(game.GetAbsPosition(rtti.GetEntityNamed("Spawn_B")))
    end
end

function Hangar:SubMissionComplete(name)
    if name == "E2E/Wave1" then
        -- The commander announces the second wave over the radio.
        game.SayLine("CHAT004TEXT", game.GetCommander())
        game.StartMission("E2E/Wave2", self)
    end
end

function Hangar:notificationCallBack(notification, event, what)
    if event == "OnTriggerEntered" or event == "OnTriggerExited" then
        self.visits[#self.visits + 1] = event .. " " .. what
        -- The hangar's next change between empty and occupied.
        if what == "Hangar" and event == "OnTriggerEntered" then
            game.NotifyOnTriggerExited("Hangar", self)
        elseif what == "Hangar" then
            game.NotifyOnTriggerEntered("Hangar", self)
        end
    elseif event == "OnMessageReceived" then
        Outcome(self, what)
    end
end

return Hangar
