"""A small test bench for the simulated bench (examples/bench.ini), run by pytest inside Vexo:

    vexo --sim --pytest examples/bench_tests -- --junitxml=report.xml

The fixtures qz_can and can_frames and the marker needs_interface come from the qz package's
pytest plugin, which Vexo loads in this mode. A failing test's bus traffic is kept beside the
report (report-traces/) and named in it.
"""

import pytest

DRIVE = 1  # node id of the drive in bench.ini

pytestmark = pytest.mark.needs_interface("usb")


def test_identity(qz_can):
    assert qz_can.SdoRd_str(DRIVE, 0x1008, 0) == "Vexo simulated drive unit DS402"
    assert qz_can.SdoRd_ui32(DRIVE, 0x1000, 0) == 0x00020192  # device type
    assert qz_can.SdoRd_ui32(DRIVE, 0x1018, 1) == 0x000004D2  # vendor id


def test_parameter_round_trip(qz_can):
    before = qz_can.SdoRd_ui16(DRIVE, 0x2000, 1)
    try:
        qz_can.SdoWr_ui16(DRIVE, 0x2000, 1, 1500)
        assert qz_can.SdoRd_ui16(DRIVE, 0x2000, 1) == 1500
    finally:
        qz_can.SdoWr_ui16(DRIVE, 0x2000, 1, before)


def test_status_frame_period(can_frames):
    # The drive sends its status frame 0x181 every 100 ms; the host's receive times (10 us units)
    # may wander by a scheduler's tick.
    frames = can_frames.wait_for(0x181, count=6, timeout_s=2.0)
    assert len(frames) >= 6
    assert frames[0].data == [0x37, 0x06, 0xE8, 0x03]
    periods_ms = [(b.time_stamp - a.time_stamp) / 100.0 for a, b in zip(frames, frames[1:])]
    assert all(70 <= p <= 130 for p in periods_ms), periods_ms
    assert sum(periods_ms) / len(periods_ms) == pytest.approx(100, abs=10)


def test_bus_load(qz_can, qz_tim):
    # Without other traffic for a second, the bus at 125 kBit/s carries 0x181 (37 06 E8 03) ten
    # times, 0x182 (A5 00) twice, the ramp 0x381 (4 bytes) a hundred times and the heartbeats 0x701
    # (05) once and 0x702 (05) twice. On the wire, with the three bits between frames: 0x181 is 66
    # bits from start of frame to CRC, 3 stuff bits and 13 more: 82 bits; 0x182 is 50 + 4 + 13 = 67;
    # a heartbeat 42 + 3 + 13 = 58; a ramp frame 66 + 13 plus 4 to 10 stuff bits, 83 to 89 as its
    # value moves. 10 * 82 + 2 * 67 + 3 * 58 = 1128 bits, the ramp 8300 to 8900: 7.54 % to 8.02 %.
    # A second may hold one heartbeat more or less than its period gives.
    qz_tim.Delay(1100)
    stats = qz_can.BusStats()
    assert stats["bitrate_kbit"] == 125
    assert stats["frames_per_s"] == pytest.approx(115, abs=3)
    assert (9428 - 2 * 58) / 1250 <= stats["load_percent"] <= (10028 + 2 * 58) / 1250
    assert stats["error_frames"] == stats["overruns"] == stats["lost"] == 0


@pytest.mark.xfail(reason="the device type (0x1000) is read-only", raises=Exception, strict=True)
def test_device_type_is_writable(qz_can):
    qz_can.SdoWr_ui32(DRIVE, 0x1000, 0, 0x12345678)
