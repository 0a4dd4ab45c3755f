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
    # Without other traffic for a second, the bus carries 0x181 (4 bytes) ten times and 0x182
    # (2 bytes) twice a second at 125 kBit/s. On the wire, with the three bits between frames:
    # 0x181 37 06 E8 03 is 66 bits from start of frame to CRC, 3 stuff bits and 13 more: 82 bits;
    # 0x182 A5 00 is 50 + 4 + 13 = 67 bits. (10 * 82 + 2 * 67) / 125000 = 0.7632 %.
    qz_tim.Delay(1100)
    stats = qz_can.BusStats()
    assert stats["bitrate_kbit"] == 125
    assert stats["frames_per_s"] == pytest.approx(12, abs=1)
    assert stats["load_percent"] == pytest.approx(0.7632, abs=0.07)
    assert stats["error_frames"] == stats["overruns"] == stats["lost"] == 0


@pytest.mark.xfail(reason="the device type (0x1000) is read-only", raises=Exception, strict=True)
def test_device_type_is_writable(qz_can):
    qz_can.SdoWr_ui32(DRIVE, 0x1000, 0, 0x12345678)
