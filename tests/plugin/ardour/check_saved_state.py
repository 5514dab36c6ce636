#!/usr/bin/env python3
"""Reads Melodrix's own state out of a saved Ardour session and checks the
values set through Ardour are there; then writes a snapshot of the session in
which Ardour's copy of those values is back at the defaults, so that only the
plug-in's own state can restore them.

Usage: check_saved_state.py SESSION.ardour OWN_STATE_SNAPSHOT.ardour
"""
import base64
import sys
import xml.etree.ElementTree as ElementTree

# Raw values, as the processor's parameter tree saves them; the Lua scripts
# set the same values through Ardour as normalised ones.
EXPECTED = {
    "gain": 6.0, "lineInput": 0.0, "passthrough": 1.0, "harmonise": 0.0, "seventh": 0.0,
    "pitchBend": 0.0, "midiOutput": 0.0, "midiChannel": 11.0, "scale": 2.0, "tonic": 2.0,
    "mode": 1.0, "dynamics": 0.25, "listen": 1.0, "notation": 2.0,
}

# Normalised defaults of the parameters in Ardour's order: Gain 0 dB, Tonic
# "C", Dynamics 0.5, everything else at its first value; then Bypass.
DEFAULTS = [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 5.0 / 11.0, 0.0, 0.5, 0.0, 0.0, 0.0]


def melodrix_processor(session):
    for processor in session.iter("Processor"):
        if processor.get("name") == "Melodrix" and processor.get("type") == "vst3":
            return processor
    sys.exit("FAIL the saved session holds no Melodrix processor")


def own_state(processor):
    chunk = processor.find("vst3/chunk")
    if chunk is None or not chunk.text:
        sys.exit("FAIL the saved Melodrix processor has no state of its own")
    blob = base64.b64decode(chunk.text)
    start, end = blob.find(b"<?xml"), blob.find(b"</parameters>")
    if start < 0 or end < 0:
        sys.exit("FAIL the plug-in's state holds no parameter tree")
    tree = ElementTree.fromstring(blob[start:end + len(b"</parameters>")].decode("utf-8").split("?>", 1)[1])
    return {param.get("id"): float(param.get("value")) for param in tree.iter("PARAM")}


def main():
    session_file, snapshot_file = sys.argv[1], sys.argv[2]
    document = ElementTree.parse(session_file)
    processor = melodrix_processor(document.getroot())

    values = own_state(processor)
    failures = 0
    for name, expected in EXPECTED.items():
        ok = name in values and abs(values[name] - expected) < 1e-6
        print(("PASS" if ok else "FAIL") + f" the plug-in's saved state has {name} = {expected}: {values.get(name)}")
        failures += not ok

    ports = processor.findall("vst3/Port")
    controllables = [c for c in processor.findall("Controllable") if c.get("parameter") is not None]
    ok = len(ports) == len(DEFAULTS) and len(controllables) == len(DEFAULTS)
    print(("PASS" if ok else "FAIL") + f" Ardour keeps its own copy of {len(DEFAULTS)} values: {len(ports)} ports, {len(controllables)} controls")
    failures += not ok
    if failures:
        sys.exit(f"{failures} check(s) failed")

    for port, default in zip(ports, DEFAULTS):
        port.set("value", repr(default))
    for control in controllables:
        control.set("value", repr(DEFAULTS[int(control.get("parameter"))]))
    document.write(snapshot_file, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
