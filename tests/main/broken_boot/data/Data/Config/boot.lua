-- A boot script that fails half-way: the game starts with what ran before
-- the error, and the error is shown.
booted = true
error("boot stops here")
