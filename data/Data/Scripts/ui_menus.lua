-- The menu movies' helpers: what a key press does on the title, the mission
-- station, the results screen and the mech bay, and the texts those movies
-- show. The movies call them through their bindings (one call per L:Begin,
-- L:Exec pair); a result goes into the movie variable the binding names,
-- several results into an array. Texts of the string tables go out as
-- "*CODE", which the movie's text fields show translated.
--
-- Everything here runs as this machine's own work: the helpers keep only
-- the menus' state and never touch what the Game world's scripts read.

-- One key press can reach a movie twice in one update (the arrow keys and
-- W/S through the window and again through the stick, Escape as a key and
-- as the pad's Back): a step is taken once, and another only after a few
-- movie frames.
local kStepFrames = 3

local function Truthy(v)
    return v == true or (type(v) == "number" and v ~= 0) or v == "true"
end

---------------------------------------------------------------------------
-- The title: one press signs the player in and then starts the game, online
-- when the platform user is logged on, locally otherwise (the front end
-- decides); Escape asks to quit.

ui_title = { wantStart = false }

function ui_title.Press()
    if not frontend.ProfileChosen() then
        frontend.LockController()
    end
    ui_title.wantStart = true
    ui_title.Tick(0)
end

-- Every frame of the title movie: reset is the movie's g_iReset (the front
-- end sends the movie back to its start); the result clears it. The start
-- waits until the sign-in and the storage question are through, so that the
-- front end's own queue clearing cannot drop the start's question.
function ui_title.Tick(reset)
    if reset ~= nil and reset ~= 0 then
        ui_title.wantStart = false
    elseif ui_title.wantStart and frontend.ProfileChosen() and frontend.DeviceChosen() then
        ui_title.wantStart = false
        frontend.CreateBoat()
    end
    return 0
end

function ui_title.Quit()
    if not game.IsModalDialogActive() then
        hud.ConfirmAppQuit()
    end
end

---------------------------------------------------------------------------
-- The mission station: the level list's missions in order, one shown at a
-- time on the commander's map; choosing one makes it the pending launch,
-- launching chooses it and launches once the choice has arrived.

ui_missions = { index = 1, cool = 0, launchFrames = 0 }

-- The level list's missions as {level, mission} pairs, in the order the
-- mission screen offers them.
function ui_missions.List()
    local list = {}
    for _, level in ipairs({ hud.GetLevels() }) do
        for _, mission in ipairs({ hud.GetMissions(level) }) do
            list[#list + 1] = { level, mission }
        end
    end
    return list
end

local function Shown()
    local list = ui_missions.List()
    if #list == 0 then
        return nil, 0
    end
    if ui_missions.index < 1 or ui_missions.index > #list then
        ui_missions.index = 1
    end
    return list[ui_missions.index], #list
end

-- The screen opens on the mission the game has selected, when the list has it.
function ui_missions.Open()
    ui_missions.cool = 0
    local map, mission = setup.GetGameMap(), setup.GetMission()
    for i, entry in ipairs(ui_missions.List()) do
        if entry[1] == map and entry[2] == mission then
            ui_missions.index = i
        end
    end
    return ui_missions.Show(0)
end

-- Moves the choice by step (wrapping) and shows it on the commander's map;
-- answers the choice's name.
function ui_missions.Show(step)
    local entry, count = Shown()
    if entry == nil then
        return "*LBBY024TEXT"
    end
    if step ~= 0 then
        if ui_missions.cool > 0 then
            return
        end
        ui_missions.cool = kStepFrames
        ui_missions.index = (ui_missions.index - 1 + step) % count + 1
        entry = ui_missions.List()[ui_missions.index]
    end
    lobby.SetCommanderMap(entry[1], entry[2])
    return hud.GetMissionName(entry[1], entry[2])
end

-- "2 / 3": where the choice stands in the list.
function ui_missions.Place()
    local entry, count = Shown()
    if entry == nil then
        return ""
    end
    return ui_missions.index .. " / " .. count
end

-- The choice's state line: a locked mission, or the pending launch.
function ui_missions.State(pending)
    local entry = Shown()
    if entry ~= nil and not hud.IsMissionAvailable(entry[1], entry[2]) then
        return "*LBBY022TEXT"
    end
    if Truthy(pending) then
        return "*LBBY023TEXT"
    end
    return ""
end

function ui_missions.Activate()
    local entry = Shown()
    if entry ~= nil and hud.IsMissionAvailable(entry[1], entry[2]) then
        lobby.ActivateMission(entry[1], entry[2])
        return true
    end
    return false
end

-- The launch reads the selection when it runs, so it waits for the chosen
-- mission's pending launch (at most two seconds of lobby frames).
function ui_missions.Launch()
    if ui_missions.Activate() then
        ui_missions.launchFrames = 60
    end
end

-- Every frame of the mission screen.
function ui_missions.Tick()
    if ui_missions.cool > 0 then
        ui_missions.cool = ui_missions.cool - 1
    end
end

-- Every frame of the lobby bar, which outlives the mission screen.
function ui_missions.LaunchTick(pending)
    if ui_missions.launchFrames <= 0 then
        return
    end
    ui_missions.launchFrames = ui_missions.launchFrames - 1
    if Truthy(pending) then
        ui_missions.launchFrames = 0
        lobby.Launch()
    end
end

-- The ready key counts while a launch is pending in a game of several
-- players.
function ui_missions.ReadyHint(pending)
    return Truthy(pending) and (setup.getNumPlayers() or 0) >= 2
end

---------------------------------------------------------------------------
-- The station sign over the lobby (kinds: 0-3 a player's mech bay, 4 the
-- commander, 5 the radio room, -1 none).

ui_signs = {}

function ui_signs.Title(kind, myMech, playerName)
    if kind == 4 then
        return "*BOAT073TEXT"
    elseif kind == 5 then
        return "*BOAT077TEXT"
    elseif kind ~= nil and kind >= 0 and kind <= 3 then
        if Truthy(myMech) then
            return "*BOAT090TEXT"
        elseif playerName ~= nil and playerName ~= "" then
            return playerName
        end
        return "*BOAT091TEXT"
    end
    return ""
end

-- Whether the sign shows: a kind and a place on the stage.
function ui_signs.Shown(kind, x)
    return kind ~= nil and kind >= 0 and x ~= nil and x >= 0
end

---------------------------------------------------------------------------
-- The results screen: its loot page ("loot") and statistics page ("stats").
-- The lobby reads the finished match from the history (newest first); the
-- mission shows it before the history has it, so there only the outcome,
-- and a lobby whose history holds no match shows nothing of one.

ui_results = {}

local kMedals = { [0] = "*RSLT010TEXT", "*RSLT011TEXT", "*RSLT012TEXT", "*RSLT013TEXT" }

local function InLobby()
    return lobby.IsInLobby() == true
end

local function HasMatch()
    return (profile.GetHistoryDepth() or 0) > 0
end

function ui_results.Outcome()
    local won
    if InLobby() then
        if not HasMatch() then
            return ""
        end
        won = history.GetGameVictory(0)
    else
        won = game.GetVictory()
    end
    if won then
        return "*RSLT001TEXT"
    end
    return "*RSLT002TEXT"
end

-- The mission's name (none for a match the history cannot name), or the
-- way back while the mission still shows.
function ui_results.Mission()
    if InLobby() then
        local name = history.GetMissionInfo(0)
        if name == nil or name == "Unknown!" then
            return ""
        end
        return name
    end
    return "*RSLT034TEXT"
end

-- An item's name; an item whose name has no text shows its number.
local function ItemName(id, name)
    if name ~= nil and name ~= "" then
        return name
    end
    return "#" .. string.format("%d", id or -1)
end

local function Count(n)
    if n == nil or n < 0 then
        return "0"
    end
    return string.format("%d", n)
end

local function Duration(seconds)
    seconds = math.floor(seconds or 0)
    return string.format("%d:%02d", math.floor(seconds / 60), seconds % 60)
end

-- The local player's place in the statistics.
local function PlayerPlace()
    local players = history.GetNumPlayers(0) or 0
    local me = setup.getMyPlayerID() or 0
    if me < 0 or me >= players then
        return 0
    end
    return me
end

-- The page's rows: labels (one call) and values (another), in one order.
local function Rows(page)
    if not InLobby() or not HasMatch() then
        return {}, {}
    end
    if page == "stats" then
        local name, _, kills, emplacementKills, scrap, built, saves = history.GetPlayerStats(0, PlayerPlace())
        return { "*RSLT020TEXT", "*RSLT021TEXT", "*RSLT022TEXT", "*RSLT023TEXT", "*RSLT024TEXT", "*RSLT025TEXT" },
            { Duration(history.getMatchTime(0)), Count(kills), Count(emplacementKills), Count(math.floor(scrap or 0)),
              Count(built), Count(saves) }
    end
    local medal, _, _, _, waves = history.GetEarnedMedal(0)
    local initialXP, levelXP, killXP = history.GetXP(0)
    local _, cashAward = history.GetCash(0)
    local earned = math.max(levelXP or 0, 0) + math.max(killXP or 0, 0)
    local rank = game.getRankfromXP(math.max(initialXP or 0, 0) + earned)
    return { "*RSLT003TEXT", "*RSLT004TEXT", "*RSLT005TEXT", "*RSLT006TEXT", "*RSLT007TEXT", "*RSLT008TEXT" },
        { kMedals[medal or 0] or kMedals[0], Count(waves), Count(cashAward), Count(history.GetNumLoot(0)),
          Count(earned), Count(rank) }
end

function ui_results.Labels(page)
    local labels = Rows(page)
    if #labels == 0 then
        return ""
    end
    return unpack(labels)
end

function ui_results.Values(page)
    local _, values = Rows(page)
    if #values == 0 then
        return ""
    end
    return unpack(values)
end

-- The items found, by name (the loot page; at most eight).
function ui_results.Items(page)
    if page ~= "loot" or not InLobby() or not HasMatch() then
        return ""
    end
    local names = {}
    for i = 0, math.min(history.GetNumLoot(0) or 0, 8) - 1 do
        local id, _, name = history.GetLoot(0, i)
        names[#names + 1] = ItemName(id, name)
    end
    if #names == 0 then
        return "*RSLT035TEXT"
    end
    return unpack(names)
end

-- The page shown, kept by the movie for its confirm key.
function ui_results.Page(page)
    return page
end

function ui_results.Title(page)
    if not InLobby() then
        return ""
    elseif page == "stats" then
        return "*RSLT031TEXT"
    end
    return "*RSLT030TEXT"
end

function ui_results.Hint(page)
    if not InLobby() then
        return ""
    end
    if page == "stats" then
        return "*RSLT033TEXT"
    end
    return "*RSLT032TEXT"
end

-- Confirm: the loot page goes on to the statistics, the statistics back to
-- the lobby.
function ui_results.Next(page)
    if page == "loot" then
        lobby.ViewStats()
    else
        lobby.EnterBoat()
    end
end

---------------------------------------------------------------------------
-- The mech bay: the selected slot's items (the shop's or the player's own),
-- one offered at a time; fit, buy, switch between the shop and the own
-- items, leave.

ui_mechbay = { offer = 1, cool = 0, exitCool = 0 }

local kSlotNames = { [0] = "*MBAY001TEXT", "*MBAY002TEXT", "*MBAY003TEXT" }

function ui_mechbay.SlotName(slot)
    if slot == nil or slot < 0 then
        return ""
    elseif slot <= 2 then
        return kSlotNames[slot]
    elseif slot <= 14 then
        return "*MBAY004TEXT"
    elseif slot <= 18 then
        return "*MBAY005TEXT"
    elseif slot == 19 then
        return "*MBAY006TEXT"
    elseif slot == 20 then
        return "*MBAY007TEXT"
    elseif slot == 21 then
        return "*MBAY008TEXT"
    end
    return ""
end

-- The item table's cells as {row, column} pairs, row by row.
function ui_mechbay.Cells()
    local cells = {}
    for row = 0, 5 do
        for column = 0, (hud.GetNumAvailableItems(row) or 0) - 1 do
            cells[#cells + 1] = { row, column }
        end
    end
    return cells
end

local function Offered()
    local cells = ui_mechbay.Cells()
    if #cells == 0 then
        return nil, 0
    end
    if ui_mechbay.offer < 1 or ui_mechbay.offer > #cells then
        ui_mechbay.offer = 1
    end
    return cells[ui_mechbay.offer], #cells
end

-- Every frame of the bay: reset is the movie's g_bReset, set when the bay
-- opens; the bay's items are read again then. The result clears it.
function ui_mechbay.Tick(reset)
    if ui_mechbay.cool > 0 then
        ui_mechbay.cool = ui_mechbay.cool - 1
    end
    if ui_mechbay.exitCool > 0 then
        ui_mechbay.exitCool = ui_mechbay.exitCool - 1
    end
    if Truthy(reset) then
        ui_mechbay.offer = 1
        hud.InitItemsAndNodes()
    end
    return false
end

local function Step()
    if ui_mechbay.cool > 0 then
        return false
    end
    ui_mechbay.cool = kStepFrames
    return true
end

-- The arrow keys: the slot cursor moves once a press, and the camera turns
-- to the view of the slot reached (the mech, its emplacements or its pilot).
function ui_mechbay.Slot(key)
    if Step() then
        local slot = hud.GoToNewSlot(key)
        ui_mechbay.offer = 1
        if slot ~= nil and slot >= 0 then
            hud.LookAtSlot(slot)
        end
    end
end

function ui_mechbay.Browse(step)
    local _, count = Offered()
    if count > 0 and Step() then
        ui_mechbay.offer = (ui_mechbay.offer - 1 + step) % count + 1
    end
end

-- The offer's three rows: its name, its price, the copies owned.
function ui_mechbay.OfferLabels()
    return "*MBAY011TEXT", "*MBAY012TEXT", "*MBAY013TEXT"
end

-- The offered item's name, price and owned count (three results).
function ui_mechbay.Offer()
    local cell = Offered()
    if cell == nil then
        return "*MBAY017TEXT", "", ""
    end
    local info = { hud.GetAvailableItem(cell[1], cell[2]) }
    if #info < 11 then
        return "*MBAY017TEXT", "", ""
    end
    return ItemName(info[1], info[3]), Count(info[8]), Count(info[11])
end

-- The fitted item of the selected slot.
function ui_mechbay.Fitted()
    local info = { hud.GetCurrentItemInfo() }
    if (info[1] or -1) < 0 then
        return "*MBAY018TEXT"
    end
    return ItemName(info[1], info[3])
end

function ui_mechbay.ListName()
    if hud.GetShowShop() == 1 then
        return "*MBAY014TEXT"
    end
    return "*MBAY015TEXT"
end

function ui_mechbay.Fit()
    local cell = Offered()
    if cell ~= nil then
        lobby.SetItem(cell[1], cell[2])
    end
end

function ui_mechbay.Buy()
    local cell = Offered()
    if cell ~= nil and not game.IsModalDialogActive() then
        lobby.BuyItem(cell[1], cell[2])
    end
end

function ui_mechbay.Shop()
    if Step() then
        lobby.ShowShopItems(hud.GetShowShop() ~= 1)
        ui_mechbay.offer = 1
    end
end

-- Escape reaches the bay twice, a frame apart when the pad's Back follows
-- the key: one question about an incomplete mech (a question asked shows
-- only from the dialog's next tick, so a short wait guards it too).
function ui_mechbay.Exit()
    if not game.IsModalDialogActive() and ui_mechbay.exitCool <= 0 then
        ui_mechbay.exitCool = kStepFrames
        hud.ExitCustomization()
    end
end

---------------------------------------------------------------------------
-- The challenges screen: each of the regiment's challenge statistics, its
-- total and the amount its next reward asks for (the total alone once the
-- last reward is reached).

ui_challenges = {}

-- In the order of the statistics.
local kChallengeLabels = {
    "*CHAL001TEXT", "*CHAL002TEXT", "*CHAL003TEXT", "*CHAL004TEXT", "*CHAL005TEXT", "*CHAL006TEXT",
    "*CHAL007TEXT", "*CHAL008TEXT", "*CHAL009TEXT", "*CHAL010TEXT", "*CHAL011TEXT", "*CHAL012TEXT",
}
local kChallengeCount = #kChallengeLabels

function ui_challenges.Labels()
    return unpack(kChallengeLabels)
end

function ui_challenges.Progress()
    local totals = { game.GetRegimentPlayerTotal(false) }
    local levels = { game.GetRegimentPlayerRanks(false) }
    local rows = {}
    for i = 1, kChallengeCount do
        local total = Count(totals[i])
        -- The statistic's reward amounts, one a level, then a 0.
        local amounts = { game.GetRegimentRankStat(i - 1, false) }
        local target = amounts[(levels[i] or 0) + 1]
        if target ~= nil and target > 0 then
            rows[i] = total .. " / " .. Count(target)
        else
            rows[i] = total
        end
    end
    return unpack(rows)
end
