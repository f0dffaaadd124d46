#!/usr/bin/env python3
"""Reads the Windows executable's resources back and compares them with what Leafdock must carry:
the GUI subsystem, the version block and its string table, one icon group (id 32512) holding one
256x256 32-bit image, and a manifest holding only the Common Controls 6 dependency.

    check-windows-exe.py <leafdock.exe> <manifest source> <version>
"""
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def resource(exe, kind, name=None):
    command = ["wrestool", "-x", "--raw", f"--type={kind}"] + ([f"--name={name}"] if name else []) + [exe]
    data = subprocess.run(command, check=True, capture_output=True).stdout
    if not data:
        sys.exit(f"no resource of type {kind}" + (f" named {name}" if name else ""))
    return data


def version_strings(block):
    """The VALUE strings of a VS_VERSIONINFO block, by key."""
    text = block.decode("utf-16-le", errors="replace")
    found = {}
    for key in ("CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion"):
        at = text.find(key + "\0")
        if at < 0:
            continue
        rest = text[at + len(key) + 1:].lstrip("\0")
        found[key] = rest.split("\0", 1)[0]
    return found


def main():
    exe, manifest_source, version = sys.argv[1:4]
    failures = []

    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], check=True, capture_output=True,
                             text=True).stdout
    if "(Windows GUI)" not in headers:
        failures.append("the subsystem is not Windows GUI")

    block = resource(exe, 16)
    signature = block.find(struct.pack("<I", 0xFEEF04BD))
    if signature < 0:
        failures.append("the version block has no fixed part")
    else:
        (_, _, file_ms, file_ls, product_ms, product_ls, _, _, file_os, file_type,
         _) = struct.unpack_from("<11I", block, signature)
        numbers = [int(part) for part in version.split(".")] + [0]
        expected_ms = (numbers[0] << 16) | numbers[1]
        expected_ls = (numbers[2] << 16) | numbers[3]
        if (file_ms, file_ls, product_ms, product_ls) != (expected_ms, expected_ls) * 2:
            failures.append("file or product version is not " + ".".join(map(str, numbers)))
        if file_os != 0x40004:
            failures.append(f"operating system is {file_os:#x}, not Windows NT (32-bit and later)")
        if file_type != 1:
            failures.append(f"file type is {file_type}, not an application")
    if "000004b0".encode("utf-16-le") not in block:
        failures.append('the string table is not "000004b0"')
    expected = {"CompanyName": "Ostrand LLC", "FileDescription": "Leafdock", "FileVersion": version,
                "ProductName": "Leafdock", "ProductVersion": version}
    if version_strings(block) != expected:
        failures.append(f"the version strings are {version_strings(block)}, not {expected}")

    group = resource(exe, 14, 32512)
    _, _, count = struct.unpack_from("<3H", group)
    if count != 1:
        failures.append(f"the icon group holds {count} images, not one")
    else:
        width, height, _, _, _, bits = struct.unpack_from("<4B2H", group, 6)
        if (width, height, bits) != (0, 0, 32):
            failures.append(f"the icon is {width or 256}x{height or 256} at {bits} bits, not 256x256 at 32")

    manifest = ElementTree.fromstring(resource(exe, 24))
    source = ElementTree.fromstring(open(manifest_source, "rb").read())
    if ElementTree.tostring(manifest) != ElementTree.tostring(source):
        failures.append("the manifest differs from " + manifest_source)
    dependencies = manifest.findall(".//{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
    if [d.get("name") for d in dependencies] != ["Microsoft.Windows.Common-Controls"] or len(list(manifest)) != 1:
        failures.append("the manifest holds more than the Common Controls 6 dependency")

    for failure in failures:
        print(f"{exe}: {failure}", file=sys.stderr)
    if not failures:
        print(f"{exe}: GUI subsystem, version {version}, icon group 32512, Common Controls 6 manifest")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
