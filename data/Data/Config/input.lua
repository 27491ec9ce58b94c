-- The input bindings the input layer runs in its own script state.
bindings = {}
