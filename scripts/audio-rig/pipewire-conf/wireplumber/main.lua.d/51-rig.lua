-- The rig's server sees only its own virtual devices, never the machine's
-- sound cards or cameras (a test must not depend on them or take them).
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
