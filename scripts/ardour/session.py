#!/usr/bin/env python3
"""Helpers of the Ardour session check.

put-model SESSION_DIR VST3|LV2 MODEL: writes a state saved by quorvana-match --save-model into
    the session file as the plug-in's own state, as Ardour stores it for that format.
model SESSION_DIR VST3|LV2 OUT: writes the plug-in state that Ardour saved in the session.
put-take SESSION_DIR: writes a plucked-string riff over the recorded take, sample for sample in
    its own file, so the session plays a guitar-like take rather than the test generator's.
compare OUTPUT.wav TAKE.wav EXPECTED.wav: prints how far the session's output is from the
    offline tool's rendering of the same take through the same model, and from the dry take.
"""
import base64
import glob
import math
import os
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def session_file(session):
    return os.path.join(session, "take.ardour")


def plugin_processor(text):
    """The XML of the plug-in's processor in the session file, and where it is."""
    match = re.search(r'<Processor [^>]*name="Vandrel Quorvana"[^>]*>.*?</Processor>', text, re.S)
    if not match:
        sys.exit("the session has no Vandrel Quorvana processor")
    return match


def vst3_container(class_id, blob):
    # The VST3 preset layout Ardour keeps a plug-in's state in: header, the component's state,
    # then a chunk list naming where that state is.
    header = b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", 48 + len(blob))
    chunks = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, len(blob))
    return header + blob + chunks


def vst3_component_state(container):
    offset = struct.unpack("<q", container[40:48])[0]
    assert container[offset:offset + 4] == b"List"
    count = struct.unpack("<i", container[offset + 4:offset + 8])[0]
    for i in range(count):
        entry = container[offset + 8 + 20 * i: offset + 28 + 20 * i]
        if entry[:4] == b"Comp":
            start, size = struct.unpack("<qq", entry[4:20])
            return container[start:start + size]
    sys.exit("no component state in the VST3 chunk")


def lv2_state_file(session, processor_xml):
    pid = re.search(r'<Processor id="(\d+)"', processor_xml).group(1)
    state_dir = re.search(r'state-dir="([^"]+)"', processor_xml).group(1)
    return os.path.join(session, "plugins", pid, state_dir, "state.ttl")


STATE_STRING = re.compile(r'(:StateString>\s*")([^"]*)(")')


def put_model(session, fmt, model_path):
    blob = open(model_path, "rb").read()
    path = session_file(session)
    text = open(path).read()
    match = plugin_processor(text)
    xml = match.group(0)
    if fmt == "VST3":
        chunk = re.search(r"<chunk>([^<]*)</chunk>", xml)
        old = base64.b64decode(chunk.group(1).strip())
        new = base64.b64encode(vst3_container(old[8:40], blob)).decode()
        xml = xml[:chunk.start(1)] + new + xml[chunk.end(1):]
        open(path, "w").write(text[:match.start()] + xml + text[match.end():])
    else:
        ttl_path = lv2_state_file(session, xml)
        ttl = open(ttl_path).read()
        encoded = subprocess.check_output([sys.executable, os.path.join(HERE, "..", "juce-base64.py"), "enc", model_path],
                                          text=True).strip()
        ttl, count = STATE_STRING.subn(lambda m: m.group(1) + encoded + m.group(3), ttl)
        if count != 1:
            sys.exit("no StateString in " + ttl_path)
        open(ttl_path, "w").write(ttl)


def saved_model(session, fmt, out):
    xml = plugin_processor(open(session_file(session)).read()).group(0)
    if fmt == "VST3":
        container = base64.b64decode(re.search(r"<chunk>([^<]*)</chunk>", xml).group(1).strip())
        state = vst3_component_state(container)
        # JUCE's VST3 wrapper appends its own data (the bypass): 8 zero bytes, that data, its size
        # and the word "JUCEPrivateData".
        magic = b"JUCEPrivateData"
        if state.endswith(magic):
            size = struct.unpack("<q", state[-len(magic) - 8:-len(magic)])[0]
            state = state[:len(state) - len(magic) - 8 - size - 8]
        open(out, "wb").write(state)
    else:
        # Ardour keeps every saved state; the session names the one in use.
        ttl = open(lv2_state_file(session, xml)).read()
        text = STATE_STRING.search(ttl).group(2)
        tmp = out + ".txt"
        open(tmp, "w").write(text)
        subprocess.check_call([sys.executable, os.path.join(HERE, "..", "juce-base64.py"), "dec", tmp, out])


def take_file(session):
    takes = sorted(glob.glob(os.path.join(session, "interchange", "*", "audiofiles", "*.wav")))
    if len(takes) != 1:
        sys.exit("expected one recorded take in %s, found %d" % (session, len(takes)))
    return takes[0]


def put_take(session):
    """Plucked notes, a string's partials below 5 kHz, written over the take's float samples.

    The generator's sweep would run up to the top octave, where the rate converter's output
    depends on the phase it started at, and the sessions and the tool start at another one."""
    path = take_file(session)
    data = bytearray(open(path, "rb").read())
    pos, rate, start, size = 12, None, None, None
    while pos + 8 <= len(data):
        kind, length = bytes(data[pos:pos + 4]), struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
            assert tag == 3 and channels == 1 and bits == 32, "the take is not mono float"
        elif kind == b"data":
            start, size = pos + 8, length
        pos += 8 + length + (length & 1)
    notes = [82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 196.0, 146.83]
    n = size // 4
    out = []
    for i in range(n):
        t = i / rate
        k = int(t / 0.5)
        u = t - 0.5 * k
        f = notes[k % len(notes)]
        v = 0.0
        for h in range(1, 13):
            if h * f < 5000.0:
                v += (0.6 / h) * math.sin(2.0 * math.pi * h * f * u) * math.exp(-u * (3.0 + h))
        out.append(0.35 * v)
    data[start:start + 4 * n] = struct.pack("<%df" % n, *out)
    # The file keeps its times, so Ardour does not rebuild its waveform overview while the next
    # script runs: a peak file still being written when the session closes breaks Ardour's heap.
    times = os.stat(path)
    open(path, "wb").write(bytes(data))
    os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns))


def read_wav(path):
    """Channel 1 of a PCM or float WAV, as floats, and its rate."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif kind == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, bits = fmt
    width = bits // 8
    frame = width * channels
    n = len(samples) // frame
    if tag == 3 and bits == 32:
        values = struct.unpack("<%df" % (n * channels), samples[:n * frame])
        return list(values[0::channels]), rate
    if tag == 1 and bits in (16, 24, 32):
        out = []
        for i in range(n):
            raw = samples[i * frame:i * frame + width]
            v = int.from_bytes(raw, "little", signed=True)
            out.append(v / float(1 << (bits - 1)))
        return out, rate
    sys.exit("%s: unsupported WAV format %s" % (path, fmt))


def best_fit(x, y, lags):
    """The lag (y delayed against x) and gain that bring y closest to x, and the residual in dB
    of x's power."""
    mid = range(len(x) // 4, 3 * len(x) // 4)
    best = None
    for lag in lags:
        xy = yy = 0.0
        for i in mid[::16]:
            j = i + lag
            if 0 <= j < len(y):
                xy += x[i] * y[j]
                yy += y[j] * y[j]
        score = xy * xy / yy if yy > 0 else 0.0
        if best is None or score > best[1]:
            best = (lag, score)
    lag = best[0]
    xy = yy = xx = 0.0
    for i in mid:
        j = i + lag
        if 0 <= j < len(y):
            xy += x[i] * y[j]
            yy += y[j] * y[j]
            xx += x[i] * x[i]
    gain = xy / yy if yy > 0 else 0.0
    err = 0.0
    for i in mid:
        j = i + lag
        if 0 <= j < len(y):
            d = x[i] - gain * y[j]
            err += d * d
    return lag, gain, 10.0 * math.log10(max(err, 1e-30) / max(xx, 1e-30))


def compare(output, take, expected):
    out, rate = read_wav(output)
    dry, _ = read_wav(take)
    tool, _ = read_wav(expected)
    peak = max(abs(v) for v in out)
    print("output: %.2f s at %d Hz, peak %.3f" % (len(out) / rate, rate, peak))
    # The session compensates the plug-in's latency; the tool's rendering is delayed by it.
    lag, gain, residual = best_fit(out, tool, range(-1024, 1025))
    print("against the tool's rendering: lag %d, gain %.4f, residual %.1f dB" % (lag, gain, residual))
    dlag, dgain, dresidual = best_fit(out, dry, range(-1024, 1025))
    print("against the dry take: lag %d, gain %.4f, residual %.1f dB" % (dlag, dgain, dresidual))
    # Where the output parts from the tool's rendering, in twelfths of its length.
    n = len(out) // 12
    windows = []
    for k in range(12):
        err = power = 0.0
        for i in range(k * n, (k + 1) * n):
            j = i + lag
            if 0 <= j < len(tool):
                d = out[i] - gain * tool[j]
                err += d * d
                power += out[i] * out[i]
        windows.append("%.0f" % (10.0 * math.log10(max(err, 1e-30) / max(power, 1e-30))))
    print("residual by twelfths (dB): " + " ".join(windows))
    print("RESULT lag=%d gain=%.5f residual=%.1f dry_residual=%.1f peak=%.4f" % (lag, gain, residual, dresidual, peak))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "put-model":
        put_model(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "model":
        saved_model(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "put-take":
        put_take(sys.argv[2])
    elif command == "compare":
        compare(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)
