# Writes the seed inputs of the fuzz tests: python3 make_seeds.py <libqtlayer.so> <corpus folder>
import ctypes, struct, sys
lib = ctypes.CDLL(sys.argv[1])
out = sys.argv[2]
lib.PackedDIBToPicture.restype = ctypes.c_void_p
lib.PackedDIBToPicture.argtypes = [ctypes.c_char_p, ctypes.c_int32]
lib.GetHandleSize.argtypes = [ctypes.c_void_p]
lib.DisposeHandle.argtypes = [ctypes.c_void_p]

def dib(w, h, bits, comp=0, colours=0, masks=()):
    hdr = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, comp, 0, 2835, 2835, colours, 0)
    hdr += b''.join(struct.pack('<I', m) for m in masks)
    n = colours or (1 << bits if bits <= 8 else 0)
    hdr += b''.join(bytes([i * 7 % 256, 255 - i, i * 3 % 256, 0]) for i in range(n))
    stride = (w * bits + 31) // 32 * 4
    data = bytes((x * 31 + y * 17) % 256 for y in range(abs(h)) for x in range(stride))
    return hdr + data

dibs = {
    'dib1': dib(9, 3, 1), 'dib4': dib(5, -2, 4, colours=6), 'dib8': dib(12, 4, 8, colours=40),
    'dib16': dib(6, 3, 16), 'dib16bf': dib(6, -3, 16, 3, masks=(0xF800, 0x7E0, 0x1F)),
    'dib24': dib(10, 6, 24), 'dib32': dib(3, 2, 32), 'dib32bf': dib(4, 2, 32, 3, masks=(0xFF00, 0xFF0000, 0xFF000000)),
    'dib24wide': dib(70, 2, 24),
}
for name, d in dibs.items():
    open(f'{out}/dib/{name}.bin', 'wb').write(d)
    h = lib.PackedDIBToPicture(d, len(d))
    size = lib.GetHandleSize(h)
    master = ctypes.cast(h, ctypes.POINTER(ctypes.c_void_p))[0]
    open(f'{out}/pict/{name}.pict', 'wb').write(ctypes.string_at(master, size))
    lib.DisposeHandle(h)

def be(fmt, *v): return struct.pack('>' + fmt, *v)
def rect(t, l, b, r): return be('hhhh', t, l, b, r)
def v2(w, h): return be('H', 0) + rect(0, 0, h, w) + be('HHHHHII', 0x11, 0x2FF, 0xC00, 0xFFFE, 0, 72 << 16, 72 << 16) + rect(0, 0, h, w) + be('I', 0)
def direct(op, w, h, rb, pack, size, cmp):
    return (be('HIH', op, 0xFF, 0x8000 | rb) + rect(0, 0, h, w) + be('HHIIIHHHHIII', 0, pack, 0, 72 << 16, 72 << 16, 16, size, cmp, 5 if size == 16 else 8, 0, 0, 0)
            + rect(0, 0, h, w) + rect(0, 0, h, w) + be('H', 0))
extra = {
    'direct16': v2(4, 1) + direct(0x9A, 4, 1, 8, 3, 16, 3) + bytes([3, 0xFD, 0x7C, 0]) + be('H', 0xFF),
    'direct32rgn': v2(2, 2) + direct(0x9B, 2, 2, 8, 2, 32, 3) + be('H', 10) + rect(0, 0, 2, 2) + bytes(range(12)) + be('H', 0xFF),
    'skips': v2(8, 2) + be('HH', 1, 10) + rect(0, 0, 2, 8) + be('HHH', 0xA1, 100, 3) + b'abc\0' + be('HHIH', 0x1E, 0x8201, 2, 0)
             + be('HH', 0x98, 2) + rect(0, 0, 2, 8) + rect(0, 0, 2, 8) + rect(0, 0, 2, 8) + be('H', 0) + bytes([0xF0, 0, 0x0F, 0]) + be('H', 0xFF),
    'version1': be('H', 0) + rect(0, 0, 1, 8) + bytes([0x11, 1, 0xA0, 0, 5, 0x90]) + be('H', 2) + rect(0, 0, 1, 8) * 3 + be('H', 0) + bytes([0x81, 0, 0xFF]),
}
for name, p in extra.items():
    open(f'{out}/pict/{name}.pict', 'wb').write(p)
