// The loopback exchange simulator.
