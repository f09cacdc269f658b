#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: one message per file, well-formed and malformed.

    tests/fuzz/make_corpus.py [FOLDER]     (default: corpus/ beside this file)

A message is the 26-byte little-endian entry header (buffer id, seconds, nanoseconds,
4 reserved bytes, pid, tid, payload length) followed by the payload: the priority byte,
the NUL-terminated tag and the NUL-terminated text.
"""
import os
import struct
import sys

LINE_LIMIT = 4068  # priority, tag and NUL, line and NUL


def payload(priority, tag, text):
    return bytes([priority]) + tag + b"\0" + text + b"\0"


def entry(body, buffer_id=0, seconds=125, nanoseconds=1000000, pid=812, tid=815, length=None):
    if length is None:
        length = len(body)
    header = struct.pack("<iII4siiH", buffer_id, seconds, nanoseconds, b"\0" * 4, pid, tid,
                         length)
    return header + body


def seeds():
    yield "valid_worked_example", entry(payload(4, b"isp", b"frame done"))
    yield "valid_empty_tag", entry(payload(4, b"", b"no tag"))
    yield "valid_empty_text", entry(payload(3, b"isp", b""))
    yield "valid_priority_200", entry(payload(200, b"isp", b"odd priority"))
    yield "valid_other_buffer", entry(payload(6, b"dsp", b"overrun"), buffer_id=3,
                                      seconds=4294967295, nanoseconds=999999999, pid=-1,
                                      tid=2147483647)
    yield "valid_long_text", entry(payload(4, b"isp", b"x" * 5000))
    yield "valid_text_without_nul", entry(bytes([4]) + b"isp\0" + b"cut at the payload's end")
    yield "valid_trailing_bytes", entry(payload(4, b"isp", b"frame done") + b"junk")
    # The longest tag that leaves room for the line's NUL: the line comes out empty.
    yield "valid_longest_tag", entry(payload(4, b"t" * (LINE_LIMIT - 3), b"gone"))
    yield "valid_radio_buffer", entry(payload(4, b"rf", b"radio"), buffer_id=1)
    yield "valid_crash_buffer", entry(payload(7, b"fw", b"assert"), buffer_id=4)
    yield "valid_priority_verbose", entry(payload(2, b"isp", b"lowest kept"))
    yield "dropped_buffer_events", entry(payload(4, b"isp", b"frame done"), buffer_id=2)
    yield "dropped_buffer_kernel_later", entry(payload(4, b"krn", b"kernel"), buffer_id=7)
    yield "dropped_buffer_negative", entry(payload(4, b"isp", b"frame done"), buffer_id=-1)
    yield "dropped_buffer_past_last", entry(payload(4, b"isp", b"frame done"), buffer_id=8)
    yield "dropped_buffer_wraps_to_security", entry(payload(4, b"isp", b"frame done"),
                                                    buffer_id=261)
    yield "dropped_priority_0", entry(payload(0, b"isp", b"unknown"))
    yield "dropped_priority_1", entry(payload(1, b"isp", b"default"))
    yield "malformed_short", entry(payload(4, b"isp", b"frame done"))[:20]
    yield "malformed_header_only", entry(b"", length=0)
    yield "malformed_length_0", entry(payload(4, b"isp", b"frame done"), length=0)
    yield "malformed_length_beyond", entry(payload(4, b"isp", b"frame done"), length=200)
    yield "malformed_tag_without_nul", entry(bytes([4]) + b"isp")
    yield "malformed_huge_tag", entry(payload(4, b"t" * (LINE_LIMIT - 2), b"text"))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                                   "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
