-- The game's boot script: run once at start-up in the game's script state,
-- after every script it names below has been loaded with it. It runs each
-- of them in turn.
print("boot.lua: code build " .. app.GetCodeBuildVersion() .. ", data build " .. app.GetDataBuildVersion())

dofile_names = {
    "Data/Scripts/startup.lua",
    "Data/Scripts/ui_menus.lua",
}

for _, name in ipairs(dofile_names) do
    dofile(name)
end
