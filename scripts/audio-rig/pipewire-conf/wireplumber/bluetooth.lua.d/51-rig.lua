-- No Bluetooth headsets in the rig either.
bluez_monitor.enabled = false
