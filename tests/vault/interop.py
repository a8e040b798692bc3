#!/usr/bin/python3
"""Interop of the vault file with an independent implementation.

Written from the file format alone (doc/vault-format.md) with Debian's
python3-cryptography and python3-argon2: it writes a vault that the C++
store must open, and opens vaults that the C++ store created and saved.
Usage: interop.py PATH/TO/vault_tool
"""
import base64
import hashlib
import hmac
import json
import os
import subprocess
import sys
import tempfile

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

TOOL = sys.argv[1]
MAGIC = "QLDB-V1"


def derive(password: str, salt: bytes) -> bytes:
    return hash_secret_raw(password.encode(), salt, time_cost=1, memory_cost=19456,
                           parallelism=1, hash_len=64, type=Type.ID, version=19)


def b64decode_strict(text: str) -> bytes:
    raw = base64.b64decode(text, validate=True)
    if base64.b64encode(raw).decode() != text:
        raise ValueError("non-canonical base64")
    return raw


def compact(value) -> bytes:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def write_vault(path, password, data, header_extra=None):
    enc_key, mac_key, salt = os.urandom(32), os.urandom(32), os.urandom(16)
    kek = derive(password, salt)[:32]
    nonce = os.urandom(12)
    blob = nonce + AESGCM(kek).encrypt(nonce, enc_key + mac_key, None)
    assert len(blob) == 92
    header = {
        "magic": MAGIC, "version": 1, "salt": base64.b64encode(salt).decode(),
        "argon2_time": 1, "argon2_memory": 19456, "argon2_parallelism": 1,
        "created_at": 1700000000, "emergency_salt": None, "emergency_wrapped_key": None,
        "master_wrapped_key": base64.b64encode(blob).decode(),
    }
    if header_extra:
        header.update(header_extra)
    body_nonce = os.urandom(12)
    sealed = body_nonce + AESGCM(enc_key).encrypt(body_nonce, compact(data), None)
    body = sealed + hmac.new(mac_key, sealed, hashlib.sha256).digest()
    with open(path, "wb") as f:
        f.write(compact(header) + b"\n" + body)


def read_vault(path, password, emergency=False):
    with open(path, "rb") as f:
        raw = f.read()
    assert len(raw) >= 100
    end = raw.index(b"}\n")
    header = json.loads(raw[:end + 1])
    assert header["magic"] == MAGIC
    salt_key, blob_key = ("emergency_salt", "emergency_wrapped_key") if emergency else \
        ("salt", "master_wrapped_key")
    kek = derive(password, b64decode_strict(header[salt_key]))[:32]
    blob = b64decode_strict(header[blob_key])
    keys = AESGCM(kek).decrypt(blob[:12], blob[12:], None)
    assert len(keys) == 64
    enc_key, mac_key = keys[:32], keys[32:]
    body = raw[end + 2:]
    sealed, mac = body[:-32], body[-32:]
    assert hmac.compare_digest(hmac.new(mac_key, sealed, hashlib.sha256).digest(), mac), "MAC"
    plain = AESGCM(enc_key).decrypt(sealed[:12], sealed[12:], None)
    return header, raw[:end + 1], json.loads(plain)


def tool(*args):
    result = subprocess.run([TOOL, *args], capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"vault_tool {args[0]}: {result.stderr.decode()}")
    return result.stdout


def record(i, **changes):
    r = {"id": f"id-{i}", "title": f"标题 {i}", "username": "user\t\"q\"\\", "password": "pässwörd\x01\x7f",
         "url": "https://example.test/?a=1&b=2", "notes": "line\nline\r\f\b", "totp_secret": None,
         "folder": "工作", "attachment_path": None, "created_at": -9223372036854775808,
         "updated_at": 9223372036854775807}
    r.update(changes)
    return r


def main():
    with tempfile.TemporaryDirectory() as d:
        # Python writes, C++ reads: the dump is C++'s compact JSON of what it read.
        data = {"records": [record(1), record(2, totp_secret="", attachment_path="C:\\x.txt")],
                "folders": ["默认", "工作", "个人", "财务"]}
        py_path = os.path.join(d, "py.vault")
        write_vault(py_path, "pässwörd", data, {"extra": {"nested": [1, 2]}})
        assert tool("dump", py_path, "pässwörd") == compact(data) + b"\n"

        # C++ saves into the Python-written file: Python reads the new body and
        # the compacted header.
        tool("add", py_path, "pässwörd", "added by C++")
        header, header_text, saved = read_vault(py_path, "pässwörd")
        assert list(header) == ["magic", "version", "salt", "argon2_time", "argon2_memory",
                                "argon2_parallelism", "created_at", "emergency_salt",
                                "emergency_wrapped_key", "master_wrapped_key"], header_text
        assert header_text == compact(header), header_text
        assert saved["records"][:2] == data["records"]
        added = saved["records"][2]
        assert added["title"] == "added by C++" and added["password"] == "p\"w\\\n", added
        assert added["totp_secret"] == "" and added["attachment_path"] is None, added
        assert (added["created_at"], added["updated_at"]) == (1700000001, 1700000002), added

        # C++ creates (with an emergency password), Python opens with both.
        cpp_path = os.path.join(d, "cpp.qldb")
        tool("create", cpp_path, "master", "emergency")
        for password, emergency in (("master", False), ("emergency", True)):
            header, _, opened = read_vault(cpp_path, password, emergency)
            assert opened == {"records": [], "folders": ["默认", "工作", "个人", "财务"]}, opened
        assert header["version"] == 1 and header["argon2_memory"] == 19456
        assert len(b64decode_strict(header["salt"])) == 16
        assert len(b64decode_strict(header["master_wrapped_key"])) == 92
        tool("add", cpp_path, "master", "second")
        _, _, opened = read_vault(cpp_path, "emergency", True)
        assert [r["title"] for r in opened["records"]] == ["second"]

        # A wrong password on either side.
        result = subprocess.run([TOOL, "dump", py_path, "wrong"], capture_output=True)
        assert result.returncode == 1 and result.stderr.decode() == "密码错误\n", result.stderr
        try:
            read_vault(cpp_path, "wrong")
            raise AssertionError("wrong password opened")
        except Exception as e:  # cryptography's InvalidTag
            assert type(e).__name__ == "InvalidTag", e
    print("interop ok")


if __name__ == "__main__":
    main()
