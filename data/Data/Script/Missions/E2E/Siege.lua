-- The end-to-end siege: three waves against the headquarters. The spawn
-- manager runs an air raid in the first wave and a gas attack in the
-- second; a cloud of gnats hangs over the headquarters from the start; the
-- third wave brings the warlord, a boss whose fight is timed (the medal goes
-- by how fast it falls) and shells that set what they strike burning. The
-- siege is a shift story of three acts, one a wave: the warlord's wave is
-- its last act. The mission is won when the spawn manager has
-- passed the third wave and lost when the headquarters falls, as the
-- defense is.
local Siege = {events = {}}
local Outcome = dofile("Data/Script/Missions/E2E/Defend.lua").Outcome

function Siege:MissionStart(restored, wasActive)
    music.SetCurrent("Audio/Music/Defend")
    game.LoadMissionDataState(self, "Calm")
    game.NotifyOnMessageReceivedAllPlayers("DefenseConfigurationCompleteMessage", self)
    game.NotifyOnMessageReceivedAllPlayers("DefenseTargetsDestroyed", self)
    if not restored then
        game.SetSpawnManagerAttributes("Gameplay/E2E/SiegeWaves")
        game.InitializeSpawnManager(0)
        game.SetSpawnManagerWaveCount(3)
        game.SetSpawnManagerToDefenseConfig()
        game.SetShiftStory("Gameplay/E2E/SiegeStory")
        game.AdvanceShiftStory()
        -- One major event in each of the first two waves, two to three
        -- seconds after it starts spawning.
        game.AddSpawnEventWaveRange(1, 1, 60, 90)
        game.AddSpawnEventWaveRange(2, 2, 60, 90)
        local hx, hy, hz = game.GetAbsPosition(rtti.GetEntityNamed("HQ"))
        game.SpawnAtPosition("Flock_Gnats", nil, hx, hy + 6, hz + 10, 13, false, "Gnats", 0, 0, 0)
        game.NotifyOnWaveBeginning(3, self)
        game.StartMission("E2E/Wave1", self)
        game.SetNavigationGoal(game.GetAbsPosition(rtti.GetEntityNamed("Spawn_A")))
    end
end

function Siege:SubMissionComplete(name)
    if name == "E2E/Wave1" then
        game.SayLine("CHAT004TEXT", game.GetCommander())
        game.AdvanceShiftStory()
        game.StartMission("E2E/Wave2", self)
    end
end

-- The warlord joins the third wave at the second spawn marker; the wave
-- waits for it, and its fight is timed until it dies.
function Siege:SpawnWarlord()
    local marker = rtti.GetEntityNamed("Spawn_B")
    local x, y, z = game.GetAbsPosition(marker)
    local boss = game.SpawnAtPosition("E2E_Warlord", nil, x, y, z, 13, true, "Warlord", 0, 0, 0)
    if boss then
        -- Its shells set the headquarters and the players' mechs burning.
        game.SetEntityBuffable(rtti.GetEntityNamed("HQ"), true)
        for i = 0, game.GetNumPlayers() - 1 do
            game.SetEntityBuffable(game.GetPlayer(i), true)
        end
        game.RegisterEnemyWithSpawnManager(boss, rtti.GetEntityNamed("HQ"), 0)
        game.AddBoss(boss)
        game.SetBossAlive(true)
        game.NotifyOnKilled(boss, self)
    end
end

function Siege:notificationCallBack(notification, event, messageType)
    if event == "OnWaveBeginning" then
        game.AdvanceShiftStory()
        self:SpawnWarlord()
    elseif event == "OnKilled" then
        game.SetBossAlive(false)
    elseif event == "OnMessageReceived" then
        Outcome(self, messageType)
    end
end

return Siege
