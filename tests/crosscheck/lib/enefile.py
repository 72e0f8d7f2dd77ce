"""The engine's energy-profile file (.ene) for the cross-check scripts."""
import struct


def profile(path):
    """Column names and rows (tuples of floats) of an energy-profile file."""
    data = open(path, "rb").read()
    ncol = struct.unpack_from("<i", data, 12)[0]
    pos, names = 16, []
    for _ in range(ncol):
        (n,) = struct.unpack_from("<i", data, pos)
        names.append(data[pos + 4:pos + 4 + n].decode())
        pos += 4 + n
    rows = [struct.unpack_from("<%df" % ncol, data, pos + 4 * ncol * k) for k in range((len(data) - pos) // (4 * ncol))]
    return names, rows


def fit(t, e):
    """Least-squares slope of e against t."""
    n = len(t)
    tm, em = sum(t) / n, sum(e) / n
    return sum((a - tm) * (b - em) for a, b in zip(t, e)) / sum((a - tm) ** 2 for a in t)
