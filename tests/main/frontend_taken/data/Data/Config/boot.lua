-- Takes the name of the front end's namespace, opened by the game layer's
-- start-up: start-up must end with a logged error, not a panic.
frontend = 1
