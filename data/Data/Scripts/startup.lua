-- Game start-up helpers, preloaded with the boot script.
startup = { ready = true }
