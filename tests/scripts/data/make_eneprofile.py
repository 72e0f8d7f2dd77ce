#!/usr/bin/python3
"""Writes a small binary energy profile for the termpeek tests.

Layout written: 8-byte magic "TAVIRENE", int32 machine stamp 2, int32 column
count N, N names (int32 length + bytes, no terminator), then rows of N float32.
All 32-bit fields use one byte order: this machine's, or the other one with
--swap (as a file written on a machine of the other byte order).

Values are made up: column 0 holds the step (500 per row), column c > 0 of row r
holds (137.035999 c - 500) (1 + 0.1 r) 10^(4 (r mod 3) - 4), so that the
printed columns show fixed and exponent notation; with --rising it holds
10000 + 1000 c + 10 r instead, every term above every step and rising from
row to row (as the kinetic energy of a run that heats up).

With --show I ... it prints on its standard output what termpeek must print for
columns I: a "# " header line with the names (cut to 128 characters) and one
line per complete row, every item followed by a blank, values as %g of the
stored float32.
"""
import argparse
import struct
import sys


def value(r, c, rising=False):
    if c == 0:
        return float(500 * r)
    if rising:
        return 10000.0 + 1000.0 * c + 10.0 * r
    return (137.035999 * c - 500.0) * (1.0 + 0.1 * r) * 10.0 ** (4 * (r % 3) - 4)


def as_float32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('out')
    ap.add_argument('--names', nargs='+', default=['MD step', 'Potential', 'Kinetic'])
    ap.add_argument('--rows', type=int, default=4, help='complete rows to write')
    ap.add_argument('--swap', action='store_true', help='byte order of the other kind of machine')
    ap.add_argument('--cut', type=int, default=0, help='bytes dropped from the end of the file')
    ap.add_argument('--magic', default='TAVIRENE')
    ap.add_argument('--stamp', type=int, default=2)
    ap.add_argument('--count', type=int, help='column count in the header (default: the names)')
    ap.add_argument('--namelen', type=int, help='length field written for the last name (default: its length)')
    ap.add_argument('--show', nargs='+', type=int, help='print the expected output for these columns')
    ap.add_argument('--rising', action='store_true', help='terms that rise from row to row')
    a = ap.parse_args()

    native = '<' if sys.byteorder == 'little' else '>'
    order = ({'<': '>', '>': '<'}[native]) if a.swap else native
    n = len(a.names) if a.count is None else a.count

    data = bytearray(a.magic.encode('ascii')[:8].ljust(8, b'\0'))
    data += struct.pack(order + 'ii', a.stamp, n)
    for i, name in enumerate(a.names):
        text = name.encode('ascii')
        length = len(text)
        if a.namelen is not None and i == len(a.names) - 1:
            length = a.namelen
        data += struct.pack(order + 'i', length) + text
    ncols = len(a.names)
    for r in range(a.rows):
        data += struct.pack(order + '%df' % ncols, *[value(r, c, a.rising) for c in range(ncols)])
    if a.cut:
        data = data[:-a.cut]
    with open(a.out, 'wb') as f:
        f.write(data)

    if a.show:
        # rows the viewer can see: those that survived the cut whole
        head = 16 + sum(4 + len(s.encode('ascii')) for s in a.names)
        whole = max(0, (len(data) - head) // (4 * ncols)) if ncols else 0
        out = ['# ' + ''.join(a.names[c][:128] + ' ' for c in a.show)]
        for r in range(min(whole, a.rows)):
            out.append(''.join('%g ' % as_float32(value(r, c, a.rising)) for c in a.show))
        sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
