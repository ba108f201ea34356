#!/usr/bin/env python3
"""Seeds for the fuzz targets, from real table files: every table of the demo database and of
the test fixture of every column type, exported by tarvolo under a Brazilian and a US host.

    fuzz/make_seeds.py BUILD_DIR      (BUILD_DIR holds the tarvolo program)

seeds/lines/  the table files as written;
seeds/values/ each value of those files, prefixed by the two bytes the values target reads
              first (the host's formats, then the column type and scale).
"""
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
top = here.parent
tool = pathlib.Path(sys.argv[1]).resolve() / "tarvolo"
DELIM = b"|@#&*"
HOSTS = {"pt_BR.UTF-8": 0, "en_US.UTF-8": 1}

fixture = (top / "tests/transfer/Fixture.h").read_text()
fixture_sql = re.search(r'R"\((.*)\)"', fixture, re.S).group(1)
schemas = {"demo": (top / "sql/demo.sql").read_text(), "fixture": fixture_sql}


def save(folder, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


for d in ("lines", "values"):
    shutil.rmtree(here / "seeds" / d, ignore_errors=True)

for name, sql in schemas.items():
    with tempfile.TemporaryDirectory() as zev:
        db = os.path.join(zev, "zev.gdb")
        script = f"create database '{db}' page_size 8192;\n{sql}\ncommit;\n"
        subprocess.run(["isql-fb", "-q", "-u", "sysdba", "-b"], input=script.encode(), check=True,
                       stdout=subprocess.DEVNULL)
        pathlib.Path(zev, "ZEV.INI").write_text("[conexao]\r\nDatabase=LOCAL\r\n")
        env = dict(os.environ, ZEV_DIR=zev + "/")
        tables = subprocess.run([tool, "tables"], env=env, check=True, capture_output=True).stdout.decode().split()
        for host, code in HOSTS.items():
            henv = dict(env, LANG=host, LC_ALL=host)
            for t in tables:
                r = subprocess.run([tool, "export", t], env=henv, capture_output=True)
                f = pathlib.Path(zev, t + ".TXT")
                if r.returncode != 0 or not f.exists():
                    continue
                data = f.read_bytes()
                save(here / "seeds/lines", bytes([code * 32 + 5]) + data)
                # A few values of each column are enough to show the targets every shape.
                taken = {}
                for line in data.split(b"\r\n")[3:]:
                    for k, value in enumerate(line.split(DELIM)[:-1]):
                        if value and taken.get(k, 0) < 4:
                            taken[k] = taken.get(k, 0) + 1
                            save(here / "seeds/values", bytes([code, k * 7 % 256]) + value)
                f.unlink()

print(len(list((here / "seeds/lines").iterdir())), "table files,",
      len(list((here / "seeds/values").iterdir())), "values")
