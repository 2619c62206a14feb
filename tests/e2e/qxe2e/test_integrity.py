"""Damaged and crafted packages with the real stub: a directory that is not
what its end record states, entries that share archive bytes, entry data
that is not what its record declares, and an entry named like the assembled
file of a multi-volume package. Each ends in the "Extraction Error" box, the
tool is never started and the stub exits with 0."""
import os
import struct
import zlib

from . import packages as P
from . import wine
from .base import E2ETest, EXIT_FAILED

EXTRACTION_ERROR = "Extraction Error"


BASE = P.STUB_SIZE + P.HEADER_SIZE  # where the archive starts in a package


def crafted_zip(entries, comment_lengths=None, kernel_records=0):
    """A package's ZIP archive (offsets from the package's start) from (name,
    stored bytes, method, crc, size) tuples. comment_lengths states a central
    record's comment length without adding the bytes; kernel_records adds
    that many central records that all point at the first local record."""
    out, central, offsets = b"", [], []
    for name, stored, method, crc, size in entries:
        offsets.append(BASE + len(out))
        n = name.encode()
        out += struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, method, 0, 0x5021, crc,
                           len(stored), size, len(n), 0) + n + stored
    records = list(range(len(entries))) + [0] * kernel_records
    for i, index in enumerate(records):
        name, stored, method, crc, size = entries[index]
        n = name.encode()
        comment = (comment_lengths or {}).get(i, 0)
        central.append(struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, method, 0, 0x5021,
                                   crc, len(stored), size, len(n), 0, comment, 0, 0, 0x20,
                                   offsets[index]) + n)
    directory = b"".join(central)
    return out + directory + struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(records), len(records),
                                         len(directory), BASE + len(out), 0)


def deflated(name, data, flush=zlib.Z_FINISH):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    return (name, z.compress(data) + z.flush(flush), 8, zlib.crc32(data), len(data))


class IntegrityTests(E2ETest):

    def refused(self, archive, text, files_written=None):
        self.one_tool()
        pkg = os.path.join(self.work, "QXSetup.exe")
        P.package(pkg, archive)
        self.start(pkg)
        self.drive(["waitbox", EXTRACTION_ERROR])
        if files_written is not None:  # what the run wrote, while its box is up
            self.assertEqual(sorted(os.listdir(self.extraction_folder())), files_written)
        self.expect_box(EXTRACTION_ERROR, text.replace("%s", wine.winpath(pkg))[:128])
        self.finish(code=EXIT_FAILED)
        self.assertEqual(self.tool_starts(settle=0), [], "the tool must not start")
        self.assert_nothing_on_disk()  # no tool reads the folder: it goes

    def test_directory_that_loses_a_record(self):
        # The first record's comment length swallows the records after it.
        entries = [deflated(n, n.encode() * 100) for n in ("one.txt", "two.txt", "three.txt")]
        self.refused(crafted_zip(entries, comment_lengths={0: 65535}),
                     "Bad record in central directory of ZIP file %s", files_written=[])

    def test_entries_over_one_kernel(self):
        # 64 records over one deflated MiB: refused before anything is written.
        kernel = deflated("kernel", bytes(1 << 20))
        self.refused(crafted_zip([kernel], kernel_records=63),
                     "Bad record in central directory of ZIP file %s", files_written=[])

    def test_entry_data_short_of_its_record(self):
        text = bytes(range(256)) * 40
        cut = deflated("cut.txt", text[:5000], zlib.Z_SYNC_FLUSH)
        cut = (cut[0], cut[1], 8, cut[3], len(text))  # the whole size declared
        self.refused(crafted_zip([cut]), "cut.txt: Size was supposed to be 10240, was 5000")

    def test_deflate_stream_without_its_end(self):
        self.refused(crafted_zip([deflated("open.txt", b"no final block " * 50, zlib.Z_SYNC_FLUSH)]),
                     "open.txt: Compressed data ends before its end mark")

    def test_entry_named_like_the_assembled_file(self):
        disk = self.folder("disk")
        archive = P.zip_python([P.SourceFile("~vltmp~.zzz", b"over the archive"),
                                P.SourceFile("after.txt", b"after")])
        self.one_tool()
        P.volumes(disk, archive, [])
        wine.map_drive("a", disk)
        self.start(None, command="A:\\QXSetup.exe")
        self.expect_box(EXTRACTION_ERROR, "~vltmp~.zzz: Refused unsafe file name")
        self.finish(code=EXIT_FAILED)
        self.assertEqual(self.tool_starts(settle=0), [], "the tool must not start")
