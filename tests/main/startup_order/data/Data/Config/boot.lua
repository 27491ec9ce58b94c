-- Reports which script namespaces exist while the boot script runs, then
-- names every global created after it: the namespaces opened later.
local function kind(value) return type(value) end
local empty = type(oxil) == "table" and next(oxil) == nil
print("boot sees: app " .. kind(app) .. ", cutscenes " .. kind(cutscenes) .. ", rtti " .. kind(rtti)
      .. ", video " .. kind(video) .. ", lobby " .. kind(lobby) .. ", oxil empty " .. tostring(empty))
print("boot sees debug: traceback " .. kind(debug.traceback) .. ", GetKnownDomain " .. kind(debug.GetKnownDomain))
print("boot sees globals: global_debug " .. kind(global_debug) .. ", Trace " .. kind(Trace) .. ", TestTrace "
      .. kind(TestTrace) .. ", SetOutputLevel " .. kind(SetOutputLevel) .. ", GenerateMemoryDump "
      .. kind(GenerateMemoryDump) .. ", slomo " .. kind(slomo))
print("boot sees: flash " .. kind(flash) .. ", frontend " .. kind(frontend))
setmetatable(_G, {__newindex = function(globals, name, value)
    rawset(globals, name, value)
    print("new global after boot: " .. tostring(name) .. " " .. kind(value))
end})
