#!/usr/bin/python3
"""Writes the peer benchmark's KeePass database: the records of a JSON file
(a list of objects with title, username, password, url, notes, folder),
each folder a group, under the same Argon2id settings as a vault
(19456 KiB, 1 pass, 1 lane).

usage: make_peer_kdbx.py RECORDS_JSON OUTPUT_KDBX PASSWORD
"""
import json
import sys

from pykeepass import create_database
from pykeepass.entry import Entry

ARGON2ID_UUID = bytes.fromhex("9e298b1956db4773b23dfc3ec6f0a1e6")


def main():
    records_path, out_path, password = sys.argv[1:4]
    with open(records_path, encoding="utf-8") as f:
        records = json.load(f)
    kp = create_database(out_path, password=password)
    kdf = kp.kdbx.header.value.dynamic_header.kdf_parameters.data.dict
    kdf["$UUID"].value = ARGON2ID_UUID
    kdf["I"].value = 1
    kdf["M"].value = 19456 * 1024
    kdf["P"].value = 1
    # The header is written from its parsed bytes unless they are dropped.
    del kp.kdbx.header.data
    groups = {}
    for r in records:
        group = groups.get(r["folder"])
        if group is None:
            group = groups[r["folder"]] = kp.add_group(kp.root_group, r["folder"])
        # add_entry first searches the group for a namesake, which makes
        # building 10,000 entries quadratic; the entry itself is the same.
        group.append(Entry(title=r["title"], username=r["username"], password=r["password"],
                           url=r["url"] or None, notes=r["notes"] or None, kp=kp))
    kp.save()


if __name__ == "__main__":
    main()
