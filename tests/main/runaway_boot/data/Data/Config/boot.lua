-- A boot script that never ends: the start-up scripts' instruction budget
-- ends it, or, without a budget, only the stop signals can.
print("boot loops")
while true do end
