-- Takes the name of a namespace opened after the boot script: start-up must
-- end with a logged error, not a panic.
flash = 1
